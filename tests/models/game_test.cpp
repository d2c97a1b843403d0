/*
 * Checks how a Game is read from a JSON row, written back and copied. The tests start from
 * minimalRow or fullRow, change the keys they care about, send the row through Game::fromJson and
 * look at the fields or at what toJson and toMap write. kGameKeys is the key order expected from
 * both writers. The row builders return a fresh object on each call, so a test can edit its row
 * without touching another test. The last tests cover copyWith, clearing of fields and the mapping
 * between status texts and phases.
 */
#include "models/game.h"

#include "utils/errors.h"

#include "json_keys.h"
#include "model_row_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::keysOf;

// The comparison is between vectors, so position counts as well as presence. A key that is added,
// dropped or moved in the writers fails the tests until this list and fullRow follow.
const std::vector<std::string> kGameKeys = {
    "id",
    "organization_id",
    "season_id",
    "game_date",
    "game_time",
    "location",
    "total_spectators",
    "guest_spectators",
    "home_team",
    "home_abbreviation",
    "guest_team",
    "guest_abbreviation",
    "referee",
    "assistant1",
    "assistant2",
    "fourth_official",
    "competition_id",
    "created_at",
    "kickoff_at",
    "first_half_end_at",
    "second_half_start_at",
    "full_time_at",
    "status",
    "home_score",
    "guest_score",
    "checkin_code",
    "own_team_side",
    "security_category",
    "radio_partner_layout_id",
    "game_tie_id",
    "leg_number",
    "tie_break_mode",
    "away_goals_rule",
    "regular_time_end_at",
    "extra_time_first_half_start_at",
    "extra_time_first_half_end_at",
    "extra_time_second_half_start_at",
    "extra_time_end_at",
    "penalty_shootout_start_at",
    "penalty_shootout_end_at",
    "home_penalty_score",
    "guest_penalty_score",
};

// Holds just the keys that reading insists on; ReadErrorsNameTheirKind removes or spoils all six
// and expects a refusal. Keep optional keys out of here, because the default-value tests rely on
// their absence.
Json minimalRow() {
    return Json{{"id", "g1"},
                {"organization_id", "o1"},
                {"season_id", "s1"},
                {"home_team", "FC Nord"},
                {"guest_team", "SV Süd"},
                {"created_at", "2024-08-01T10:00:00Z"}};
}

// Every key filled, in the order the backend writes them.
Json fullRow() {
    // The round-trip test compares the written JSON with this row, so values must stand in the
    // exact form the writer uses. For timestamps that means a fraction such as .000Z, while
    // reading also takes the shorter form in minimalRow.
    Json row = Json::object();
    row["id"] = "g1";
    row["organization_id"] = "o1";
    row["season_id"] = "s1";
    row["game_date"] = "2024-08-17";
    row["game_time"] = "15:30";
    row["location"] = "Nordstadion";
    row["total_spectators"] = 12000;
    row["guest_spectators"] = 800;
    row["home_team"] = "FC Nord";
    row["home_abbreviation"] = "FCN";
    row["guest_team"] = "SV Süd";
    row["guest_abbreviation"] = "SVS";
    row["referee"] = "R. Pfeiff";
    row["assistant1"] = "A. Eins";
    row["assistant2"] = "A. Zwei";
    row["fourth_official"] = "V. Vierter";
    row["competition_id"] = "c1";
    row["created_at"] = "2024-08-01T10:00:00.000Z";
    row["kickoff_at"] = "2024-08-17T13:30:00.000Z";
    row["first_half_end_at"] = "2024-08-17T14:16:00.000Z";
    row["second_half_start_at"] = "2024-08-17T14:31:00.000Z";
    row["full_time_at"] = "2024-08-17T15:20:00.000Z";
    // CopyWithReplacesGivenFieldsAndNeverClears expects this exact text to survive a null status,
    // so a change here has to be made there too.
    row["status"] = "penalty_shootout";
    row["home_score"] = 1;
    row["guest_score"] = 1;
    row["checkin_code"] = "AB12";
    // Away differs from the value a missing key gives, which is home. A reader that ignored the
    // key would therefore fail the round trip; the same holds for away_goals_rule and the two
    // penalty scores.
    row["own_team_side"] = "away";
    row["security_category"] = 3;
    row["radio_partner_layout_id"] = "l1";
    row["game_tie_id"] = "t1";
    row["leg_number"] = 2;
    row["tie_break_mode"] = "extra_time_then_penalties";
    row["away_goals_rule"] = true;
    row["regular_time_end_at"] = "2024-08-17T15:18:00.000Z";
    row["extra_time_first_half_start_at"] = "2024-08-17T15:25:00.000Z";
    row["extra_time_first_half_end_at"] = "2024-08-17T15:40:00.000Z";
    row["extra_time_second_half_start_at"] = "2024-08-17T15:42:00.000Z";
    // The one stamp with six fraction digits; it shows that microseconds survive reading and
    // writing.
    row["extra_time_end_at"] = "2024-08-17T15:57:00.123456Z";
    row["penalty_shootout_start_at"] = "2024-08-17T16:00:00.000Z";
    row["penalty_shootout_end_at"] = "2024-08-17T16:10:00.000Z";
    row["home_penalty_score"] = 4;
    row["guest_penalty_score"] = 3;
    return row;
}

