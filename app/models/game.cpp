#include "models/game.h"

#include "models/record_read.h"

#include <array>
#include <utility>

namespace quorvel {

namespace {

using namespace quorvel::json;
using namespace quorvel::record_read;

constexpr std::array<std::pair<GameStatus, const char *>, 13> kStatusTexts{{
    {GameStatus::scheduled, "scheduled"},
    {GameStatus::preparation, "preparation"},
    {GameStatus::firstHalf, "first_half"},
    {GameStatus::halftime, "halftime"},
    {GameStatus::secondHalf, "second_half"},
    {GameStatus::regularTimeEnded, "regular_time_ended"},
    {GameStatus::extraTimeFirstHalf, "extra_time_first_half"},
    {GameStatus::extraTimeHalftime, "extra_time_halftime"},
    {GameStatus::extraTimeSecondHalf, "extra_time_second_half"},
    {GameStatus::extraTimeEnded, "extra_time_ended"},
    {GameStatus::penaltyShootout, "penalty_shootout"},
    {GameStatus::fulltime, "fulltime"},
    {GameStatus::gamedayFinish, "gameday_finish"},
}};

template <typename T> void keepUnlessGiven(T &field, const std::optional<T> &given) {
    if (given) {
        field = *given;
    }
}

template <typename T> void keepUnlessGiven(std::optional<T> &field, const std::optional<T> &given) {
    if (given) {
        field = *given;
    }
}

} // namespace

QString gameStatusText(GameStatus status) {
    for (const auto &[value, text] : kStatusTexts) {
        if (value == status) {
            return QString::fromLatin1(text);
        }
    }
    return {};
}

std::optional<GameStatus> gameStatusFromText(const QString &text) {
    for (const auto &[value, name] : kStatusTexts) {
        if (text == QLatin1String(name)) {
            return value;
        }
    }
    return std::nullopt;
}

Game Game::fromJson(const Json &json) {
    return readRecord("Game.fromJson", [&] {
        Game g;
        g.id = requireString(json, "id");
        g.organizationId = requireString(json, "organization_id");
        g.seasonId = requireString(json, "season_id");
        g.gameDate = optTime(json, "game_date");
        g.gameTime = optString(json, "game_time");
        g.location = optString(json, "location");
        g.totalSpectators = optInt(json, "total_spectators");
        g.guestSpectators = optInt(json, "guest_spectators");
        g.homeTeam = requireString(json, "home_team");
        g.homeAbbreviation = optString(json, "home_abbreviation");
        g.guestTeam = requireString(json, "guest_team");
        g.guestAbbreviation = optString(json, "guest_abbreviation");
        g.referee = optString(json, "referee");
        g.assistant1 = optString(json, "assistant1");
        g.assistant2 = optString(json, "assistant2");
        g.fourthOfficial = optString(json, "fourth_official");
        g.competitionId = optString(json, "competition_id");
        g.createdAt = requireTime(json, "created_at");
        g.kickoffAt = optTime(json, "kickoff_at");
        g.firstHalfEndAt = optTime(json, "first_half_end_at");
        g.secondHalfStartAt = optTime(json, "second_half_start_at");
        g.fullTimeAt = optTime(json, "full_time_at");
        g.status = optString(json, "status");
        g.homeScore = optInt(json, "home_score");
        g.guestScore = optInt(json, "guest_score");
        g.checkinCode = optString(json, "checkin_code");
        g.ownTeamSide = optString(json, "own_team_side").value_or(QStringLiteral("home"));
        const Json *category = find(json, "security_category");
        g.securityCategory = GameSecurityCategory::fromValue(category ? *category : Json(nullptr));
        g.radioPartnerLayoutId = optString(json, "radio_partner_layout_id");
        g.gameTieId = optString(json, "game_tie_id");
        g.legNumber = optInt(json, "leg_number");
        g.tieBreakMode = optString(json, "tie_break_mode");
        g.awayGoalsRule = readFlag(json, "away_goals_rule");
        g.regularTimeEndAt = lenientTime(json, "regular_time_end_at");
        g.extraTimeFirstHalfStartAt = lenientTime(json, "extra_time_first_half_start_at");
        g.extraTimeFirstHalfEndAt = lenientTime(json, "extra_time_first_half_end_at");
        g.extraTimeSecondHalfStartAt = lenientTime(json, "extra_time_second_half_start_at");
        g.extraTimeEndAt = lenientTime(json, "extra_time_end_at");
        g.penaltyShootoutStartAt = lenientTime(json, "penalty_shootout_start_at");
        g.penaltyShootoutEndAt = lenientTime(json, "penalty_shootout_end_at");
        g.homePenaltyScore = optInt(json, "home_penalty_score").value_or(0);
        g.guestPenaltyScore = optInt(json, "guest_penalty_score").value_or(0);
        return g;
    });
}

Json Game::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["organization_id"] = organizationId;
    j["season_id"] = seasonId;
    j["game_date"] = gameDate ? Json(gameDate->toIsoDate()) : Json(nullptr);
    j["game_time"] = gameTime;
    j["location"] = location;
    j["total_spectators"] = totalSpectators;
    j["guest_spectators"] = guestSpectators;
    j["home_team"] = homeTeam;
    j["home_abbreviation"] = homeAbbreviation;
    j["guest_team"] = guestTeam;
    j["guest_abbreviation"] = guestAbbreviation;
    j["referee"] = referee;
    j["assistant1"] = assistant1;
    j["assistant2"] = assistant2;
    j["fourth_official"] = fourthOfficial;
    j["competition_id"] = competitionId;
    j["created_at"] = createdAt.toIso8601();
    j["kickoff_at"] = timeOrNull(kickoffAt);
    j["first_half_end_at"] = timeOrNull(firstHalfEndAt);
    j["second_half_start_at"] = timeOrNull(secondHalfStartAt);
    j["full_time_at"] = timeOrNull(fullTimeAt);
    j["status"] = status;
    j["home_score"] = homeScore;
    j["guest_score"] = guestScore;
    j["checkin_code"] = checkinCode;
    j["own_team_side"] = ownTeamSide;
    j["security_category"] = securityCategory ? Json(securityCategory->value()) : Json(nullptr);
    j["radio_partner_layout_id"] = radioPartnerLayoutId;
    j["game_tie_id"] = gameTieId;
    j["leg_number"] = legNumber;
    j["tie_break_mode"] = tieBreakMode;
    j["away_goals_rule"] = awayGoalsRule;
    j["regular_time_end_at"] = timeOrNull(regularTimeEndAt);
    j["extra_time_first_half_start_at"] = timeOrNull(extraTimeFirstHalfStartAt);
    j["extra_time_first_half_end_at"] = timeOrNull(extraTimeFirstHalfEndAt);
    j["extra_time_second_half_start_at"] = timeOrNull(extraTimeSecondHalfStartAt);
    j["extra_time_end_at"] = timeOrNull(extraTimeEndAt);
    j["penalty_shootout_start_at"] = timeOrNull(penaltyShootoutStartAt);
    j["penalty_shootout_end_at"] = timeOrNull(penaltyShootoutEndAt);
    j["home_penalty_score"] = homePenaltyScore;
    j["guest_penalty_score"] = guestPenaltyScore;
    return j;
}

