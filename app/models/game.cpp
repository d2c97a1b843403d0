/*
 * Maps a game between its JSON row and a value, and answers questions about its match-day phase.
 * One field table holds the keys and conversions for both directions, and toMap builds on toJson,
 * changing a single value. The status stays a text in the game and is matched against the status
 * table only when a phase is asked for, so a text unknown to the table survives reading and
 * writing. Changes go through copyWith, which leaves the original untouched.
 */
#include "models/game.h"

#include "models/record_fields.h"

#include <array>
#include <utility>

namespace quorvel {

namespace {

using namespace quorvel::record_fields;
using namespace quorvel::record_read;

// The one source for both directions of the status conversion, so each phase needs exactly one row
// here. A phase added to the enum alone would get an empty text and could not be read back.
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

// For members that always hold a value, such as the home team; an empty change leaves the member
// as it is.
template <typename T> void keepUnlessGiven(T &field, const std::optional<T> &given) {
    if (given) {
        field = *given;
    }
}

// For members that may be empty themselves. Deduction picks this overload since both sides are the
// same optional type; the check keeps an empty change from clearing the member.
template <typename T> void keepUnlessGiven(std::optional<T> &field, const std::optional<T> &given) {
    if (given) {
        field = *given;
    }
}

// Written as its calendar date alone.
struct GameDate {
    static std::optional<Timestamp> read(const Json &obj, std::string_view key) { return optTime(obj, key); }
    // The time of day is dropped here, so a game date carrying one does not compare equal after
    // being written and read back.
    static Json write(const std::optional<Timestamp> &value) {
        return value ? Json(value->toIsoDate()) : Json(nullptr);
    }
};

struct SecurityCategory {
    static std::optional<GameSecurityCategory> read(const Json &obj, std::string_view key) {
        const Json *category = json::find(obj, key);
        // A missing key is passed on as null, so fromValue decides the result for a missing key
        // and a stored null alike.
        return GameSecurityCategory::fromValue(category ? *category : Json(nullptr));
    }
    static Json write(const std::optional<GameSecurityCategory> &value) {
        return value ? Json(value->value()) : Json(nullptr);
    }
};

// A member needs a row here to be stored at all: without one it is lost between toJson and
// fromJson, though operator== still compares it. Rows with a fallback cover absent columns, giving
// the home side for own_team_side and 0 for the penalty scores, whereas the normal scores are
// optional and can stay empty, which keeps "no score yet" apart from 0.
const auto kGameFields = fieldTable<Game>(
    field("id", &Game::id), field("organization_id", &Game::organizationId), field("season_id", &Game::seasonId),
    field("game_date", &Game::gameDate, GameDate{}), field("game_time", &Game::gameTime),
    field("location", &Game::location), field("total_spectators", &Game::totalSpectators),
    field("guest_spectators", &Game::guestSpectators), field("home_team", &Game::homeTeam),
    field("home_abbreviation", &Game::homeAbbreviation), field("guest_team", &Game::guestTeam),
    field("guest_abbreviation", &Game::guestAbbreviation), field("referee", &Game::referee),
    field("assistant1", &Game::assistant1), field("assistant2", &Game::assistant2),
    field("fourth_official", &Game::fourthOfficial), field("competition_id", &Game::competitionId),
    field("created_at", &Game::createdAt), field("kickoff_at", &Game::kickoffAt),
    field("first_half_end_at", &Game::firstHalfEndAt), field("second_half_start_at", &Game::secondHalfStartAt),
    field("full_time_at", &Game::fullTimeAt), field("status", &Game::status), field("home_score", &Game::homeScore),
    field("guest_score", &Game::guestScore), field("checkin_code", &Game::checkinCode),
    field("own_team_side", &Game::ownTeamSide, TextOr{QStringLiteral("home")}),
    field("security_category", &Game::securityCategory, SecurityCategory{}),
    field("radio_partner_layout_id", &Game::radioPartnerLayoutId), field("game_tie_id", &Game::gameTieId),
    field("leg_number", &Game::legNumber), field("tie_break_mode", &Game::tieBreakMode),
    field("away_goals_rule", &Game::awayGoalsRule, Flag{}),
    field("regular_time_end_at", &Game::regularTimeEndAt, LenientTime{}),
    field("extra_time_first_half_start_at", &Game::extraTimeFirstHalfStartAt, LenientTime{}),
    field("extra_time_first_half_end_at", &Game::extraTimeFirstHalfEndAt, LenientTime{}),
    field("extra_time_second_half_start_at", &Game::extraTimeSecondHalfStartAt, LenientTime{}),
    field("extra_time_end_at", &Game::extraTimeEndAt, LenientTime{}),
    field("penalty_shootout_start_at", &Game::penaltyShootoutStartAt, LenientTime{}),
    field("penalty_shootout_end_at", &Game::penaltyShootoutEndAt, LenientTime{}),
    field("home_penalty_score", &Game::homePenaltyScore, IntegerOr{0}),
    field("guest_penalty_score", &Game::guestPenaltyScore, IntegerOr{0}));

} // namespace

// Gives a null string when the table has no row for the value, rather than raising an error.
QString gameStatusText(GameStatus status) {
    for (const auto &[value, text] : kStatusTexts) {
        if (value == status) {
            return QString::fromLatin1(text);
        }
    }
    return {};
}

// The match is exact, including case: "first_half" is found, "First_Half" or a text with spaces
// around it is not.
std::optional<GameStatus> gameStatusFromText(const QString &text) {
    for (const auto &[value, name] : kStatusTexts) {
        if (text == QLatin1String(name)) {
            return value;
        }
    }
    return std::nullopt;
}

Game Game::fromJson(const Json &json) {
    return readRecord("Game.fromJson", [&] { return kGameFields.read(json); });
}

Json Game::toJson() const {
    return kGameFields.write(*this);
}

Json Game::toMap() const {
    Json j = toJson();
    // Replaces the boolean that toJson wrote under the same key; the other values are the same in
    // both forms.
    j["away_goals_rule"] = awayGoalsRule ? 1 : 0;
    return j;
}

Game Game::copyWith(const GameChanges &c) const {
    // Starting from a full copy carries over the members that GameChanges has no field for, such
    // as the ids, createdAt, the tie break mode and the away goals rule. A field added to
    // GameChanges has no effect until it also gets a line below.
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
    // A penalty score can be set back by giving 0, since a given 0 is a value and differs from an
    // empty change.
    keepUnlessGiven(g.homePenaltyScore, c.homePenaltyScore);
    keepUnlessGiven(g.guestPenaltyScore, c.guestPenaltyScore);
    return g;
}

// Counts the break and the end of extra time as well as its two halves, but not the penalty
// shootout. A game without a known phase gives false, because nullopt equals none of these values.
bool Game::isInExtraTime() const {
    const auto current = phase();
    return current == GameStatus::extraTimeFirstHalf || current == GameStatus::extraTimeHalftime ||
           current == GameStatus::extraTimeSecondHalf || current == GameStatus::extraTimeEnded;
}

std::optional<GameStatus> Game::phase() const {
    // Looked up afresh on each call, so it cannot disagree with the status text.
    return status ? gameStatusFromText(*status) : std::nullopt;
}

} // namespace quorvel
