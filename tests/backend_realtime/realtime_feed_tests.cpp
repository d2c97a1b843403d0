#include "realtime_fixture.h"

#include "backend_harness.h"
#include "domain_seed.h"

#include "pg.h"
#include "realtime_filter.h"
#include "support/coro_test.h"

#include <QDateTime>
#include <QThread>
#include <QWebSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

using namespace quorvel::test;
using supabase::ChannelStatus;
using supabase::RealtimeEvent;

namespace {

class RealtimeFeedTest : public ::testing::Test {
protected:
    RealtimeFeedTest() : b(BackendHarness::instance()) {}

    void SetUp() override { b.sql("TRUNCATE public.rt_items, public.rt_open, public.rt_plain, auth.users CASCADE"); }

    std::unique_ptr<Subscriber> subscriber(const QString &url = {}) {
        return std::make_unique<Subscriber>(url.isEmpty() ? b.url() : url, b.anonKey(), clock);
    }

    struct User {
        QString token;
        std::string id;
    };
    User signUp(const std::string &email) {
        BackendHttp anon(b.url(), b.anonKey());
        auto r = anon.sendJson("POST", "/auth/v1/signup", {{"email", email}, {"password", "secret-pass-1"}});
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        auto j = r.json();
        return {QString::fromStdString(j["access_token"].get<std::string>()), j["user"]["id"].get<std::string>()};
    }

    static std::vector<std::string> summary(const std::vector<Received> &got, const char *field) {
        std::vector<std::string> out;
        for (const auto &r : got) {
            const BackendJson &row = r.type == RealtimeEvent::Delete ? r.oldRecord : r.record;
            const std::string letter = r.type == RealtimeEvent::Insert   ? "I"
                                       : r.type == RealtimeEvent::Update ? "U"
                                                                         : "D";
            out.push_back(letter + (row.contains(field) ? row[field].dump() : std::string("?")));
        }
        return out;
    }

    // Two clubs, FC Home and SV Away, and no game logs.
    std::pair<std::string, std::string> twoClubs(DomainSeed &seed) {
        seed.reset();
        b.sql("TRUNCATE public.game_logs CASCADE");
        return {seed.organization("FC Home", "11"), seed.organization("SV Away", "22")};
    }
    // The member's account becomes a member of another club too.
    void alsoMemberOf(const std::string &organizationId, const SeededMember &m, const std::string &number) {
        b.sql("INSERT INTO public.members (organization_id, member_number, first_name, last_name, auth_user_id) "
              "SELECT $1, $2, first_name, last_name, auth_user_id FROM public.members WHERE id = $3",
              {organizationId, number, m.memberId});
    }

