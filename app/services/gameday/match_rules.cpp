/*
 * Maps a game's status to its main button, applies a cup phase step to a copy of the game, and
 * formats or limits team names and scores. The functions keep no state and leave their input
 * unchanged: those that alter a game return a new one, so the caller has to take over the result.
 * Statuses are compared as exact strings, except in blocksOtherGameday, which tests a span.
 */
#include "services/gameday/match_rules.h"

#include "services/gameday/game_status_span.h"

#include <algorithm>

namespace quorvel::match {

PrimaryAction primaryActionFor(const Game &game) {
    const QString status = game.status.value_or(QString());
    if (status == QLatin1String("scheduled")) {
        return {"matchButtonGameday", "sports_soccer", "matchButtonGameday"};
    }
    if (status == QLatin1String("preparation")) {
        return {"matchButtonKickoff", "play_arrow", "matchConfirmKickoff"};
    }
    if (status == QLatin1String("first_half")) {
        return {"matchButtonHalftime", "pause", "matchConfirmHalftime"};
    }
    if (status == QLatin1String("halftime")) {
        return {"matchButtonSecondHalf", "play_arrow", "matchConfirmSecondHalf"};
    }
    if (status == QLatin1String("second_half")) {
        return {"matchButtonFulltime", "stop", "matchButtonFulltime"};
    }
    if (status == QLatin1String("regular_time_ended")) {
        // Only direct_penalties skips extra time; a missing or different tie-break mode leads to
        // the extra-time kick-off.
        if (game.tieBreakMode.value_or(QString()) == QLatin1String("direct_penalties")) {
            return {"matchButtonPenaltyStart", "play_arrow", "matchButtonPenaltyStart"};
        }
        return {"matchButtonExtraKickoff", "play_arrow", "matchButtonExtraKickoff"};
    }
    if (status == QLatin1String("extra_time_first_half")) {
        return {"matchButtonExtraHalftime", "pause", "matchButtonExtraHalftime"};
    }
    if (status == QLatin1String("extra_time_halftime")) {
        return {"matchButtonExtraSecondKickoff", "play_arrow", "matchButtonExtraSecondKickoff"};
    }
    if (status == QLatin1String("extra_time_second_half")) {
        return {"matchButtonExtraEnd", "stop", "matchButtonExtraEnd"};
    }
    if (status == QLatin1String("extra_time_ended")) {
        return {"matchButtonPenaltyStart", "emoji_events", "matchButtonPenaltyStart"};
    }
    if (status == QLatin1String("penalty_shootout")) {
        return {"matchButtonPenaltyEnd", "check_circle_outline", "matchButtonPenaltyEnd"};
    }
    if (status == QLatin1String("fulltime")) {
        return {"matchButtonConclude", "check_circle_outline", "matchConfirmConclude"};
    }
    if (status == QLatin1String("gameday_finish")) {
        // Only this status passes a fourth value; the others take its default.
        return {"matchButtonConcluded", "done_all", "matchButtonConcluded", false};
    }
    // A missing or unlisted status ends here.
    return {"matchButtonStart", "play_arrow", "matchButtonStart"};
}

bool blocksOtherGameday(const std::optional<QString> &status) {
    // The span ends at the second half, earlier than the one for live activities, and rests on the
    // order in game_status_span.h.
    return gameStatusWithin(status, GameStatus::preparation, GameStatus::secondHalf);
}

// expected is the status being left and target the one entered; neither is checked against the
// game's own status. The tests are not exclusive, since one step can set several times:
// second_half to fulltime gives regularTimeEndAt and fullTimeAt the same moment.
Game cupPhaseLocally(const Game &game, const QString &expected, const Timestamp &moment, const QString &target) {
    Game changed = game;
    changed.status = target;
    if (expected == QLatin1String("second_half")) {
        changed.regularTimeEndAt = moment;
    }
    if (target == QLatin1String("extra_time_first_half")) {
        changed.extraTimeFirstHalfStartAt = moment;
    }
    if (target == QLatin1String("extra_time_halftime")) {
        changed.extraTimeFirstHalfEndAt = moment;
    }
    if (target == QLatin1String("extra_time_second_half")) {
        changed.extraTimeSecondHalfStartAt = moment;
    }
    if (expected == QLatin1String("extra_time_second_half")) {
        changed.extraTimeEndAt = moment;
    }
    if (target == QLatin1String("penalty_shootout")) {
        changed.penaltyShootoutStartAt = moment;
    }
    if (expected == QLatin1String("penalty_shootout") && target == QLatin1String("fulltime")) {
        changed.penaltyShootoutEndAt = moment;
    }
    if (target == QLatin1String("fulltime")) {
        changed.fullTimeAt = moment;
    }
    return changed;
}

// The keys are the JSON names that toJson writes, not member names. The result is rebuilt from
// that JSON, so a field survives only if toJson and fromJson both carry it.
Game withCleared(const Game &game, std::initializer_list<const char *> keys) {
    Json json = game.toJson();
    for (const char *key : keys) {
        json[key] = nullptr;
    }
    return Game::fromJson(json);
}

QString abbr(const QString &teamName, const std::optional<QString> &abbreviation) {
    if (abbreviation && !abbreviation->trimmed().isEmpty()) {
        return abbreviation->trimmed();
    }
    const QStringList parts = teamName.split(QLatin1Char(' '));
    if (parts.size() > 1) {
        QString initials;
        for (const QString &part : parts) {
            // Two spaces in a row give an empty part, which has no first character to read. "Rot
            // Weiss" splits into three parts and still gives RW.
            if (!part.isEmpty()) {
                initials += part.at(0);
            }
        }
        return initials.toUpper();
    }
    // A single word gives its first three letters, so "Eintracht" becomes EIN; a shorter name is
    // used whole.
    return teamName.left(3).toUpper();
}

QString scoreText(qint64 home, qint64 guest) {
    return QStringLiteral("%1:%2").arg(home).arg(guest);
}

qint64 clampScore(qint64 score) {
    // Taking a goal away at 0 gives -1, which is raised to 0.
    return std::clamp<qint64>(score, 0, kMaxScore);
}

} // namespace quorvel::match
