// The popups on the local backend, fed only by what the server writes for a real push: two devices
// of one member mark a row once and nobody marks another member's row or takes a mark back; and
// through the real window, a chat message the steward writes pops up on the lead's screen in the
// lead's language and opens that chat, the chat's next message stays silent while the chat is
// open, a protocol entry still pops up there, and the inbox opens what its cards name.

#include "first_value.h"
#include "seeded_notifications_test.h"
#include "signed_in_client.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/home/home_frame.h"
#include "screens/notifications/notifications_inbox_screen.h"
#include "services/outbox/offline_queue_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "support/coro_test.h"
#include "support/render_shots.h"
#include "widgets/in_app_notification_card.h"

#include <supabase/client.h>
#include <supabase/errors.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>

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

    std::unique_ptr<supabase::SupabaseClient> steward() {
        return signedInClient(b, QStringLiteral("steward@demo.quorvel.test"), QStringLiteral("demo-steward-2024"));
    }
    std::unique_ptr<supabase::SupabaseClient> lead() {
        return signedInClient(b, QStringLiteral("lead@demo.quorvel.test"), QStringLiteral("demo-lead-2024"));
    }
    static void push(supabase::SupabaseClient &client, Json body) {
        body["organizationId"] = demo_seed::kOrg;
        runTask(client.functions().invoke(QStringLiteral("push-notifications"), body));
    }
    // A chat message as a member's device writes it: the row, then the push that announces it.
    static void chat(supabase::SupabaseClient &client, const std::string &member, const char *text) {
        const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        auto writing = client.from(QStringLiteral("game_chat_messages"))
                           .insert(Json{{"id", id},
                                        {"game_id", demo_seed::kGame},
                                        {"member_id", member},
                                        {"member_name", "Sam Steward"},
                                        {"message", text}});
        runTask(writing.execute());
        push(client, {{"type", "gameday_chat"}, {"gameId", demo_seed::kGame}, {"eventId", id}});
    }
    // A protocol entry of the game and its push.
    void entry(supabase::SupabaseClient &client) {
        const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        b.sql("INSERT INTO public.game_logs (id, game_id, message) VALUES ($1, $2, 'Einlass offen')",
              {id, demo_seed::kGame});
        push(client, {{"type", "gameday_protocol_entry"}, {"gameId", demo_seed::kGame}, {"eventId", id}});
    }
    std::string leadsRows(const char *where = "true") {
        return firstValue(
            b, std::string("SELECT count(*) FROM public.member_notifications WHERE member_id = $1 AND ") + where,
            {demo_seed::kLead});
    }
    widgets::InAppNotificationCard *waitForCard(int seconds = 40) {
        widgets::InAppNotificationCard *card = nullptr;
        pollUntil(
            [&] {
                card = app->window()->findChild<widgets::InAppNotificationCard *>();
                return card != nullptr;
            },
            std::chrono::seconds(seconds));
        return card;
    }
};

} // namespace

