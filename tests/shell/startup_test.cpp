/*
 * Runs the application's start-up sequence against replaceable steps and checks its order, its
 * time limits and what happens when a step hangs or fails. A typical test takes the default set
 * from steps(), swaps the functions it cares about, and passes the set to start(), which wraps it
 * in a FakeStartup and launches runStartupSequence. The steps note their names in order, and log
 * lines land in printed and stored. Limits run on the fake clock, so a test can stop one
 * millisecond short of a limit and then advance one more. A Gate stands for a step that hangs and
 * is released before the test ends.
 */
#include "services/accounts/account_session.h"
#include "shell_fixture.h"

#include "startup/app_startup.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "utils/fire_and_forget.h"

#include <gmock/gmock.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// QCoro tasks start running when called, so this one is already finished when it is returned and
// awaiting it does not suspend. That lets most of a start-up run inside one call.
QCoro::Task<void> done() {
    co_return;
}
// The unreachable co_return makes this a coroutine, so the exception is kept in the task and
// thrown where the task is awaited. A plain function would throw at the call, before there was a
// task.
QCoro::Task<void> failWith(QString message) {
    throw AppException(message);
    co_return;
}

// The start-up's collaborators as one function each, so that every test replaces the one it needs.
struct StepFunctions {
    struct Device {
        std::function<QCoro::Task<QString>()> getDeviceId;
        std::function<QCoro::Task<QString>()> getDeviceName;
        std::function<QCoro::Task<QString>()> getDeviceType;
        std::function<QCoro::Task<bool>(QString, QString, QString)> ensureDeviceExists;
    };
    // A function left empty throws std::bad_function_call when its step runs. The exception is
    // initBackendClient, whose empty state is checked and has a meaning.
    std::function<QCoro::Task<void>()> loadEnvAsset;
    std::function<QCoro::Task<SupabaseEnvironmentConfig>()> resolveBackendConfig;
    std::function<QCoro::Task<void>()> initLocalization;
    std::function<QCoro::Task<void>()> initDisplaySettings;
    std::function<QCoro::Task<void>()> initLogManager;
    std::function<void(const QString &)> addDebugLog;
    std::function<void(const QString &)> printLine;
    std::function<QCoro::Task<void>()> restoreLiveAuditSessionIfRequested;
    std::function<QCoro::Task<void>(QString, QString)> initBackendClient; // empty: no backend client
    std::function<QCoro::Task<void>()> initAccentFromPrefs;
    Device device;
    std::function<QCoro::Task<void>()> initConnectivity;
    std::function<QCoro::Task<void>()> startOfflineSyncWorker;
    std::function<QCoro::Task<void>()> startOfflineSyncCoordinator;
    std::function<QCoro::Task<bool>()> ensureStartupSessionRestored;
    std::function<QCoro::Task<void>()> restoreLiveLocationSession;
    std::function<QCoro::Task<void>(std::optional<QString>)> refreshOrganizationMirrorNow;
    std::function<QCoro::Task<void>()> initNotifications;
    std::function<QCoro::Task<void>(int)> syncNotificationsFromSession;
    std::function<QCoro::Task<void>()> initClubBranding;
    std::function<QCoro::Task<void>()> preloadLastUsedOrganizationBranding;
    std::function<void()> showRoot;
    // Neither this pointer nor session is owned. session has to be set before subsystems() is
    // called, since it is dereferenced there.
    Clock *clock = nullptr;
    AccountSession *session = nullptr;
};