// Reading, writing and reading again must lose nothing: first the key order is compared, then the
// values, then the object itself.
TEST(GameTest, FullRowRoundTripsInColumnOrder) {
    const Game game = Game::fromJson(fullRow());
    const Json written = game.toJson();
    EXPECT_EQ(keysOf(written), kGameKeys);
    EXPECT_EQ(written, fullRow());
    EXPECT_EQ(Game::fromJson(written), game);
    // The row holds the number 3, which reads as red.
    EXPECT_EQ(game.securityCategory, GameSecurityCategory::red);
    // The remainder by one million is the part below a full second: 15:57:00.123456 leaves 123456.
    // A value cut to milliseconds would leave 123000.
    EXPECT_EQ(game.extraTimeEndAt->microsSinceEpoch() % 1000000, 123456);
}

TEST(GameTest, MinimalRowWritesEveryKeyWithNullsAndDefaults) {
    const Game game = Game::fromJson(minimalRow());
    const Json written = game.toJson();
    // An assertion rather than an expectation, because the lines below index a const object, and
    // there the JSON library requires the key to exist. The test has to stop here if a key is
    // missing.
    ASSERT_EQ(keysOf(written), kGameKeys);
    // Four keys fall back to a real value instead of null: the side, the away goals flag and both
    // penalty scores. The absent keys checked after them are written as null.
    EXPECT_EQ(written["own_team_side"], "home");
    EXPECT_EQ(written["away_goals_rule"], false);
    EXPECT_EQ(written["home_penalty_score"], 0);
    EXPECT_EQ(written["guest_penalty_score"], 0);
    EXPECT_TRUE(written["status"].is_null());
    EXPECT_TRUE(written["game_date"].is_null());
    EXPECT_TRUE(written["security_category"].is_null());
    EXPECT_TRUE(written["kickoff_at"].is_null());
    EXPECT_TRUE(game.isHomeGame());
    EXPECT_FALSE(game.isAwayGame());
}

// The two questions are not opposites of each other: null counts as home, while an unknown side
// such as neutral is neither home nor away.
TEST(GameTest, OwnTeamSideDecidesHomeAndAway) {
    struct Case {
        Json value;
        bool home;
        bool away;
    };
    for (const auto &c : std::vector<Case>{{Json(nullptr), true, false},
                                           {Json("home"), true, false},
                                           {Json("away"), false, true},
                                           {Json("neutral"), false, false}}) {
        Json row = minimalRow();
        row["own_team_side"] = c.value;
        const Game game = Game::fromJson(row);
        EXPECT_EQ(game.isHomeGame(), c.home) << c.value.dump();
        EXPECT_EQ(game.isAwayGame(), c.away) << c.value.dump();
    }
}

// The flag may arrive as a boolean or as a number, and reading takes both. The text "1" does not
// count and reads as false without an error.
TEST(GameTest, AwayGoalsRuleAcceptsTrueAndOneOnly) {
    struct Case {
        Json value;
        bool expected;
    };
    for (const auto &c : std::vector<Case>{{Json(true), true},
                                           {Json(1), true},
                                           {Json(0), false},
                                           {Json(false), false},
                                           {Json(nullptr), false},
                                           {Json("1"), false}}) {
        Json row = minimalRow();
        row["away_goals_rule"] = c.value;
        EXPECT_EQ(Game::fromJson(row).awayGoalsRule, c.expected) << c.value.dump();
    }
    // A missing key is a different path from the null case in the table, and it must also give
    // false.
    EXPECT_FALSE(Game::fromJson(minimalRow()).awayGoalsRule);
}

