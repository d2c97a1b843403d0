/*
 * Runs the client side of realtime against a live backend: rows are changed through SQL or
 * seeding, and the tests watch what reaches the callbacks of a table stream, a channel source, a
 * bare channel and the data refresh transport. Each test first waits until its subscription is
 * confirmed or has delivered a list, then makes changes, because a change made earlier might be
 * missed. Arrivals are awaited with waitUntil, while absence can only be judged after settle has
 * given stray events time to come in. The fixture shares one backend between tests and empties its
 * tables before each.
 */
#include "realtime_fixture.h"

#include "backend_harness.h"
#include "domain_seed.h"

#include "services/supabase/supabase_realtime_channel_source.h"
#include "support/coro_test.h"

#include <supabase/client.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The client keeps a pointer to the clock, so clock must stay declared before client: members are
// destroyed in reverse order, and the client has to go first.
class RealtimeStreamTest : public ::testing::Test {
protected:
    RealtimeStreamTest() : b(BackendHarness::instance()) {
        supabase::ClientOptions o;
        o.url = QUrl(b.url());
        o.anonKey = QString::fromLatin1(b.anonKey());
        o.clock = &clock;
        o.autoRefreshToken = false;
        client = std::make_unique<supabase::SupabaseClient>(o);
    }
    // The backend outlives a single test, so rows and accounts from an earlier one would otherwise
    // remain. Clearing auth.users also lets a test sign up the same email address on every run.
    void SetUp() override { b.sql("TRUNCATE public.rt_open, public.rt_items, public.rt_plain, auth.users CASCADE"); }

    // Keeps the rows in the order received, so comparing the result checks sorting as well as
    // content.
    static std::vector<std::string> labels(const BackendJson &rows) {
        std::vector<std::string> out;
        for (const auto &r : rows)
            out.push_back(r["label"].get<std::string>());
        return out;
    }

    BackendHarness &b;
    RealtimeTestClock clock;
    std::unique_ptr<supabase::SupabaseClient> client;
};

TEST_F(RealtimeStreamTest, StreamsTheWholeFilteredListInOrderAfterEveryChange) {
    // Inserted out of order on purpose: the list must come back as a, b by n. The 't' row has n =
    // 0 and would lead the list if the filter were ignored.
    b.sql("INSERT INTO public.rt_open (grp, n, label) VALUES ('s', 2, 'b'), ('s', 1, 'a'), ('t', 0, 'other')");
    std::vector<BackendJson> lists;
    std::vector<QString> errors;
    supabase::TableStreamOptions o;
    o.table = QStringLiteral("rt_open");
    o.filterColumn = QStringLiteral("grp");
    o.filterValue = QStringLiteral("s");
    o.orderBy = QStringLiteral("n");
    supabase::TableStream stream(
        client->realtime(), client->rest(), o, [&](const BackendJson &rows) { lists.push_back(rows); },
        [&](const QString &e) { errors.push_back(e); });

    ASSERT_TRUE(waitUntil([&] { return lists.size() >= 1; }));
    EXPECT_EQ(labels(lists.back()), (std::vector<std::string>{"a", "b"}));

    b.sql("INSERT INTO public.rt_open (grp, n, label) VALUES ('s', 0, 'first')");
    // Waits for the size rather than for the next callback, so an extra delivery of the old list
    // in between does no harm.
    ASSERT_TRUE(waitUntil([&] { return !lists.empty() && lists.back().size() == 3; }));
    EXPECT_EQ(labels(lists.back()), (std::vector<std::string>{"first", "a", "b"}));

    b.sql("DELETE FROM public.rt_open WHERE label = 'a'");
    ASSERT_TRUE(waitUntil([&] { return lists.back().size() == 2; }));
    EXPECT_EQ(labels(lists.back()), (std::vector<std::string>{"first", "b"}));

    // Rows of other groups do not refresh the list.
    const std::size_t seen = lists.size();
    b.sql("INSERT INTO public.rt_open (grp, n, label) VALUES ('t', 9, 'elsewhere')");
    settle();
    EXPECT_EQ(lists.size(), seen);
    EXPECT_TRUE(errors.empty());

    runTask(stream.close());
    // This row belongs to group 's' and would have produced a new list while the stream was open,
    // so an unchanged count shows that close() took effect.
    b.sql("INSERT INTO public.rt_open (grp, n, label) VALUES ('s', 5, 'late')");
    settle();
    EXPECT_EQ(lists.size(), seen);
}

