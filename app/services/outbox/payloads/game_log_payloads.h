#pragma once

// Outbox payloads of a game's log entries: the create, the edit and the removal of one entry.

#include "models/game_log.h"
#include "services/outbox/payloads/payload_codec.h"
#include "services/supabase/game_log_args.h"

#include <QString>

#include <optional>

namespace quorvel::outbox::payloads {

// A log entry as its create and its edit store it. The edit of an entry changes its unit and its
// member only where the row stores their keys, a stored null clearing them. A queued create that
// the editor changed in time lacks its game time (the sync computes it anew) and lists the fields
// the editor changed, which the activity screen shows.
struct GameLogEntry : Payload<GameLogEntry> {
    std::optional<QString> id;
    std::optional<QString> gameId;
    std::optional<QString> organizationId;
    std::optional<std::optional<QString>> unitId;
    std::optional<std::optional<QString>> memberId;
    std::optional<QString> eventType;
    std::optional<QString> message;
    std::optional<QString> occurredAt;
    std::optional<std::optional<qint64>> gameTimeSeconds;
    std::optional<QString> eventCode;
    std::optional<QString> teamSide;
    std::optional<qint64> scoreHome;
    std::optional<qint64> scoreGuest;
    std::optional<qint64> penaltyScoreHome;
    std::optional<qint64> penaltyScoreGuest;
    bool isTimeMarker = false;
    Json changedFields;

    static constexpr auto fields() {
        using S = GameLogEntry;
        return std::tuple{nullable("id", &S::id),
                          nullable("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId),
                          whenSet("unitId", &S::unitId),
                          whenSet("memberId", &S::memberId),
                          nullable("eventType", &S::eventType),
                          nullable("message", &S::message),
                          nullable("occurredAt", &S::occurredAt),
                          whenSet("gameTimeSeconds", &S::gameTimeSeconds),
                          nullable("eventCode", &S::eventCode),
                          nullable("teamSide", &S::teamSide),
                          nullable("scoreHome", &S::scoreHome),
                          nullable("scoreGuest", &S::scoreGuest),
                          nullable("penaltyScoreHome", &S::penaltyScoreHome),
                          nullable("penaltyScoreGuest", &S::penaltyScoreGuest),
                          nullable("isTimeMarker", &S::isTimeMarker),
                          whenSet("changedFields", &S::changedFields)};
    }

    // The stored entry as the local write queues it: every key of the row, the game time
    // stored even when none.
    static GameLogEntry of(const GameLog &entry, const QString &organizationId) {
        GameLogEntry stored;
        stored.id = entry.id;
        stored.gameId = entry.gameId;
        stored.organizationId = organizationId;
        stored.unitId = entry.unitId;
        stored.memberId = entry.memberId;
        stored.eventType = entry.eventType;
        stored.message = entry.message;
        stored.occurredAt = entry.occurredAt.toUtc().toIso8601();
        stored.gameTimeSeconds.emplace(entry.gameTimeSeconds);
        stored.eventCode = entry.eventCode;
        stored.teamSide = entry.teamSide;
        stored.scoreHome = entry.scoreHome;
        stored.scoreGuest = entry.scoreGuest;
        stored.penaltyScoreHome = entry.penaltyScoreHome;
        stored.penaltyScoreGuest = entry.penaltyScoreGuest;
        stored.isTimeMarker = entry.isTimeMarker;
        return stored;
    }

    // The entry a queued create stands for, as the backend gets it: blank texts are none, the
    // game time follows the phases (the stored one only where they give none). The creation
    // time is the backend's. Raises when the game, kind, text or time is missing.
    GameLog toGameLog() const {
        GameLog entry;
        entry.id = filled(id).value_or(QString());
        entry.gameId = need(gameId, "gameId");
        entry.eventType = need(eventType, "eventType");
        entry.message = need(message, "message");
        entry.occurredAt = instant(need(occurredAt, "occurredAt"), "occurredAt");
        entry.unitId = filled(unitId.value_or(std::nullopt));
        entry.memberId = filled(memberId.value_or(std::nullopt));
        entry.gameTimeSeconds = gameTimeSeconds.value_or(std::nullopt);
        entry.gameTimeSource = GameTimeSource::automatic;
        entry.eventCode = filled(eventCode);
        entry.teamSide = filled(teamSide);
        entry.scoreHome = scoreHome;
        entry.scoreGuest = scoreGuest;
        entry.penaltyScoreHome = penaltyScoreHome;
        entry.penaltyScoreGuest = penaltyScoreGuest;
        entry.isTimeMarker = isTimeMarker;
        return entry;
    }
};

// A new entry of the protocol.
struct CreateGameLog : Payload<CreateGameLog> {
    static constexpr OperationType kType = OperationType::createGameLog;
    GameLogEntry entry;

    static constexpr auto fields() { return std::tuple{flat(&CreateGameLog::entry)}; }

    static CreateGameLog of(const GameLog &log, const QString &organizationId) {
        return CreateGameLog{{}, GameLogEntry::of(log, organizationId)};
    }
    // The entry the backend inserts; a create stored without an id gets a new one there.
    GameLog toArgs() const { return entry.toGameLog(); }
};

// An edit of a stored entry: only what the payload holds changes.
struct UpdateGameLog : Payload<UpdateGameLog> {
    static constexpr OperationType kType = OperationType::updateGameLog;
    GameLogEntry entry;

    static constexpr auto fields() { return std::tuple{flat(&UpdateGameLog::entry)}; }

    static UpdateGameLog of(const GameLog &log, const QString &organizationId) {
        return UpdateGameLog{{}, GameLogEntry::of(log, organizationId)};
    }
    // The edited entry; raises when the payload names none.
    QString logId() const { return need(entry.id, "id"); }
    UpdateGameLogArgs toArgs() const {
        UpdateGameLogArgs args;
        args.message = filled(entry.message);
        args.occurredAt = instant(entry.occurredAt, "occurredAt");
        args.gameTimeSeconds = entry.gameTimeSeconds.value_or(std::nullopt);
        args.updateUnit = entry.unitId.has_value();
        args.updateMember = entry.memberId.has_value();
        args.unitId = filled(entry.unitId.value_or(std::nullopt));
        args.memberId = filled(entry.memberId.value_or(std::nullopt));
        return args;
    }
};

struct DeleteGameLog : Payload<DeleteGameLog> {
    static constexpr OperationType kType = OperationType::deleteGameLog;
    QString id;
    QString gameId;
    QString organizationId;

    static constexpr auto fields() {
        using S = DeleteGameLog;
        return std::tuple{required("id", &S::id), nullable("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId)};
    }

    // The archived entry.
    QString toArgs() const { return id; }
};

} // namespace quorvel::outbox::payloads
