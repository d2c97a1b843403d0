#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// The match clock, computed only from a game's phase timestamps so that every device (and an
// entry written offline) gets the same match time for the same moment.
class GameTimeCalculator {
public:
    static constexpr qint64 secondHalfOffset = 2700;      // 45:00
    static constexpr qint64 extraTimeOffset = 5400;       // 90:00
    static constexpr qint64 extraTimeSecondOffset = 6300; // 105:00

    // Seconds of play at `at`, or nullopt while the clock does not run (before kick-off, in a
    // break, after the end, from the penalty shootout on).
    static std::optional<qint64> calculate(const Game &game, const Timestamp &at);
    // "mm:ss" with at least two minute digits (105:00); "-" for none.
    static QString format(std::optional<qint64> seconds);
    // An entry's stored time; an "automatic" entry without one follows the game's timestamps.
    static std::optional<qint64> resolveForDisplay(const Game &game, const GameLog &log);
};

} // namespace quorvel