TEST_F(RealtimeStreamTest, ChannelSourceReportsTablesAndStatusesUntilRemoved) {
    SupabaseRealtimeChannelSource source(client->realtime());
    std::vector<QString> tables;
    std::vector<RealtimeChannelSource::Status> statuses;
    // The first table is narrowed to rows whose grp is org-1; the second names no column and so
    // reports every row.
    auto channel = source.open(
        QStringLiteral("data-refresh-1"),
        {{QStringLiteral("rt_open"), QStringLiteral("grp"), QStringLiteral("org-1")},
         {QStringLiteral("rt_plain"), QString(), QString()}},
        [&](const QString &table) { tables.push_back(table); },
        [&](RealtimeChannelSource::Status s) { statuses.push_back(s); });
    ASSERT_TRUE(waitUntil([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses.back(), RealtimeChannelSource::Status::subscribed);

    // One statement writes two rows, but only the org-1 row passes the filter, so rt_open is
    // expected once and not twice.
    b.sql("INSERT INTO public.rt_open (grp, n, label) VALUES ('org-2', 1, 'x'), ('org-1', 1, 'y')");
    b.sql("INSERT INTO public.rt_plain VALUES (1, 'z')");
    ASSERT_TRUE(waitUntil([&] { return tables.size() >= 2; }));
    // Two reports are already in at this point; the pause lets a wrong third one show up before
    // the exact comparison.
    settle();
    EXPECT_EQ(tables, (std::vector<QString>{"rt_open", "rt_plain"}));

    runTask(channel->remove());
    b.sql("INSERT INTO public.rt_plain VALUES (2, 'after')");
    settle();
    EXPECT_EQ(tables.size(), 2u);
    // Our own leave is not reported as a failure.
    EXPECT_EQ(statuses, (std::vector<RealtimeChannelSource::Status>{RealtimeChannelSource::Status::subscribed}));
    EXPECT_TRUE(client->realtime().channels().isEmpty());
}

TEST_F(RealtimeStreamTest, SignedInSessionTokenIsUsedForJoins) {
    // The account is created over plain HTTP, apart from the client under test, which then signs
    // in by itself.
    BackendHttp anon(b.url(), b.anonKey());
    auto r = anon.sendJson("POST", "/auth/v1/signup", {{"email", "ann@example.org"}, {"password", "secret-pass-1"}});
    ASSERT_EQ(r.status, 200);
    const std::string ownerId = r.json()["user"]["id"];
    runTask(
        client->auth().signInWithPassword({QStringLiteral("ann@example.org"), {}, QStringLiteral("secret-pass-1")}));
    // Signing in alone must pass the token on to realtime, as setAuth is not called here. It has
    // to happen before the channel below joins.
    EXPECT_EQ(client->realtime().accessToken(), client->auth().currentSession()->accessToken);

    std::vector<std::string> owners;
    bool subscribed = false;
    auto *ch = client->realtime().channel(QStringLiteral("mine"));
    // No filter is set, so the listener asks for all rows of rt_items. That only the row owned by
    // ownerId arrives therefore depends on the user's token and not on the subscription.
    ch->onPostgresChanges(on("rt_items"), [&](const supabase::RealtimeChange &c) {
        owners.push_back(c.record["owner_id"].get<std::string>());
    });
    // Overwritten on each status, so the flag is true only while the latest one is Subscribed.
    ch->subscribe(
        [&](supabase::ChannelStatus s, const QString &) { subscribed = s == supabase::ChannelStatus::Subscribed; });
    ASSERT_TRUE(waitUntil([&] { return subscribed; }));
    b.sql("INSERT INTO public.rt_items (owner_id) VALUES ($1), (gen_random_uuid())", {ownerId});
    ASSERT_TRUE(waitUntil([&] { return !owners.empty(); }));
    settle();
    EXPECT_EQ(owners, (std::vector<std::string>{ownerId}));
}

TEST_F(RealtimeStreamTest, DataRefreshHearsGamesOfItsOwnClubOnly) {
    DomainSeed seed(b);
    seed.reset();
    const std::string home = seed.organization("FC Home", "12");
    const std::string away = seed.organization("SV Away", "34");
    const SeededMember member = seed.member(home, "12-1");
    const std::string homeSeason = seed.season(home, "2026/27");
    const std::string awaySeason = seed.season(away, "2026/27");
    // The seeded member brings a ready token, so no sign-in takes place and realtime is given it
    // directly. Do this before subscribing, so that both joins are made as this member.
    client->realtime().setAuth(QString::fromLatin1(member.accessToken));

    SupabaseRealtimeChannelSource source(client->realtime());
    SupabaseDataRefreshTransport transport(
        source, [&] { return std::optional<QString>(QString::fromStdString(member.userId)); });
    std::vector<DataRefreshArea> areas;
    int failures = 0;
    auto subscription =
        runTask(transport.subscribe([&](DataRefreshArea a) { areas.push_back(a); }, [&] { ++failures; },
                                    {QString::fromStdString(member.userId), QString::fromStdString(home)}));
    // The same user asking for the other club's changes: the filter matches, the row rules do not.
    std::vector<DataRefreshArea> foreign;
    auto prying = runTask(transport.subscribe([&](DataRefreshArea a) { foreign.push_back(a); }, [&] { ++failures; },
                                              {QString::fromStdString(member.userId), QString::fromStdString(away)}));
    // The size check matters: with no channels yet the loop finds nothing to object to, and the
    // wait would end before either subscription had joined.
    ASSERT_TRUE(waitUntil([&] {
        for (auto *c : client->realtime().channels())
            if (c->state() != supabase::RealtimeChannel::State::Joined)
                return false;
        return client->realtime().channels().size() == 2;
    }));

    // The away game is written first, so its change has had the longer time to arrive when foreign
    // is checked.
    seed.game(away, awaySeason);
    seed.game(home, homeSeason);
    ASSERT_TRUE(waitUntil([&] { return std::count(areas.begin(), areas.end(), DataRefreshArea::games) >= 1; }));
    settle();
    // Counts only the games area, so reports for other areas do not upset the test, while a second
    // report for the same game would.
    EXPECT_EQ(std::count(areas.begin(), areas.end(), DataRefreshArea::games), 1);
    EXPECT_TRUE(foreign.empty());
    // Both subscriptions share this counter: being denied the other club's rows must show as
    // silence, not as a failure.
    EXPECT_EQ(failures, 0);
    runTask(subscription->close());
    runTask(prying->close());
}

} // namespace
