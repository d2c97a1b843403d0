/*
 * Checks the storage, server-function, game-stream and maintenance-feed adapters against a running
 * gateway and its database. For each test the fixture clears the organisations, starts a gateway
 * with its own storage folder, points a client at its address and builds the application's gateway
 * object over that client. Calls go through the adapters while rows are planted and counted with
 * direct SQL, so one way checks the other. Feeds deliver asynchronously: a test waits until its
 * feed is live before it changes data, and compares counts after closing it.
 */
#include "realtime_fixture.h"

#include "backend_harness.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/realtime_adapters.h"
#include "services/supabase/storage_adapters.h"
#include "support/coro_test.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUuid>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const QString kOrg = QStringLiteral("b2000000-0000-4000-8000-000000000001");
const QString kOtherOrg = QStringLiteral("b2000000-0000-4000-8000-000000000002");

// A gateway over the suite's backend with the service key, so storage and change feeds are
// checked for the wiring and not for the access rules.
class GatewayWiring : public ::testing::Test {
protected:
    // The harness is one shared instance, so SetUp has to clear what earlier tests left in the
    // database.
    GatewayWiring() : b(BackendHarness::instance()) {}

    void SetUp() override {
        // The cascade also empties the tables that refer to the organisations, such as their
        // seasons and games.
        b.sql("TRUNCATE public.organizations CASCADE");
        b.sql("INSERT INTO public.organizations (id, organization_id, name) VALUES ($1, '5811', 'FC Wire'), "
              "($2, '5812', 'SV Other')",
              {kOrg.toStdString(), kOtherOrg.toStdString()});
        auto config = b.config();
        config.storageDir = root.path();
        // Starting the gateway fills in url, so this has to come before the client options that
        // read it.
        backend = b.startGateway(config, &url);
        supabase::ClientOptions options;
        options.url = QUrl(url);
        // The service key takes the anonymous key's place, which is what lets these tests reach
        // storage and feeds without a signed-in member.
        options.anonKey = QString::fromLatin1(b.serviceKey());
        options.clock = &clock;
        options.autoRefreshToken = false;
        client = std::make_unique<supabase::SupabaseClient>(options);
        SupabaseService::Dependencies deps;
        deps.client = client.get();
        gateway = std::make_unique<SupabaseService>(deps);
    }

    // The first game of an organisation creates its season and later ones reuse it: the conflict
    // clause makes the repeated insert harmless, and the game then looks the season up.
    void insertGame(const QString &organization, const char *homeTeam) {
        b.sql("INSERT INTO public.game_seasons (organization_id, season) VALUES ($1, '2026/27') "
              "ON CONFLICT DO NOTHING",
              {organization.toStdString()});
        b.sql("INSERT INTO public.games (id, organization_id, season_id, home_team, guest_team) "
              "SELECT gen_random_uuid(), $1, (SELECT id FROM public.game_seasons WHERE organization_id = $1::uuid "
              "LIMIT 1), $2, 'Guest'",
              {organization.toStdString(), std::string(homeTeam)});
    }

    // Accepts any standard exception as the failure, so it tells that a call was refused but not
    // why.
    template <typename F> static bool fails(F run) {
        try {
            run();
        } catch (const std::exception &) {
            return true;
        }
        return false;
    }

    void TearDown() override {
        // Taken down from the top: the gateway object uses the client, and the client talks to the
        // backend, so each goes before what it depends on.
        gateway.reset();
        client.reset();
        backend.reset();
    }

    BackendHarness &b;
    QTemporaryDir root;
    QString url;
    std::unique_ptr<gateway::Gateway> backend;
    RealtimeTestClock clock;
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<SupabaseService> gateway;
};

TEST_F(GatewayWiring, ObjectStorageStoresReadsSignsAndRemovesInAnyBucket) {
    SupabaseObjectStorage storage(client->storage());
    // A random folder gives the test a path that no other object occupies, so the first upload
    // succeeds without upsert.
    const QString path = QStringLiteral("wiring/%1/a.pdf").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    ObjectStorage::UploadOptions options;
    options.contentType = QStringLiteral("application/pdf");
    runTask(storage.upload(QStringLiteral("instructions_pdf"), path, QByteArray("first"), options));

    // Without upsert an existing path is refused; with it the object is replaced.
    EXPECT_TRUE(fails([&] { runTask(storage.upload("instructions_pdf", path, QByteArray("second"), options)); }));
    // The same options object is reused, so the content type stays and only the treatment of an
    // existing path changes.
    options.upsert = true;
    runTask(storage.upload(QStringLiteral("instructions_pdf"), path, QByteArray("second"), options));
    EXPECT_EQ(runTask(storage.download(QStringLiteral("instructions_pdf"), path)), QByteArray("second"));
    EXPECT_TRUE(runTask(storage.createSignedUrl(QStringLiteral("instructions_pdf"), path, 60)).contains(path));
    EXPECT_TRUE(storage.getPublicUrl(QStringLiteral("images"), QStringLiteral("org_icons/x.png"))
                    .endsWith(QLatin1String("/images/org_icons/x.png")));

    // The groups built without storage use the backend client's.
    SupabaseStadiumPositionService positions(*gateway, nullptr);
    // Reads the replaced content through a service that was given no storage of its own, which
    // proves the fallback reaches the same bucket.
    EXPECT_EQ(runTask(positions.downloadInstructionPdf(path)), QByteArray("second"));

    runTask(storage.remove(QStringLiteral("instructions_pdf"), QStringList{path}));
    // After the removal both reading and signing fail; a signed address is not handed out for an
    // object that does not exist.
    EXPECT_TRUE(fails([&] { runTask(storage.download(QStringLiteral("instructions_pdf"), path)); }));
    EXPECT_TRUE(fails([&] { runTask(storage.createSignedUrl(QStringLiteral("instructions_pdf"), path, 60)); }));
}