    BackendHarness &b;
    RealtimeTestClock clock;
};

TEST_F(RealtimeFeedTest, FiltersEveryOperatorOnInsertUpdateAndDelete) {
    struct Case {
        QString filter;
        std::vector<std::string> expected;
    };
    // Rows n=3, 5, 7 are inserted, then 7 is updated and 3 deleted.
    const std::vector<Case> cases = {
        {"n=eq.5", {"I5"}},
        {"n=neq.5", {"I3", "I7", "U7", "D3"}},
        {"n=lt.5", {"I3", "D3"}},
        {"n=lte.5", {"I3", "I5", "D3"}},
        {"n=gt.5", {"I7", "U7"}},
        {"n=gte.5", {"I5", "I7", "U7"}},
        {"n=in.(3,5)", {"I3", "I5", "D3"}},
        {"grp=eq.a b", {"I5"}},
        {"", {"I3", "I5", "I7", "U7", "D3"}},
    };
    auto s = subscriber();
    std::vector<supabase::PostgresChangesFilter> filters;
    for (const auto &c : cases)
        filters.push_back(on("rt_open", c.filter));
    // Event kinds on their own.
    filters.push_back(on("rt_open", {}, RealtimeEvent::Insert));
    filters.push_back(on("rt_open", {}, RealtimeEvent::Update));
    filters.push_back(on("rt_open", {}, RealtimeEvent::Delete));
    ASSERT_TRUE(s->listenedTo("ops", filters)) << s->errors.size();

    b.sql("INSERT INTO public.rt_open (grp, n, label) VALUES ('x', 3, 'three')");
    b.sql("INSERT INTO public.rt_open (grp, n, label) VALUES ('a b', 5, 'five')");
    b.sql("INSERT INTO public.rt_open (grp, n, label) VALUES ('x', 7, 'seven')");
    b.sql("UPDATE public.rt_open SET label = 'SEVEN' WHERE n = 7");
    b.sql("DELETE FROM public.rt_open WHERE n = 3");

    std::size_t expectedTotal = 3 + 1 + 1;
    for (const auto &c : cases)
        expectedTotal += c.expected.size();
    ASSERT_TRUE(waitUntil([&] { return s->total() >= expectedTotal; })) << s->total();
    settle();
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(summary(s->changes[i], "n"), cases[i].expected) << cases[i].filter.toStdString();
    EXPECT_EQ(summary(s->changes[cases.size()], "n"), (std::vector<std::string>{"I3", "I5", "I7"}));
    EXPECT_EQ(summary(s->changes[cases.size() + 1], "n"), (std::vector<std::string>{"U7"}));
    EXPECT_EQ(summary(s->changes[cases.size() + 2], "n"), (std::vector<std::string>{"D3"}));

    // REPLICA IDENTITY FULL without row-level rules: old rows are complete.
    const auto &update = s->changes[cases.size() + 1][0];
    EXPECT_EQ(update.record["label"], "SEVEN");
    EXPECT_EQ(update.oldRecord["label"], "seven");
    EXPECT_EQ(s->changes[cases.size() + 2][0].oldRecord["label"], "three");
}

TEST_F(RealtimeFeedTest, OldRowsFollowTheReplicaIdentity) {
    auto s = subscriber();
    ASSERT_TRUE(s->listenedTo("plain", {on("rt_plain")}));
    b.sql("INSERT INTO public.rt_plain (id, label) VALUES (1, 'one')");
    b.sql("UPDATE public.rt_plain SET label = 'uno' WHERE id = 1");
    b.sql("DELETE FROM public.rt_plain WHERE id = 1");
    ASSERT_TRUE(waitUntil([&] { return s->total() >= 3; })) << ::testing::PrintToString(summary(s->changes[0], "id"));
    const auto &got = s->changes[0];
    EXPECT_EQ(got[1].record["label"], "uno");
    EXPECT_EQ(got[1].oldRecord, (BackendJson{{"id", 1}}));
    EXPECT_EQ(got[2].oldRecord, (BackendJson{{"id", 1}}));
}

TEST_F(RealtimeFeedTest, RowsTheSubscriberMayNotReadAreNotDelivered) {
    const User ann = signUp("ann@example.org");
    const User ben = signUp("ben@example.org");
    auto sa = subscriber();
    sa->client->setAuth(ann.token);
    sa->listen("items", {on("rt_items")});
    auto sb = subscriber();
    sb->client->setAuth(ben.token);
    sb->listen("items", {on("rt_items")});
    auto anon = subscriber();
    anon->listen("items", {on("rt_items")});
    ASSERT_TRUE(
        waitUntil([&] { return sa->subscribedTimes(1) && sb->subscribedTimes(1) && anon->subscribedTimes(1); }));

    b.sql("INSERT INTO public.rt_items (id, owner_id, label) VALUES (1, $1, 'ann-1')", {ann.id});
    b.sql("INSERT INTO public.rt_items (id, owner_id, label) VALUES (2, $1, 'ben-1')", {ben.id});
    b.sql("UPDATE public.rt_items SET label = 'ann-1b' WHERE id = 1");
    b.sql("UPDATE public.rt_items SET label = 'ben-1b' WHERE id = 2");
    // The row check reads the row as it is when the change is handled, as on the hosted service:
    // delete only after the earlier changes went out.
    ASSERT_TRUE(waitUntil([&] { return sa->total() >= 2 && sb->total() >= 2; }));
    b.sql("DELETE FROM public.rt_items WHERE id = 2");

    // A delete goes only to those who could read the row before it went, with the key only.
    ASSERT_TRUE(waitUntil([&] { return sb->total() >= 3; }));
    settle();
    EXPECT_EQ(summary(sa->changes[0], "id"), (std::vector<std::string>{"I1", "U1"}));
    EXPECT_EQ(summary(sb->changes[0], "id"), (std::vector<std::string>{"I2", "U2", "D2"}));
    EXPECT_EQ(summary(anon->changes[0], "id"), (std::vector<std::string>{}));
    for (const auto *s : {sa.get(), sb.get(), anon.get()}) {
        for (const auto &r : s->changes[0]) {
            if (r.type == RealtimeEvent::Update) {
                EXPECT_EQ(r.oldRecord, (BackendJson{{"id", r.record["id"]}}));
            }
            if (r.type == RealtimeEvent::Delete) {
                EXPECT_EQ(r.oldRecord, (BackendJson{{"id", 2}}));
            }
        }
    }
}

TEST_F(RealtimeFeedTest, ColumnsTheSubscriberMayNotSelectAreLeftOutOfEvents) {
    DomainSeed seed(b);
    seed.reset();
    const auto org = seed.organization("FC Feed", "77");
    const auto member = seed.member(org, "77-2");
    b.sql("UPDATE public.organizations SET password_hash = 'secret-hash' WHERE id = $1", {org});
    auto s = subscriber();
    s->client->setAuth(QString::fromUtf8(member.accessToken));
    // Filters on a column the member may not select match nothing, so no guess can be tested.
    s->listen("org", {on("organizations", QString("id=eq.%1").arg(QString::fromStdString(org))),
                      on("organizations", "password_hash=eq.secret-hash"),
                      on("organizations", "password_hash=neq.wrong-guess"),
                      on("organizations", "password_hash=in.(secret-hash,other)")});
    ASSERT_TRUE(waitUntil([&] { return s->subscribedTimes(1); }));

    b.sql("UPDATE public.organizations SET name = 'FC Feed Renamed' WHERE id = $1", {org});
    ASSERT_TRUE(waitUntil([&] { return s->total() >= 1; }));
    settle();
    ASSERT_EQ(s->changes[0].size(), 1u);
    const auto &event = s->changes[0].at(0);
    EXPECT_EQ(event.record["name"], "FC Feed Renamed");
    EXPECT_FALSE(event.record.contains("password_hash"));
    EXPECT_FALSE(event.oldRecord.contains("password_hash"));
    for (std::size_t i = 1; i < s->changes.size(); ++i)
        EXPECT_TRUE(s->changes[i].empty()) << i;
}

TEST_F(RealtimeFeedTest, AnotherClubsDeleteIsNotDelivered) {
    DomainSeed seed(b);
    seed.reset();
    const auto home = seed.organization("FC Home", "11");
    const auto away = seed.organization("SV Away", "22");
    const auto homeMember = seed.member(home, "11-2");
    seed.member(away, "22-2");
    seed.game(home, seed.season(home, "2026"));
    seed.game(away, seed.season(away, "2026"));
    auto s = subscriber();
    s->client->setAuth(QString::fromUtf8(homeMember.accessToken));
    s->listen("live",
              {on("games", {}, RealtimeEvent::Delete), on("games", "guest_team=eq.SV Guest", RealtimeEvent::Delete)});
    auto anon = subscriber();
    anon->listen("live", {on("games")});
    ASSERT_TRUE(waitUntil([&] { return s->subscribedTimes(1) && anon->subscribedTimes(1); }));

    // Real deletes, for the rules' delete path: mirrored rows otherwise go as tombstones (updates).
    b.sql("ALTER TABLE public.games DISABLE TRIGGER soft_delete");
    b.sql("DELETE FROM public.games WHERE organization_id = $1", {away});
    b.sql("DELETE FROM public.games WHERE organization_id = $1", {home});
    b.sql("ALTER TABLE public.games ENABLE TRIGGER soft_delete");
    ASSERT_TRUE(waitUntil([&] { return s->total() >= 2; }));
    settle();
    ASSERT_EQ(s->changes[0].size(), 1u);
    ASSERT_EQ(s->changes[1].size(), 1u);
    EXPECT_EQ(s->changes[0][0].oldRecord.size(), 1u); // the key only
    EXPECT_EQ(anon->total(), 0u);
}

// The games, their entries and their tasks reach each member by its own rights: a member limited
// to one game hears only that game, the entries only members with a protocol right, the club's
// tasks only those with a task right and a member's own tasks the member. A game's delete, real or
// a tombstone, reaches whoever could read the game before.
TEST_F(RealtimeFeedTest, GamesEntriesAndTasksReachEachMemberByItsRights) {
    DomainSeed seed(b);
    const auto [home, away] = twoClubs(seed);
    const std::string season = seed.season(home, "2026");
    const std::string game = seed.game(home, season);
    const std::string later = seed.game(home, season, "FC Home", "TSV Later");
    const std::string spare = seed.game(home, season, "FC Home", "TSV Spare");
    const SeededMember lead = seed.member(home, "11-1", {seed.role(home, "Admin", {"admin"})});
    const SeededMember steward = seed.member(home, "11-2", {seed.role(home, "Ordner", {"gameday_protocol_view"})});
    const SeededMember scoped = seed.member(home, "11-3", {seed.role(home, "Gast-Ordner", {"admin"})});
    seed.scopeToGames(scoped.memberId, {later, spare});
    const SeededMember stranger = seed.member(away, "22-1", {seed.role(away, "Admin", {"admin"})});
    std::vector<std::unique_ptr<Subscriber>> subs;
    for (const SeededMember *m : {&lead, &steward, &scoped, &stranger}) {
        subs.push_back(subscriber());
        subs.back()->client->setAuth(QString::fromUtf8(m->accessToken));
        subs.back()->listen("game", {on("games"), on("game_logs"), on("game_todos")});
    }
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(subs.begin(), subs.end(), [](const auto &s) { return s->subscribedTimes(1); }); }));

    b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, 'first'), ($2, 'later')", {game, later});
    b.sql("INSERT INTO public.game_todos (game_id, text, is_private, assigned_member_id) "
          "VALUES ($1, 'open', false, NULL), ($1, 'given', false, $2)",
          {game, steward.memberId});
    b.sql("UPDATE public.games SET guest_team = 'SV Renamed' WHERE id = $1", {game});
    // A tombstone, then a real delete of a game without rows, for the rules' delete path.
    seed.removeGame(game);
    b.sql("ALTER TABLE public.games DISABLE TRIGGER soft_delete");
    b.sql("DELETE FROM public.games WHERE id = $1", {spare});
    b.sql("ALTER TABLE public.games ENABLE TRIGGER soft_delete");
    ASSERT_TRUE(waitUntil([&] { return subs[0]->changes[0].size() >= 3 && subs[1]->changes[0].size() >= 3; }));
    settle();

    const auto gamesOf = [&](const Subscriber &s) {
        std::vector<std::string> out;
        for (const Received &r : s.changes[0]) {
            const BackendJson &row = r.type == RealtimeEvent::Delete ? r.oldRecord : r.record;
            const std::string id = row.value("id", std::string());
            out.push_back(std::string(r.type == RealtimeEvent::Delete ? "D " : "U ") + (id == game ? "game" : "spare") +
                          (r.type == RealtimeEvent::Update && row.value("sync_deleted_at", BackendJson()).is_null()
                               ? ""
                               : (r.type == RealtimeEvent::Update ? " gone" : "")));
        }
        return out;
    };
    const std::vector<std::string> everyGame = {"U game", "U game gone", "D spare"};
    EXPECT_EQ(gamesOf(*subs[0]), everyGame);
    EXPECT_EQ(gamesOf(*subs[1]), everyGame);
    EXPECT_EQ(gamesOf(*subs[2]), std::vector<std::string>{"D spare"});
    EXPECT_EQ(subs[3]->total(), 0u);

    // The entries: the tombstone of the first game's entry comes with the game's.
    const std::vector<std::string> everyEntry = {"I\"first\"", "I\"later\"", "U\"first\""};
    EXPECT_EQ(summary(subs[0]->changes[1], "message"), everyEntry);
    EXPECT_EQ(summary(subs[1]->changes[1], "message"), everyEntry);
    EXPECT_EQ(summary(subs[2]->changes[1], "message"), std::vector<std::string>{"I\"later\""});

    // The tasks: the administrator hears both, the steward its own, the scoped member none.
    std::vector<std::string> leadTasks = summary(subs[0]->changes[2], "text");
    EXPECT_EQ(std::vector<std::string>(leadTasks.begin(), leadTasks.begin() + 2),
              (std::vector<std::string>{"I\"open\"", "I\"given\""}));
    std::vector<std::string> stewardTasks = summary(subs[1]->changes[2], "text");
    ASSERT_FALSE(stewardTasks.empty());
    EXPECT_EQ(stewardTasks.front(), "I\"given\"");
    EXPECT_EQ(std::count(stewardTasks.begin(), stewardTasks.end(), "I\"open\""), 0);
    EXPECT_TRUE(subs[2]->changes[2].empty());
}

