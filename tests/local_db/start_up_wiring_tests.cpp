// Start-up builds the local database with the backend gateway, which writes its cache through it.
#include "local_db_fixture.h"

#include "startup/gateway_core.h"

#include <supabase/session_store.h>

namespace quorvel::test {
namespace {

using StartUpWiringTest = LocalDbTest;

TEST_F(StartUpWiringTest, TheGatewayCachesIntoTheSignedInAccountsFile) {
    GatewayCore::Options options;
    options.url = QUrl(QStringLiteral("http://127.0.0.1:9"));
    options.anonKey = QStringLiteral("anon");
    options.sessionStore = std::make_shared<supabase::InMemorySessionStore>();
    options.localDatabaseFolder = dir.path();
    options.autoRefreshToken = false;
    options.realtimeSource = {};
    options.lifecycle = AppLifecycleState::resumed;
    auto core = std::make_unique<GatewayCore>(*prefs, std::move(options));
    runTask(core->initialize());
    // Both sides must be the same object, not two equal ones: the gateway points at the cache the
    // core's own database gives out, so the write below goes through that database.
    ASSERT_EQ(core->gateway().localDb(), &core->localDatabase().entityCache());

    signIn(QStringLiteral("alice"));
    runTask(core->gateway().localDb()->cacheEntity(Json{{"id", "g1"}}, QStringLiteral("g1"), QStringLiteral("o"),
                                                   QStringLiteral("games"), QStringLiteral("alice")));
    // Finds the file by the account's name instead of asking the gateway, so the check passes only
    // if the row reached alice's own file.
    EXPECT_EQ(inspect(pathOf(QStringLiteral("alice")))
                  ->queryValue(QStringLiteral("SELECT entity_id FROM offline_entity_cache")),
              "g1");
    // The core was built on the fixture's prefs and folder, so it goes while both still exist.
    core.reset();
}

} // namespace
} // namespace quorvel::test
