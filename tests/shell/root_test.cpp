/*
 * Drives the main window and its navigator through fake services and checks what the user would
 * see and which service calls follow. The fake keeps the listeners that the window registers and
 * writes the calls it records as text lines into one list. A test prepares the fake and the stored
 * preferences, builds a window, fires a listener or changes a setting, then reads that list or the
 * page on top. The preferences, the clock and the fake are shared between test and window, so they
 * have to outlive it. State that the window reads while starting must be set before it is built.
 */
#include "shell_fixture.h"

#include "screens/core/main_window.h"
#include "screens/core/navigation.h"
#include "services/core/qt_lifecycle.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/window_click.h"

#include "services/accounts/account_session.h"
#include "widgets/app_dialog.h"
#include "widgets/list_screen_kit.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>

using namespace quorvel;
using namespace quorvel::test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

// Inactive only means that another window has the focus, so it maps to resumed like active does.
// Hidden and suspended map to paused, which in the window stops polling and takes realtime down.
TEST(Lifecycle, AnUnfocusedWindowStillCountsAsResumed) {
    EXPECT_EQ(lifecycleFromQt(Qt::ApplicationActive), AppLifecycleState::resumed);
    EXPECT_EQ(lifecycleFromQt(Qt::ApplicationInactive), AppLifecycleState::resumed);
    EXPECT_EQ(lifecycleFromQt(Qt::ApplicationHidden), AppLifecycleState::paused);
    EXPECT_EQ(lifecycleFromQt(Qt::ApplicationSuspended), AppLifecycleState::paused);
}

// Builds a label without a parent, so whoever receives it has to take ownership. The object name
// is what the tests use to recognise the page, for instance after a route was opened.
QWidget *page(const QString &name) {
    auto *label = new QLabel(name);
    label->setObjectName(name);
    return label;
}