// A guest hears its game's end although its access goes with the game: the tombstone and a real
// delete reach the guests whose access was live, not a guest whose access had ended before, and a
// game brought back is the accesses' again.
TEST_F(RealtimeFeedTest, AGuestHearsItsGamesDelete) {
    DomainSeed seed(b);
    const auto [home, away] = twoClubs(seed);
    const std::string season = seed.season(home, "2026");
    const std::string game = seed.game(home, season);
    const std::string spare = seed.game(home, season, "FC Home", "TSV Spare");
    const auto guestOf = [&](const std::string &number, std::initializer_list<std::string> games) {
        const SeededMember m = seed.member(away, number, {}, "Gast", "Privat");
        for (const std::string &inGame : games) {
            const auto code = b.sql("INSERT INTO public.game_invite_codes (organization_id, game_id, code, "
                                    "permissions, is_active, is_direct_invitation) "
                                    "VALUES ($1, $2, $3, '{\"chat\": true}'::jsonb, true, true) RETURNING id",
                                    {home, inGame, "R" + number + inGame.substr(0, 4)});
            b.sql("INSERT INTO public.game_guest_access (organization_id, game_id, member_id, invite_code_id, "
                  "is_active) VALUES ($1, $2, $3, $4, true)",
                  {home, inGame, m.memberId, *code[0][0]});
        }
        return m;
    };
    const SeededMember guest = guestOf("22-5", {game, spare});
    const SeededMember left = guestOf("22-6", {game});
    b.sql("UPDATE public.game_guest_access SET is_active = false WHERE member_id = $1", {left.memberId});
    std::vector<std::unique_ptr<Subscriber>> subs;
    for (const SeededMember *m : {&guest, &left}) {
        subs.push_back(subscriber());
        subs.back()->client->setAuth(QString::fromUtf8(m->accessToken));
        subs.back()->listen("game", {on("games")});
    }
    ASSERT_TRUE(waitUntil([&] { return subs[0]->subscribedTimes(1) && subs[1]->subscribedTimes(1); }));

    seed.removeGame(game);
    b.sql("ALTER TABLE public.games DISABLE TRIGGER soft_delete");
    b.sql("DELETE FROM public.games WHERE id = $1", {spare});
    b.sql("ALTER TABLE public.games ENABLE TRIGGER soft_delete");
    ASSERT_TRUE(waitUntil([&] { return subs[0]->changes[0].size() >= 2; }));
    settle();
    std::vector<std::string> heard;
    for (const Received &r : subs[0]->changes[0]) {
        const BackendJson &row = r.type == RealtimeEvent::Delete ? r.oldRecord : r.record;
        heard.push_back(std::string(r.type == RealtimeEvent::Delete ? "D " : "U ") +
                        (row.value("id", std::string()) == game ? "game" : "spare"));
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"U game", "D spare"}));
    EXPECT_EQ(subs[1]->total(), 0u);

    // Brought back, the game is read by the accesses again, not by its departed guests.
    b.sql("UPDATE public.games SET sync_deleted_at = NULL WHERE id = $1", {game});
    const auto kept = b.sql("SELECT count(*)::text FROM quorvel.departed_game_guests WHERE game_id = $1", {game});
    EXPECT_EQ(kept[0][0], std::optional<std::string>("0"));
}