// Every start-up collaborator over the functions.
class FakeStartup final : public ShellStartup,
                          public BackendStartup,
                          public DeviceRegistry,
                          public OfflineSyncStartup,
                          public SessionRestore,
                          public LiveLocationRestore,
                          public OrganizationMirrorRefresh,
                          public PushNotificationsStartup,
                          public BrandingPreload {
public:
    explicit FakeStartup(StepFunctions f) : f(std::move(f)) {}

    // Hands out this object under each interface the sequence expects. The result holds raw
    // pointers to it, so the object must outlive the sequence and its background work.
    StartupSubsystems subsystems() {
        StartupSubsystems s(*f.session);
        s.shell = this;
        // A null pointer is how the sequence learns that there is no backend client. Passing this
        // object with an empty function would instead fail once connect is called.
        s.backend = f.initBackendClient ? this : nullptr;
        s.devices = this;
        s.offlineSync = this;
        s.sessionRestore = this;
        s.liveLocation = this;
        s.organizationMirror = this;
        s.notifications = this;
        s.branding = this;
        s.clock = f.clock;
        return s;
    }

    QCoro::Task<void> loadEnvAsset() override { return f.loadEnvAsset(); }
    QCoro::Task<SupabaseEnvironmentConfig> resolveBackendConfig() override { return f.resolveBackendConfig(); }
    QCoro::Task<void> initLocalization() override { return f.initLocalization(); }
    QCoro::Task<void> initDisplaySettings() override { return f.initDisplaySettings(); }
    QCoro::Task<void> initLogManager() override { return f.initLogManager(); }
    void addDebugLog(const QString &line) override { f.addDebugLog(line); }
    void printLine(const QString &line) override { f.printLine(line); }
    QCoro::Task<void> initAccentFromPrefs() override { return f.initAccentFromPrefs(); }
    void showRoot() override { f.showRoot(); }
    QCoro::Task<void> connect(QString url, QString key) override { return f.initBackendClient(url, key); }
    QCoro::Task<void> restoreLiveAuditSessionIfRequested() override { return f.restoreLiveAuditSessionIfRequested(); }
    QCoro::Task<void> initConnectivity() override { return f.initConnectivity(); }
    QCoro::Task<QString> getDeviceId() override { return f.device.getDeviceId(); }
    QCoro::Task<QString> getDeviceName() override { return f.device.getDeviceName(); }
    QCoro::Task<QString> getDeviceType() override { return f.device.getDeviceType(); }
    QCoro::Task<bool> ensureDeviceExists(QString id, QString name, QString type) override {
        return f.device.ensureDeviceExists(id, name, type);
    }
    QCoro::Task<void> startOfflineSyncWorker() override { return f.startOfflineSyncWorker(); }
    QCoro::Task<void> startOfflineSyncCoordinator() override { return f.startOfflineSyncCoordinator(); }
    QCoro::Task<bool> ensureStartupSessionRestored() override { return f.ensureStartupSessionRestored(); }
    QCoro::Task<void> restoreLiveLocationSession() override { return f.restoreLiveLocationSession(); }
    QCoro::Task<void> refreshOrganizationMirrorNow(std::optional<QString> org) override {
        return f.refreshOrganizationMirrorNow(org);
    }
    QCoro::Task<void> initNotifications() override { return f.initNotifications(); }
    QCoro::Task<void> syncNotificationsFromSession(int reason) override {
        return f.syncNotificationsFromSession(reason);
    }
    QCoro::Task<void> initClubBranding() override { return f.initClubBranding(); }
    QCoro::Task<void> preloadLastUsedOrganizationBranding() override { return f.preloadLastUsedOrganizationBranding(); }

    StepFunctions f;
};

// Keeps what the steps report in members that the functions reach through this. Members are
// destroyed in reverse order, so fakes goes first, while the clock, state and session that its
// objects refer to still exist.
class StartupTest : public ShellFixture {
protected:
    // A non-production build, so the lines are printed and kept.
    StartupTest() { setActiveSupabaseConfig(developmentConfig()); }

    AccountSession session{prefs()};

