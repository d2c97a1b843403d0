// The home frame with its drawer as a person meets it: what the header and the drawer show, where
// the entries lead, the unread count, the screen reader's names in German and English, and (with
// $QUORVEL_RENDER_DIR set) pictures at 1280x720 and 1920x1080 in both languages.

#include "home_frame_fakes.h"

#include "screens/home/home_frame.h"
#include "signin/signin_fixture.h"
#include "support/accessibility_walk.h"
#include "support/still_navigator.h"
#include "support/window_click.h"
#include "theme/app_theme.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::home;
using namespace quorvel::test;

namespace {

class HomeFrameScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        stillNavigator(world.navigator);
        world.signedInAs(QStringLiteral("u1"), QStringLiteral("m1"), QStringLiteral("demo"));
        // The drawer's heading and its signed-in line are expected to show these stored values.
        // The keys of the member's values end in the id of the signed-in member, m1.
        world.prefs.setString(QStringLiteral("organization_name"), QStringLiteral("FC Demo 1911"));
        world.prefs.setString(QStringLiteral("member_name_m1"), QStringLiteral("Dana Lead"));
        world.prefs.setString(QStringLiteral("member_number_m1"), QStringLiteral("4711-1"));
        // Agrees with the two saved accounts the backend reports below, so the switch entry is
        // there whichever of the two the drawer goes by.
        world.prefs.setBool(QStringLiteral("has_multiple_accounts"), true);
        // The backend's task count is left unset, which means unreadable, so the badge of 2 that a
        // test expects can only come from this stored value.
        world.prefs.setInt(QStringLiteral("my_tasks_open_m1"), 2);
        permissions.granted = {QStringLiteral("can_see_games_in_menu"), QStringLiteral("can_read_protocol"),
                               QStringLiteral("stadium_manage")};
        backend.savedAccounts = 2;
    }
    // The language provider set in frame() is static and would otherwise stay in force for the
    // tests that follow.
    void TearDown() override { resetKitProviders(); }

    HomeFrame *frame(const QString &language) {
        // Set before any widget is built, so that the frame comes up in the wanted language from
        // the start.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        auto *body = new QLabel(QStringLiteral("FC Demo 1911"));
        AppMenuDrawerContext drawer{world.context(), permissions, backend, throttle, navigation};
        // The frame is given the organisation but no member. That is why its support entry is
        // logged as "support:demo:-", while the account button still finds m1 through the sign-in.
        auto *home = new HomeFrame(HomeFrameContext{drawer, QStringLiteral("demo"), std::nullopt}, body);
        world.navigator.resetTo(home);
        world.navigator.show();
        world.settle();
        return home;
    }
    AppMenuDrawerOverlay *openDrawer(HomeFrame *home) {
        home->menuButton()->click();
        // Read straight after the click, so the button has to create the overlay within the click
        // itself. The settling afterwards gives the drawer's asynchronous reads time to finish
        // before a test looks at its rows.
        AppMenuDrawerOverlay *overlay = home->currentDrawer();
        world.settle(10);
        return overlay;
    }
    // Gives null both for a missing drawer and for a missing row, so tests can check absence
    // directly. Where a row is to be pressed, it must exist.
    QWidget *entry(AppMenuDrawerOverlay *overlay, const char *name) {
        return overlay ? overlay->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
    }

    SignInWorld world;
    FakePermissions permissions;
    FakeDrawerBackend backend;
    // Takes the world's clock on construction, so `world` has to stay declared above it.
    DrawerRefreshThrottle throttle{world.clock};
    RecordingMenuNavigation navigation;
};