// Club members subscribed to the same tables each get only the changes of their own club, by the
// club's rows (units, decided for all of them in one statement per change) and by its games
// (game_logs, decided for each under its own session by its protocol right), a member of both
// clubs gets both, and a member whose row is removed gets nothing more.
TEST_F(RealtimeFeedTest, MembersOfDifferentClubsOnOneTableEachGetOnlyTheirClubsChanges) {
    DomainSeed seed(b);
    const auto [home, away] = twoClubs(seed);
    const std::string homeReader = seed.role(home, "Protokoll", {"gameday_protocol_view"});
    const std::string awayReader = seed.role(away, "Protokoll", {"gameday_protocol_view"});
    const std::vector<SeededMember> members = {
        seed.member(home, "11-2", {homeReader}), seed.member(away, "22-2", {awayReader}),
        seed.member(home, "11-3", {homeReader}), seed.member(home, "11-4", {homeReader})};
    alsoMemberOf(away, members[3], "22-4");
    b.sql("INSERT INTO public.member_roles (member_id, role_id) "
          "SELECT id, $2 FROM public.members WHERE organization_id = $1 AND member_number = '22-4'",
          {away, awayReader});
    const std::string games[] = {seed.game(home, seed.season(home, "2026")),
                                 seed.game(away, seed.season(away, "2026"))};
    std::vector<std::unique_ptr<Subscriber>> subs;
    for (const auto &m : members) {
        subs.push_back(subscriber());
        subs.back()->client->setAuth(QString::fromUtf8(m.accessToken));
        subs.back()->listen("club", {on("units"), on("game_logs")});
    }
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(subs.begin(), subs.end(), [](const auto &s) { return s->subscribedTimes(1); }); }));

    b.sql("INSERT INTO public.units (organization_id, name) VALUES ($1, 'home-unit'), ($2, 'away-unit')", {home, away});
    b.sql("UPDATE public.units SET name = name || '-2'");
    b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, 'home-log'), ($2, 'away-log')",
          {games[0], games[1]});
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(subs.begin(), subs.end(), [](const auto &s) { return s->total() >= 3; }); }));
    settle();
    const std::vector<std::string> homeUnits = {"I\"home-unit\"", "U\"home-unit-2\""};
    const std::vector<std::string> awayUnits = {"I\"away-unit\"", "U\"away-unit-2\""};
    EXPECT_EQ(summary(subs[0]->changes[0], "name"), homeUnits);
    EXPECT_EQ(summary(subs[1]->changes[0], "name"), awayUnits);
    EXPECT_EQ(summary(subs[2]->changes[0], "name"), homeUnits);
    EXPECT_EQ(summary(subs[0]->changes[1], "message"), std::vector<std::string>{"I\"home-log\""});
    EXPECT_EQ(summary(subs[1]->changes[1], "message"), std::vector<std::string>{"I\"away-log\""});
    EXPECT_EQ(summary(subs[2]->changes[1], "message"), std::vector<std::string>{"I\"home-log\""});
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(summary(subs[3]->changes[0], "name")),
              (std::vector<std::string>{"I\"away-unit\"", "I\"home-unit\"", "U\"away-unit-2\"", "U\"home-unit-2\""}));
    EXPECT_EQ(sorted(summary(subs[3]->changes[1], "message")),
              (std::vector<std::string>{"I\"away-log\"", "I\"home-log\""}));

    // A removed member's token still joins, but the rules no longer count it in the club.
    seed.removeMember(members[2].memberId);
    b.sql("INSERT INTO public.units (organization_id, name) VALUES ($1, 'later')", {home});
    ASSERT_TRUE(waitUntil([&] { return subs[0]->total() >= 4 && subs[3]->total() >= 7; }));
    settle();
    EXPECT_EQ(subs[2]->total(), 3u);
    EXPECT_EQ(subs[1]->total(), 3u);
}

