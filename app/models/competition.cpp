#include "models/competition.h"

#include "models/record_read.h"

namespace quorvel {

using namespace quorvel::json;
using namespace quorvel::record_read;

namespace {

int seasonStartYear(QDate today) {
    return today.month() >= 7 ? today.year() : today.year() - 1;
}

} // namespace

Competition Competition::fromJson(const Json &json) {
    return readRecord("Competition.fromJson", [&] {
        Competition c;
        c.id = requireString(json, "id");
        c.organizationId = requireString(json, "organization_id");
        c.name = requireString(json, "name");
        c.createdAt = requireTime(json, "created_at");
        c.competitionType = optString(json, "competition_type").value_or(QStringLiteral("league"));
        c.tieBreakMode = optString(json, "tie_break_mode");
        c.awayGoalsRule = isTrue(json, "away_goals_rule");
        return c;
    });
}

Json Competition::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["organization_id"] = organizationId;
    j["name"] = name;
    j["created_at"] = createdAt.toIso8601();
    j["competition_type"] = competitionType;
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
    return readRecord("GameSeason.fromJson", [&] {
        GameSeason s;
        s.id = requireString(json, "id");
        s.organizationId = requireString(json, "organization_id");
        s.season = requireString(json, "season");
        s.createdAt = requireTime(json, "created_at");
        s.isCurrentOverride = readFlag(json, "is_current_override");
        return s;
    });
}

Json GameSeason::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["organization_id"] = organizationId;
    j["season"] = season;
    j["created_at"] = createdAt.toIso8601();
    j["is_current_override"] = isCurrentOverride;
    return j;
}

GameTie GameTie::fromJson(const Json &json) {
    return readRecord("GameTie.fromJson", [&] {
        GameTie t;
        t.id = requireString(json, "id");
        t.organizationId = requireString(json, "organization_id");
        t.seasonId = requireString(json, "season_id");
        t.competitionId = requireString(json, "competition_id");
        t.firstLegId = optString(json, "first_leg_id");
        t.secondLegId = optString(json, "second_leg_id");
        t.tieBreakMode = requireString(json, "tie_break_mode");
        t.awayGoalsRule = isTrue(json, "away_goals_rule");
        t.createdAt = requireTime(json, "created_at");
        t.updatedAt = requireTime(json, "updated_at");
        return t;
    });
}

QString currentGameSeasonString(QDate today) {
    const int start = seasonStartYear(today);
    return QStringLiteral("%1/%2").arg(start).arg((start + 1) % 100, 2, 10, QLatin1Char('0'));
}

QString currentGameSeasonLongString(QDate today) {
    const int start = seasonStartYear(today);
    return QStringLiteral("%1/%2").arg(start).arg(start + 1);
}

std::optional<GameSeason> findCurrentGameSeason(const QList<GameSeason> &seasons, QDate today) {
    for (const auto &season : seasons) {
        if (season.isCurrentOverride) {
            return season;
        }
    }
    const QString shortForm = currentGameSeasonString(today);
    const QString longForm = currentGameSeasonLongString(today);
    for (const auto &season : seasons) {
        const QString name = season.season.trimmed();
        if (name == shortForm || name == longForm) {
            return season;
        }
    }
    return std::nullopt;
}

} // namespace quorvel