TEST_F(HomeFrameScreenTest, TheMenuButtonOpensTheDrawerForTheSignedInMember) {
    HomeFrame *home = frame(QStringLiteral("de"));
    EXPECT_EQ(home->headerBar()->title(), QStringLiteral("Dashboard"));
    AppMenuDrawerOverlay *overlay = openDrawer(home);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->findChild<QLabel *>("drawer_title")->text(), QStringLiteral("FC Demo 1911"));
    EXPECT_EQ(overlay->findChild<QLabel *>("drawer_signed_in_as")->text(),
              QStringLiteral("Angemeldet als Dana Lead | 4711-1"));
    EXPECT_EQ(overlay->panel()->width(), 360);
    // Rows are found by object name, which does not change with the language. Some of them depend
    // on rights, which is why SetUp grants its three keys.
    for (const char *name : {"drawer_dashboard", "drawer_my_tasks", "drawer_game_overview", "drawer_protocol_archive",
                             "drawer_stadium", "drawer_general_settings", "drawer_club_settings", "drawer_support",
                             "drawer_switch_account", "drawer_logout"}) {
        EXPECT_TRUE(entry(overlay, name)) << name;
    }
    // Absence is checked by object name too, so this string has to follow any renaming of the row
    // in the drawer.
    EXPECT_FALSE(entry(overlay, "drawer_private_games"));
    EXPECT_EQ(entry(overlay, "drawer_my_tasks")->property("badgeCount").toInt(), 2);
    EXPECT_TRUE(entry(overlay, "drawer_dashboard")->property("selectedEntry").toBool());
}

TEST_F(HomeFrameScreenTest, EntriesLeadToTheirScreensAndDashboardOnlyCloses) {
    HomeFrame *home = frame(QStringLiteral("en"));
    AppMenuDrawerOverlay *overlay = openDrawer(home);
    // The frame is the dashboard itself, so this row has nowhere to lead: the drawer closes, and
    // the navigation log stays empty.
    widgets::pressPressable(entry(overlay, "drawer_dashboard"));
    world.settle(10);
    EXPECT_TRUE(navigation.opened.isEmpty());
    EXPECT_FALSE(home->currentDrawer());

    // Choosing an entry closes the drawer, so each step opens a new one and must not go on using
    // the old overlay pointer.
    overlay = openDrawer(home);
    widgets::pressPressable(entry(overlay, "drawer_switch_account"));
    world.settle(10);
    overlay = openDrawer(home);
    widgets::pressPressable(entry(overlay, "drawer_stadium"));
    world.settle(10);
    overlay = openDrawer(home);
    overlay->findChild<QToolButton *>("drawer_account_button")->click();
    world.settle(10);
    // This button sits on the frame, not in the drawer, and its entry lands in the same log
    // between the drawer's own.
    home->notificationButton()->click();
    // Support is opened for the organisation and member of the page the drawer came from (this
    // frame names no member: the form falls back to the signed-in one).
    overlay = openDrawer(home);
    widgets::pressPressable(entry(overlay, "drawer_support"));
    world.settle(10);
    // The log holds the five targets in the order they were pressed. Nothing stands in front of
    // them, since the dashboard row recorded nothing.
    EXPECT_EQ(navigation.opened,
              (QStringList{"Switch account", "Stadium", "account:demo:m1", "notifications", "support:demo:-"}));
}