// The one statement deciding for every subscriber, given their claims or only their roles and
// accounts, answers as each subscriber's own read under its role and claims, for every published
// table whose rules it takes, on inserts and deletes.
TEST_F(RealtimeFeedTest, TheDecisionForAllSubscribersAnswersAsEachOwnRead) {
    DomainSeed seed(b);
    const auto [home, away] = twoClubs(seed);
    const SeededMember homeMember = seed.member(home, "11-2");
    const SeededMember both = seed.member(home, "11-3");
    const SeededMember removed = seed.member(home, "11-4");
    const SeededMember guest = seed.member(away, "22-2");
    alsoMemberOf(away, both, "22-3");
    // Administrators of the home club: one of all its games, one whose game scope leaves them out.
    const std::string adminRole = seed.role(home, "Admin", {"admin"});
    const SeededMember admin = seed.member(home, "11-5", {adminRole});
    const SeededMember scopedAdmin = seed.member(home, "11-6", {adminRole});
    b.sql("INSERT INTO public.member_role_game_scopes (member_id, role_id, scope_mode) VALUES ($1, $2, 'selected')",
          {scopedAdmin.memberId, adminRole});
    seed.removeMember(removed.memberId);
    // Readers of the protocol: by its key, by a key it translates from, within a game scope that
    // names the home game or leaves it out, and one whose role was taken away.
    const std::string readerRole = seed.role(home, "Protokoll", {"gameday_protocol_view"});
    const SeededMember reader = seed.member(home, "11-7", {readerRole});
    const SeededMember legacyReader = seed.member(home, "11-8", {seed.role(home, "Alt", {"can_access_gameday"})});
    const SeededMember scopedReader = seed.member(home, "11-9", {readerRole});
    const SeededMember elsewhereReader = seed.member(home, "11-10", {readerRole});
    const SeededMember revokedReader = seed.member(home, "11-11", {readerRole});
    b.sql("UPDATE public.member_roles SET sync_deleted_at = now() WHERE member_id = $1", {revokedReader.memberId});
    const SeededMember protocolGuest = seed.member(away, "22-4");
    // The chat names its writer from the session; the seed writes as the service.
    const std::string kAsService =
        "WITH s AS MATERIALIZED (SELECT set_config('request.jwt.claim.role', 'service_role', true)) ";
    // A reader of the chat by its key.
    const SeededMember chatReader = seed.member(home, "11-12", {seed.role(home, "Chat", {"gameday_chat"})});
    std::string homeGame;
    for (const auto &org : {home, away}) {
        const auto game = seed.game(org, seed.season(org, "2026"));
        if (org == home)
            homeGame = game;
        b.sql("INSERT INTO public.units (organization_id, name) VALUES ($1, 'unit')", {org});
        b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, 'log')", {game});
        // Tasks open to the club, and private ones of a creator, of an assignee and of nobody.
        b.sql("INSERT INTO public.game_todos (game_id, text, is_private, created_by_member_id, assigned_member_id) "
              "VALUES ($1, 'open', false, NULL, NULL), ($1, 'mine', true, $2, NULL), ($1, 'yours', true, NULL, $3), "
              "($1, 'admins', true, NULL, NULL)",
              {game, org == home ? homeMember.memberId : guest.memberId, org == home ? both.memberId : guest.memberId});
        // Rows whose rules ask for the games a subscriber may do an action in, directly or through
        // the row's message or map.
        b.sql(kAsService + "INSERT INTO public.game_chat_messages (id, game_id, message) "
                           "SELECT gen_random_uuid(), $1, 'chat' FROM s",
              {game});
        b.sql("INSERT INTO public.game_chat_read_status (message_id, member_id) "
              "SELECT id, $2 FROM public.game_chat_messages WHERE game_id = $1",
              {game, org == home ? homeMember.memberId : guest.memberId});
        b.sql("INSERT INTO public.game_units (game_id, unit_id) SELECT $1, id FROM public.units WHERE organization_id "
              "= $2",
              {game, org});
        b.sql("INSERT INTO public.game_stadium_maps (game_id, organization_id) VALUES ($1, $2)", {game, org});
    }
    // A deleted game's chat: the chat's readers by key no longer read it, the units' readers (every
    // member) still do.
    const auto goneGame = seed.game(home, seed.season(home, "2027"));
    b.sql(kAsService + "INSERT INTO public.game_chat_messages (id, game_id, message) "
                       "SELECT gen_random_uuid(), $1, 'gone' FROM s",
          {goneGame});
    b.sql("INSERT INTO public.game_units (game_id, unit_id) SELECT $1, id FROM public.units WHERE organization_id = $2",
          {goneGame, home});
    b.sql("UPDATE public.games SET sync_deleted_at = now() WHERE id = $1", {goneGame});
    // A member of the other club invited to a home game, and an account that administers the system.
    b.sql("INSERT INTO public.game_member_invitations (organization_id, game_id, invited_member_id) "
          "SELECT organization_id, id, $2 FROM public.games WHERE organization_id = $1",
          {home, guest.memberId});
    b.sql("INSERT INTO public.member_role_game_scopes (member_id, role_id, scope_mode, game_ids) "
          "VALUES ($1, $2, 'selected', ARRAY[$3::uuid]), ($4, $2, 'selected', '{}')",
          {scopedReader.memberId, readerRole, homeGame, elsewhereReader.memberId});
    // A guest of the home game who may read its protocol.
    const auto code = b.sql("INSERT INTO public.game_invite_codes (organization_id, game_id, code, permissions, "
                            "is_active, is_direct_invitation) VALUES ($1, $2, 'RPROTO', "
                            "'{\"protocol_view\": true, \"chat\": true}'::jsonb, true, true) RETURNING id",
                            {home, homeGame});
    b.sql("INSERT INTO public.game_guest_access (organization_id, game_id, member_id, invite_code_id, is_active) "
          "VALUES ($1, $2, $3, $4, true)",
          {home, homeGame, protocolGuest.memberId, *code[0][0]});
    const User ann = signUp("ann@example.org");
    b.sql("INSERT INTO quorvel.system_administrators (user_id) VALUES ($1)", {ann.id});
    b.sql("INSERT INTO public.rt_items (id, owner_id) VALUES (1, $1), (2, NULL)", {ann.id});
    b.sql("INSERT INTO public.rt_open (grp) VALUES ('open')");

    // An account id is taken in braces and any case, as the database's cast takes it.
    std::string homeMemberAsWritten = "{" + homeMember.userId + "}";
    std::transform(homeMemberAsWritten.begin(), homeMemberAsWritten.end(), homeMemberAsWritten.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    BackendJson subscribers = BackendJson::array();
    for (const std::string &sub :
         {homeMember.userId, both.userId, removed.userId, guest.userId, ann.id, admin.userId, scopedAdmin.userId,
          reader.userId, legacyReader.userId, scopedReader.userId, elsewhereReader.userId, revokedReader.userId,
          protocolGuest.userId, std::string("not-an-id"), std::string(),
          std::string("00000000-0000-0000-0000-000000000001"), homeMemberAsWritten, reader.userId, chatReader.userId})
        subscribers.push_back({{"role", "authenticated"}, {"claims", {{"sub", sub}, {"role", "authenticated"}}}});
    subscribers.push_back({{"role", "anon"}, {"claims", {{"role", "anon"}}}});
    subscribers.push_back({{"role", "service_role"}, {"claims", {{"role", "service_role"}}}});
    subscribers.push_back({{"role", "postgres"}, {"claims", BackendJson::object()}});
    // The accounts as the gateway checks them at join.
    std::string uids = "{", bad = "{";
    for (const auto &s : subscribers) {
        const std::string sub = s["claims"].value("sub", std::string());
        const auto id = quorvel::gateway::realtimeAccountId(sub);
        uids += std::string(uids.size() > 1 ? "," : "") + id.value_or("NULL");
        bad += std::string(bad.size() > 1 ? "," : "") + (!id && !sub.empty() ? "t" : "f");
    }
    uids += "}";
    bad += "}";

    b.sql(R"(CREATE FUNCTION pg_temp.decisions(p_subscribers jsonb, p_uids uuid[], p_bad boolean[])
             RETURNS TABLE (rel text, kind text, decided_at_once boolean[], decided_by_subject boolean[],
                            decided_each boolean[], decided_by_account boolean[])
             LANGUAGE plpgsql AS $$
             DECLARE t record; r jsonb;
               roles text[] := ARRAY(SELECT e ->> 'role' FROM jsonb_array_elements(p_subscribers) e);
               subs text[] := ARRAY(SELECT e -> 'claims' ->> 'sub' FROM jsonb_array_elements(p_subscribers) e);
             BEGIN
               FOR t IN SELECT p.tablename, format('%I.%I', p.schemaname, p.tablename)::regclass AS oid
                        FROM pg_publication_tables p WHERE p.pubname = 'supabase_realtime' LOOP
                 FOR r IN EXECUTE format('SELECT to_jsonb(x) FROM %s x LIMIT 10', t.oid) LOOP
                   FOREACH kind IN ARRAY ARRAY['INSERT', 'DELETE'] LOOP
                     rel := t.tablename;
                     decided_at_once := quorvel_realtime.readers_by_scope(t.oid, kind, r, p_subscribers);
                     decided_by_subject := quorvel_realtime.readers_by_subject(t.oid, kind, r, roles, subs);
                     decided_each := quorvel_realtime.visible_to_each(t.oid, kind, r, p_subscribers);
                     decided_by_account := quorvel_realtime.readers_by_account(t.oid, kind, r, roles, p_uids, p_bad);
                     RETURN NEXT;
                   END LOOP;
                 END LOOP;
               END LOOP;
             END $$)");
    const SqlRows rows = b.sql("SELECT rel, kind, decided_at_once::text, decided_by_subject::text, decided_each::text, "
                               "decided_by_account::text FROM pg_temp.decisions($1::jsonb, $2::uuid[], $3::boolean[]) "
                               "WHERE decided_at_once IS NOT NULL",
                               {subscribers.dump(), uids, bad});
    b.sql("DROP FUNCTION pg_temp.decisions(jsonb, uuid[], boolean[])");
    std::set<std::string> tables;
    std::set<std::string> entryAnswers;
    std::set<std::string> chatAnswers;
    for (const auto &row : rows) {
        tables.insert(*row[0]);
        EXPECT_EQ(row[2], row[4]) << *row[0] << " " << *row[1];
        EXPECT_EQ(row[3], row[4]) << *row[0] << " " << *row[1] << " by role and account";
        EXPECT_EQ(row[5], row[4]) << *row[0] << " " << *row[1] << " by role and checked account";
        if (*row[0] == "game_logs")
            entryAnswers.insert(row[4].value_or(""));
        if (*row[0] == "game_chat_messages")
            chatAnswers.insert(row[4].value_or(""));
    }
    // The entries and the tasks are decided at once too, by every subscriber's reading scopes of
    // the rulebook; the games' rules still ask under each subscriber's own session.
    for (const char *table : {"units", "organizations", "members", "rt_items", "rt_open", "game_logs", "game_todos",
                              "game_chat_messages", "game_units", "game_stadium_maps"})
        EXPECT_TRUE(tables.count(table)) << table;
    EXPECT_FALSE(tables.count("games"));
    // Of the home game's entry: the administrator, the readers by key, by the translated key and
    // within their scope, the guest, the system administrator and the service role; nobody else.
    const std::string homeEntry = "{f,f,f,f,t,t,f,t,t,t,f,f,t,f,f,f,f,t,f,f,t,f}";
    EXPECT_TRUE(entryAnswers.count(homeEntry)) << ::testing::PrintToString(entryAnswers);
    // The home game's chat: the administrators within their scope, the chat's reader and guest,
    // the system administrator and the service role; the deleted game's chat loses the readers by
    // key and keeps the administrator of every game.
    EXPECT_TRUE(chatAnswers.count("{f,f,f,f,t,t,f,f,f,f,f,f,t,f,f,f,f,f,t,f,t,f}"))
        << ::testing::PrintToString(chatAnswers);
}

