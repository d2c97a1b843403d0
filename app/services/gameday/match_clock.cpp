/*
 * Computes two match times from a game's status and phase timestamps: a display clock that has a
 * value in each status, and an event time that exists only while the status is a running one. The
 * display clock adds the time since the phase's start to that phase's base, and falls to
 * clockCompletedGame for finished or unmatched statuses. Nothing is stored between calls, so the
 * caller passes the moment and asks again for a newer reading.
 */
#include "services/gameday/match_clock.h"

#include "models/game_time_calculator.h"

#include <algorithm>
#include <cstdlib>

namespace quorvel::match {

namespace match_clock_detail {

// Clock values are microseconds. The bases below are 45, 90, 105 and 120 minutes, for example 2700
// s / 60 = 45.
constexpr qint64 kClockSecond = 1000000;
constexpr qint64 kSecondHalfBase = 2700 * kClockSecond;
constexpr qint64 kExtraTimeBase = 5400 * kClockSecond;
constexpr qint64 kExtraTimeHalfBase = 6300 * kClockSecond;
constexpr qint64 kAfterExtraTime = 7200 * kClockSecond;

// The time from start to moment; a start in the future (clock skew) counts as zero.
qint64 clockSince(const std::optional<Timestamp> &start, const Timestamp &moment) {
    // The start is read without a test, so callers must check that it holds a value.
    return std::max<qint64>(0, start->microsTo(moment));
}

qint64 clockLength(const std::optional<Timestamp> &a, const std::optional<Timestamp> &b) {
    // The absolute value makes the order of the two timestamps irrelevant.
    return std::llabs(a->microsTo(*b));
}

qint64 clockCompletedGame(const Game &game, bool finished) {
    // Must precede the next test: after extra time fullTimeAt lies well beyond the second half,
    // and measuring up to it would count breaks and extra time as second-half play.
    if (finished && (game.extraTimeEndAt || game.penaltyShootoutEndAt)) {
        return kAfterExtraTime;
    }
    if (game.secondHalfStartAt && game.fullTimeAt) {
        return kSecondHalfBase + clockLength(game.secondHalfStartAt, game.fullTimeAt);
    }
    if (game.kickoffAt && game.fullTimeAt) {
        return clockLength(game.kickoffAt, game.fullTimeAt);
    }
    if (game.kickoffAt && game.firstHalfEndAt) {
        return clockLength(game.kickoffAt, game.firstHalfEndAt);
    }
    return finished ? kExtraTimeBase : 0;
}

} // namespace match_clock_detail

using namespace match_clock_detail;

bool isRunningStatus(const std::optional<QString> &status) {
    static const QStringList running{QStringLiteral("first_half"), QStringLiteral("second_half"),
                                     QStringLiteral("extra_time_first_half"), QStringLiteral("extra_time_second_half"),
                                     QStringLiteral("penalty_shootout")};
    return status && running.contains(*status);
}

qint64 elapsedMicrosAt(const Game &game, const Timestamp &at) {
    const Timestamp moment = at.toUtc();
    const QString status = game.status.value_or(QString());
    if (status == QLatin1String("first_half") && game.kickoffAt) {
        return clockSince(game.kickoffAt, moment);
    }
    if (status == QLatin1String("halftime")) {
        // A first half of 47 minutes shows 47:00 during the break, while the second half starts
        // again from 45:00.
        return game.kickoffAt && game.firstHalfEndAt ? clockLength(game.kickoffAt, game.firstHalfEndAt)
                                                     : kSecondHalfBase;
    }
    if (status == QLatin1String("second_half")) {
        return kSecondHalfBase + (game.secondHalfStartAt ? clockSince(game.secondHalfStartAt, moment) : 0);
    }
    if (status == QLatin1String("regular_time_ended")) {
        return kExtraTimeBase;
    }
    if (status == QLatin1String("extra_time_first_half")) {
        return kExtraTimeBase +
               (game.extraTimeFirstHalfStartAt ? clockSince(game.extraTimeFirstHalfStartAt, moment) : 0);
    }
    if (status == QLatin1String("extra_time_halftime")) {
        return kExtraTimeHalfBase;
    }
    if (status == QLatin1String("extra_time_second_half")) {
        return kExtraTimeHalfBase +
               (game.extraTimeSecondHalfStartAt ? clockSince(game.extraTimeSecondHalfStartAt, moment) : 0);
    }
    if (status == QLatin1String("extra_time_ended") || status == QLatin1String("penalty_shootout")) {
        return kAfterExtraTime;
    }
    const bool finished = status == QLatin1String("fulltime") || status == QLatin1String("gameday_finish");
    return clockCompletedGame(game, finished);
}

QString elapsedTextAt(const Game &game, const Timestamp &moment) {
    const qint64 micros = elapsedMicrosAt(game, moment);
    const qint64 minutes = micros / (60 * kClockSecond);
    // 6307 s give 105 minutes and 6307 % 60 = 7 seconds, shown as 105:07. The width of 2 pads but
    // does not cut.
    const qint64 seconds = (micros / kClockSecond) % 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
}

std::optional<qint64> gameTimeSecondsAt(const Game &game, const Timestamp &moment) {
    if (!isRunningStatus(game.status)) {
        return std::nullopt;
    }
    return GameTimeCalculator::calculate(game, moment.toUtc());
}

} // namespace quorvel::match