// Every service of the main window in one fake that records its calls.
class FakeWindowServices final : public MainWindowScreens,
                                 public SessionEvents,
                                 public ConnectivityEvents,
                                 public DataRefreshControl,
                                 public NotificationControl {
public:
    QWidget *languageSelectionScreen() override { return page(QStringLiteral("languageSelection")); }
    QWidget *startDecisionScreen() override { return page(QStringLiteral("startScreen")); }
    QWidget *settingsScreen(QString org, std::optional<QString> member) override {
        calls << QStringLiteral("settings '%1' %2").arg(org, member.value_or(QStringLiteral("<none>")));
        return page(QStringLiteral("settings"));
    }
    QWidget *registrationSuccessScreen() override { return nullptr; }
    QWidget *loginScreen() override { return page(QStringLiteral("login")); }
    QWidget *resetPasswordScreen() override { return nullptr; }

    std::function<void()> subscribe(std::function<void(AuthChangeEvent)> listener) override {
        // There is room for one listener, so a second subscription would replace the first. The
        // returned closure empties the slot and captures the fake itself, so the fake must still
        // exist when the window unsubscribes.
        authListener = std::move(listener);
        return [this] { authListener = nullptr; };
    }
    std::optional<QString> currentUserId() const override { return sessionUser; }
    QCoro::Task<std::optional<QString>> memberOrganizationId(QString userId) override {
        // Recorded before the gate is awaited, so a lookup that is still held back already shows
        // in the list.
        calls << QStringLiteral("lookup ") + userId;
        // Without a gate the coroutine runs through without suspending and its result is ready
        // when the call returns. With one, it stops here until the test releases it, which leaves
        // room to fire other events in between.
        if (lookupGate) {
            co_await lookupGate->wait();
        }
        // Read only after the gate, so a test that changes memberOrg during the wait decides what
        // the lookup returns. An empty value stands for a user without a member organization.
        co_return std::optional<QString>(memberOrg);
    }
    // Returns the flag and leaves it set, so several sign-outs in a row count as intentional until
    // the test sets it back.
    bool consumeIntentionalSignOut() override { return intentionalSignOut; }
    QCoro::Task<void> handleRemoteSessionRevocation(int generation) override {
        // Recorded ahead of the possible throw, so a failing revocation appears in the list too,
        // with the generation it was started for.
        calls << QStringLiteral("revocation %1").arg(generation);
        if (revocationFails) {
            // Since the function is a coroutine, the exception is kept in the returned task and
            // surfaces where that task is awaited, not at the call.
            throw AppException(QStringLiteral("keychain unavailable"));
        }
        co_return;
    }

    std::function<void()> addListener(std::function<void()> listener) override {
        connectivityListener = std::move(listener);
        return [this] { connectivityListener = nullptr; };
    }
    bool allowsInteractiveReads() const override { return readsAllowed; }
    bool isOnline() const override { return online; }

    QCoro::Task<void> activateConfirmed(QString user, QString org) override {
        calls << QStringLiteral("activate %1 %2").arg(user, org);
        // Remembered so that activeScopeUserId() reports this user from now on and the window can
        // see that the scope is already active.
        activeScopeUser = user;
        co_return;
    }
    QCoro::Task<void> deactivate() override {
        calls << QStringLiteral("deactivate");
        co_return;
    }
    QCoro::Task<void> reconnect() override {
        calls << QStringLiteral("reconnect");
        co_return;
    }
    std::optional<QString> activeScopeUserId() const override { return activeScopeUser; }

    QCoro::Task<void> syncFromSession(int reason) override {
        calls << QStringLiteral("notificationSync %1").arg(reason);
        co_return;
    }
    // This call and the next leave no line in the list, so they cannot disturb a test that
    // compares the whole list.
    QCoro::Task<void> signOut() override { co_return; }
    QCoro::Task<void> syncLiveActivity() override { co_return; }
    void restartInAppPolling() override { calls << QStringLiteral("poll start"); }
    void stopInAppPolling() override { calls << QStringLiteral("poll stop"); }
    void teardownInAppRealtime() override { calls << QStringLiteral("realtime down"); }
    void ensureInAppRealtimeSubscription() override { calls << QStringLiteral("realtime up"); }
    // These three do nothing and are not recorded, so an exact comparison of the list says nothing
    // about them.
    void pollDbForInAppPopup() override {}
    void startClickRouting() override {}
    void stopClickRouting() override {}

    // All five service pointers lead to this one object. That puts calls to different services
    // into a single list, where their order relative to each other can be checked.
    MainWindowServices services() {
        MainWindowServices window;
        window.screens = this;
        window.session = this;
        window.connectivity = this;
        window.dataRefresh = this;
        window.notifications = this;
        return window;
    }

    QStringList calls;
    std::function<void(AuthChangeEvent)> authListener;
    std::function<void()> connectivityListener;
    std::optional<QString> sessionUser;
    std::optional<QString> activeScopeUser;
    // By default the signed-in user belongs to org-1; a test resets this to play a user without a
    // member.
    std::optional<QString> memberOrg = QStringLiteral("org-1");
    // Not owned. The gate lives in the test, which must keep it alive as long as a lookup may be
    // waiting on it.
    Gate *lookupGate = nullptr;
    bool readsAllowed = true;
    bool online = true;
    bool intentionalSignOut = false;
    bool revocationFails = false;
};

class RootTest : public ShellFixture {
protected:
    RootTest() : account(prefs()), localization(prefs()), display(prefs()) {
        // The language is stored before the service is initialized, so windows open on the start
        // screen in German instead of on the language selection. The one test about the selection
        // removes the key again.
        prefs().setString(LocalizationService::languagePreferenceKey, QStringLiteral("de"));
        runTask(localization.initialize());
        runTask(display.initialize());
    }