    // Every step answers at once and records its name; the environment is not production.
    StepFunctions steps() {
        StepFunctions s;
        s.clock = &clock;
        s.session = &session;
        s.printLine = [this](const QString &line) { printed << line; };
        s.addDebugLog = [this](const QString &line) { stored << line; };
        // Builds a step that notes its name and finishes at once. The returned lambda is not a
        // coroutine: a coroutine lambda keeps its captures in the lambda object and not in the
        // coroutine frame, so they would dangle if that object went away during a wait. Here the
        // name is appended first, and done() captures nothing.
        const auto record = [this](QString name) {
            return [this, name]() -> QCoro::Task<void> {
                order << name;
                return done();
            };
        };
        s.loadEnvAsset = record(QStringLiteral("env"));
        s.resolveBackendConfig = [this]() -> QCoro::Task<SupabaseEnvironmentConfig> {
            order << QStringLiteral("config");
            // The inner coroutine has no captures and takes the configuration as a parameter,
            // which is held in its frame. The temporary lambda may therefore disappear before the
            // task is awaited.
            return [](SupabaseEnvironmentConfig config) -> QCoro::Task<SupabaseEnvironmentConfig> {
                co_return config;
            }(developmentConfig());
        };
        s.initLocalization = record(QStringLiteral("localization"));
        s.initDisplaySettings = record(QStringLiteral("display"));
        s.initLogManager = record(QStringLiteral("logManager"));
        s.initBackendClient = [this](QString url, QString key) -> QCoro::Task<void> {
            order << QStringLiteral("backend ") + url + u' ' + key;
            return done();
        };
        s.restoreLiveAuditSessionIfRequested = record(QStringLiteral("liveAudit"));
        s.initAccentFromPrefs = record(QStringLiteral("accent"));
        s.device.getDeviceId = [this]() -> QCoro::Task<QString> {
            order << QStringLiteral("deviceId");
            return []() -> QCoro::Task<QString> { co_return QStringLiteral("dev-1"); }();
        };
        s.device.getDeviceName = []() -> QCoro::Task<QString> {
            return []() -> QCoro::Task<QString> { co_return QStringLiteral("Unknown Device"); }();
        };
        s.device.getDeviceType = []() -> QCoro::Task<QString> {
            return []() -> QCoro::Task<QString> { co_return QStringLiteral("Windows"); }();
        };
        s.device.ensureDeviceExists = [this](QString id, QString name, QString type) -> QCoro::Task<bool> {
            order << QStringLiteral("ensureDevice %1/%2/%3").arg(id, name, type);
            return []() -> QCoro::Task<bool> { co_return true; }();
        };
        s.initConnectivity = record(QStringLiteral("connectivity"));
        s.startOfflineSyncWorker = record(QStringLiteral("syncWorker"));
        s.startOfflineSyncCoordinator = record(QStringLiteral("syncCoordinator"));
        s.ensureStartupSessionRestored = [this]() -> QCoro::Task<bool> {
            order << QStringLiteral("sessionRestore");
            // sessionRestored is read when the step runs and not when steps() is called, so a test
            // can change it at any point before start().
            return [](bool value) -> QCoro::Task<bool> { co_return value; }(sessionRestored);
        };
        s.restoreLiveLocationSession = record(QStringLiteral("liveLocation"));
        s.refreshOrganizationMirrorNow = [this](std::optional<QString> org) -> QCoro::Task<void> {
            order << QStringLiteral("mirror ") + org.value_or(QStringLiteral("<none>"));
            return done();
        };
        s.initNotifications = record(QStringLiteral("notifications"));
        s.syncNotificationsFromSession = [this](int reason) -> QCoro::Task<void> {
            order << QStringLiteral("notificationSync %1").arg(reason);
            return done();
        };
        s.initClubBranding = record(QStringLiteral("clubBranding"));
        s.preloadLastUsedOrganizationBranding = record(QStringLiteral("orgBranding"));
        s.showRoot = [this] {
            order << QStringLiteral("root");
            rootShown = true;
        };
        return s;
    }

