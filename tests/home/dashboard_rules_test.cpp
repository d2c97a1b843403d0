// The dashboard's game rules on fixed inputs: grouping, start times, the two upcoming blocks, the
// id tie-break, the scope filter, the season of the games overview and the permission flags.
#include "listed_texts.h"

#include "services/home/dashboard_game_rules.h"
#include "support/sample_records.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::listedIds;

namespace {

// The tests build small Game values and hand them to the dashboard's rule functions, with no
// window or backend involved. The current moment is passed in as an argument, so results do not
// depend on the day the tests run. A game is by default on 12 August 2026 at 15:30, and local()
// gives moments in that same month, so a day number is enough to place "now" before or after it.
// Lists are compared as ids in exact order, which makes the sorting part of each expectation.
Game game(const QString &id, std::optional<QString> status, std::optional<QString> date = QStringLiteral("2026-08-12"),
          std::optional<QString> time = QStringLiteral("15:30")) {
    Game g;
    g.id = id;
    g.status = std::move(status);
    // Without a date gameDate stays unset, which is how the undated cases are made; the default
    // time of 15:30 is still filled in.
    if (date) {
        g.gameDate = Timestamp::parse(*date);
    }
    g.gameTime = std::move(time);
    return g;
}

QDateTime local(int day, int hour, int minute) {
    // Local time, because the expected starts are wall-clock times in the zone of the machine
    // running the test.
    return QDateTime(QDate(2026, 8, day), QTime(hour, minute), Qt::LocalTime);
}

const QString kScheduled = QStringLiteral("scheduled");

} // namespace

TEST(DashboardRules, GroupsByStatusAndDismissal) {
    const std::vector<Game> games{
        game("full", QStringLiteral("fulltime")),
        game("live", QStringLiteral("first_half")),
        game("prep", QStringLiteral("preparation")),
        game("dismissedScheduled", kScheduled),
        game("noStatus", std::nullopt),
        game("finished", QStringLiteral("gameday_finish")),
        game("unknown", QStringLiteral("abandoned")),
        game("undated", QStringLiteral("first_half"), std::nullopt),
        game("undatedScheduled", kScheduled, std::nullopt),
    };
    // One live and one scheduled game are dismissed: "full" must stay active, while
    // "dismissedScheduled" must vanish from the upcoming list.
    const QSet<QString> dismissed{"full", "dismissedScheduled"};
    const DashboardGameGroups groups = resolveDashboardGames(dismissed, games, local(1, 12, 0));
    // Live statuses stay active whatever the dismissals say; same starts are ordered by id.
    EXPECT_EQ(listedIds(groups.active), (QStringList{"full", "live", "prep"}));
    // A game without a status counts as upcoming. The finished game, the one with an unknown
    // status and both undated games appear in neither group, even though one of the undated ones
    // has a live status.
    EXPECT_EQ(listedIds(groups.upcoming), (QStringList{"noStatus"}));
    // Pins the size of the live set: adding or removing a status changes which games ignore a
    // dismissal, and this number has to follow.
    EXPECT_EQ(dashboardLiveStatuses().size(), 11);
}

TEST(DashboardRules, StartTimeOfTheTimeText) {
    struct Case {
        std::optional<QString> time;
        QDateTime expected;
    };
    // Seconds are dropped and spaces around the parts are ignored. Text without a usable hour and
    // minute falls back to midnight of the game's day instead of giving no start. Values beyond
    // the clock carry over: 23:75 is 23 hours plus 75 minutes, so 00:15 on the 13th.
    const std::vector<Case> cases{
        {QStringLiteral("18:30"), local(12, 18, 30)},
        {QStringLiteral("18:30:45"), local(12, 18, 30)},
        {QStringLiteral(" 9 : 05 "), local(12, 9, 5)},
        {QStringLiteral("18"), local(12, 0, 0)},
        {QStringLiteral("ab:cd"), local(12, 0, 0)},
        {QStringLiteral(""), local(12, 0, 0)},
        {std::nullopt, local(12, 0, 0)},
        {QStringLiteral("24:00"), local(13, 0, 0)},
        {QStringLiteral("23:75"), local(13, 0, 15)},
    };
    for (const Case &c : cases) {
        const auto start = dashboardGameStart(game("g", kScheduled, QStringLiteral("2026-08-12"), c.time));
        // Fatal, since the next line dereferences the optional; the message names the time text of
        // the failing case.
        ASSERT_TRUE(start) << c.time.value_or("(none)").toStdString();
        EXPECT_EQ(*start, c.expected) << c.time.value_or("(none)").toStdString();
    }
    // The date is the one part that is required: with it missing there is no start at all, even
    // with a valid time.
    EXPECT_FALSE(dashboardGameStart(game("g", kScheduled, std::nullopt)));
    // A date stored as a UTC moment keeps its calendar day.
    EXPECT_EQ(dashboardGameStart(game("g", kScheduled, QStringLiteral("2026-08-12T00:00:00Z"), std::nullopt)),
              local(12, 0, 0));
}