Json Game::toMap() const {
    Json j = toJson();
    j["away_goals_rule"] = awayGoalsRule ? 1 : 0;
    return j;
}

Game Game::copyWith(const GameChanges &c) const {
    Game g = *this;
    keepUnlessGiven(g.gameDate, c.gameDate);
    keepUnlessGiven(g.gameTime, c.gameTime);
    keepUnlessGiven(g.location, c.location);
    keepUnlessGiven(g.totalSpectators, c.totalSpectators);
    keepUnlessGiven(g.guestSpectators, c.guestSpectators);
    keepUnlessGiven(g.homeTeam, c.homeTeam);
    keepUnlessGiven(g.homeAbbreviation, c.homeAbbreviation);
    keepUnlessGiven(g.guestTeam, c.guestTeam);
    keepUnlessGiven(g.guestAbbreviation, c.guestAbbreviation);
    keepUnlessGiven(g.referee, c.referee);
    keepUnlessGiven(g.assistant1, c.assistant1);
    keepUnlessGiven(g.assistant2, c.assistant2);
    keepUnlessGiven(g.fourthOfficial, c.fourthOfficial);
    keepUnlessGiven(g.competitionId, c.competitionId);
    keepUnlessGiven(g.kickoffAt, c.kickoffAt);
    keepUnlessGiven(g.firstHalfEndAt, c.firstHalfEndAt);
    keepUnlessGiven(g.secondHalfStartAt, c.secondHalfStartAt);
    keepUnlessGiven(g.fullTimeAt, c.fullTimeAt);
    keepUnlessGiven(g.status, c.status);
    keepUnlessGiven(g.homeScore, c.homeScore);
    keepUnlessGiven(g.guestScore, c.guestScore);
    keepUnlessGiven(g.checkinCode, c.checkinCode);
    keepUnlessGiven(g.ownTeamSide, c.ownTeamSide);
    keepUnlessGiven(g.securityCategory, c.securityCategory);
    keepUnlessGiven(g.regularTimeEndAt, c.regularTimeEndAt);
    keepUnlessGiven(g.extraTimeFirstHalfStartAt, c.extraTimeFirstHalfStartAt);
    keepUnlessGiven(g.extraTimeFirstHalfEndAt, c.extraTimeFirstHalfEndAt);
    keepUnlessGiven(g.extraTimeSecondHalfStartAt, c.extraTimeSecondHalfStartAt);
    keepUnlessGiven(g.extraTimeEndAt, c.extraTimeEndAt);
    keepUnlessGiven(g.penaltyShootoutStartAt, c.penaltyShootoutStartAt);
    keepUnlessGiven(g.penaltyShootoutEndAt, c.penaltyShootoutEndAt);
    keepUnlessGiven(g.homePenaltyScore, c.homePenaltyScore);
    keepUnlessGiven(g.guestPenaltyScore, c.guestPenaltyScore);
    return g;
}

bool Game::isInExtraTime() const {
    const auto current = phase();
    return current == GameStatus::extraTimeFirstHalf || current == GameStatus::extraTimeHalftime ||
           current == GameStatus::extraTimeSecondHalf || current == GameStatus::extraTimeEnded;
}

std::optional<GameStatus> Game::phase() const {
    return status ? gameStatusFromText(*status) : std::nullopt;
}

} // namespace quorvel
