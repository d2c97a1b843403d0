#pragma once

#include "models/record_fields.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// Where an entry's match time comes from: "automatic" follows the game's phase timestamps and is
// recomputed when they change; "legacy" keeps the stored value.
enum class GameTimeSource { automatic, legacy };

QString gameTimeSourceText(GameTimeSource source);

// One entry of a game's protocol: a row of the backend table "game_logs" and of its local copy.
struct GameLog {
    QString id;
    QString gameId;
    std::optional<QString> unitId;
    std::optional<QString> memberId;
    // "unit_log" or "game_event".
    QString eventType;
    QString message;
    Timestamp createdAt;
    Timestamp occurredAt;
    std::optional<qint64> gameTimeSeconds;
    GameTimeSource gameTimeSource = GameTimeSource::legacy;
    std::optional<QString> audioPath;
    bool isTimeMarker = false;
    std::optional<QString> eventCode;
    std::optional<QString> teamSide;
    std::optional<qint64> scoreHome;
    std::optional<qint64> scoreGuest;
    std::optional<qint64> penaltyScoreHome;
    std::optional<qint64> penaltyScoreGuest;

    static GameLog fromJson(const Json &json);
    // All 18 keys in backend column order.
    Json toJson() const;

    // Whether the entry marks a phase of the match (kick-offs, half-time, ends).
    bool isGameTimeMarker() const;

    bool operator==(const GameLog &other) const = default;
};

GameTimeSource readGameTimeSource(const Json &json, std::string_view key);
Json writeGameTimeSource(GameTimeSource source);

// The one description of an entry's row: the backend's, the local copy's and a queued create's.
inline constexpr auto kGameLogFields = record_fields::fieldTable<GameLog>(
    record_fields::field("id", &GameLog::id), record_fields::field("game_id", &GameLog::gameId),
    record_fields::field("unit_id", &GameLog::unitId), record_fields::field("member_id", &GameLog::memberId),
    record_fields::field("event_type", &GameLog::eventType), record_fields::field("message", &GameLog::message),
    record_fields::field("created_at", &GameLog::createdAt), record_fields::field("occurred_at", &GameLog::occurredAt),
    record_fields::field("game_time_seconds", &GameLog::gameTimeSeconds),
    record_fields::field("game_time_source", &GameLog::gameTimeSource,
                         record_fields::Custom{&readGameTimeSource, &writeGameTimeSource}),
    record_fields::field("audio_path", &GameLog::audioPath),
    record_fields::field("is_time_marker", &GameLog::isTimeMarker, record_fields::Flag{}),
    record_fields::field("event_code", &GameLog::eventCode), record_fields::field("team_side", &GameLog::teamSide),
    record_fields::field("score_home", &GameLog::scoreHome), record_fields::field("score_guest", &GameLog::scoreGuest),
    record_fields::field("penalty_score_home", &GameLog::penaltyScoreHome),
    record_fields::field("penalty_score_guest", &GameLog::penaltyScoreGuest));

} // namespace quorvel