TEST(DashboardRules, UpcomingPastBlockLatestFirstThenComingEarliestFirst) {
    const std::vector<Game> games{
        game("c13", kScheduled, QStringLiteral("2026-08-12"), QStringLiteral("13:00")),
        game("a09", kScheduled, QStringLiteral("2026-08-12"), QStringLiteral("09:00")),
        game("d15", kScheduled, QStringLiteral("2026-08-12"), QStringLiteral("15:00")),
        game("b11", kScheduled, QStringLiteral("2026-08-12"), QStringLiteral("11:00")),
        game("now", kScheduled, QStringLiteral("2026-08-12"), QStringLiteral("12:00")),
        game("b-twin", kScheduled, QStringLiteral("2026-08-12"), QStringLiteral("15:00")),
    };
    const DashboardGameGroups groups = resolveDashboardGames({}, games, local(12, 12, 0));
    // At 12:00 the past block is 11:00 then 09:00, the nearest first. A start equal to now belongs
    // to the coming block and opens it, followed by 13:00. The two games at 15:00 are ordered by
    // id, "b-twin" before "d15", although they were given the other way round.
    EXPECT_EQ(listedIds(groups.upcoming), (QStringList{"b11", "a09", "now", "c13", "b-twin", "d15"}));
    const DashboardGameGroups live =
        resolveDashboardGames({},
                              {game("b", QStringLiteral("halftime")), game("a", QStringLiteral("halftime")),
                               game("late", QStringLiteral("halftime"), QStringLiteral("2026-08-13"))},
                              local(12, 12, 0));
    // Active games are not split at now: the latest start comes first, here the one on the 13th,
    // and the two equal starts follow by id.
    EXPECT_EQ(listedIds(live.active), (QStringList{"late", "a", "b"}));
}

