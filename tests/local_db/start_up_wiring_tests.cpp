// Start-up builds the local database with the backend gateway, which writes its cache through it.
#include "local_db_fixture.h"

#include "services/local_db/local_database_errors.h"
#include "services/network_reachability.h"
#include "startup/app_services.h"
#include "startup/gateway_core.h"
#include "startup/shell_services.h"
#include "support/fake_clock.h"
#include "support/in_memory_secure_store.h"

#include <supabase/session_store.h>

#include <QFile>

namespace quorvel::test {
namespace {

using StartUpWiringTest = LocalDbTest;

TEST_F(StartUpWiringTest, TheGatewayCachesIntoTheSignedInAccountsFile) {
    GatewayCore::Options options;
    options.url = QUrl(QStringLiteral("http://127.0.0.1:9"));
    options.anonKey = QStringLiteral("anon");
    options.sessionStore = std::make_shared<supabase::InMemorySessionStore>();
    options.preferences = prefs.get();
    options.localDatabaseFolder = dir.path();
    options.autoRefreshToken = false;
    options.realtimeSource = {};
    options.lifecycle = AppLifecycleState::resumed;
    auto core = std::make_unique<GatewayCore>(std::move(options));
    runTask(core->initialize());
    ASSERT_EQ(core->gateway().localDb(), &core->localDatabase());

    signIn(QStringLiteral("alice"));
    runTask(core->gateway().localDb()->cacheEntity(Json{{"id", "g1"}}, QStringLiteral("g1"), QStringLiteral("o"),
                                                   QStringLiteral("games"), QStringLiteral("alice")));
    EXPECT_EQ(inspect(pathOf(QStringLiteral("alice")))
                  ->queryValue(QStringLiteral("SELECT entity_id FROM offline_entity_cache")),
              "g1");
    core.reset();
}

class Offline final : public NetworkReachability {
public:
    bool isConnected() const override { return false; }
};

// The running application tells the user about a file that failed before its window was there.
TEST_F(StartUpWiringTest, TheMainWindowShowsTheNoticeOfAFileThatFailedBeforeIt) {
    FakeClock clock;
    AppServices::Options o;
    o.preferencesPath = dir.filePath(QStringLiteral("preferences.json"));
    o.secureStore = std::make_unique<InMemorySecureStore>();
    o.clock = &clock;
    o.backend.sessionStore = std::make_shared<supabase::InMemorySessionStore>();
    o.backend.reachability = std::make_unique<Offline>();
    o.backend.autoRefreshToken = false;
    o.backend.lifecycle = AppLifecycleState::resumed;
    o.backend.realtimeSource = {};
    o.backend.localDatabaseFolder = dir.filePath(QStringLiteral("db"));
    auto services = std::make_unique<AppServices>(std::move(o));
    services->connectBackend(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon"));
    services->preferences().setString(LocalizationService::languagePreferenceKey, QStringLiteral("en"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("db"))));
    {
        QFile file(local_db_io::getDatabasePath(dir.filePath(QStringLiteral("db")),
                                                local_db_io::scopedDatabaseFileName(QStringLiteral("anonymous"))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    EXPECT_THROW(runTask(services->localDatabase().database()), LocalDatabaseException);

    {
        ShellServices shell(*services);
        MainWindow window(shell.mainWindowServices(), services->localization(), services->displaySettings(),
                          services->preferences(), services->clock());
        QWidget *dialog = nullptr;
        EXPECT_TRUE(pollUntil([&] {
            dialog = window.findChild<QWidget *>(QStringLiteral("localDatabaseDamagedDialog"));
            return dialog != nullptr;
        }));
    }
    drainEvents();
    services.reset();
}

} // namespace
} // namespace quorvel::test