    // The window works on the fixture's own services, so a test can change a setting afterwards
    // and see the window react. Held in a local variable of the test, the window is destroyed
    // before the members it refers to.
    std::unique_ptr<MainWindow> makeApp() {
        return std::make_unique<MainWindow>(fake.services(), localization, display, prefs(), account, clock);
    }

    FakeClock clock;
    AccountSession account;
    LocalizationService localization;
    DisplaySettingsService display;
    FakeWindowServices fake;
    // Short names for the fake's fields. They bind to its members, so they have to stay declared
    // after it: members are initialized in the order of declaration.
    QStringList &calls = fake.calls;
    std::function<void(AuthChangeEvent)> &authListener = fake.authListener;
    std::function<void()> &connectivityListener = fake.connectivityListener;
    std::optional<QString> &sessionUser = fake.sessionUser;
    std::optional<QString> &memberOrg = fake.memberOrg;
    bool &readsAllowed = fake.readsAllowed;
    bool &online = fake.online;
    bool &intentionalSignOut = fake.intentionalSignOut;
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
    // The colour is written with alpha first: FF is opaque, then red 00, green 1A and blue 4D.
    EXPECT_EQ(box->palette().color(QPalette::Window), QColor::fromRgba(0xFF001A4D));
    EXPECT_EQ(app->state().navigator(), &app->navigator());
    EXPECT_EQ(AppLocalizations::of(home).localeName(), "de");
}

// The window opens at the size it was left at; a window never shown keeps nothing.
TEST_F(RootTest, TheWindowSizeIsRememberedAcrossStarts) {
    {
        auto app = makeApp();
        // Nothing has been stored yet, so there is no geometry to restore and the window reports
        // that.
        EXPECT_FALSE(app->restoreSavedGeometry());
        app->resize(900, 650);
        app->show();
        // Gives the window time to process being shown before it is closed.
        test::drainEvents(std::chrono::milliseconds(5));
        app->close();
    }
    EXPECT_TRUE(prefs().getString(MainWindow::geometryKey).has_value());
    auto again = makeApp();
    ASSERT_TRUE(again->restoreSavedGeometry());
    EXPECT_EQ(again->size(), QSize(900, 650));
}

TEST_F(RootTest, TheHomeIsTheLanguageSelectionOnlyWhileNoLanguageIsStored) {
    prefs().remove(LocalizationService::languagePreferenceKey);
    auto app = makeApp();
    EXPECT_EQ(app->navigator().topPage()->objectName(), "languageSelection");
    // The window is already open here, so storing a language has to exchange its home page at
    // once. The page on top is asked for again afterwards, because a pointer to the earlier one
    // would belong to the replaced page.
    runTask(localization.setLanguage(QStringLiteral("en")));
    EXPECT_EQ(app->navigator().topPage()->objectName(), "startScreen");
    EXPECT_EQ(AppLocalizations::of(app->navigator().topPage()).localeName(), "en");
    // The new home must find the state of the same window, just as the page before it could.
    EXPECT_EQ(MainWindowState::of(app->navigator().topPage()), &app->state());
}

TEST_F(RootTest, ALanguageChangeTellsEveryPage) {
    auto app = makeApp();
    // Counts language change events by adding the comparison as 0 or 1. Returning false lets the
    // event go on to the page, so watching does not alter what the page does.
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

// Follows the depth through the operations: home is 1, two settings pages make 3, the replacement
// by login keeps 3, removing down to "/" and pushing leaves 2, and removing everything leaves 1.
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
    // The predicate names the page at which removal stops. Login and the first settings page go,
    // home with the route "/" stays, and the new page lies on it.
    QWidget *other =
        nav.pushAndRemoveUntil(page(QStringLiteral("other")), [](const RouteSettings &r) { return r.name == "/"; });
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_TRUE(nav.isTopmost(other));
    // With an empty predicate nothing stops the removal, so home goes as well and only the new
    // page is left.
    nav.pushAndRemoveUntil(page(QStringLiteral("alone")), {});
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_FALSE(nav.pop()); // the last page stays
    EXPECT_THROW(nav.pushNamed(QStringLiteral("/nowhere")), AppException);
}