TEST(DashboardRules, MemberScopeFilter) {
    const std::vector<Game> games{game("a", kScheduled), game("b", kScheduled), game("c", kScheduled)};
    MemberRoleGameScope selected;
    selected.memberId = "m";
    selected.roleId = QStringLiteral("r");
    selected.scopeMode = "selected";
    // Listed as c, a on purpose: the filtered result keeps the order of the games, not that of the
    // scope.
    selected.gameIds = {"c", "a"};
    MemberRoleGameScope all = selected;
    all.scopeMode = "all";
    // Copied from the "all" scope, so the missing role is the only reason this one lets no game
    // through.
    MemberRoleGameScope noRole = all;
    noRole.roleId.reset();
    // With the flag set, every game passes without a scope; with it unset, a missing scope lets
    // none through.
    EXPECT_EQ(listedIds(filterGamesForMemberScope(games, true, std::nullopt)), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(filterGamesForMemberScope(games, false, std::nullopt).empty());
    EXPECT_EQ(listedIds(filterGamesForMemberScope(games, false, selected)), (QStringList{"a", "c"}));
    EXPECT_EQ(listedIds(filterGamesForMemberScope(games, false, all)), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(filterGamesForMemberScope(games, false, noRole).empty());
}

TEST(DashboardRules, SeasonOfTheGamesOverview) {
    const QDate today(2026, 8, 12);
    const QDateTime now = local(12, 12, 0);
    const auto season = [](const QString &id, const QString &text, bool current = false) {
        return test::clubSeason(id, "org", text, current);
    };
    // The season ids handed over from the dashboard; they decide only when no listed season
    // carries the override.
    const QStringList dashboard{"s2"};
    // The overridden season wins although it is years older than the other one and its id is not
    // among the dashboard's.
    EXPECT_EQ(resolveDashboardGameSeason("2026/27", "org", {season("s1", "2024/25"), season("s9", "2019/20", true)},
                                         dashboard, now, today)
                  ->id,
              "s9");
    // With no override, the season whose id the dashboard names wins over the later 2024/25.
    EXPECT_EQ(resolveDashboardGameSeason("2026/27", "org", {season("s1", "2024/25"), season("s2", "2023/24")},
                                         dashboard, now, today)
                  ->id,
              "s2");
    // Neither season is overridden or named by the dashboard, so the choice falls to s1, the first
    // in the list and also the later of the two.
    EXPECT_EQ(resolveDashboardGameSeason("2026/27", "org", {season("s1", "2024/25"), season("s3", "2023/24")},
                                         dashboard, now, today)
                  ->id,
              "s1");
    // With no seasons listed, one is made up from the arguments: blank ids are skipped, and the
    // first usable one, " s1 ", is trimmed to "s1". The organisation and season text are taken
    // over as given, and it never counts as an override.
    const auto transient = resolveDashboardGameSeason("2026/27", "org-uuid", {}, {"", " s1 ", "s2"}, now, today);
    ASSERT_TRUE(transient);
    EXPECT_EQ(transient->id, "s1");
    EXPECT_EQ(transient->organizationId, "org-uuid");
    EXPECT_EQ(transient->season, "2026/27");
    EXPECT_FALSE(transient->isCurrentOverride);
    // With only blank ids there is nothing to build a season from, so the result is empty and
    // callers must check it.
    EXPECT_FALSE(resolveDashboardGameSeason("2026/27", "org", {}, {" ", ""}, now, today));
}

TEST(DashboardRules, PermissionFlags) {
    struct Case {
        QStringList keys;
        HomePermissionAccess expected;
    };
    // Rows with three values leave the fourth flag at its default. Keys work together:
    // can_configure_gametime alone sets the first flag, adding game_manage_data sets the second
    // and third too, and with gameday_settings and can_see_game_data also present the second is
    // off again.
    const std::vector<Case> cases{
        {{}, {false, false, false}},
        {{"org_admin"}, {true, true, true, true}},
        {{"admin"}, {true, true, true, true}},
        {{"stadium_manage", "manage_organization"}, {false, false, false, true}},
        // Finishing writes the games row: game control alone would be refused there.
        {{"can_configure_gametime"}, {true, false, false}},
        {{"can_configure_gametime", "game_manage_data"}, {true, true, true}},
        // A game-data reader, as the server's set has it: the data's writing key came from reading.
        {{"gameday_settings", "can_configure_gametime", "can_see_game_data", "game_manage_data"}, {true, false, true}},
        {{"gameday_chat"}, {true, false, false}},
        {{"gameday_location_share"}, {true, false, false}},
        {{"can_read_todo", "game_manage_todos"}, {true, false, true}},
        {{"game_manage_radio"}, {false, false, true}},
        {{"gameday_protocol"}, {false, false, false}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(resolveHomePermissionAccess(c.keys), c.expected) << c.keys.join(',').toStdString();
    }
}

// Every field a card draws decides whether the cards are redrawn, team names, date and place too.
TEST(DashboardRules, SameCardsOnlyWhenEveryShownFieldIsEqual) {
    const Game base = game("a", kScheduled);
    EXPECT_TRUE(sameDashboardGames({base}, {base}));
    // Each entry changes one field of a fresh copy, so the index printed on failure points to the
    // field the comparison missed. A newly drawn field needs an entry here.
    std::vector<std::function<void(Game &)>> changes{
        [](Game &g) { g.status = QStringLiteral("first_half"); },
        [](Game &g) { g.gameTime = QStringLiteral("16:00"); },
        [](Game &g) { g.homeScore = 1; },
        [](Game &g) { g.homeTeam = QStringLiteral("Renamed FC"); },
        [](Game &g) { g.guestTeam = QStringLiteral("Other"); },
        [](Game &g) { g.location = QStringLiteral("Elsewhere"); },
        [](Game &g) { g.gameDate = Timestamp::parse(u"2026-08-13"); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Game changed = base;
        changes[i](changed);
        EXPECT_FALSE(sameDashboardGames({base}, {changed})) << i;
    }
    // Order counts as well: the same two games swapped are a different set of cards.
    EXPECT_FALSE(sameDashboardGames({base, game("b", kScheduled)}, {game("b", kScheduled), base}));
}

TEST(DashboardRules, CardTimeAndPendingGameIds) {
    EXPECT_EQ(formatDashboardTime(QStringLiteral("18:30:00")), "18:30");
    EXPECT_EQ(formatDashboardTime(QStringLiteral("9:5")), "09:05");
    EXPECT_EQ(formatDashboardTime(QStringLiteral("7:30")), "07:30");
    // Text without a colon is passed through unchanged rather than guessed at, while blank or
    // missing text gives an empty string.
    EXPECT_EQ(formatDashboardTime(QStringLiteral("1830")), "1830");
    EXPECT_EQ(formatDashboardTime(QStringLiteral("   ")), "");
    EXPECT_EQ(formatDashboardTime(std::nullopt), "");

    // The operation's type plays no part: the id is read from the payload. An operation without a
    // gameId, with an empty one, or with a payload that is not an object is skipped without
    // spoiling the others.
    const std::vector<Json> operations{
        Json{{"type", "createGameLog"}, {"payload", {{"gameId", "g1"}}}},
        Json{{"type", "upsertTodo"}, {"payload", {{"gameId", "g2"}, {"text", "x"}}}},
        Json{{"type", "updateOrganization"}, {"payload", {{"organizationId", "o"}}}},
        Json{{"type", "odd"}, {"payload", "not a map"}},
        Json{{"type", "blank"}, {"payload", {{"gameId", ""}}}},
    };
    EXPECT_EQ(pendingGameIdsOf(operations), (QSet<QString>{"g1", "g2"}));
}