// toMap has the same keys in the same order as toJson but writes the flag as 1 or 0 where toJson
// writes a boolean.
TEST(GameTest, ToMapWritesTheFlagAsIntegerAndReadsBack) {
    Json row = minimalRow();
    row["away_goals_rule"] = true;
    const Game game = Game::fromJson(row);
    const Json map = game.toMap();
    EXPECT_EQ(keysOf(map), kGameKeys);
    EXPECT_EQ(map["away_goals_rule"], 1);
    // The JSON library finds 1 and 1.0 equal, so the comparison above would let a floating-point
    // value through. This line rules that out.
    EXPECT_TRUE(map["away_goals_rule"].is_number_integer());
    // Reading accepts the number, so the map form can go straight back through fromJson.
    EXPECT_TRUE(Game::fromJson(map).awayGoalsRule);
    EXPECT_EQ(Game::fromJson(minimalRow()).toMap()["away_goals_rule"], 0);
}

// A plain date and a midnight timestamp, with or without a fraction, all come out as the same ten
// characters.
TEST(GameTest, GameDateWritesTheDatePart) {
    for (const char *text : {"2024-08-17", "2024-08-17T00:00:00Z", "2024-08-17T00:00:00.000Z"}) {
        Json row = minimalRow();
        row["game_date"] = text;
        EXPECT_EQ(Game::fromJson(row).toJson()["game_date"], "2024-08-17") << text;
    }
}

// Text holding a digit is converted, so "2" is written back as the number 2. A number or text with
// no matching category becomes null instead of raising an error.
TEST(GameTest, SecurityCategoryFromNumberOrTextAndNoMatchIsEmpty) {
    struct Case {
        Json value;
        Json written;
    };
    for (const auto &c : std::vector<Case>{
             {Json(1), Json(1)}, {Json("2"), Json(2)}, {Json(7), Json(nullptr)}, {Json("high"), Json(nullptr)}}) {
        Json row = minimalRow();
        row["security_category"] = c.value;
        EXPECT_EQ(Game::fromJson(row).toJson()["security_category"], c.written) << c.value.dump();
    }
}

TEST(GameTest, ReadErrorsNameTheirKind) {
    struct Case {
        const char *key;
        // True in the rows where the value is text that cannot be parsed, such as "yesterday".
        // Missing keys, nulls and values of the wrong type carry false.
        Json value; // a discarded value removes the key
        bool formatError;
    };
    // A discarded value works as a marker for an absent key, since JSON null is itself a case to
    // be tested, as with season_id.
    const Json missing = Json(Json::value_t::discarded);
    // Numbers are taken strictly: home_score refuses "2" and also 2.0, although that is a whole
    // number. Text is strict too, so location refuses 12. The stamps appear with both kinds of
    // failure: kickoff_at with "no date" is a format error, with 12 it is not.
    const std::vector<Case> cases = {
        {"id", missing, false},
        {"id", Json(5), false},
        {"organization_id", missing, false},
        {"season_id", Json(nullptr), false},
        {"home_team", missing, false},
        {"guest_team", Json(true), false},
        {"created_at", missing, false},
        {"created_at", Json(1723900000), false},
        {"created_at", Json("yesterday"), true},
        {"home_score", Json("2"), false},
        {"home_score", Json(2.0), false},
        {"leg_number", Json("2"), false},
        {"location", Json(12), false},
        {"own_team_side", Json(1), false},
        {"home_penalty_score", Json("4"), false},
        {"kickoff_at", Json("no date"), true},
        {"kickoff_at", Json(12), false},
        {"game_date", Json("17.08.2024"), true},
    };
    for (const auto &c : cases) {
        // The last argument joins the key and the value, so a failure can be traced to its row in
        // the table.
        test::expectReadRefused(Game::fromJson, test::withValueOrMissing(minimalRow(), c.key, c.value), c.formatError,
                                std::string(c.key) + " " + c.value.dump());
    }
}

TEST(GameTest, ErrorTextNamesRecordAndKey) {
    Json row = minimalRow();
    row["kickoff_at"] = "no date";
    try {
        Game::fromJson(row);
        // Reached when reading did not throw. Without it the test would pass silently, as the
        // checks sit in the handler.
        FAIL() << "expected a format error";
    } catch (const FormatException &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Game.fromJson"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("kickoff_at"))) << e.what();
    }
}

// Unlike kickoff_at, these stamps do not refuse the row: bad text and a number both leave the
// field empty.
TEST(GameTest, LenientTimestampsReadBadTextAsEmpty) {
    Json row = minimalRow();
    row["extra_time_end_at"] = "no date";
    row["penalty_shootout_start_at"] = 12;
    // A blank in place of the T and no zone is still readable; the result is then not marked as
    // UTC.
    row["regular_time_end_at"] = "2024-08-17 15:18:00";
    const Game game = Game::fromJson(row);
    EXPECT_FALSE(game.extraTimeEndAt);
    EXPECT_FALSE(game.penaltyShootoutStartAt);
    // Has to hold before the next line looks into the optional.
    ASSERT_TRUE(game.regularTimeEndAt);
    EXPECT_FALSE(game.regularTimeEndAt->isUtc());
}

