// The gateway core as start-up installs it: the process-wide services, the probe, and the root
// window with the connectivity banner and the data refresh scope of the signed-in organisation.

#include "gateway_fixture.h"

#include "main_entry.h"
#include "screens/core/my_app.h"
#include "services/display_settings_service.h"
#include "services/localization_service.h"
#include "startup/gateway_core.h"
#include "widgets/app_background.h"
#include "widgets/connectivity_banner.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;
using std::chrono::milliseconds;

namespace {

// Records the channels the coordinator opens.
class FakeRealtime final : public RealtimeChannelSource {
public:
    struct Opened {
        QString name;
        QList<TableListener> listeners;
        bool removed = false;
    };
    struct Handle final : Channel {
        std::shared_ptr<Opened> opened;
        QCoro::Task<void> remove() override {
            opened->removed = true;
            co_return;
        }
    };
    std::unique_ptr<Channel> open(QString name, QList<TableListener> listeners, std::function<void(const QString &)>,
                                  std::function<void(Status)>) override {
        auto opened = std::make_shared<Opened>(Opened{name, listeners});
        channels.push_back(opened);
        auto handle = std::make_unique<Handle>();
        handle->opened = opened;
        return handle;
    }
    std::vector<std::shared_ptr<Opened>> channels;
};

class GatewayCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.setHandler([this](const RecordedRequest &request) {
            const QByteArray path = request.path();
            if (path == "/auth/v1/token") {
                return CannedResponse::json(
                    200, sessionJson(QStringLiteral("user-a"), QStringLiteral("tok-a"), libraryClock.nowSeconds()));
            }
            if (path == "/auth/v1/logout") {
                return CannedResponse::empty(204);
            }
            if (path == "/rest/v1/members") {
                return CannedResponse::json(200, nlohmann::ordered_json::array({{{"organization_id", "org-1"}}}));
            }
            if (path == "/rest/v1/rpc/app_healthcheck") {
                return CannedResponse::json(200, {{"ok", true}});
            }
            return CannedResponse::json(404, {{"message", "not here"}});
        });
    }
    void TearDown() override { GatewayCore::shutdown(); }

    GatewayCore::Options options() {
        GatewayCore::Options o;
        o.url = server.url();
        o.anonKey = QStringLiteral("anon-key");
        o.sessionStore = std::make_shared<supabase::InMemorySessionStore>();
        o.preferences = [this]() -> PreferencesStore & { return prefs; };
        auto reach = std::make_unique<FakeReachability>();
        reachability = reach.get();
        o.reachability = std::move(reach);
        o.clock = &clock;
        o.libraryClock = &libraryClock;
        o.autoRefreshToken = false;
        o.lifecycle = AppLifecycleState::resumed;
        o.realtimeSource = [this](supabase::SupabaseClient &) {
            auto source = std::make_unique<FakeRealtime>();
            realtime = source.get();
            return std::unique_ptr<RealtimeChannelSource>(std::move(source));
        };
        return o;
    }

    int healthChecks() const {
        int n = 0;
        for (const auto &request : server.requests()) {
            n += request.path() == "/rest/v1/rpc/app_healthcheck" && request.method == "POST";
        }
        return n;
    }

    FakeHttpServer server;
    FakeClock clock;
    SharedLibraryClock libraryClock{clock};
    QTemporaryDir dir;
    PreferencesStore prefs{dir.filePath(QStringLiteral("preferences.json"))};
    FakeReachability *reachability = nullptr;
    FakeRealtime *realtime = nullptr;
};

} // namespace

TEST_F(GatewayCoreTest, StartUpInstallsTheProcessWideServicesAndStartsTheProbe) {
    const StartupSteps steps = withGatewayStartupSteps(StartupSteps{});
    ASSERT_TRUE(steps.initBackendClient);
    ASSERT_TRUE(steps.initConnectivity);
    // Before the backend client exists, connectivity monitoring cannot start.
    EXPECT_THROW(runTask(steps.initConnectivity()), StateError);

    runTask(GatewayCore::initializeProcessWide(options()));
    GatewayCore *core = GatewayCore::instance();
    ASSERT_TRUE(core);
    EXPECT_EQ(&SupabaseService::instance(), &core->gateway());
    EXPECT_EQ(ConnectivityService::instance(), &core->connectivity());
    EXPECT_EQ(GlobalDataRefresh::instance().coordinator(), core->dataRefresh().get());
    EXPECT_TRUE(core->dataRefresh());
    // The backend client sends through the session-scoped transport.
    EXPECT_EQ(core->client().http(), core->scopedHttp());

    runTask(steps.initConnectivity());
    clock.advance(milliseconds(0));
    ASSERT_TRUE(spinUntil([&] { return core->connectivity().backendReachable(); }));
    EXPECT_EQ(healthChecks(), 1);
    EXPECT_EQ(core->connectivity().state(), AppConnectivityState::online);

    // Going to the background stops the probe; coming back probes at once.
    core->didChangeAppLifecycleState(AppLifecycleState::paused);
    EXPECT_FALSE(core->connectivity().hasPendingCheck());
    core->didChangeAppLifecycleState(AppLifecycleState::resumed);
    clock.advance(milliseconds(0));
    ASSERT_TRUE(spinUntil([&] { return healthChecks() == 2; }));

    GatewayCore::shutdown();
    EXPECT_EQ(GatewayCore::instance(), nullptr);
    EXPECT_EQ(ConnectivityService::instance(), nullptr);
    EXPECT_EQ(GlobalDataRefresh::instance().coordinator(), nullptr);
    EXPECT_THROW(SupabaseService::instance(), StateError);
}

