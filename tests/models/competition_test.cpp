/*
 * Checks how competition, season and cup tie rows are read from JSON and written back, and how the
 * current season is worked out from a date. The row tests start from a valid row made by a helper,
 * change keys in it and look at the model, the written row or the error. The season tests pass
 * today's date in, so their results don't depend on the system clock.
 */
#include "models/competition.h"

#include "model_row_checks.h"

#include "utils/errors.h"

#include "json_keys.h"
#include "json_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::keysOf;

Json competitionRow() {
    return Json{{"id", "c1"}, {"organization_id", "o1"}, {"name", "Pokal"}, {"created_at", "2024-07-01T08:00:00Z"}};
}

// Cup settings survive only for a cup. The first case has no type but brings direct_penalties and
// true, and the written row has league, null and false.
TEST(CompetitionTest, TypeDecidesWhatIsWritten) {
    struct Case {
        std::string name;
        Json type;
        Json mode;
        Json awayGoals;
        Json writtenType;
        Json writtenMode;
        bool writtenAwayGoals;
    };
    // A discarded value stands for a missing key, which null can't express because null is a JSON
    // value of its own. The last case gives the flag as 1, which is not the boolean true and so is
    // written as false.
    const std::vector<Case> cases = {
        {"no type is a league that drops cup settings", Json(Json::value_t::discarded), Json("direct_penalties"),
         Json(true), Json("league"), Json(nullptr), false},
        {"null type is a league", Json(nullptr), Json(nullptr), Json(nullptr), Json("league"), Json(nullptr), false},
        {"cup keeps its mode and flag", Json("cup"), Json("direct_penalties"), Json(true), Json("cup"),
         Json("direct_penalties"), true},
        {"cup without mode goes to extra time first", Json("cup"), Json(nullptr), Json(false), Json("cup"),
         Json("extra_time_then_penalties"), false},
        {"away goals need the boolean true", Json("cup"), Json(nullptr), Json(1), Json("cup"),
         Json("extra_time_then_penalties"), false},
    };
    for (const auto &c : cases) {
        Json row = competitionRow();
        // Only the type can be missing altogether; mode and flag are put in the row every time, if
        // need be as null.
        if (!c.type.is_discarded()) {
            row["competition_type"] = c.type;
        }
        row["tie_break_mode"] = c.mode;
        row["away_goals_rule"] = c.awayGoals;
        const Competition competition = Competition::fromJson(row);
        const Json written = competition.toJson();
        EXPECT_EQ(keysOf(written), (std::vector<std::string>{"id", "organization_id", "name", "created_at",
                                                             "competition_type", "tie_break_mode", "away_goals_rule"}))
            << c.name;
        EXPECT_EQ(written["competition_type"], c.writtenType) << c.name;
        EXPECT_EQ(written["tie_break_mode"], c.writtenMode) << c.name;
        EXPECT_EQ(written["away_goals_rule"], c.writtenAwayGoals) << c.name;
        EXPECT_EQ(competition.isCup(), c.writtenType == "cup") << c.name;
    }
}

TEST(CompetitionTest, ReadErrors) {
    test::expectEachKeyRequired<Competition>(competitionRow(), {"id", "organization_id", "name", "created_at"});
    // The boolean argument is false where the value has the wrong JSON type and true where it is
    // text that can't be read as a time.
    test::expectReadRefused(Competition::fromJson, with(competitionRow(), "tie_break_mode", 2), false,
                            "tie_break_mode");
    test::expectReadRefused(Competition::fromJson, with(competitionRow(), "competition_type", true), false,
                            "competition_type");
    test::expectReadRefused(Competition::fromJson, with(competitionRow(), "created_at", "01.07.2024"), true,
                            "created_at");
}

Json seasonRow() {
    // This row must already be in the written form, with milliseconds in the time and a real
    // boolean for the flag, because it is compared with the toJson output as a whole.
    return Json{{"id", "s1"},
                {"organization_id", "o1"},
                {"season", "2025/26"},
                {"created_at", "2025-06-01T08:00:00.000Z"},
                {"is_current_override", true}};
}

