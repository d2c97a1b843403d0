#include "shell_fixture.h"

#include "screens/core/my_app.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <QLabel>

#include <gmock/gmock.h>

using namespace quorvel;
using namespace quorvel::test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

QCoro::Task<void> done() {
    co_return;
}

TEST(Lifecycle, AnUnfocusedWindowStillCountsAsResumed) {
    EXPECT_EQ(lifecycleFromQt(Qt::ApplicationActive), AppLifecycleState::resumed);
    EXPECT_EQ(lifecycleFromQt(Qt::ApplicationInactive), AppLifecycleState::resumed);
    EXPECT_EQ(lifecycleFromQt(Qt::ApplicationHidden), AppLifecycleState::paused);
    EXPECT_EQ(lifecycleFromQt(Qt::ApplicationSuspended), AppLifecycleState::paused);
}

QWidget *page(const QString &name) {
    auto *label = new QLabel(name);
    label->setObjectName(name);
    return label;
}

class RootTest : public ShellFixture {
protected:
    RootTest() : localization(opener()), display(opener()) {
        prefs().setString(LocalizationService::languagePreferenceKey, QStringLiteral("de"));
        runTask(localization.initialize());
        runTask(display.initialize());
    }

    MyAppHooks hooks() {
        MyAppHooks h;
        h.initialDebugWrapperScreen = [] { return page(QStringLiteral("startScreen")); };
        h.languageSelectionScreen = [] { return page(QStringLiteral("languageSelection")); };
        h.settingsScreen = [this](QString org, std::optional<QString> member) {
            calls << QStringLiteral("settings '%1' %2").arg(org, member.value_or(QStringLiteral("<none>")));
            return page(QStringLiteral("settings"));
        };
        h.loginScreen = [] { return page(QStringLiteral("login")); };
        h.subscribeAuthState = [this](std::function<void(AuthChangeEvent)> listener) {
            authListener = std::move(listener);
            return std::function<void()>([this] { authListener = nullptr; });
        };
        h.currentSessionUserId = [this] { return sessionUser; };
        h.addConnectivityListener = [this](std::function<void()> listener) {
            connectivityListener = std::move(listener);
            return std::function<void()>([this] { connectivityListener = nullptr; });
        };
        h.allowsInteractiveReads = [this] { return readsAllowed; };
        h.connectivityIsOnline = [this] { return online; };
        h.memberOrganizationIdByAuthId = [this](QString userId) -> QCoro::Task<std::optional<QString>> {
            calls << QStringLiteral("lookup ") + userId;
            return [](std::optional<QString> org) -> QCoro::Task<std::optional<QString>> { co_return org; }(memberOrg);
        };
        h.dataRefreshActivateConfirmed = [this](QString user, QString org) -> QCoro::Task<void> {
            calls << QStringLiteral("activate %1 %2").arg(user, org);
            activeScopeUser = user;
            return done();
        };
        h.dataRefreshDeactivate = [this]() -> QCoro::Task<void> {
            calls << QStringLiteral("deactivate");
            return done();
        };
        h.dataRefreshReconnect = [this]() -> QCoro::Task<void> {
            calls << QStringLiteral("reconnect");
            return done();
        };
        h.dataRefreshActiveScopeUserId = [this] { return activeScopeUser; };
        h.consumeIntentionalSignOut = [this] { return intentionalSignOut; };
        h.handleRemoteSessionRevocation = [this](int generation) -> QCoro::Task<void> {
            calls << QStringLiteral("revocation %1").arg(generation);
            return done();
        };
        h.notificationsSyncFromSession = [this](int reason) -> QCoro::Task<void> {
            calls << QStringLiteral("notificationSync %1").arg(reason);
            return done();
        };
        h.restartInAppPolling = [this] { calls << QStringLiteral("poll start"); };
        h.stopInAppPolling = [this] { calls << QStringLiteral("poll stop"); };
        h.teardownInAppRealtime = [this] { calls << QStringLiteral("realtime down"); };
        h.ensureInAppRealtimeSubscription = [this] { calls << QStringLiteral("realtime up"); };
        return h;
    }

    std::unique_ptr<MyApp> makeApp() {
        return std::make_unique<MyApp>(hooks(), localization, display, opener(), &clock);
    }

    FakeClock clock;
    LocalizationService localization;
    DisplaySettingsService display;
    QStringList calls;
    std::function<void(AuthChangeEvent)> authListener;
    std::function<void()> connectivityListener;
    std::optional<QString> sessionUser;
    std::optional<QString> activeScopeUser;
    std::optional<QString> memberOrg = QStringLiteral("org-1");
    bool readsAllowed = true;
    bool online = true;
    bool intentionalSignOut = false;
};