TEST_F(HomeFrameScreenTest, AMouseClickOnADrawerRowThroughTheWindowOpensItsScreen) {
    HomeFrame *home = frame(QStringLiteral("en"));
    // Goes by way of the window instead of pressing the widget directly, so a row that is covered
    // or does not receive the mouse would fail here although pressPressable still worked.
    clickThroughWindow(home->menuButton());
    world.settle(10);
    AppMenuDrawerOverlay *overlay = home->currentDrawer();
    ASSERT_TRUE(overlay);
    QWidget *stadium = entry(overlay, "drawer_stadium");
    ASSERT_TRUE(stadium);
    // Let go beside the row: nothing opens, and the drawer stays.
    pressThenReleaseAt(stadium, windowPointOf(stadium, QPoint(stadium->width() / 2, -30)));
    world.settle(10);
    EXPECT_TRUE(navigation.opened.isEmpty());
    clickThroughWindow(stadium);
    world.settle(10);
    EXPECT_EQ(navigation.opened, QStringList{QStringLiteral("Stadium")});
    EXPECT_FALSE(home->currentDrawer());

    // Opened by a click, its rows are still buttons to the reader, named by their text.
    clickThroughWindow(home->menuButton());
    world.settle(10);
    overlay = home->currentDrawer();
    ASSERT_TRUE(overlay);
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(entry(overlay, "drawer_stadium"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->role(), QAccessible::Button);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Stadium"));
}

// The drawer is put on a plain page here, without a home frame, to show that its rows act on the
// page and member it is told about.
TEST_F(HomeFrameScreenTest, ADrawerAwayFromTheDashboardLeadsHomeAndToTheGamesAsSet) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    auto *page = new QLabel(QStringLiteral("workspace"));
    world.navigator.resetTo(page);
    world.navigator.show();
    world.settle();
    AppMenuDrawerContext drawer{world.context(), permissions, backend, throttle, navigation};
    // Builds a fresh drawer for each press, because the previous one closes with its entry. It is
    // told that the current page is the game overview, so Dashboard now has somewhere to go, and
    // the games row still opens although it is the current one.
    const auto open = [&] {
        auto *overlay = new AppMenuDrawerOverlay(
            page, new AppMenuDrawer(drawer, DrawerInputs{QStringLiteral("demo"), QStringLiteral("m1"),
                                                         AppMenuDestination::gameOverview}));
        overlay->open();
        world.settle(10);
        return overlay;
    };
    widgets::pressPressable(entry(open(), "drawer_dashboard"));
    world.settle(10);
    // The season is stored under the organisation's id, and no redirect setting exists yet, so the
    // log entry "redirect:s1" also shows that redirecting is the default.
    world.prefs.setString(QStringLiteral("drawer_target_season_demo"),
                          QStringLiteral(R"({"id":"s1","organization_id":"o","season":"2025/26",)"
                                         R"("created_at":"2025-07-01T00:00:00Z","is_current_override":false})"));
    widgets::pressPressable(entry(open(), "drawer_game_overview"));
    world.settle(10);
    // The stored season is still there, but with redirecting off it must not be passed on: the
    // entry ends in "list:-".
    world.prefs.setBool(QStringLiteral("auto_redirect_current_season"), false);
    widgets::pressPressable(entry(open(), "drawer_game_overview"));
    world.settle(10);
    EXPECT_EQ(navigation.opened,
              (QStringList{"dashboard:demo:m1", "games:demo:m1:redirect:s1", "games:demo:m1:list:-"}));
}

TEST_F(HomeFrameScreenTest, AStadiumTapWithoutTheRightShowsTheNoticeAndDropsTheEntry) {
    HomeFrame *home = frame(QStringLiteral("en"));
    AppMenuDrawerOverlay *overlay = openDrawer(home);
    ASSERT_TRUE(entry(overlay, "drawer_stadium"));
    // The right went after the drawer opened.
    permissions.granted.remove(QStringLiteral("stadium_manage"));
    widgets::pressPressable(entry(overlay, "drawer_stadium"));
    world.settle(10);
    EXPECT_TRUE(navigation.opened.isEmpty());
    EXPECT_FALSE(home->currentDrawer());
    // Both stored flags have to be written as false, not just left unset, so that the next drawer
    // starts without the entry.
    EXPECT_EQ(world.prefs.getBool(QStringLiteral("drawer_can_open_stadium_m1")), false);
    EXPECT_EQ(world.prefs.getBool(QStringLiteral("drawer_show_stadium_m1")), false);
    bool noticed = false;
    // The notice is looked for by its text in the whole window, so the test does not depend on
    // which widget hosts it.
    for (QLabel *label : home->window()->findChildren<QLabel *>()) {
        noticed = noticed || label->text() == QStringLiteral("You do not have access to this area.");
    }
    EXPECT_TRUE(noticed);
}

TEST_F(HomeFrameScreenTest, OfflineSupportSwitchAndSignOutDoNothing) {
    // Set before the frame is built, so the drawer is offline from its first look and not through
    // a change signal.
    backend.offline = true;
    HomeFrame *home = frame(QStringLiteral("de"));
    AppMenuDrawerOverlay *overlay = openDrawer(home);
    // The rows stay visible but disabled. Each is tried both directly and by a mouse click through
    // the window, because either path alone could get past the disabled state.
    for (const char *name : {"drawer_support", "drawer_switch_account", "drawer_logout"}) {
        ASSERT_TRUE(entry(overlay, name)) << name;
        EXPECT_FALSE(entry(overlay, name)->isEnabled()) << name;
        widgets::pressPressable(entry(overlay, name));
        clickThroughWindow(entry(overlay, name));
    }
    world.settle(10);
    EXPECT_TRUE(navigation.opened.isEmpty());
    // The stored member and the unchanged top screen together show that no sign-out was started.
    EXPECT_EQ(world.prefs.getString(QStringLiteral("member_id")), QStringLiteral("m1"));
    EXPECT_EQ(world.topName(), QStringLiteral("homeFrame"));
}