// The decision of a table is prepared once, yet a changed read rule holds from its commit on, both
// ways.
TEST_F(RealtimeFeedTest, AChangedReadRuleHoldsForTheNextChange) {
    const User ann = signUp("ann@example.org");
    auto s = subscriber();
    s->client->setAuth(ann.token);
    ASSERT_TRUE(s->listenedTo("items", {on("rt_items", {}, RealtimeEvent::Insert)}));
    auto ruleOf = [&](const std::string &rule) {
        b.sql("ALTER POLICY rt_items_select ON public.rt_items USING (" + rule + ")");
    };
    // Other tests of the suite rely on the rule as it was.
    struct Restore {
        std::function<void()> run;
        ~Restore() { run(); }
    } restore{[&] { ruleOf("owner_id = auth.uid()"); }};

    b.sql("INSERT INTO public.rt_items (id, owner_id) VALUES (1, $1), (2, NULL)", {ann.id});
    ASSERT_TRUE(waitUntil([&] { return s->total() >= 1; }));
    ruleOf("owner_id IS NULL");
    b.sql("INSERT INTO public.rt_items (id, owner_id) VALUES (3, $1), (4, NULL)", {ann.id});
    ASSERT_TRUE(waitUntil([&] { return s->total() >= 2; }));
    ruleOf("owner_id = auth.uid()");
    b.sql("INSERT INTO public.rt_items (id, owner_id) VALUES (5, $1), (6, NULL)", {ann.id});
    ASSERT_TRUE(waitUntil([&] { return s->total() >= 3; }));
    settle();
    EXPECT_EQ(summary(s->changes[0], "id"), (std::vector<std::string>{"I1", "I4", "I5"}));
}

// Subscribers decided together, whatever their account claims hold: text that needs quoting, none,
// or a number (which has the whole change decided with the claims as JSON); each gets what it may
// read.
TEST_F(RealtimeFeedTest, SubscribersWithOddAccountClaimsAreDecidedTogether) {
    const User ann = signUp("ann@example.org");
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 3600;
    const std::vector<QByteArray> tokens = {
        ann.token.toLatin1(),
        b.signToken({{"role", "authenticated"}, {"sub", "x\",\"y\\"}, {"exp", later}}),
        b.signToken({{"role", "authenticated"}, {"exp", later}}),
        b.signToken({{"role", "authenticated"}, {"sub", 5}, {"exp", later}}),
    };
    // The number joins for the second change only: the first is decided by role and account.
    std::vector<std::unique_ptr<Subscriber>> subs;
    for (int n : {1, 2}) {
        for (std::size_t i = subs.size(); i < tokens.size() - (n == 1 ? 1 : 0); ++i) {
            subs.push_back(subscriber());
            subs.back()->client->setAuth(QString::fromLatin1(tokens[i]));
            subs.back()->listen("odd",
                                {on("rt_items", {}, RealtimeEvent::Insert), on("rt_open", {}, RealtimeEvent::Insert)});
            ASSERT_TRUE(waitUntil([&] { return subs.back()->subscribedTimes(1); }));
        }
        b.sql("INSERT INTO public.rt_items (owner_id, n) VALUES ($1, $2), (NULL, $2)", {ann.id, std::to_string(n)});
        b.sql("INSERT INTO public.rt_open (n) VALUES ($1)", {std::to_string(n)});
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(subs.begin(), subs.end(), [&](const auto &s) { return s->changes[1].size() >= 1; }) &&
                   subs[0]->changes[1].size() >= std::size_t(n);
        })) << n;
    }
    settle();
    const std::vector<std::string> both = {"I1", "I2"}, second = {"I2"}, none;
    for (std::size_t i = 0; i < subs.size(); ++i) {
        EXPECT_EQ(summary(subs[i]->changes[0], "n"), i == 0 ? both : none) << i;
        EXPECT_EQ(summary(subs[i]->changes[1], "n"), i + 1 == tokens.size() ? second : both) << i;
    }
}

TEST_F(RealtimeFeedTest, ANewTokenOnTheOpenSocketChangesWhatIsDelivered) {
    const User ann = signUp("ann@example.org");
    const User ben = signUp("ben@example.org");
    auto s = subscriber();
    s->client->setAuth(ann.token);
    ASSERT_TRUE(s->listenedTo("items", {on("rt_items", {}, RealtimeEvent::Insert)}));
    b.sql("INSERT INTO public.rt_items (id, owner_id) VALUES (1, $1), (2, $2)", {ann.id, ben.id});
    ASSERT_TRUE(waitUntil([&] { return s->total() >= 1; }));

    s->client->setAuth(ben.token);
    settle(std::chrono::milliseconds(100));
    b.sql("INSERT INTO public.rt_items (id, owner_id) VALUES (3, $1), (4, $2)", {ann.id, ben.id});
    ASSERT_TRUE(waitUntil([&] { return s->total() >= 2; }));
    settle();
    EXPECT_EQ(summary(s->changes[0], "id"), (std::vector<std::string>{"I1", "I4"}));
    EXPECT_EQ(s->statuses, (std::vector<ChannelStatus>{ChannelStatus::Subscribed}));
}