TEST_F(RootTest, ShowsTheStartScreenInTheBrandFrame) {
    auto app = makeApp();
    EXPECT_EQ(app->windowTitle(), "Quorvel");
    ASSERT_EQ(app->navigator().depth(), 1);
    QWidget *home = app->navigator().topPage();
    EXPECT_EQ(home->objectName(), "startScreen");
    QWidget *box = home->parentWidget();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), "appFrameBox");
    EXPECT_EQ(box->palette().color(QPalette::Window), QColor::fromRgba(0xFF001A4D));
    EXPECT_EQ(MyAppState::navigatorKey(), &app->navigator());
    EXPECT_EQ(AppLocalizations::of(home).localeName(), "de");
}

TEST_F(RootTest, TheHomeIsTheLanguageSelectionOnlyWhileNoLanguageIsStored) {
    prefs().remove(LocalizationService::languagePreferenceKey);
    auto app = makeApp();
    EXPECT_EQ(app->navigator().topPage()->objectName(), "languageSelection");
    runTask(localization.setLanguage(QStringLiteral("en")));
    EXPECT_EQ(app->navigator().topPage()->objectName(), "startScreen");
    EXPECT_EQ(AppLocalizations::of(app->navigator().topPage()).localeName(), "en");
    EXPECT_EQ(MyAppState::of(app->navigator().topPage()), &app->state());
}

TEST_F(RootTest, ALanguageChangeTellsEveryPage) {
    auto app = makeApp();
    struct Listener : QObject {
        int changes = 0;
        bool eventFilter(QObject *, QEvent *event) override {
            changes += event->type() == QEvent::LanguageChange;
            return false;
        }
    } listener;
    app->navigator().topPage()->installEventFilter(&listener);
    runTask(localization.setLanguage(QStringLiteral("en")));
    EXPECT_EQ(listener.changes, 1);
    runTask(display.setAnimationsEnabled(false)); // no language change
    EXPECT_EQ(listener.changes, 1);
}

TEST_F(RootTest, NavigatorPushReplaceAndRemoveUntil) {
    auto app = makeApp();
    AppNavigator &nav = app->navigator();
    QWidget *home = nav.topPage();
    QWidget *settings = nav.pushNamed(QStringLiteral("/settings"));
    EXPECT_THAT(calls, Contains("settings '' <none>"));
    EXPECT_TRUE(nav.isTopmost(settings));
    EXPECT_FALSE(nav.isTopmost(home));
    nav.pushNamed(QStringLiteral("/settings"), Json{{"organizationId", "org-2"}, {"memberId", "m-1"}});
    EXPECT_THAT(calls, Contains("settings 'org-2' m-1"));
    nav.pushReplacementNamed(QStringLiteral("/auth/login"));
    EXPECT_EQ(nav.depth(), 3);
    EXPECT_EQ(nav.topRoute().name, "/auth/login");
    QWidget *other =
        nav.pushAndRemoveUntil(page(QStringLiteral("other")), [](const RouteSettings &r) { return r.name == "/"; });
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_TRUE(nav.isTopmost(other));
    nav.pushAndRemoveUntil(page(QStringLiteral("alone")), {});
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_FALSE(nav.pop()); // the last page stays
    EXPECT_THROW(nav.pushNamed(QStringLiteral("/nowhere")), AppException);
}

TEST_F(RootTest, AnimationsOffReachTheNavigator) {
    auto app = makeApp();
    EXPECT_TRUE(app->navigator().animationsEnabled());
    runTask(display.setAnimationsEnabled(false));
    EXPECT_FALSE(app->navigator().animationsEnabled());
    runTask(display.setAnimationsEnabled(true));
    display.setSystemAnimationsDisabled(true);
    drainEvents();
    EXPECT_FALSE(app->navigator().animationsEnabled());
}

TEST_F(RootTest, InitialSessionRaisesTheGenerationAndActivatesTheConfirmedScope) {
    auto app = makeApp();
    sessionUser = QStringLiteral("user-1");
    ASSERT_TRUE(authListener);
    authListener(AuthChangeEvent{AuthChangeEventType::initialSession, sessionUser});
    EXPECT_EQ(app->state().authGeneration(), 1);
    EXPECT_THAT(calls, Contains("activate user-1 org-1"));
    EXPECT_THAT(calls, Contains("notificationSync 4"));

    memberOrg.reset(); // no member: refresh notices off
    authListener(AuthChangeEvent{AuthChangeEventType::signedIn, sessionUser});
    EXPECT_EQ(app->state().authGeneration(), 2);
    EXPECT_THAT(calls, Contains("deactivate"));

    authListener(AuthChangeEvent{AuthChangeEventType::tokenRefreshed, sessionUser});
    EXPECT_EQ(app->state().authGeneration(), 2);
}