TEST_F(GatewayWiring, AudioStorageWorksOnTheAudioBucket) {
    SupabaseAudioObjectStorage audio(client->storage());
    const QString path = QStringLiteral("game_logs/%1/e_1.wav").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    runTask(audio.upload(path, QByteArray("RIFF....WAVE"), QStringLiteral("3600"), true, QStringLiteral("audio/wav")));
    // The adapter takes no bucket name, so the stored row is looked up directly to show that it
    // landed in the audio bucket. Database cells arrive as optional text, hence the "1" in text
    // form.
    EXPECT_EQ(b.sql("SELECT count(*) FROM storage.objects WHERE bucket_id = 'audio' AND name = $1",
                    {path.toStdString()})[0][0],
              std::optional<std::string>("1"));
    EXPECT_FALSE(runTask(audio.createSignedUrl(path, 3600)).isEmpty());
    runTask(audio.remove(QStringList{path}));
    EXPECT_TRUE(fails([&] { runTask(audio.createSignedUrl(path, 3600)); }));
}

TEST_F(GatewayWiring, AFunctionsRefusalIsReturnedWithItsStatusAndBody) {
    SupabaseServerFunctions functions(client->functions());
    // An unknown function gives a 404. The adapter returns it as a response instead of throwing,
    // so callers have to look at the status.
    const auto response = runTask(functions.invoke(QStringLiteral("no-such-function"), Json::object()));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.data.value("code", ""), "NOT_FOUND");
}

TEST_F(GatewayWiring, GamesOfAnOrganisationStreamUntilCancelled) {
    // One game in each of two organisations: a stream that did not filter would deliver two games
    // in its first list.
    insertGame(kOrg, "First");
    insertGame(kOtherOrg, "Elsewhere");
    GameOperations games(*gateway, {});
    std::vector<std::vector<Game>> lists;
    int errors = 0;
    // Each delivery is a complete list and not a single change, so the tests look at the last one.
    // An error is counted and also fails the test with its text.
    auto subscription = games.streamGamesByUuid(
        kOrg, [&](std::vector<Game> list) { lists.push_back(std::move(list)); },
        [&](std::exception_ptr e) {
            ++errors;
            ADD_FAILURE() << errorText(e).toStdString();
        });

    ASSERT_TRUE(waitUntil([&] { return !lists.empty(); }));
    ASSERT_EQ(lists.back().size(), 1u);
    EXPECT_EQ(lists.back()[0].homeTeam, "First");

    insertGame(kOrg, "Second");
    // Waits for the size and not for the next delivery, since an intermediate list could still
    // hold one game.
    ASSERT_TRUE(waitUntil([&] { return lists.back().size() == 2; }));

    subscription->cancel();
    // The count is taken after cancelling. Then a game is added and time is given for a delivery;
    // a list arriving now would mean the subscription is still alive.
    const std::size_t seen = lists.size();
    insertGame(kOrg, "Late");
    settle();
    EXPECT_EQ(lists.size(), seen);
    EXPECT_EQ(errors, 0);
}

TEST_F(GatewayWiring, MaintenanceFeedHearsChangesOfTheStateRowUntilClosed) {
    // Without a realtime client the feed opens nothing and returns null, so callers have to check
    // the subscription.
    SupabaseMaintenanceChangeFeed noClient([]() -> supabase::RealtimeClient * { return nullptr; });
    EXPECT_EQ(noClient.open([] {}), nullptr);

    SupabaseMaintenanceChangeFeed feed([this] { return &client->realtime(); });
    int changes = 0;
    auto subscription = feed.open([&] { ++changes; });
    ASSERT_NE(subscription, nullptr);
    // A change made before the channel has joined would not be heard, so the update below waits
    // for the joined state.
    ASSERT_TRUE(waitUntil([&] {
        const auto channels = client->realtime().channels();
        return !channels.isEmpty() && channels[0]->state() == supabase::RealtimeChannel::State::Joined;
    }));
    EXPECT_EQ(client->realtime().channels()[0]->name(), MaintenanceModeService::channelName);

    b.sql("UPDATE public.app_maintenance_state SET updated_at = now() WHERE id = 1");
    ASSERT_TRUE(waitUntil([&] { return changes >= 1; }));

    // Destroying the subscription closes the feed; the same update afterwards must leave the count
    // unchanged.
    subscription.reset();
    const int seen = changes;
    b.sql("UPDATE public.app_maintenance_state SET updated_at = now() WHERE id = 1");
    settle();
    EXPECT_EQ(changes, seen);
}

} // namespace