TEST_F(RealtimeFeedTest, JoinsAreRefusedForBadTokensFiltersAndTables) {
    struct Case {
        const char *name;
        QByteArray token;
        supabase::PostgresChangesFilter filter;
        const char *reason;
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const std::vector<Case> cases = {
        {"expired", b.signToken({{"role", "authenticated"}, {"sub", "x"}, {"exp", now - 100}}), on("rt_open"),
         "InvalidJWTToken: Token has expired"},
        {"forged", "a.b.c", on("rt_open"), "InvalidJWTToken"},
        {"no exp", b.signToken({{"role", "anon"}}), on("rt_open"), "InvalidJWTToken"},
        {"unknown column", {}, on("rt_open", "nope=eq.1"), "invalid column for filter nope"},
        {"unknown operator", {}, on("rt_open", "n=like.1"), "Error parsing `filter` params"},
        {"unknown table", {}, on("rt_missing"), "Unable to subscribe to changes"},
    };
    for (const auto &c : cases) {
        auto s = subscriber();
        if (!c.token.isEmpty())
            s->client->setAuth(QString::fromLatin1(c.token));
        s->listen("bad", {c.filter});
        ASSERT_TRUE(waitUntil([&] { return !s->statuses.empty(); })) << c.name;
        EXPECT_EQ(s->statuses.back(), ChannelStatus::ChannelError) << c.name;
        EXPECT_TRUE(s->errors.back().contains(QLatin1String(c.reason)))
            << c.name << ": " << s->errors.back().toStdString();
    }
}

TEST_F(RealtimeFeedTest, SocketsWithoutAValidApiKeyAreClosedBeforeAnyJoin) {
    for (const QByteArray &key : {QByteArray("not-a-key"), b.signToken({{"role", "anon"}, {"exp", 4102444800LL}})}) {
        Subscriber s(b.url(), key, clock);
        s.listen("keyless", {on("rt_open")});
        ASSERT_TRUE(waitUntil([&] { return !s.statuses.empty(); })) << key.toStdString();
        EXPECT_EQ(s.statuses, (std::vector<ChannelStatus>{ChannelStatus::ChannelError})) << key.toStdString();
    }
}

// The sockets of one address are bounded by the gateway's setting: the one past it is closed
// before its join, the ones within it are served.
TEST_F(RealtimeFeedTest, SocketsPastTheAddressLimitAreClosed) {
    auto config = b.config();
    config.port = 0;
    config.realtimeSocketsPerAddress = 2;
    QString url;
    const auto gateway = b.startGateway(config, &url);
    std::vector<std::unique_ptr<Subscriber>> subs;
    for (int i = 0; i < 3; ++i) {
        subs.push_back(subscriber(url));
        subs.back()->listen("limited", {on("rt_open")});
        ASSERT_TRUE(waitUntil([&] { return !subs.back()->statuses.empty(); })) << i;
    }
    EXPECT_TRUE(subs[0]->subscribedTimes(1));
    EXPECT_TRUE(subs[1]->subscribedTimes(1));
    EXPECT_EQ(subs[2]->statuses.front(), ChannelStatus::ChannelError);
}

TEST_F(RealtimeFeedTest, TablesAddedToThePublicationLaterAreCapturedWithoutARestart) {
    b.sql("CREATE TABLE IF NOT EXISTS public.rt_late (id int PRIMARY KEY, label text)");
    b.sql("GRANT SELECT ON public.rt_late TO anon");
    auto s = subscriber();
    ASSERT_TRUE(s->listenedTo("late", {on("rt_late")}));
    b.sql("INSERT INTO public.rt_late VALUES (1, 'before')");
    b.sql("ALTER PUBLICATION supabase_realtime ADD TABLE public.rt_late");
    b.sql("INSERT INTO public.rt_late VALUES (2, 'after')");
    b.sql("ALTER PUBLICATION supabase_realtime DROP TABLE public.rt_late");
    b.sql("INSERT INTO public.rt_late VALUES (3, 'left')");
    ASSERT_TRUE(waitUntil([&] { return s->total() >= 1; }));
    settle();
    EXPECT_EQ(summary(s->changes[0], "id"), (std::vector<std::string>{"I2"}));
}

TEST_F(RealtimeFeedTest, DeliversInCommitOrderNotIdOrder) {
    auto s = subscriber();
    ASSERT_TRUE(s->listenedTo("order", {on("rt_plain", {}, RealtimeEvent::Insert)}));
    quorvel::gateway::PgConnection first(b.gatewayConninfo());
    quorvel::gateway::PgConnection second(b.gatewayConninfo());
    first.command("BEGIN");
    first.command("SET LOCAL ROLE service_role");
    first.exec("INSERT INTO public.rt_plain (id, label) VALUES (1, 'first')");
    second.command("BEGIN");
    second.command("SET LOCAL ROLE service_role");
    second.exec("INSERT INTO public.rt_plain (id, label) VALUES (2, 'second')");
    second.command("COMMIT");
    first.command("COMMIT");
    ASSERT_TRUE(waitUntil([&] { return s->total() >= 2; }));
    settle();
    EXPECT_EQ(summary(s->changes[0], "id"), (std::vector<std::string>{"I2", "I1"}));
}

// A change too large to travel in its notification is read back by id; beside ones that travel
// whole it keeps its place, and both ways give the same event.
TEST_F(RealtimeFeedTest, ChangesTooLargeForTheirNotificationArriveWholeAndInOrder) {
    auto s = subscriber();
    ASSERT_TRUE(s->listenedTo("large", {on("rt_plain")}));
    b.sql("INSERT INTO public.rt_plain (id, label) VALUES (1, 'a'), (2, repeat('x', 9000)), (3, 'c')");
    b.sql("UPDATE public.rt_plain SET label = repeat('y', 9000) WHERE id = 2");
    ASSERT_TRUE(waitUntil([&] { return s->total() >= 4; }));
    settle();
    const auto &got = s->changes[0];
    ASSERT_EQ(summary(got, "id"), (std::vector<std::string>{"I1", "I2", "I3", "U2"}));
    EXPECT_EQ(got[0].record, (RtJson{{"id", 1}, {"label", "a"}}));
    EXPECT_EQ(got[1].record["label"], std::string(9000, 'x'));
    EXPECT_EQ(got[3].record["label"], std::string(9000, 'y'));
    EXPECT_EQ(got[3].oldRecord, (RtJson{{"id", 2}}));
    // One transaction: one commit time, whichever way each change came.
    EXPECT_FALSE(got[0].commitTimestamp.isEmpty());
    EXPECT_EQ(got[1].commitTimestamp, got[0].commitTimestamp);
    EXPECT_EQ(got[2].commitTimestamp, got[0].commitTimestamp);
}

TEST_F(RealtimeFeedTest, ManySubscribersOnOneTableEachGetEveryChangeOnce) {
    constexpr int kSubscribers = 24;
    std::vector<std::unique_ptr<Subscriber>> subs;
    for (int i = 0; i < kSubscribers; ++i) {
        subs.push_back(subscriber());
        // Half share one socket with a second channel on the same table.
        subs.back()->listen("many", {on("rt_open", i % 2 ? "grp=eq.m" : "")});
        if (i % 3 == 0)
            subs.back()->listen("many-2", {on("rt_open", "n=gte.0")});
    }
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &s : subs)
            if (!s->subscribedTimes(s->changes.size() > 1 ? 2 : 1))
                return false;
        return true;
    }));
    b.sql("INSERT INTO public.rt_open (grp, n) SELECT 'm', g FROM generate_series(1, 10) g");
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &s : subs)
            if (s->total() < 10 * s->changes.size())
                return false;
        return true;
    }));
    settle();
    for (const auto &s : subs)
        for (const auto &c : s->changes)
            EXPECT_EQ(summary(c, "n"),
                      (std::vector<std::string>{"I1", "I2", "I3", "I4", "I5", "I6", "I7", "I8", "I9", "I10"}));
}

// A device whose connection was cut without a close (its network went) is noticed only when the
// feed writes to it, and the socket then ends inside that write: the feed goes on to the others
// without touching the gone connection again (two channels of it matched the change).
TEST_F(RealtimeFeedTest, AConnectionCutUnderTheFeedsWriteLeavesTheOthersTheirChange) {
    auto stays = subscriber();
    ASSERT_TRUE(stays->listenedTo("cut", {on("rt_open")}));
    QWebSocket cut;
    QString url = b.url();
    url.replace(QLatin1String("http://"), QLatin1String("ws://"));
    cut.open(QUrl(url + QStringLiteral("/realtime/v1/websocket?vsn=1.0.0&apikey=") + QString::fromLatin1(b.anonKey())));
    int subscribed = 0;
    QObject::connect(&cut, &QWebSocket::textMessageReceived, [&](const QString &text) {
        const auto frame = RtJson::parse(text.toStdString(), nullptr, false);
        if (frame.is_object() && frame.value("event", "") == "system" && frame["payload"].value("status", "") == "ok")
            ++subscribed;
    });
    ASSERT_TRUE(waitUntil([&] { return cut.state() == QAbstractSocket::ConnectedState; }));
    for (const char *topic : {"realtime:cut-a", "realtime:cut-b"}) {
        const RtJson join = {
            {"topic", topic},
            {"event", "phx_join"},
            {"payload",
             {{"config",
               {{"postgres_changes", RtJson::array({{{"event", "*"}, {"schema", "public"}, {"table", "rt_open"}}})}}}}},
            {"ref", topic},
            {"join_ref", topic}};
        cut.sendTextMessage(QString::fromStdString(join.dump()));
    }
    ASSERT_TRUE(waitUntil([&] { return subscribed == 2; }));
    // The device's side resets the connection, as a lost network ends it for the gateway.
    const quint16 local = cut.localPort();
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 && address.sin_family == AF_INET &&
            ntohs(address.sin_port) == local) {
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
    }
    cut.abort();
    // The change and the reset are both at the gateway before its event loop runs again.
    b.sql("INSERT INTO public.rt_open (grp, n) VALUES ('m', 1)");
    QThread::msleep(300);
    ASSERT_TRUE(waitUntil([&] { return stays->total() >= 1; }));
    settle();
    EXPECT_EQ(summary(stays->changes[0], "n"), (std::vector<std::string>{"I1"}));
    b.sql("INSERT INTO public.rt_open (grp, n) VALUES ('m', 2)");
    ASSERT_TRUE(waitUntil([&] { return stays->total() >= 2; }));
}