// A typed route carries its registered name in kRoute and its arguments as ordinary fields, so the
// opener needs no Json.
struct LabelRoute {
    static constexpr const char *kRoute = "/label";
    QString label;
};
struct EmptyRoute {
    static constexpr const char *kRoute = "/empty";
};
struct UnknownRoute {
    static constexpr const char *kRoute = "/unknown";
};

// A page opens another by name with typed arguments; the page goes to the navigator that holds
// the opener, also a nested one, while the route comes from the window's navigator.
TEST(NamedRoutes, OpenByTypedArgumentsIntoTheOpenersNavigator) {
    AppNavigator window;
    window.setAnimationsEnabled(false);
    window.addRoute<LabelRoute>([](const LabelRoute &route) { return page(route.label); });
    window.addRoute<EmptyRoute>([](const EmptyRoute &) -> QWidget * { return nullptr; });
    QWidget *home = window.push(page(QStringLiteral("home")));

    QWidget *first = nav::open(home, LabelRoute{QStringLiteral("first")});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->objectName(), "first");
    EXPECT_TRUE(window.isTopmost(first));
    EXPECT_EQ(window.topRoute().name, "/label");
    // The cast throws unless the stored type is exactly LabelRoute, so this also checks that the
    // arguments arrive in their own type.
    EXPECT_EQ(std::any_cast<LabelRoute>(window.topRoute().typed).label, "first");
    // The opener itself is replaced, so the depth stays at 2 with home below, and first must not
    // be used afterwards.
    QWidget *second = nav::openReplacing(first, LabelRoute{QStringLiteral("second")});
    EXPECT_EQ(window.depth(), 2);
    EXPECT_TRUE(window.isTopmost(second));
    // A route that builds no page and one nobody registered open nothing.
    EXPECT_EQ(nav::open(second, EmptyRoute{}), nullptr);
    EXPECT_EQ(nav::open(second, UnknownRoute{}), nullptr);
    EXPECT_EQ(window.depth(), 2);
    // Outside any navigator nothing opens.
    QWidget loose;
    EXPECT_EQ(nav::open(&loose, LabelRoute{QStringLiteral("lost")}), nullptr);

    // This navigator is itself a page of the window and has no routes of its own. Opening from
    // inside it must raise its depth from 1 to 2, while the window stays at 3: home, second and
    // the console.
    auto *console = new AppNavigator;
    window.push(console);
    QWidget *consoleHome = console->push(page(QStringLiteral("console")));
    QWidget *deep = nav::open(consoleHome, LabelRoute{QStringLiteral("deep")});
    ASSERT_TRUE(deep);
    EXPECT_EQ(console->depth(), 2);
    EXPECT_EQ(window.depth(), 3);
    EXPECT_TRUE(console->isTopmost(deep));
}

TEST_F(RootTest, AListScreenWithoutItsOwnBackActionIsPoppedByItsBackButton) {
    auto app = makeApp();
    AppNavigator &nav = app->navigator();
    widgets::BaseListScreenConfig config;
    config.title = QStringLiteral("Spiele");
    auto *list = new widgets::BaseListScreen(config);
    nav.push(list);
    nav.push(page(QStringLiteral("above")));
    ASSERT_EQ(nav.depth(), 3);
    // If the list popped whatever is on top, the page above would vanish here. The request counts
    // only when the list itself is topmost, which the click on its back button then shows by going
    // from 2 to 1.
    emit list->closeRequested(); // covered: stays
    EXPECT_EQ(nav.depth(), 3);
    nav.pop();
    QTest::mouseClick(list->findChild<QToolButton *>(QStringLiteral("list_screen_back")), Qt::LeftButton);
    EXPECT_EQ(nav.depth(), 1);
}