TEST_F(GatewayCoreTest, WithoutARealtimeSourceNoCoordinatorIsInstalled) {
    auto o = options();
    o.realtimeSource = {};
    runTask(GatewayCore::initializeProcessWide(std::move(o)));
    EXPECT_FALSE(GatewayCore::instance()->dataRefresh());
    EXPECT_EQ(GlobalDataRefresh::instance().coordinator(), nullptr);
    EXPECT_THROW(runTask(GlobalDataRefresh::instance().activateConfirmed("user-a", "org-1")), StateError);
}

TEST_F(GatewayCoreTest, RootWindowShowsTheBannerAndScopesDataRefreshToTheSignedInClub) {
    installApplicationEnvironment(*qApp);
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
    LocalizationService localization([this]() -> PreferencesStore & { return prefs; });
    DisplaySettingsService display([this]() -> PreferencesStore & { return prefs; });
    prefs.setString(LocalizationService::languagePreferenceKey, QStringLiteral("de"));
    runTask(localization.initialize());
    runTask(display.initialize());

    runTask(GatewayCore::initializeProcessWide(options()));
    GatewayCore *core = GatewayCore::instance();
    runTask(core->connectivity().init());
    clock.advance(milliseconds(2000)); // the first probe, and past the start's grace period
    ASSERT_TRUE(spinUntil([&] { return core->connectivity().backendReachable(); }));
    reachability->report(false);
    ASSERT_EQ(core->connectivity().state(), AppConnectivityState::offline);

    MyAppHooks hooks;
    hooks.initialDebugWrapperScreen = [] { return new widgets::AppBackground(new QLabel(QStringLiteral("Start"))); };
    MyApp root(
        withGatewayHooks(hooks), localization, display, [this]() -> PreferencesStore & { return prefs; }, &clock);
    root.resize(720, 480);
    root.show();
    drainEvents(milliseconds(20));

    auto *banner = root.findChild<ConnectivityBanner *>();
    ASSERT_TRUE(banner);
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), "Keine Internetverbindung\nKeine Synchronisation möglich");
    EXPECT_EQ(root.findChildren<GlobalConnectivityStatusBar *>().size(), 1);
    const QImage shot = root.grab().toImage();
    const QPoint inStrip = banner->mapTo(&root, QPoint(3, banner->height() / 2));
    EXPECT_EQ(QColor(shot.pixel(inStrip)), QColor("#D32F2F"));
    if (const QByteArray folder = qgetenv("QUORVEL_SNAPSHOT_DIR"); !folder.isEmpty()) {
        shot.save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("root_offline_banner.png")));
    }

    // The network returns: restricted until a probe answers, and with nothing pending no strip.
    reachability->report(true);
    drainEvents(milliseconds(5));
    EXPECT_FALSE(banner->isVisible());
    ASSERT_TRUE(core->connectivity().allowsInteractiveReads());

    // Signing in scopes the data refresh to the member's club.
    runTask(core->client().auth().signInWithPassword({QStringLiteral("user-a@example.org"), {}, QStringLiteral("pw")}));
    ASSERT_TRUE(spinUntil([&] { return realtime && !realtime->channels.empty(); }));
    const auto &channel = realtime->channels.front();
    EXPECT_TRUE(channel->name.startsWith(QStringLiteral("data-refresh-")));
    EXPECT_EQ(channel->listeners.size(), 8);
    for (const auto &listener : channel->listeners) {
        EXPECT_EQ(listener.filterValue, "org-1") << listener.table.toStdString();
    }
    ASSERT_TRUE(GlobalDataRefresh::instance().scope());
    EXPECT_EQ(GlobalDataRefresh::instance().scope()->key(), "user-a:org-1:*");
    bool memberLookup = false;
    for (const auto &request : server.requests()) {
        memberLookup |= request.path() == "/rest/v1/members" && request.query().contains("auth_user_id=eq.user-a");
    }
    EXPECT_TRUE(memberLookup);

    // Signing out ends the scope and removes the channel.
    runTask(core->client().auth().signOut(supabase::SignOutScope::Local));
    ASSERT_TRUE(spinUntil([&] { return channel->removed; }));
    EXPECT_FALSE(GlobalDataRefresh::instance().scope());
}