    // The collaborators stay alive until the test ends, background work included.
    FakeStartup &adopt(StepFunctions s) { return *fakes.emplace_back(std::make_unique<FakeStartup>(std::move(s))); }
    // The set is moved into fakes before the launch, so the sequence's pointers stay valid. The
    // sequence runs up to its first real wait within this call; with the default steps the root is
    // already shown on return. The state is passed by address, so a test can preset it and inspect
    // it afterwards.
    void start(StepFunctions s) { fireAndForget(runStartupSequence(adopt(std::move(s)).subsystems(), &state), "test"); }

    // Lets the pending background work (device registration waits first) finish.
    void TearDown() override { clock.advance(std::chrono::minutes(1)); }

    FakeClock clock;
    StartupState state;
    QStringList order;
    // Lines handed to printLine, while stored receives those for the debug log. The two can
    // differ, since early lines are printed without being stored.
    QStringList printed;
    QStringList stored;
    bool rootShown = false;
    bool sessionRestored = true;
    std::vector<std::unique_ptr<FakeStartup>> fakes;
};

TEST_F(StartupTest, RunsTheStepsInOrderAndShowsTheRootLast) {
    prefs().setString(QStringLiteral("organization_id"), QStringLiteral("org-7"));
    start(steps());
    ASSERT_TRUE(rootShown); // only the accent colour is awaited from the backend client on
    clock.advance(500ms);   // device registration waits a moment first
    // Checks the exact order: the configuration comes before the client that uses it, and the
    // mirror after the session restore. The device entries follow "root" because registration
    // waits 500 ms, and the clock moved only after start() had returned.
    EXPECT_THAT(order, ElementsAre("env", "config", "localization", "display", "logManager",
                                   "backend http://127.0.0.1:54321 test-key", "liveAudit", "accent", "connectivity",
                                   "syncWorker", "syncCoordinator", "sessionRestore", "liveLocation", "mirror org-7",
                                   "notifications", "notificationSync 5", "clubBranding", "orgBranding", "root",
                                   "deviceId", "ensureDevice dev-1/Unknown Device/Windows"));
    EXPECT_TRUE(state.backendInitialized);
    EXPECT_THAT(printed, Contains("[main] Supabase initialized successfully"));
    EXPECT_THAT(printed, Contains("[main] Supabase session restored during startup"));
}

TEST_F(StartupTest, ABackendThatNeverAnswersStillShowsTheRootAfterItsLimit) {
    Gate backend;
    StepFunctions s = steps();
    s.initBackendClient = [&backend](QString, QString) { return backend.wait(); };
    start(s);
    // The limit is 5 s: at 4999 ms the sequence still waits, at 5000 ms it moves on.
    clock.advance(4999ms);
    EXPECT_FALSE(rootShown);
    clock.advance(1ms);
    EXPECT_TRUE(rootShown);
    EXPECT_FALSE(state.backendInitialized);
    EXPECT_THAT(stored, testing::IsSupersetOf({
                            QStringLiteral("[main] Supabase initialization timeout - continuing offline"),
                            QStringLiteral("[main] Supabase initialization failed: Supabase init timeout"),
                            QStringLiteral("[main] App will run in offline mode with cached data"),
                            QStringLiteral("[main] Supabase init failed/timeout: Supabase init timeout"),
                        }));
    // Restoring the live audit session needs a connected backend, so the timeout skips it.
    EXPECT_THAT(order, Not(Contains("liveAudit")));
    EXPECT_THAT(order, Contains("connectivity")); // the start goes on offline
    backend.release();                            // late success: the limit stopped only the waiting
}