TEST(GameSeasonTest, RoundTripAndFlagForms) {
    const GameSeason season = GameSeason::fromJson(seasonRow());
    EXPECT_EQ(season.toJson(), seasonRow());
    EXPECT_EQ(keysOf(season.toJson()),
              (std::vector<std::string>{"id", "organization_id", "season", "created_at", "is_current_override"}));
    // The number 1 and true both set the flag, while 0, null and the text "1" leave it false
    // without an error. Writing gives a boolean, so 1 comes back as true.
    for (const auto &[value, expected] : std::vector<std::pair<Json, bool>>{
             {Json(1), true}, {Json(true), true}, {Json(0), false}, {Json("1"), false}, {Json(nullptr), false}}) {
        Json row = seasonRow();
        row["is_current_override"] = value;
        const GameSeason read = GameSeason::fromJson(row);
        EXPECT_EQ(read.isCurrentOverride, expected) << value.dump();
        EXPECT_TRUE(read.toJson()["is_current_override"].is_boolean());
    }
    Json row = seasonRow();
    row["season"] = 2025;
    EXPECT_THROW(GameSeason::fromJson(row), JsonTypeError);
}

TEST(GameSeasonTest, CurrentSeasonTurnsOnFirstOfJuly) {
    struct Case {
        QDate today;
        QString shortForm;
        QString longForm;
    };
    // From 1 July on the season starts in the current year, before that in the year before. For 15
    // January 2100 the start is 2099, and the end year 2100 is cut to its last two digits, 00. The
    // season from 2008 ends in 09, so the leading zero must stay.
    for (const auto &c : std::vector<Case>{
             {QDate(2026, 6, 30), QStringLiteral("2025/26"), QStringLiteral("2025/2026")},
             {QDate(2026, 7, 1), QStringLiteral("2026/27"), QStringLiteral("2026/2027")},
             {QDate(2100, 1, 15), QStringLiteral("2099/00"), QStringLiteral("2099/2100")},
             {QDate(2008, 12, 31), QStringLiteral("2008/09"), QStringLiteral("2008/2009")},
         }) {
        EXPECT_EQ(currentGameSeasonString(c.today), c.shortForm) << c.today.toString().toStdString();
        EXPECT_EQ(currentGameSeasonLongString(c.today), c.longForm) << c.today.toString().toStdString();
    }
}

GameSeason season(const char *id, const char *name, bool current = false) {
    GameSeason s;
    s.id = QString::fromLatin1(id);
    s.season = QString::fromLatin1(name);
    s.isCurrentOverride = current;
    return s;
}

TEST(GameSeasonTest, FindCurrentPrefersTheMarkedSeason) {
    // On this day the running season is 2025/26, so an entry with that name matches unless a
    // marked one is in the list.
    const QDate today(2026, 3, 1);
    const auto found = [&](const QList<GameSeason> &seasons) {
        const auto result = findCurrentGameSeason(seasons, today);
        return result ? result->id : QStringLiteral("none");
    };
    // The mark beats the date: b wins though a names the running season and stands first.
    EXPECT_EQ(found({season("a", "2025/26"), season("b", "2019/20", true)}), QStringLiteral("b"));
    EXPECT_EQ(found({season("a", "2024/25"), season("b", "  2025/26 ")}), QStringLiteral("b"));
    // Both spellings match, so the first entry in the list wins.
    EXPECT_EQ(found({season("a", "2025/2026"), season("b", "2025/26")}), QStringLiteral("a"));
    EXPECT_EQ(found({season("a", "2024/25")}), QStringLiteral("none"));
    EXPECT_EQ(found({}), QStringLiteral("none"));
}

Json tieRow() {
    return Json{{"id", "t1"},
                {"organization_id", "o1"},
                {"season_id", "s1"},
                {"competition_id", "c1"},
                {"first_leg_id", "g1"},
                {"second_leg_id", nullptr},
                {"tie_break_mode", "direct_penalties"},
                {"away_goals_rule", true},
                {"created_at", "2024-07-01T08:00:00Z"},
                {"updated_at", "2024-07-02T08:00:00Z"}};
}

TEST(GameTieTest, ReadsRowAndRejectsMissingRequiredKeys) {
    const GameTie tie = GameTie::fromJson(tieRow());
    EXPECT_EQ(tie.firstLegId, QStringLiteral("g1"));
    EXPECT_FALSE(tie.secondLegId);
    EXPECT_TRUE(tie.awayGoalsRule);
    EXPECT_EQ(tie.tieBreakMode, QStringLiteral("direct_penalties"));
    // The mode is required here, whereas a cup competition without one falls back to a default.
    test::expectEachKeyRequired<GameTie>(tieRow(), {"id", "organization_id", "season_id", "competition_id",
                                                    "tie_break_mode", "created_at", "updated_at"});
    test::expectReadRefused(GameTie::fromJson, with(tieRow(), "first_leg_id", 7), false, "first_leg_id");
    test::expectReadRefused(GameTie::fromJson, with(tieRow(), "updated_at", "later"), true, "updated_at");
}

} // namespace
} // namespace quorvel
