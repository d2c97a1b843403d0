// The popups' delivery mark on the local backend, against clients that skip the screens (two
// devices of one member mark a row once; nobody marks another member's row or takes a mark back),
// and the popup, its click and the inbox through the real window.

#include "first_value.h"
#include "seeded_notifications_test.h"
#include "signed_in_client.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/auth/sign_in_context.h"
#include "screens/home/home_frame.h"
#include "screens/notifications/notifications_inbox_screen.h"
#include "support/coro_test.h"
#include "widgets/in_app_notification_card.h"

#include <supabase/client.h>
#include <supabase/errors.h>

#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The conditional mark a device sends; the ids it marked.
Json markShown(supabase::SupabaseClient &client, const std::string &id, const std::string &member,
               const char *at = "2020-01-01T00:00:00Z") {
    auto query = client.from(QStringLiteral("member_notifications"))
                     .update(Json{{"in_app_push_sent", true}, {"in_app_push_sent_at", at}})
                     .eq(QStringLiteral("id"), QString::fromStdString(id))
                     .eq(QStringLiteral("member_id"), QString::fromStdString(member))
                     .eq(QStringLiteral("is_read"), false)
                     .eq(QStringLiteral("in_app_push_sent"), false)
                     .select(QStringLiteral("id"));
    return runTask(query.execute()).data;
}

class InAppPopupBackendTest : public SeededNotificationsTest {
protected:
    InAppPopupBackendTest() : SeededNotificationsTest("public.member_notifications") {}

    std::string stewardRow(const char *type, const char *title, const std::string &data) {
        return firstValue(
            b,
            "INSERT INTO public.member_notifications (organization_id, member_id, kind, notification_type,"
            " title, body, target_route, target_params, data, game_id) VALUES ($1, $2, $3, $3, $4, 'HSV - BVB',"
            " 'gameday', jsonb_build_object('gameId', $5::text), $6::jsonb, $5::uuid) RETURNING id",
            {demo_seed::kOrg, demo_seed::kSteward, std::string(type), std::string(title), demo_seed::kGame, data});
    }
};

} // namespace

TEST_F(InAppPopupBackendTest, TwoDevicesMarkARowOnceAndNobodyElseMarksIt) {
    const std::string id = stewardRow("goal_scored", "Tor!", "{}");
    auto lead = signedInClient(b, QStringLiteral("lead@demo.quorvel.test"), QStringLiteral("demo-lead-2024"));
    EXPECT_TRUE(markShown(*lead, id, demo_seed::kSteward).empty()) << "another member's row is not theirs to mark";

    auto first = signedInClient(b, QStringLiteral("steward@demo.quorvel.test"), QStringLiteral("demo-steward-2024"));
    auto second = signedInClient(b, QStringLiteral("steward@demo.quorvel.test"), QStringLiteral("demo-steward-2024"));
    EXPECT_EQ(markShown(*first, id, demo_seed::kSteward).size(), 1U);
    EXPECT_TRUE(markShown(*second, id, demo_seed::kSteward).empty()) << "the second device finds it shown";
    EXPECT_EQ(firstValue(b,
                         "SELECT (in_app_push_sent_at > now() - interval '1 minute')::text FROM"
                         " public.member_notifications WHERE id = $1",
                         {id}),
              "true")
        << "the delivery time is the server's, not the one sent";

    // A mark is not taken back to pop the row up again.
    auto undo = second->from(QStringLiteral("member_notifications"))
                    .update(Json{{"in_app_push_sent", false}})
                    .eq(QStringLiteral("id"), QString::fromStdString(id));
    runTask(undo.execute());
    EXPECT_EQ(firstValue(b, "SELECT in_app_push_sent::text FROM public.member_notifications WHERE id = $1", {id}),
              "true");
}

TEST_F(InAppPopupBackendTest, AnotherMembersChatMessagePopsUpAndOpensTheChatAndTheInboxMarksAll) {
    ASSERT_NO_FATAL_FAILURE(openAsSteward());

    // The steward's own message stays silent; the lead's pops up.
    stewardRow("chat_message", "Eigene Nachricht", R"({"sender_member_id":")" + demo_seed::kSteward + R"("})");
    const std::string leads =
        stewardRow("chat_message", "Nachricht von Dana", R"({"sender_member_id":")" + demo_seed::kLead + R"("})");
    widgets::InAppNotificationCard *card = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            card = app->window()->findChild<widgets::InAppNotificationCard *>();
            return card != nullptr;
        },
        std::chrono::seconds(40)))
        << "the lead's message pops up";
    EXPECT_TRUE(card->accessibleName().contains(QStringLiteral("Nachricht von Dana")));
    EXPECT_TRUE(pollUntil(
        [&] { return firstValue(b, "SELECT count(*) FROM public.member_notifications WHERE in_app_push_sent") == "2"; },
        std::chrono::seconds(40)))
        << "both rows are marked delivered, the own one by a later poll";
    ASSERT_TRUE(card->actionButton());
    card->actionButton()->click();
    ASSERT_TRUE(
        pollUntil([&] { return app->topName() == QStringLiteral("gameday_chat_screen"); }, std::chrono::seconds(30)))
        << app->topName().toStdString();
    EXPECT_TRUE(pollUntil([&] {
        return firstValue(b, "SELECT is_read::text FROM public.member_notifications WHERE id = $1", {leads}) == "true";
    }));

    // Back on the dashboard, the bell opens the inbox with the unread own message.
    signin::popTop(app->top());
    ASSERT_TRUE(pollUntil([&] { return qobject_cast<home::HomeFrame *>(app->top()) != nullptr; }));
    qobject_cast<home::HomeFrame *>(app->top())->notificationButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("notificationsInboxScreen"); }));
    auto *inbox = qobject_cast<NotificationsInboxScreen *>(app->top());
    ASSERT_TRUE(pollUntil([&] { return !inbox->state().loading() && inbox->state().unread().size() == 1U; }))
        << inbox->state().notifications().size();
    EXPECT_EQ(inbox->state().read().size(), 1U);
    runTask(inbox->runMenuAction(QStringLiteral("mark_all_read")));
    EXPECT_TRUE(inbox->state().unread().empty());
    EXPECT_EQ(firstValue(b, "SELECT count(*) FROM public.member_notifications WHERE NOT is_read"), "0");

    // A new row arrives over the realtime feed while the inbox is open, and pops nothing up.
    stewardRow("goal_scored", "Tor!", "{}");
    EXPECT_TRUE(pollUntil([&] { return inbox->state().unread().size() == 1U; }, std::chrono::seconds(40)));
    EXPECT_EQ(app->window()->findChild<widgets::InAppNotificationCard *>(), nullptr);
}
