#pragma once

// Outbox payloads of a game's log entries: the create, the edit and the removal of one entry.

#include "models/game_log.h"
#include "services/outbox/payloads/payload_codec.h"
#include "services/supabase/game_log_args.h"

#include <QString>

#include <optional>

namespace quorvel::outbox::payloads {

// A log entry as its create and its edit store it: the entry's row in the form the local table
// and the backend hold it, and beside it the organization and, for a queued create the editor
// changed, the fields it changed (the activity screen's). A create the editor moved in time
// stores no game time: the sync computes it anew.
struct GameLogEntry : Payload<GameLogEntry> {
    GameLog entry;
    std::optional<QString> organizationId;
    Json changedFields;

    static constexpr auto fields() {
        using S = GameLogEntry;
        return std::tuple{rowOf(&S::entry, kGameLogFields), nullable("organization_id", &S::organizationId),
                          whenSet("changed_fields", &S::changedFields)};
    }

    // The entry as the local write queues it; its times in UTC.
    static GameLogEntry of(const GameLog &entry, const QString &organizationId) {
        GameLogEntry stored{{}, entry, organizationId, {}};
        stored.entry.createdAt = entry.createdAt.toUtc();
        stored.entry.occurredAt = entry.occurredAt.toUtc();
        return stored;
    }

    // The entry as the backend gets it: blank texts are none, a blank id none (the backend's insert
    // gives it one), the game time follows the phases (the stored one only where they give none).
    // The creation time and the clip are the backend's.
    GameLog sent() const {
        GameLog sent = entry;
        if (sent.id.trimmed().isEmpty()) {
            sent.id.clear();
        }
        sent.unitId = filled(sent.unitId);
        sent.memberId = filled(sent.memberId);
        sent.eventCode = filled(sent.eventCode);
        sent.teamSide = filled(sent.teamSide);
        sent.gameTimeSource = GameTimeSource::automatic;
        sent.createdAt = Timestamp();
        sent.audioPath.reset();
        return sent;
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
    GameLog toArgs() const { return entry.sent(); }
};

// An edit of a stored entry: its text, time, unit and member as the row holds them.
struct UpdateGameLog : Payload<UpdateGameLog> {
    static constexpr OperationType kType = OperationType::updateGameLog;
    GameLogEntry entry;

    static constexpr auto fields() { return std::tuple{flat(&UpdateGameLog::entry)}; }

    static UpdateGameLog of(const GameLog &log, const QString &organizationId) {
        return UpdateGameLog{{}, GameLogEntry::of(log, organizationId)};
    }
    QString logId() const { return entry.entry.id; }
    UpdateGameLogArgs toArgs() const {
        const GameLog sent = entry.sent();
        UpdateGameLogArgs args;
        args.message = filled(sent.message);
        args.occurredAt = sent.occurredAt;
        args.gameTimeSeconds = sent.gameTimeSeconds;
        args.updateUnit = true;
        args.updateMember = true;
        args.unitId = sent.unitId;
        args.memberId = sent.memberId;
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