TEST_F(StartupTest, EveryHangingStepIsBoundedByItsOwnLimit) {
    Gate gate;
    StepFunctions s = steps();
    const auto hang = [&gate] { return gate.wait(); };
    s.loadEnvAsset = hang;
    s.initLocalization = hang;
    s.initDisplaySettings = hang;
    s.initLogManager = hang;
    s.initBackendClient = [&gate](QString, QString) { return gate.wait(); };
    s.initNotifications = hang;
    start(s);
    // .env 2 s, texts 3 s, display settings 2 s, debug log 2 s, backend 5 s
    clock.advance(13999ms);
    // The limits run one after another: 2 + 3 + 2 + 2 + 5 = 14 s. One millisecond short of that
    // the root is still hidden.
    EXPECT_FALSE(rootShown);
    clock.advance(1ms);
    ASSERT_TRUE(rootShown);
    // The notification step hangs as well but does not hold up the root. Two more seconds are
    // enough for its timeout line to appear.
    clock.advance(2s);
    const QStringList expectedPrefixes = {
        QStringLiteral("[main] .env load failed or timed out: "),
        QStringLiteral("[main] Localization init failed/timeout - using defaults: "),
        QStringLiteral("[main] Display settings init failed - using defaults: "),
        QStringLiteral("[main] LogManager init failed/timeout - continuing: "),
        QStringLiteral("[main] Supabase initialization timeout - continuing offline"),
        QStringLiteral("[main] OneSignal initialize timeout - continuing in background"),
    };
    for (const QString &prefix : expectedPrefixes) {
        EXPECT_TRUE(std::any_of(printed.begin(), printed.end(), [&](const QString &l) { return l.startsWith(prefix); }))
            << prefix.toStdString();
    }
    // Lets the abandoned waits finish, since a limit ends the waiting and not the step itself.
    gate.release();
}

TEST_F(StartupTest, AConfigurationThatCannotBeResolvedInTimeFallsBackToTheBuiltInOne) {
    setActiveSupabaseConfig(developmentConfig());
    Gate gate;
    StepFunctions s = steps();
    s.resolveBackendConfig = [&gate] { return gate.waitThen(ShellFixture::developmentConfig()); };
    start(s);
    clock.advance(1999ms);
    // Localization is the next step after the configuration, so its absence shows that the
    // sequence is still waiting at 1999 ms of the 2 s limit.
    EXPECT_THAT(order, Not(Contains("localization")));
    clock.advance(1ms);
    EXPECT_THAT(order, Contains("localization"));
    EXPECT_TRUE(rootShown);
    EXPECT_EQ(activeSupabaseConfig(), SupabaseEnvironmentService::compileTimeDefaultConfig());
    gate.release(); // a late answer does not replace the configuration
    EXPECT_EQ(activeSupabaseConfig(), SupabaseEnvironmentService::compileTimeDefaultConfig());
}

TEST_F(StartupTest, LinesAreStoredOnlyFromTheLoggingPrinterOn) {
    StepFunctions s = steps();
    // The .env step runs before the logging printer is installed, so making it fail produces a
    // line from that early phase.
    s.loadEnvAsset = [] { return failWith(QStringLiteral("asset .env is empty")); };
    start(s);
    const QString envLine = QStringLiteral("[main] .env load failed or timed out: asset .env is empty");
    EXPECT_THAT(printed, Contains(envLine));
    EXPECT_THAT(stored, Not(Contains(envLine)));
    const QString target = QStringLiteral("[main] Supabase target=development override=false release=%1 host=127.0.0.1")
#ifdef NDEBUG
                               .arg(QStringLiteral("true"));
#else
                               .arg(QStringLiteral("false"));
#endif
    EXPECT_THAT(stored, Contains(target));
    EXPECT_THAT(printed, Contains(target));
}

TEST_F(StartupTest, AShellThatGoesAwayTakesItsPrinterButNotAnotherOne) {
    StepFunctions earlier = steps();
    earlier.printLine = [this](const QString &line) { printed << QStringLiteral("earlier ") + line; };
    // Held directly and not through adopt(), because the test has to destroy this shell at a
    // chosen moment.
    auto first = std::make_unique<FakeStartup>(earlier);
    installLoggingPrinter(*first);
    appLog(QStringLiteral("a"));
    // Destroying the shell has to take its printer away, otherwise the next appLog would call into
    // a freed object.
    first.reset();
    appLog(QStringLiteral("b")); // printed by default, not handed to the freed shell
    auto second = std::make_unique<FakeStartup>(steps());
    auto replaced = std::make_unique<FakeStartup>(earlier);
    // Two shells install in turn and the later one wins. Destroying replaced must then leave the
    // printer of second alone, so removal has to depend on whose printer is installed.
    installLoggingPrinter(*replaced);
    installLoggingPrinter(*second);
    replaced.reset();
    appLog(QStringLiteral("c"));
    // Line "b" is in neither list. "c" lacks the "earlier " prefix, which shows that it went
    // through second.
    EXPECT_THAT(printed, ElementsAre("earlier a", "c"));
    EXPECT_THAT(stored, ElementsAre("a", "c"));
}