TEST_F(HomeFrameScreenTest, SignOutWhoseServerCallFailsStillClearsTheIdentityAndShowsTheStartScreen) {
    world.backend.onSignOut = [](supabase::SignOutScope) -> QCoro::Task<void> {
        throw supabase::BackendException(supabase::ErrorSource::Auth, 503, {}, QStringLiteral("upstream down"));
        // Never reached, but its presence makes the lambda a coroutine. Without it the exception
        // would leave the call itself instead of arriving when the returned task is awaited.
        co_return;
    };
    HomeFrame *home = frame(QStringLiteral("de"));
    AppMenuDrawerOverlay *overlay = openDrawer(home);
    widgets::pressPressable(entry(overlay, "drawer_logout"));
    // Signing out runs over several turns of the event loop, so the test polls for the start
    // screen, for ten seconds at most, and prints the screen it is stuck on if that fails.
    ASSERT_TRUE(pollUntil([&] { return world.topName() == QStringLiteral("start:skip"); }, std::chrono::seconds(10)))
        << world.topName().toStdString();
    EXPECT_EQ(world.prefs.getString(QStringLiteral("member_id")), std::nullopt);
    // The start screen must be the only one left, so that no way leads back to the signed-out
    // member's frame.
    EXPECT_EQ(world.navigator.depth(), 1);
}

TEST_F(HomeFrameScreenTest, TheUnreadCountShowsOnTheBellAndInTheDrawer) {
    HomeFrame *home = frame(QStringLiteral("en"));
    EXPECT_EQ(home->notificationButton()->accessibleName(), QStringLiteral("Notifications"));
    // Set before the drawer is opened, so the check below shows that a new drawer takes over the
    // count the frame already has. With no count, the bell's name carries no number at all.
    home->setUnreadCount(3);
    EXPECT_EQ(home->notificationButton()->accessibleName(), QStringLiteral("Notifications, 3 unread"));
    AppMenuDrawerOverlay *overlay = openDrawer(home);
    EXPECT_EQ(overlay->findChild<QToolButton *>("drawer_notifications_button")->property("unreadCount").toInt(), 3);
}

TEST_F(HomeFrameScreenTest, ScreenReadersFindEveryControlNamedInBothLanguages) {
    // Empty when the variable is not set, and then the pictures are skipped while the
    // accessibility checks still run.
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        HomeFrame *home = frame(language);
        home->setUnreadCount(3);
        AppMenuDrawerOverlay *overlay = openDrawer(home);
        // The listed texts are the fixture's own names and number, which are the same in both
        // languages and so cannot be judged as German or English.
        const AccessibilityWalk walk{language, {"FC Demo 1911", "Dana Lead", "4711-1"}};
        const QStringList faults = walk.faults(world.navigator.window());
        EXPECT_TRUE(faults.isEmpty()) << language.toStdString() << ":\n" << faults.join("\n").toStdString();
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            for (const QSize &size : {QSize(1280, 720), QSize(1920, 1080)}) {
                world.navigator.resize(size);
                // The layout has to catch up with the new size before the window is grabbed. The
                // first picture becomes home_frame_drawer_de_1280x720.png.
                world.settle(10);
                world.navigator.grab().save(QStringLiteral("%1/home_frame_drawer_%2_%3x%4.png")
                                                .arg(folder, language)
                                                .arg(size.width())
                                                .arg(size.height()));
            }
            // Without this the second language would open its drawer at 1920x1080, the last size
            // of the loop.
            world.navigator.resize(1280, 720);
        }
        // Closed with no follow-up action, so the next round builds its frame without an old
        // drawer on the window.
        overlay->closeWith({});
        world.settle(10);
    }
}

} // namespace
