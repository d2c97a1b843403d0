// The gateway core as the composition root builds it: the process-wide services, the probe, and
// the root window with the connectivity banner and the data refresh scope of the signed-in club.

#include "fake_realtime.h"
#include "gateway_fixture.h"

#include "main_entry.h"
#include "platform/preferences_store.h"
#include "screens/core/main_window.h"
#include "services/accounts/account_session.h"
#include "services/accounts/accounts_services.h"
#include "services/settings/display_settings_service.h"
#include "services/settings/localization_service.h"
#include "services/sync/global_data_refresh.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/shell_services.h"
#include "support/in_memory_secure_store.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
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

// Runs the real service graph against a fake HTTP server, with a fake clock, an in-memory session
// store and fake network and realtime sources. A test calls options(), may change them, and passes
// them to connect(), which returns once the core is initialised.
class GatewayCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Answers by path and not from a queue, so the probe, the sign-in and the member lookup
        // may arrive in whatever order. Other paths get a 404.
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
                // The club of whoever signs in. Together with the user from the token answer it
                // gives the refresh scope "user-a:org-1:*".
                return CannedResponse::json(200, nlohmann::ordered_json::array({{{"organization_id", "org-1"}}}));
            }
            if (path == "/rest/v1/rpc/app_healthcheck") {
                return CannedResponse::json(200, {{"ok", true}});
            }
            return CannedResponse::json(404, {{"message", "not here"}});
        });
    }
    // Runs before the fixture's members are destroyed, so the services go while the server and the
    // clocks still exist. A test that has already reset them loses nothing, as a second reset does
    // nothing.
    void TearDown() override { services.reset(); }

    // The production graph with the backend client on the fake server, built and connected.
    AppServices &connect(GatewayCore::Options backend) {
        AppServices::Options o;
        o.preferencesPath = dir.filePath(QStringLiteral("preferences.json"));
        o.secureStore = std::make_unique<InMemorySecureStore>();
        o.clock = &clock;
        o.backend = std::move(backend);
        services = std::make_unique<AppServices>(std::move(o));
        // The order matters: backendServices() is used only after the backend is connected, and
        // its core is initialised to the end before a test gets the services.
        services->connectBackend(server.url(), QStringLiteral("anon-key"));
        runTask(services->backendServices().core().initialize());
        return *services;
    }

    GatewayCore::Options options() {
        GatewayCore::Options o;
        o.sessionStore = std::make_shared<supabase::InMemorySessionStore>();
        auto reach = std::make_unique<FakeReachability>();
        // Taken before ownership moves into the options, so that a test can report network changes
        // later. It is valid only while the new owner keeps the object.
        reachability = reach.get();
        o.reachability = std::move(reach);
        o.libraryClock = &libraryClock;
        o.autoRefreshToken = false;
        o.lifecycle = AppLifecycleState::resumed;
        // Runs when the core asks for its source, so the realtime pointer stays null until then.
        // The lambda holds the fixture's address, and the pointer it stores does not own the
        // source.
        o.realtimeSource = [this](supabase::SupabaseClient &) {
            auto source = std::make_unique<FakeRealtime>();
            realtime = source.get();
            return std::unique_ptr<RealtimeChannelSource>(std::move(source));
        };
        return o;
    }

    int healthChecks() const {
        int n = 0;
        // The comparison is added as 0 or 1, so a request counts only if both the path and the
        // method match.
        for (const auto &request : server.requests()) {
            n += request.path() == "/rest/v1/rpc/app_healthcheck" && request.method == "POST";
        }
        return n;
    }

    FakeHttpServer server;
    FakeClock clock;
    // Keeps a reference to the clock above it, so it must stay declared after it.
    SharedLibraryClock libraryClock{clock};
    QTemporaryDir dir;
    std::unique_ptr<AppServices> services;
    FakeReachability *reachability = nullptr;
    FakeRealtime *realtime = nullptr;
};

} // namespace