TEST_F(StartupTest, ProductionPrintsAndStoresNothing) {
    // The .env step fails before the configuration is resolved, so its line is governed by the
    // configuration active at that time. The constructor set development, and production has to
    // replace it here for that early line to stay silent.
    setActiveSupabaseConfig(SupabaseEnvironmentConfig{}); // a production build
    StepFunctions s = steps();
    s.resolveBackendConfig = []() -> QCoro::Task<SupabaseEnvironmentConfig> {
        return []() -> QCoro::Task<SupabaseEnvironmentConfig> {
            SupabaseEnvironmentConfig production;
            production.url = QStringLiteral("https://example.invalid");
            co_return production;
        }();
    };
    s.loadEnvAsset = [] { return failWith(QStringLiteral("asset .env not found")); };
    start(s);
    // Takes the run past the 500 ms wait, so the silence covers device registration too.
    clock.advance(1s);
    EXPECT_TRUE(rootShown);
    EXPECT_TRUE(printed.isEmpty()) << printed.join(u'\n').toStdString();
    EXPECT_TRUE(stored.isEmpty());
}

TEST_F(StartupTest, SessionNotRestoredStartsNeitherLiveLocationNorMirror) {
    sessionRestored = false;
    start(steps());
    EXPECT_THAT(order, Not(Contains("liveLocation")));
    EXPECT_FALSE(std::any_of(order.begin(), order.end(), [](const QString &l) { return l.startsWith("mirror"); }));
    EXPECT_THAT(printed, Contains("[main] No startup session restored"));
}

TEST_F(StartupTest, FailuresOfBackgroundServicesAreOnlyLogged) {
    StepFunctions s = steps();
    s.initConnectivity = [] { return failWith(QStringLiteral("no network")); };
    // The throw sits in an inner coroutine so that it arrives when the task is awaited. failWith
    // does the same but returns a task without a result, which does not fit this step.
    s.ensureStartupSessionRestored = []() -> QCoro::Task<bool> {
        return []() -> QCoro::Task<bool> {
            throw AppException(QStringLiteral("jwt expired"));
            co_return false;
        }();
    };
    s.refreshOrganizationMirrorNow = [](std::optional<QString>) { return failWith(QStringLiteral("x")); };
    s.syncNotificationsFromSession = [](int) { return failWith(QStringLiteral("sync")); };
    start(s);
    EXPECT_TRUE(rootShown);
    EXPECT_THAT(printed, Contains("[main] ConnectivityService initialization failed: no network"));
    EXPECT_THAT(printed, Contains("[main] Startup auth session restore failed: jwt expired"));
    EXPECT_THAT(printed, Contains("[main] OneSignal startup sync failed: sync"));
    EXPECT_THAT(order, Contains("syncWorker")); // the next service is still started
}

TEST_F(StartupTest, AFailingAccentLoaderLeavesTheBackgroundServicesUnstarted) {
    StepFunctions s = steps();
    // The sequence awaits the accent colour itself, so this failure reaches its own catch and
    // skips the service starts that would follow. Branding and the root come after that point and
    // still run.
    s.initAccentFromPrefs = [] { return failWith(QStringLiteral("broken")); };
    start(s);
    EXPECT_TRUE(rootShown);
    EXPECT_THAT(printed, Contains("[main] Startup init catch: broken"));
    EXPECT_THAT(order, Not(Contains("connectivity")));
    EXPECT_THAT(order, Contains("clubBranding"));
}