// A dialog belongs to the page that opened it: a page pushed over that one is not covered by it
// (its buttons take clicks), and the dialog is back when its page is, also one opened meanwhile.
TEST_F(RootTest, APagesDialogHidesWhileAnotherPageIsOnTopAndComesBackWithIt) {
    runTask(display.setAnimationsEnabled(false));
    auto app = makeApp();
    app->resize(1280, 720);
    app->show();
    // A child widget counts as visible only when its window is shown too, so the checks on the
    // dialogs would mean nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
    AppNavigator &nav = app->navigator();
    QWidget *home = nav.topPage();
    widgets::DialogOverlay *early = widgets::AppConfirmDialog::open(home, QStringLiteral("A"), QStringLiteral("a"));
    drainEvents();
    ASSERT_TRUE(early->isVisible());

    QWidget *above = nav.push(page(QStringLiteral("above")));
    drainEvents();
    EXPECT_FALSE(early->isVisible());
    EXPECT_EQ(coveredBy(above), QString());
    // Opened for home while home is covered, so it has to start hidden and wait for its page
    // instead of appearing over the other one.
    widgets::DialogOverlay *late = widgets::AppConfirmDialog::open(home, QStringLiteral("B"), QStringLiteral("b"));
    drainEvents();
    EXPECT_FALSE(late->isVisible());

    nav.pop();
    drainEvents();
    EXPECT_TRUE(early->isVisible());
    EXPECT_TRUE(late->isVisible());
    late->closeWith(false);
    early->closeWith(false);
    drainEvents();
}

TEST_F(RootTest, AnimationsOffReachTheNavigator) {
    auto app = makeApp();
    EXPECT_TRUE(app->navigator().animationsEnabled());
    runTask(display.setAnimationsEnabled(false));
    EXPECT_FALSE(app->navigator().animationsEnabled());
    // The user's setting and the system's are separate switches. With the first back on, the
    // system alone is enough to turn animations off.
    runTask(display.setAnimationsEnabled(true));
    display.setSystemAnimationsDisabled(true);
    drainEvents();
    EXPECT_FALSE(app->navigator().animationsEnabled());
}

TEST_F(RootTest, InitialSessionRaisesTheGenerationAndActivatesTheConfirmedScope) {
    auto app = makeApp();
    // The lookup has no gate here, so the calls are already in the list when the listener returns
    // and can be checked without draining events.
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

    // A refreshed token belongs to the same session, so the generation stays at 2 and work started
    // under it remains valid.
    authListener(AuthChangeEvent{AuthChangeEventType::tokenRefreshed, sessionUser});
    EXPECT_EQ(app->state().authGeneration(), 2);
}

TEST_F(RootTest, AScopeLookupOvertakenBySignOutIsDropped) {
    sessionUser = QStringLiteral("user-1");
    // Declared before the window so that it is destroyed after it, since the lookup started by the
    // window waits on it.
    Gate lookup;
    fake.lookupGate = &lookup;
    auto app = makeApp();
    authListener(AuthChangeEvent{AuthChangeEventType::signedIn, sessionUser});
    intentionalSignOut = true;
    // The fake still names user-1 as the current user after this event, so checking for a missing
    // user would not be enough to drop the lookup. When the gate opens, it still returns org-1,
    // and the window has to discard that result as outdated.
    authListener(AuthChangeEvent{AuthChangeEventType::signedOut, std::nullopt});
    lookup.release();
    EXPECT_THAT(calls, Not(Contains("activate user-1 org-1")));
}