// Follows the core from start to teardown: what it installs for the whole process, when it probes
// the backend, and that both instances are gone once the services are destroyed.
TEST_F(GatewayCoreTest, TheRootInstallsTheProcessWideServicesAndStartsTheProbe) {
    connect(options());
    GatewayCore *core = &services->backendServices().core();
    EXPECT_EQ(&SupabaseService::instance(), &core->gateway());
    EXPECT_EQ(GlobalDataRefresh::instance().coordinator(), core->dataRefresh().get());
    EXPECT_TRUE(core->dataRefresh());
    // The backend client sends through the session-scoped transport.
    EXPECT_EQ(core->client().http(), core->scopedHttp());

    runTask(core->connectivity().init());
    // An advance by zero gives timers that are already due their turn. The answer comes over HTTP
    // and not from the fake clock, so the test then spins until it has arrived.
    clock.advance(milliseconds(0));
    ASSERT_TRUE(spinUntil([&] { return core->connectivity().backendReachable(); }));
    EXPECT_EQ(healthChecks(), 1);
    EXPECT_EQ(core->connectivity().state(), AppConnectivityState::online);

    // Going to the background stops the probe; coming back probes at once.
    core->setLifecycleState(AppLifecycleState::paused);
    EXPECT_FALSE(core->connectivity().hasPendingCheck());
    core->setLifecycleState(AppLifecycleState::resumed);
    clock.advance(milliseconds(0));
    // Counts to exactly 2: the probe at the start and the one on resuming.
    ASSERT_TRUE(spinUntil([&] { return healthChecks() == 2; }));

    // Reset inside the test, because the accessors must be seen to throw afterwards instead of
    // handing out a destroyed object.
    services.reset();
    EXPECT_THROW(GlobalDataRefresh::instance(), AppException);
    EXPECT_THROW(SupabaseService::instance(), StateError);
}

TEST_F(GatewayCoreTest, WithoutARealtimeSourceNoCoordinatorIsInstalled) {
    auto o = options();
    // An empty function stands for a build without realtime. The GlobalDataRefresh holder is still
    // installed, but its coordinator is null, so activating a scope fails with a StateError and
    // not with a null access.
    o.realtimeSource = {};
    connect(std::move(o));
    EXPECT_FALSE(services->backendServices().core().dataRefresh());
    EXPECT_EQ(GlobalDataRefresh::instance().coordinator(), nullptr);
    EXPECT_THROW(runTask(GlobalDataRefresh::instance().activateConfirmed("user-a", "org-1")), StateError);
}