// Fifty members on their own sockets, with the rights a club hands out, each hear a new protocol
// entry exactly when the rulebook lets them read it; when rights change, the next entry follows
// them: a role taken from a member, a key taken from a role, a role given.
TEST_F(RealtimeFeedTest, FiftyMembersHearAnEntryExactlyByTheirProtocolRights) {
    DomainSeed seed(b);
    const auto [home, away] = twoClubs(seed);
    const std::string season = seed.season(home, "2026");
    const std::string game = seed.game(home, season);
    const std::string otherGame = seed.game(home, season, "FC Home", "TSV Other");
    const std::string readers = seed.role(home, "Protokoll", {"gameday_protocol_view"});
    const std::string writers = seed.role(home, "Schreiber", {"gameday_protocol_edit"});
    const std::string legacy = seed.role(home, "Alt", {"can_access_gameday"});
    const std::string admins = seed.role(home, "Admin", {"admin"});
    const std::string chatters = seed.role(home, "Chat", {"gameday_chat"});
    const std::string awayAdmins = seed.role(away, "Admin", {"admin"});
    struct Kind {
        std::string org, role;
        const std::string *scopedTo; // a selected game scope naming this game
        bool hears;
    };
    const std::vector<Kind> kinds = {
        {home, readers, nullptr, true}, {home, writers, nullptr, true},     {home, legacy, nullptr, true},
        {home, admins, nullptr, true},  {home, chatters, nullptr, false},   {home, "", nullptr, false},
        {home, readers, &game, true},   {home, readers, &otherGame, false}, {away, awayAdmins, nullptr, false},
    };
    constexpr int kMembers = 50;
    std::vector<SeededMember> members;
    std::vector<std::unique_ptr<Subscriber>> subs;
    for (int i = 0; i < kMembers; ++i) {
        const Kind &k = kinds[std::size_t(i) % kinds.size()];
        members.push_back(seed.member(k.org, (k.org == home ? "11-" : "22-") + std::to_string(i + 2),
                                      k.role.empty() ? std::vector<std::string>{} : std::vector{k.role}));
        if (k.scopedTo)
            b.sql("INSERT INTO public.member_role_game_scopes (member_id, role_id, scope_mode, game_ids) "
                  "VALUES ($1, $2, 'selected', ARRAY[$3::uuid])",
                  {members.back().memberId, k.role, *k.scopedTo});
        subs.push_back(subscriber());
        subs.back()->client->setAuth(QString::fromUtf8(members.back().accessToken));
        subs.back()->listen("protocol", {on("game_logs", "game_id=eq." + QString::fromStdString(game))});
    }
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(subs.begin(), subs.end(), [](const auto &s) { return s->subscribedTimes(1); }); }));

    const auto heardBy = [&](const std::string &message) {
        std::vector<int> out;
        for (int i = 0; i < kMembers; ++i)
            for (const Received &r : subs[std::size_t(i)]->changes[0])
                if (r.record.value("message", std::string()) == message)
                    out.push_back(i);
        return out;
    };
    const auto round = [&](const std::string &message, const std::function<bool(int)> &hears) {
        std::vector<int> expected;
        for (int i = 0; i < kMembers; ++i)
            if (hears(i))
                expected.push_back(i);
        b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, $2)", {game, message});
        EXPECT_TRUE(waitUntil([&] { return heardBy(message).size() >= expected.size(); })) << message;
        settle();
        EXPECT_EQ(heardBy(message), expected) << message;
    };
    const auto kindOf = [&](int i) -> const Kind & { return kinds[std::size_t(i) % kinds.size()]; };
    round("first", [&](int i) { return kindOf(i).hears; });

    // The readers of the first half lose their role, the writers' role loses its key, and the
    // members without a role are given the readers' role.
    std::vector<int> revoked;
    for (int i = 0; i < kMembers; ++i) {
        const Kind &k = kindOf(i);
        if (k.role == readers && !k.scopedTo && i < kMembers / 2) {
            revoked.push_back(i);
            b.sql("UPDATE public.member_roles SET sync_deleted_at = now() WHERE member_id = $1",
                  {members[std::size_t(i)].memberId});
        }
        if (k.org == home && k.role.empty())
            b.sql("INSERT INTO public.member_roles (member_id, role_id) VALUES ($1, $2)",
                  {members[std::size_t(i)].memberId, readers});
    }
    ASSERT_FALSE(revoked.empty());
    b.sql("UPDATE public.role_permissions SET sync_deleted_at = now() WHERE role_id = $1", {writers});
    round("second", [&](int i) {
        const Kind &k = kindOf(i);
        if (std::find(revoked.begin(), revoked.end(), i) != revoked.end() || k.role == writers)
            return false;
        return k.hears || (k.org == home && k.role.empty());
    });
}

TEST_F(RealtimeFeedTest, ReconnectsAndRejoinsAfterAGatewayRestartWithoutDuplicates) {
    auto config = b.config();
    config.address = QHostAddress::LocalHost;
    config.port = 0;
    auto gw = std::make_unique<quorvel::gateway::Gateway>(config);
    const quint16 port = gw->listen();
    ASSERT_NE(port, 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port);

    auto s = subscriber(url);
    ASSERT_TRUE(s->listenedTo("restart", {on("rt_plain")}));
    b.sql("INSERT INTO public.rt_plain VALUES (1, 'before')");
    ASSERT_TRUE(waitUntil([&] { return s->total() >= 1; }));

    gw.reset();
    ASSERT_TRUE(waitUntil([&] { return !s->client->isConnected(); }));
    EXPECT_EQ(s->statuses.back(), ChannelStatus::ChannelError);
    config.port = port;
    gw = std::make_unique<quorvel::gateway::Gateway>(config);
    ASSERT_EQ(gw->listen(), port);

    // The first reconnect waits one second on the client's clock.
    clock.fake.advance(std::chrono::milliseconds(999));
    settle(std::chrono::milliseconds(50));
    EXPECT_FALSE(s->client->isConnected());
    clock.fake.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return s->subscribedTimes(2); }));
    b.sql("INSERT INTO public.rt_plain VALUES (2, 'after')");
    ASSERT_TRUE(waitUntil([&] { return s->total() >= 2; }));
    settle();
    EXPECT_EQ(summary(s->changes[0], "id"), (std::vector<std::string>{"I1", "I2"}));
    EXPECT_EQ(s->statuses, (std::vector<ChannelStatus>{ChannelStatus::Subscribed, ChannelStatus::ChannelError,
                                                       ChannelStatus::Subscribed}));
}

TEST_F(RealtimeFeedTest, LeavingEndsDeliveryAndReportsClosed) {
    auto s = subscriber();
    auto *ch = s->listen("leave", {on("rt_plain")});
    ASSERT_TRUE(waitUntil([&] { return s->subscribedTimes(1); }));
    runTask(s->client->removeChannel(ch));
    EXPECT_EQ(s->statuses.back(), ChannelStatus::Closed);
    b.sql("INSERT INTO public.rt_plain VALUES (1, 'x')");
    settle();
    EXPECT_EQ(s->total(), 0u);
    EXPECT_TRUE(s->client->channels().isEmpty());
}

} // namespace