TEST_F(InAppPopupBackendTest, TwoDevicesMarkARowOnceAndNobodyElseMarksIt) {
    push(*lead(), {{"type", "gameday_goal"},
                   {"gameId", demo_seed::kGame},
                   {"team", "Home"},
                   {"homeScore", 1},
                   {"guestScore", 0},
                   {"eventId", "mark-goal"}});
    const std::string id =
        firstValue(b, "SELECT id FROM public.member_notifications WHERE member_id = $1", {demo_seed::kSteward});
    ASSERT_NE(id, "null");
    auto other = lead();
    EXPECT_TRUE(markShown(*other, id, demo_seed::kSteward).empty()) << "another member's row is not theirs to mark";

    auto first = steward();
    auto second = steward();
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

TEST_F(InAppPopupBackendTest, AStewardsChatMessagePopsUpForTheLeadOpensTheChatAndStaysSilentThere) {
    ASSERT_NO_FATAL_FAILURE(openAs(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024"), QStringLiteral("en")));
    auto sam = steward();

    // The message pops up in the lead's language with the action of its route.
    chat(*sam, demo_seed::kSteward, "Block C is full");
    widgets::InAppNotificationCard *card = waitForCard();
    ASSERT_TRUE(card) << "the steward's message pops up";
    EXPECT_TRUE(card->accessibleName().contains(QStringLiteral("New chat message")))
        << card->accessibleName().toStdString();
    ASSERT_TRUE(card->actionButton()) << "a row that names its route has the card's action";
    EXPECT_EQ(card->actionButton()->text(), QStringLiteral("Go to game day"));
    card->actionButton()->click();
    ASSERT_TRUE(
        pollUntil([&] { return app->topName() == QStringLiteral("gameday_chat_screen"); }, std::chrono::seconds(30)))
        << app->topName().toStdString();
    EXPECT_TRUE(pollUntil([&] { return leadsRows("is_read") == "1"; })) << "the tapped notification is read";

    // With that chat open, its next message is delivered but not shown; a protocol entry is.
    chat(*sam, demo_seed::kSteward, "Block D too");
    ASSERT_TRUE(pollUntil([&] { return leadsRows("in_app_push_sent") == "2"; }, std::chrono::seconds(40)))
        << "the poll took the second message";
    EXPECT_EQ(app->window()->findChild<widgets::InAppNotificationCard *>(), nullptr)
        << "no card over the chat it concerns";
    entry(*sam);
    card = waitForCard();
    ASSERT_TRUE(card) << "a protocol entry pops up over the chat";
    EXPECT_TRUE(card->accessibleName().contains(QStringLiteral("New protocol entry")));
    renderAtBothSizes(*app->window(), QStringLiteral("popup_over_chat_en"), ShotNaming::width, [] { drainEvents(); });

    // Back on the dashboard, the inbox lists them in English and opens the entry's protocol.
    card->closeButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->window()->findChild<widgets::InAppNotificationCard *>() == nullptr; }));
    nav::popTop(app->top());
    ASSERT_TRUE(pollUntil([&] { return qobject_cast<home::HomeFrame *>(app->top()) != nullptr; }));
    qobject_cast<home::HomeFrame *>(app->top())->notificationButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("notificationsInboxScreen"); }));
    auto *inbox = qobject_cast<NotificationsInboxScreen *>(app->top());
    ASSERT_TRUE(pollUntil([&] { return !inbox->state().loading() && inbox->state().notifications().size() == 3U; }))
        << inbox->state().notifications().size();
    renderAtBothSizes(*app->window(), QStringLiteral("inbox_backend_en"), ShotNaming::width, [] { drainEvents(); });
    const MemberNotification newest = inbox->state().notifications().front();
    EXPECT_EQ(newest.notificationType, QStringLiteral("protocol_entry"));
    EXPECT_EQ(newest.targetRoute.value_or(QString()), QStringLiteral("gameday"));
    auto *newestCard = inbox->findChild<QWidget *>(QStringLiteral("notificationCard_") + newest.id);
    ASSERT_TRUE(newestCard);
    EXPECT_TRUE(newestCard->accessibleName().contains(QStringLiteral("New protocol entry")))
        << newestCard->accessibleName().toStdString();
    const QString named = newestCard->accessibleName();
    EXPECT_TRUE(named.contains(QStringLiteral("Just now")) || named.contains(QStringLiteral(" min ago")))
        << "the time in the reader's language: " << named.toStdString();
    auto *mark = inbox->findChild<QPushButton *>(QStringLiteral("notificationMarkRead_") + newest.id);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->text(), QStringLiteral("Mark as read"));
    runTask(inbox->state().openNotification(newest));
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gamedayScreen"); }, std::chrono::seconds(30)))
        << app->topName().toStdString();

    // Opening the game day online marks its notifications read on the server, queueing nothing.
    EXPECT_TRUE(pollUntil([&] { return leadsRows("NOT is_read") == "0"; }, std::chrono::seconds(30)))
        << leadsRows("NOT is_read") << " unread";
    EXPECT_EQ(runTask(app->services().backendServices().offlineQueue().pendingCount()), 0);
}