TEST(GameTest, CopyWithReplacesGivenFieldsAndNeverClears) {
    const Game game = Game::fromJson(fullRow());
    // An empty set of changes must give an equal copy, so a field that copyWith forgets to carry
    // over shows up here.
    const Game same = game.copyWith({});
    EXPECT_EQ(same, game);

    // Designated initializers must follow the declaration order of the members, so the order here
    // is not free. The penalty score of 0 replaces the stored 3, which shows that zero counts as a
    // given value.
    const Game changed = game.copyWith({.homeTeam = QStringLiteral("FC Ost"),
                                        .status = QStringLiteral("fulltime"),
                                        .homeScore = 3,
                                        .securityCategory = GameSecurityCategory::green,
                                        .guestPenaltyScore = 0});
    EXPECT_EQ(changed.homeTeam, QStringLiteral("FC Ost"));
    EXPECT_EQ(changed.status, QStringLiteral("fulltime"));
    EXPECT_EQ(changed.homeScore, 3);
    EXPECT_EQ(changed.securityCategory, GameSecurityCategory::green);
    EXPECT_EQ(changed.guestPenaltyScore, 0);
    EXPECT_EQ(changed.guestTeam, game.guestTeam);
    EXPECT_EQ(changed.kickoffAt, game.kickoffAt);
    EXPECT_EQ(changed.id, game.id);
    EXPECT_EQ(changed.gameTieId, game.gameTieId);
    EXPECT_EQ(changed.awayGoalsRule, game.awayGoalsRule);

    // A null status keeps the current one.
    EXPECT_EQ(game.copyWith({.status = std::nullopt}).status, QStringLiteral("penalty_shootout"));
}

// As copyWith treats an empty value as not given, a field is emptied by writing the game to JSON,
// setting the key to null and reading it again.
TEST(GameTest, ClearingGoesThroughTheJsonForm) {
    const Game game = Game::fromJson(fullRow());
    Json reset = game.toJson();
    for (const char *key : {"kickoff_at", "first_half_end_at", "second_half_start_at", "full_time_at",
                            "regular_time_end_at", "penalty_shootout_end_at"}) {
        reset[key] = nullptr;
    }
    reset["status"] = "scheduled";
    reset["home_penalty_score"] = 0;
    const Game cleared = Game::fromJson(reset);
    EXPECT_FALSE(cleared.kickoffAt);
    EXPECT_FALSE(cleared.fullTimeAt);
    // The phase comes from the status text and not from the stamps: the extra time stamps of
    // fullRow are still set, yet the game counts as scheduled.
    EXPECT_EQ(cleared.phase(), GameStatus::scheduled);
    EXPECT_EQ(cleared.homePenaltyScore, 0);
}

TEST(GameTest, StatusTextsAndPhaseGroups) {
    // The texts are the stored form, so changing one breaks the reading of existing rows. A new
    // phase needs a line here to be covered.
    const std::vector<std::pair<GameStatus, const char *>> texts = {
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
    };
    for (const auto &[status, text] : texts) {
        EXPECT_EQ(gameStatusText(status), QLatin1String(text));
        // Both directions are tested, so a phase that has a text but cannot be read back is
        // caught.
        EXPECT_EQ(gameStatusFromText(QLatin1String(text)), status);
        Json row = minimalRow();
        row["status"] = text;
        const Game game = Game::fromJson(row);
        // The prefix covers four phases, including the break and extra_time_ended.
        // regular_time_ended does not match it, and so must not count as extra time.
        const bool extra = std::string(text).starts_with("extra_time");
        EXPECT_EQ(game.isInExtraTime(), extra) << text;
        EXPECT_EQ(game.isPenaltyShootout(), status == GameStatus::penaltyShootout) << text;
    }
    // An unknown value is kept as stored.
    Json row = minimalRow();
    row["status"] = "abandoned";
    const Game game = Game::fromJson(row);
    EXPECT_EQ(game.status, QStringLiteral("abandoned"));
    // The phase is empty while the text stays in the field, and toJson writes it back, so an
    // unknown status is not lost.
    EXPECT_EQ(game.phase(), std::nullopt);
    EXPECT_EQ(game.toJson()["status"], "abandoned");
}

} // namespace
} // namespace quorvel