TEST_F(RootTest, AScopeLookupOvertakenBySignOutIsDropped) {
    sessionUser = QStringLiteral("user-1");
    Gate lookup;
    MyAppHooks h = hooks();
    h.memberOrganizationIdByAuthId = [&lookup](QString) -> QCoro::Task<std::optional<QString>> {
        return [](Gate *g) -> QCoro::Task<std::optional<QString>> {
            co_await g->wait();
            co_return QStringLiteral("org-1");
        }(&lookup);
    };
    MyApp slowApp(h, localization, display, opener(), &clock);
    authListener(AuthChangeEvent{AuthChangeEventType::signedIn, sessionUser});
    intentionalSignOut = true;
    authListener(AuthChangeEvent{AuthChangeEventType::signedOut, std::nullopt});
    lookup.release();
    EXPECT_THAT(calls, Not(Contains("activate user-1 org-1")));
}

TEST_F(RootTest, SignOutClearsStateAndOnlyARemoteOneRunsTheRevocation) {
    prefs().setString(QStringLiteral("member_id"), QStringLiteral("  m-1 "));
    auto app = makeApp();
    EXPECT_EQ(app->state().cachedMemberId(), QStringLiteral("m-1"));
    app->state().setPendingRecoveryUserId(QStringLiteral("u"));
    intentionalSignOut = true;
    authListener(AuthChangeEvent{AuthChangeEventType::signedOut, std::nullopt});
    EXPECT_EQ(app->state().authGeneration(), 1);
    EXPECT_FALSE(app->state().cachedMemberId());
    EXPECT_FALSE(app->state().pendingRecoveryUserId());
    EXPECT_THAT(calls, Contains("deactivate"));
    EXPECT_THAT(calls, Not(Contains("revocation 1")));

    intentionalSignOut = false;
    authListener(AuthChangeEvent{AuthChangeEventType::signedOut, std::nullopt});
    EXPECT_THAT(calls, Contains("revocation 2"));
}

TEST_F(RootTest, RegainedInteractiveReadsRestoreTheScopeOnce) {
    readsAllowed = false;
    sessionUser = QStringLiteral("user-1");
    auto app = makeApp();
    ASSERT_TRUE(connectivityListener);
    connectivityListener();
    EXPECT_THAT(calls, Not(Contains("reconnect")));
    readsAllowed = true;
    connectivityListener();
    connectivityListener();
    EXPECT_EQ(calls.count("activate user-1 org-1"), 1);
    EXPECT_EQ(calls.count("reconnect"), 1);
    online = false;
    calls.clear();
    connectivityListener();
    EXPECT_THAT(calls, ElementsAre("realtime down"));
}

TEST_F(RootTest, LifecycleChangesPauseAndResume) {
    prefs().setString(QStringLiteral("member_id"), QStringLiteral("m-1"));
    auto app = makeApp();
    EXPECT_EQ(app->state().lifecycleState(), AppLifecycleState::resumed);
    EXPECT_THAT(calls, Contains("poll start"));
    calls.clear();
    app->state().didChangeAppLifecycleState(lifecycleFromQt(Qt::ApplicationHidden));
    EXPECT_EQ(app->state().lifecycleState(), AppLifecycleState::paused);
    EXPECT_THAT(calls, ElementsAre("poll stop", "realtime down"));
    calls.clear();
    prefs().setString(QStringLiteral("member_id"), QStringLiteral("m-2"));
    clock.advance(std::chrono::seconds(10));
    app->state().didChangeAppLifecycleState(lifecycleFromQt(Qt::ApplicationInactive));
    EXPECT_EQ(app->state().lifecycleState(), AppLifecycleState::resumed);
    EXPECT_EQ(app->state().resumedAt(), clock.now().toUtc());
    EXPECT_EQ(app->state().cachedMemberId(), QStringLiteral("m-2"));
    EXPECT_THAT(calls, ElementsAre("poll start", "reconnect"));
}

TEST_F(RootTest, DisposalRemovesTheListeners) {
    auto app = makeApp();
    ASSERT_TRUE(authListener && connectivityListener);
    app.reset();
    EXPECT_FALSE(authListener);
    EXPECT_FALSE(connectivityListener);
}

} // namespace