// Takes the root window through one session: offline with the banner, online again, signed in with
// a refresh channel for the club, and signed out. The steps build on each other, so a failed step
// makes the later ones meaningless; hence the many ASSERTs.
TEST_F(GatewayCoreTest, RootWindowShowsTheBannerAndScopesDataRefreshToTheSignedInClub) {
    connect(options());
    // The application's environment outlives this test's services: later tests of the process
    // must not reach them through it.
    struct EnvironmentReset {
        // A destructor does this so that it also happens when an ASSERT returns early. The object
        // is declared before the window and so is destroyed after it, which keeps the providers in
        // place while widgets still exist.
        ~EnvironmentReset() {
            widgets::KitEnvironment::setLanguageProvider({});
            widgets::KitEnvironment::setAnimationsEnabledProvider({});
            widgets::AppBackground::setBannerRegionFactory({});
        }
    } environmentReset;
    installApplicationEnvironment(*qApp);
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
    LocalizationService &localization = services->localization();
    DisplaySettingsService &display = services->displaySettings();
    // Stored before initialize(), so that the service starts with it. The provider above sets the
    // same language for the widget kit, and the banner's text is compared in German below.
    services->preferences().setString(LocalizationService::languagePreferenceKey, QStringLiteral("de"));
    runTask(localization.initialize());
    runTask(display.initialize());
    GatewayCore *core = &services->backendServices().core();
    runTask(core->connectivity().init());
    clock.advance(milliseconds(2000)); // the first probe, and past the start's grace period
    ASSERT_TRUE(spinUntil([&] { return core->connectivity().backendReachable(); }));
    // The fake emits its signal at once and the state is asserted without turning the event loop,
    // so the change to offline must happen within this call.
    reachability->report(false);
    ASSERT_EQ(core->connectivity().state(), AppConnectivityState::offline);

    // The shell's services with a plain start page in place of the start decision.
    struct StartPage final : MainWindowScreens {
        // Returns null like the other screens that this test does not open; only the start screen
        // has a real widget.
        QWidget *languageSelectionScreen() override { return nullptr; }
        QWidget *startDecisionScreen() override {
            return new widgets::AppBackground(new QLabel(QStringLiteral("Start")));
        }
        QWidget *settingsScreen(QString, std::optional<QString>) override { return nullptr; }
        QWidget *registrationSuccessScreen() override { return nullptr; }
        QWidget *loginScreen() override { return nullptr; }
        QWidget *resetPasswordScreen() override { return nullptr; }
    } startPage;
    ShellServices shell(*services, services->backendServices());
    MainWindowServices windowServices = shell.mainWindowServices();
    // Borrowed, not owned: the page is a local declared before the window, so it outlives it. This
    // must be set before the window is built from these services.
    windowServices.screens = &startPage;
    MainWindow root(windowServices, localization, display, services->preferences(), services->session(), clock);
    root.resize(720, 480);
    root.show();
    drainEvents(milliseconds(20));

    auto *banner = root.findChild<ConnectivityBanner *>();
    ASSERT_TRUE(banner);
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), "Keine Internetverbindung\nKeine Synchronisation möglich");
    EXPECT_EQ(root.findChildren<GlobalConnectivityStatusBar *>().size(), 1);
    const QImage shot = root.grab().toImage();
    // A point three pixels from the banner's left edge at half its height; a banner 40 high gives
    // (3, 20). It is mapped to the window because the picture shows the whole window.
    const QPoint inStrip = banner->mapTo(&root, QPoint(3, banner->height() / 2));
    EXPECT_EQ(QColor(shot.pixel(inStrip)), QColor("#D32F2F"));
    // The picture is saved only when the variable names a folder. Otherwise the run writes no
    // image, and the colour check above does not depend on it.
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
    // The source may not have been created yet, so the pointer is tested before the list behind
    // it.
    ASSERT_TRUE(spinUntil([&] { return realtime && !realtime->opened.empty(); }));
    // A copy, since more opens could move the elements. It shares the removed flag, which is
    // checked after the sign-out below.
    const auto channel = realtime->opened.front();
    EXPECT_TRUE(channel.name.startsWith(QStringLiteral("data-refresh-")));
    EXPECT_EQ(channel.listeners.size(), 8);
    for (const auto &listener : channel.listeners) {
        EXPECT_EQ(listener.filterValue, "org-1") << listener.table.toStdString();
    }
    ASSERT_TRUE(GlobalDataRefresh::instance().scope());
    // User, club and a final part that is "*" for this scope, joined by colons.
    EXPECT_EQ(GlobalDataRefresh::instance().scope()->key(), "user-a:org-1:*");
    bool memberLookup = false;
    // Looks through all requests, as the probe and others may come before or after the lookup. The
    // query must filter by the signed-in user.
    for (const auto &request : server.requests()) {
        memberLookup |= request.path() == "/rest/v1/members" && request.query().contains("auth_user_id=eq.user-a");
    }
    EXPECT_TRUE(memberLookup);

    // Signing out here ends the scope and removes the channel, without the notice of a sign-out
    // made on another device.
    runTask(services->accounts().auth().logout());
    // The channel leaves in its own time after the logout task has ended, so this waits for the
    // flag before checking that the scope is gone.
    ASSERT_TRUE(spinUntil([&] { return *channel.removed; }));
    EXPECT_FALSE(GlobalDataRefresh::instance().scope());
    // Two steps with the event loop turned after each, so that a pause which starts only when the
    // first has ended gets its time as well. A single advance of 1050 ms could miss it.
    for (const milliseconds wait : {milliseconds(800), milliseconds(250)}) {
        clock.advance(wait); // past the notice's pauses
        drainEvents(milliseconds(10));
    }
    EXPECT_FALSE(root.findChild<QWidget *>(QStringLiteral("remoteSignOutDialog")));
    // The status bar's own count of the outbox may still be reading; it finishes before the
    // services go.
    auto *bar = root.findChild<GlobalConnectivityStatusBar *>();
    ASSERT_TRUE(spinUntil([&] { return !bar->isCounting(); }));
}
