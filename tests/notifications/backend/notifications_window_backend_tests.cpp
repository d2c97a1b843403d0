// The member's notifications through the real window against the local backend with the demo
// club: a goal another account announces raises the steward's bell, and the switch the steward
// turns off in the notification settings keeps the next goal out of the inbox.

#include "first_value.h"
#include "seeded_notifications_test.h"
#include "signed_in_client.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/home/home_frame.h"
#include "screens/notifications/notifications_inbox_screen.h"
#include "screens/settings/notification_settings_screen.h"
#include "services/connectivity/connectivity_service.h"
#include "services/notifications/member_notification_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "support/coro_test.h"
#include "support/render_shots.h"
#include "widgets/keyboard_access.h"

#include <supabase/client.h>

#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The preferences table is named beside the notifications because the test changes both: a goal
// switch left off would keep the first goal out the next time.
class NotificationsWindowTest : public SeededNotificationsTest {
protected:
    NotificationsWindowTest()
        : SeededNotificationsTest("public.member_notifications, public.notification_preferences") {}

    // A goal the lead announces from another device.
    void leadAnnouncesAGoal(int home) {
        // The lead signs in through a client of its own, apart from the window's session, so the
        // steward's window learns of the goal only through the server.
        const auto lead = signedInClient(b, QStringLiteral("lead@demo.quorvel.test"), QStringLiteral("demo-lead-2024"));
        const Json body = {{"type", "gameday_goal"},     {"organizationId", demo_seed::kOrg},
                           {"gameId", demo_seed::kGame}, {"team", "Home"},
                           {"homeScore", home},          {"guestScore", 0},
                           {"eventId", "window-goal"}};
        runTask(lead->functions().invoke(QStringLiteral("push-notifications"), body));
    }
    // Counts in the database and not in the window, which separates what the server wrote from
    // what the app has already noticed.
    int stewardRows() {
        return std::stoi(firstValue(b, "SELECT count(*) FROM public.member_notifications WHERE member_id = $1",
                                    {demo_seed::kSteward}));
    }
};

} // namespace

// The same announcement is made twice, once with the goal switch on and once with it off. The
// first must travel from the row to the bell and into the inbox; the second must leave the row
// count where it was.
TEST_F(NotificationsWindowTest, AGoalRaisesTheBellAndATurnedOffSwitchKeepsTheNextOneOut) {
    ASSERT_NO_FATAL_FAILURE(openAsSteward());
    MemberNotificationService &notifications = app->services().backendServices().memberNotifications();
    // The goal is held back until the service listens for this member, so that it arrives as news
    // and is not merely part of the first load.
    ASSERT_TRUE(
        pollUntil([&] { return notifications.listenedMember() == QString::fromStdString(demo_seed::kSteward); }));
    EXPECT_EQ(frame->unreadCount(), 0);

    leadAnnouncesAGoal(1);
    EXPECT_EQ(stewardRows(), 1);
    // The row is already there when the push returns, but the window hears of it in its own time,
    // hence the long limit.
    ASSERT_TRUE(pollUntil([&] { return frame->unreadCount() == 1; }, std::chrono::seconds(40)))
        << "the bell shows the goal";
    EXPECT_EQ(frame->notificationButton()->property("unreadCount").toInt(), 1);

    // The bell's inbox shows the goal in German with its icon's kind and leads back.
    frame->notificationButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("notificationsInboxScreen"); }));
    auto *inbox = qobject_cast<NotificationsInboxScreen *>(app->top());
    // Both conditions are needed: a list that is still loading says nothing about its final size.
    ASSERT_TRUE(pollUntil([&] { return !inbox->state().loading() && inbox->state().notifications().size() == 1U; }));
    const MemberNotification arrived = inbox->state().notifications().front();
    EXPECT_EQ(arrived.notificationType, QStringLiteral("goal_scored"));
    auto *card = inbox->findChild<QWidget *>(QStringLiteral("notificationCard_") + arrived.id);
    ASSERT_TRUE(card);
    // The age has two accepted forms because a slow run can pass the first minute before the card
    // is read.
    EXPECT_TRUE(card->accessibleName().startsWith(QStringLiteral("Tor!"))) << card->accessibleName().toStdString();
    EXPECT_TRUE(card->accessibleName().contains(QStringLiteral("Gerade eben")) ||
                card->accessibleName().contains(QStringLiteral(" Min.")));
    renderAtBothSizes(*app->window(), QStringLiteral("inbox_backend_de"), ShotNaming::width, [] { drainEvents(); });
    nav::popTop(app->top());
    // The drawer used next belongs to the home frame, so the inbox has to be gone first.
    ASSERT_TRUE(pollUntil([&] { return qobject_cast<home::HomeFrame *>(app->top()) != nullptr; }));

    // The drawer's general settings lead to the notification settings.
    ASSERT_TRUE(pressDrawerEntry(*frame, QStringLiteral("drawer_general_settings")));
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("settingsScreen"); }));
    // The tile's object name contains the German label, so this step works only while the window
    // runs in German.
    ASSERT_TRUE(app->waitFor("settings_tile_Benachrichtigungen"));
    app->find<QPushButton>("settings_tile_Benachrichtigungen")->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("notificationSettingsScreen"); }));
    auto *screen = qobject_cast<NotificationSettingsScreen *>(app->top());
    ASSERT_TRUE(pollUntil([&] { return !screen->state().loading(); }));
    ASSERT_TRUE(app->waitFor("notificationSwitch_gameday_goal")) << "the steward may see the game day";
    // A save needs a verified connection.
    ConnectivityService &connectivity = app->services().backendServices().core().connectivity();
    // The loop stops at the first check that finds the backend online and gives up after five.
    for (int i = 0; i < 5 && connectivity.state() != AppConnectivityState::online; ++i) {
        runTask(connectivity.checkBackend());
    }
    auto *goal = app->find<QCheckBox>("notificationSwitch_gameday_goal");
    // A click toggles, so the switch must start on; from off, the click would turn it on and the
    // wait below would never see "false".
    ASSERT_TRUE(goal->isChecked());
    goal->click();
    // Waits for the stored value and for the screen to finish saving, so the second goal meets the
    // new preference and no save is still under way.
    ASSERT_TRUE(pollUntil([&] {
        return firstValue(b, "SELECT gameday_goal::text FROM public.notification_preferences WHERE member_id = $1",
                          {demo_seed::kSteward}) == "false" &&
               !screen->state().saving();
    }));

    // The call returns once the push has been handled, so the count can be compared at once: still
    // 1, the row of the first goal.
    leadAnnouncesAGoal(2);
    EXPECT_EQ(stewardRows(), 1) << "the switched-off goal writes no row";
}