TEST_F(RootTest, SignOutClearsStateAndOnlyARemoteOneRunsTheRevocation) {
    prefs().setString(QStringLiteral("member_id"), QStringLiteral("  m-1 "));
    auto app = makeApp();
    // The stored value has blanks around it, and the window keeps it trimmed.
    EXPECT_EQ(app->state().cachedMemberId(), QStringLiteral("m-1"));
    app->state().setPendingRecoveryUserId(QStringLiteral("u"));
    intentionalSignOut = true;
    authListener(AuthChangeEvent{AuthChangeEventType::signedOut, std::nullopt});
    EXPECT_EQ(app->state().authGeneration(), 1);
    EXPECT_FALSE(app->state().cachedMemberId());
    EXPECT_FALSE(app->state().pendingRecoveryUserId());
    EXPECT_THAT(calls, Contains("deactivate"));
    EXPECT_THAT(calls, Not(Contains("revocation 1")));

    // The same event now counts as coming from elsewhere. It is the second sign-out, so the
    // revocation runs with generation 2.
    intentionalSignOut = false;
    authListener(AuthChangeEvent{AuthChangeEventType::signedOut, std::nullopt});
    EXPECT_THAT(calls, Contains("revocation 2"));

    // A revocation that fails is logged, not lost with its task.
    LogCapture log;
    fake.revocationFails = true;
    authListener(AuthChangeEvent{AuthChangeEventType::signedOut, std::nullopt});
    drainEvents();
    EXPECT_THAT(log.lines(), Contains("[main] Remote session revocation failed: keychain unavailable"));
}

TEST_F(RootTest, RegainedInteractiveReadsRestoreTheScopeOnce) {
    // Set before the window exists, so that it starts without permission for interactive reads and
    // the later change counts as regaining them.
    readsAllowed = false;
    sessionUser = QStringLiteral("user-1");
    auto app = makeApp();
    ASSERT_TRUE(connectivityListener);
    connectivityListener();
    EXPECT_THAT(calls, Not(Contains("reconnect")));
    readsAllowed = true;
    connectivityListener();
    // The repeated notice brings no change, so it must not activate or reconnect a second time;
    // the counts below stay at 1.
    connectivityListener();
    EXPECT_EQ(calls.count("activate user-1 org-1"), 1);
    EXPECT_EQ(calls.count("reconnect"), 1);
    online = false;
    // Emptied so that the exact comparison covers only the reaction to going offline, which is to
    // take realtime down and nothing else.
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
    app->state().setLifecycleState(lifecycleFromQt(Qt::ApplicationHidden));
    EXPECT_EQ(app->state().lifecycleState(), AppLifecycleState::paused);
    EXPECT_THAT(calls, ElementsAre("poll stop", "realtime down"));
    calls.clear();
    // Changed while the window is paused, to show that resuming reads the member again instead of
    // keeping m-1.
    prefs().setString(QStringLiteral("member_id"), QStringLiteral("m-2"));
    // Moves the time on, so that the resume time checked below cannot be one left over from the
    // start.
    clock.advance(std::chrono::seconds(10));
    app->state().setLifecycleState(lifecycleFromQt(Qt::ApplicationInactive));
    EXPECT_EQ(app->state().lifecycleState(), AppLifecycleState::resumed);
    EXPECT_EQ(app->state().resumedAt(), clock.now().toUtc());
    EXPECT_EQ(app->state().cachedMemberId(), QStringLiteral("m-2"));
    // Compares the complete list in order: polling starts before the reconnect, and no other
    // recorded call happens on resuming.
    EXPECT_THAT(calls, ElementsAre("poll start", "reconnect"));

    // Focus moving between windows (active, inactive, active) is no lifecycle change.
    calls.clear();
    app->state().setLifecycleState(lifecycleFromQt(Qt::ApplicationActive));
    app->state().setLifecycleState(lifecycleFromQt(Qt::ApplicationInactive));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(RootTest, DisposalRemovesTheListeners) {
    auto app = makeApp();
    ASSERT_TRUE(authListener && connectivityListener);
    // Destroying the window must run both unsubscribe closures, which empty the slots in the fake.
    // A listener left behind would call into a window that no longer exists.
    app.reset();
    EXPECT_FALSE(authListener);
    EXPECT_FALSE(connectivityListener);
}

} // namespace
