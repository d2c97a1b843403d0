#include "models/game_time_calculator.h"

namespace quorvel {

namespace {

qint64 elapsedSeconds(const Timestamp &from, const Timestamp &at) {
    return from.microsTo(at) / 1000000;
}

bool before(const Timestamp &at, const std::optional<Timestamp> &moment) {
    return at.microsSinceEpoch() < moment->microsSinceEpoch();
}

bool atOrBefore(const Timestamp &at, const std::optional<Timestamp> &moment) {
    return at.microsSinceEpoch() <= moment->microsSinceEpoch();
}

} // namespace

std::optional<qint64> GameTimeCalculator::calculate(const Game &game, const Timestamp &at) {
    if (!game.kickoffAt || before(at, game.kickoffAt)) {
        return std::nullopt;
    }
    // The first half has no upper bound of its own: added time counts on past 45:00.
    if (!game.firstHalfEndAt || atOrBefore(at, game.firstHalfEndAt)) {
        return elapsedSeconds(*game.kickoffAt, at);
    }
    if (!game.secondHalfStartAt || before(at, game.secondHalfStartAt)) {
        return std::nullopt; // half-time
    }
    std::optional<Timestamp> regularEnd = game.regularTimeEndAt;
    if (!regularEnd && !game.extraTimeFirstHalfStartAt) {
        regularEnd = game.fullTimeAt;
    }
    if (!regularEnd || atOrBefore(at, regularEnd)) {
        return secondHalfOffset + elapsedSeconds(*game.secondHalfStartAt, at);
    }
    if (!game.extraTimeFirstHalfStartAt || before(at, game.extraTimeFirstHalfStartAt)) {
        return std::nullopt; // regular time over, extra time not begun
    }
    if (!game.extraTimeFirstHalfEndAt || atOrBefore(at, game.extraTimeFirstHalfEndAt)) {
        return extraTimeOffset + elapsedSeconds(*game.extraTimeFirstHalfStartAt, at);
    }
    if (!game.extraTimeSecondHalfStartAt || before(at, game.extraTimeSecondHalfStartAt)) {
        return std::nullopt; // break in extra time
    }
    const std::optional<Timestamp> extraEnd = game.extraTimeEndAt ? game.extraTimeEndAt : game.fullTimeAt;
    if (extraEnd && !atOrBefore(at, extraEnd)) {
        return std::nullopt;
    }
    if (game.penaltyShootoutStartAt && !before(at, game.penaltyShootoutStartAt)) {
        return std::nullopt;
    }
    return extraTimeSecondOffset + elapsedSeconds(*game.extraTimeSecondHalfStartAt, at);
}

QString GameTimeCalculator::format(std::optional<qint64> seconds) {
    if (!seconds) {
        return QStringLiteral("-");
    }
    const qint64 minutes = *seconds / 60;
    const qint64 rest = ((*seconds % 60) + 60) % 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

std::optional<qint64> GameTimeCalculator::resolveForDisplay(const Game &game, const GameLog &log) {
    // An entry's stored minute is the one the clock showed when it happened, kept up to date when
    // a recorded phase moves. A correction of the running clock moves only the clock's anchor, so
    // computing from the game would give every earlier entry a minute it never had.
    if (log.gameTimeSource == GameTimeSource::automatic && !log.gameTimeSeconds) {
        return calculate(game, log.occurredAt);
    }
    return log.gameTimeSeconds;
}

} // namespace quorvel