TEST_F(StartupTest, AnInitialisedBackendClientIsNotInitialisedAgain) {
    // Plays a second run in the same process: the flag lives in the state object passed to the
    // sequence, and finding it set skips the connect step.
    state.backendInitialized = true;
    start(steps());
    EXPECT_THAT(printed, Contains("[main] Supabase already initialized (Hot Restart)"));
    EXPECT_FALSE(std::any_of(order.begin(), order.end(), [](const QString &l) { return l.startsWith("backend"); }));
}

TEST_F(StartupTest, AMissingBackendClientRunsOffline) {
    StepFunctions s = steps();
    // subsystems() turns the empty function into a null backend pointer, which leads to the
    // offline path without any waiting.
    s.initBackendClient = nullptr;
    start(s);
    EXPECT_TRUE(rootShown);
    EXPECT_FALSE(state.backendInitialized);
    EXPECT_THAT(printed, Contains("[main] App will run in offline mode with cached data"));
}

TEST_F(StartupTest, DeviceRegistrationTimeoutAndFailureAreLogged) {
    Gate gate;
    StepFunctions s = steps();
    s.device.ensureDeviceExists = [&gate](QString, QString, QString) { return gate.waitThen(true); };
    start(s);
    // Registration waits 500 ms and then allows 5 s for the work, so its limit falls at 5500 ms.
    clock.advance(5499ms);
    EXPECT_THAT(printed, Not(Contains("[main] Device registration timeout - continuing offline")));
    clock.advance(1ms);
    EXPECT_THAT(printed, Contains("[main] Device registration timeout - continuing offline"));
    gate.release();

    printed.clear();
    s.device.getDeviceId = []() -> QCoro::Task<QString> {
        return []() -> QCoro::Task<QString> {
            throw AppException(QStringLiteral("store"));
            co_return QString();
        }();
    };
    FakeStartup &failing = adopt(s);
    // registerDeviceInBackground is called here without the rest of the sequence, so the printer
    // that the sequence would install is set by hand.
    installLoggingPrinter(failing);
    fireAndForget(registerDeviceInBackground(failing.subsystems()), "test");
    clock.advance(500ms);
    EXPECT_THAT(printed, Contains("[main] Device registration failed (offline?): store"));
}

TEST_F(StartupTest, OrganizationMirrorPrefersTheUuid) {
    prefs().setString(QStringLiteral("organization_uuid"), QStringLiteral("uuid-1"));
    prefs().setString(QStringLiteral("organization_id"), QStringLiteral("org-7"));
    // Called on its own, so order holds just this one entry. With both keys stored,
    // organization_uuid wins over organization_id; the step-order test stores the id alone and
    // gets "mirror org-7".
    runTask(refreshOrganizationMirror(adopt(steps()).subsystems()));
    EXPECT_THAT(order, ElementsAre("mirror uuid-1"));
}

TEST(SupabaseTargetLine, DescribesTheHostOrInvalid) {
    struct Case {
        QString url;
        QString host;
    };
    // Scheme and port are dropped from the host. Text without a host and an empty address both
    // give "<invalid>", so neither leaves the field blank.
    const Case cases[] = {{QStringLiteral("https://abc.example.co"), QStringLiteral("abc.example.co")},
                          {QStringLiteral("http://127.0.0.1:54321"), QStringLiteral("127.0.0.1")},
                          {QStringLiteral("not a url"), QStringLiteral("<invalid>")},
                          {QString(), QStringLiteral("<invalid>")}};
    for (const Case &c : cases) {
        SupabaseEnvironmentConfig config;
        config.url = c.url;
        // Only url is set, so the expected production and override=false are the defaults of the
        // configuration, while release=true comes from the second argument.
        EXPECT_EQ(supabaseTargetLine(config, true),
                  QStringLiteral("[main] Supabase target=production override=false release=true host=") + c.host);
    }
}

} // namespace
