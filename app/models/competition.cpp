/*
 * Converts competitions, seasons and cup ties from JSON rows, writes the first two back, and works
 * out which season is current on a given day. Field tables carry the plain columns, while a
 * competition's tie rules are handled beside its table because their written form depends on the
 * competition type. Both season names and the search for the current season rest on one start
 * year, so the turn of the season is set in a single place.
 */
#include "models/competition.h"

#include "models/record_fields.h"

namespace quorvel {

using namespace quorvel::json;
using namespace quorvel::record_fields;
using namespace quorvel::record_read;

namespace {

// The year in which the season of this day began: 30 June 2025 gives 2024, 1 July 2025 gives 2025.
int seasonStartYear(QDate today) {
    return today.month() >= 7 ? today.year() : today.year() - 1;
}

// The tie rules follow these fields and are written only for a cup.
const auto kCompetitionFields =
    fieldTable<Competition>(field("id", &Competition::id), field("organization_id", &Competition::organizationId),
                            field("name", &Competition::name), field("created_at", &Competition::createdAt),
                            field("competition_type", &Competition::competitionType, TextOr{QStringLiteral("league")}));

const auto kSeasonFields =
    fieldTable<GameSeason>(field("id", &GameSeason::id), field("organization_id", &GameSeason::organizationId),
                           field("season", &GameSeason::season), field("created_at", &GameSeason::createdAt),
                           field("is_current_override", &GameSeason::isCurrentOverride, Flag{}));

const auto kTieFields =
    fieldTable<GameTie>(field("id", &GameTie::id), field("organization_id", &GameTie::organizationId),
                        field("season_id", &GameTie::seasonId), field("competition_id", &GameTie::competitionId),
                        field("first_leg_id", &GameTie::firstLegId), field("second_leg_id", &GameTie::secondLegId),
                        field("tie_break_mode", &GameTie::tieBreakMode),
                        field("away_goals_rule", &GameTie::awayGoalsRule, Custom{isTrue, Flag::write}),
                        field("created_at", &GameTie::createdAt), field("updated_at", &GameTie::updatedAt));

} // namespace

Competition Competition::fromJson(const Json &json) {
    return readRecord("Competition.fromJson", [&] {
        Competition c = kCompetitionFields.read(json);
        // Read whatever the type is, so a league row holding tie rules keeps them in memory;
        // toJson then writes them as null and false.
        c.tieBreakMode = optString(json, "tie_break_mode");
        c.awayGoalsRule = isTrue(json, "away_goals_rule");
        return c;
    });
}

Json Competition::toJson() const {
    Json j = kCompetitionFields.write(*this);
    // Both keys are set in either branch, so changing a cup to a league overwrites its old rules
    // in the stored row instead of leaving them there.
    if (isCup()) {
        j["tie_break_mode"] = tieBreakMode.value_or(QString(kTieBreakExtraTimeThenPenalties));
        j["away_goals_rule"] = awayGoalsRule;
    } else {
        j["tie_break_mode"] = nullptr;
        j["away_goals_rule"] = false;
    }
    return j;
}

GameSeason GameSeason::fromJson(const Json &json) {
    return readRecord("GameSeason.fromJson", [&] { return kSeasonFields.read(json); });
}

Json GameSeason::toJson() const {
    return kSeasonFields.write(*this);
}

GameTie GameTie::fromJson(const Json &json) {
    return readRecord("GameTie.fromJson", [&] { return kTieFields.read(json); });
}

QString currentGameSeasonString(QDate today) {
    const int start = seasonStartYear(today);
    // The remainder and the zero padding keep the second part at two digits: a start in 2008 gives
    // 2008/09, one in 2099 gives 2099/00.
    return QStringLiteral("%1/%2").arg(start).arg((start + 1) % 100, 2, 10, QLatin1Char('0'));
}

QString currentGameSeasonLongString(QDate today) {
    const int start = seasonStartYear(today);
    return QStringLiteral("%1/%2").arg(start).arg(start + 1);
}

std::optional<GameSeason> findCurrentGameSeason(const QList<GameSeason> &seasons, QDate today) {
    // A full pass of its own, so that a marked season wins even when one matching by name stands
    // earlier in the list. With several marked, the first is taken.
    for (const auto &season : seasons) {
        if (season.isCurrentOverride) {
            return season;
        }
    }
    const QString shortForm = currentGameSeasonString(today);
    const QString longForm = currentGameSeasonLongString(today);
    for (const auto &season : seasons) {
        // Trimmed so that stray spaces around a stored name do not hide the season; either written
        // form counts.
        const QString name = season.season.trimmed();
        if (name == shortForm || name == longForm) {
            return season;
        }
    }
    return std::nullopt;
}

} // namespace quorvel
