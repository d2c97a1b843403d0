#pragma once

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

} // namespace quorvel
