// The push requests as the backend receives them (their keys in order, the fixed values), and
// the member's notification switches: read, inserted once, then updated.

#include "gateway_fixture.h"
#include "services/notifications/notification_settings_selection.h"
#include "services/sync/notification_push_service.h"
#include "support/coro_test.h"

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// Adds the push service to the gateway fixture. The tests sign in first, which uses up the
// sign-in's own answer, so the answers queued later go to the requests under test.
class NotificationPushServiceTest : public GatewayFixture {
protected:
    NotificationPushService push() { return NotificationPushService(*gateway); }
};

TEST_F(NotificationPushServiceTest, EveryPushSendsItsBodyWithTheTypeFirstAndTheKeysInOrder) {
    signIn(QStringLiteral("user-a"), QStringLiteral("tok-a"));
    NotificationPushService service = push();
    struct Case {
        const char *what;
        std::function<QCoro::Task<void>()> send;
        const char *body;
    };
    // The bodies are compared as text, so the order of keys matters as well as their values. A
    // missing optional and a null QString are both sent as an explicit null, not left out. Mind
    // the order of the goal's scores: the call passes 0 and then 2, and the body has guestScore 0
    // and homeScore 2.
    const Case cases[] = {
        {"protocol entry",
         [&] { return service.notifyProtocolEntry("m", "e", QString(), "g", "A vs B", "o", std::nullopt); },
         R"({"type":"gameday_protocol_entry","gameId":"g","organizationId":"o","eventType":null,"unitName":null,)"
         R"("gameName":"A vs B","createdByMemberId":"m","eventId":"e"})"},
        {"check-in", [&] { return service.notifyCheckinEvent("m", true, "e", "g", "A vs B", "o", "Nord", "qr"); },
         R"({"type":"gameday_checkin","gameId":"g","organizationId":"o","gameName":"A vs B","positionName":"Nord",)"
         R"("checkedIn":true,"actorMemberId":"m","positionNumber":null,"source":"qr","eventId":"e"})"},
        {"member event",
         [&] { return service.notifyMemberEvent("member_removed", "Max Muster", "o", std::nullopt, std::nullopt); },
         R"({"type":"member_event","organizationId":"o","organizationName":null,"eventType":"member_removed",)"
         R"("memberName":"Max Muster","triggeredByMemberId":null})"},
        {"chat", [&] { return service.notifyChatMessage("e", "g", "A vs B", "Hallo", "o", "m", "Max"); },
         R"({"type":"gameday_chat","gameId":"g","organizationId":"o","gameName":"A vs B","senderName":"Max",)"
         R"("messagePreview":"Hallo","senderMemberId":"m","eventId":"e"})"},
        {"game state",
         [&] {
             // The given object goes out unchanged under "data". The body also has a message text
             // that this call does not pass.
             return service.notifyOrganization(Json{{"event_type", "halftime"}}, "o", QString(), "Halbzeit");
         },
         R"({"type":"org_notification","organizationId":"o","title":"Halbzeit","subtitle":null,)"
         R"("message":"Spielstatus aktualisiert","data":{"event_type":"halftime"}})"},
        {"goal", [&] { return service.notifyGoal(QString(), "e", "g", "A vs B", 0, 2, "o", "Home"); },
         R"({"type":"gameday_goal","gameId":"g","organizationId":"o","gameName":"A vs B","team":"Home",)"
         R"("homeScore":2,"guestScore":0,"actorMemberId":null,"eventId":"e"})"},
        {"finish", [&] { return service.notifyGamedayFinished("m", "g", "A vs B", "o"); },
         R"({"type":"gameday_finish","gameId":"g","organizationId":"o","gameName":"A vs B","actorMemberId":"m"})"},
        {"beta", [&] { return service.notifyBetaEvent("Neu", "o", "Beta", std::nullopt); },
         R"({"type":"beta_event","organizationId":"o","title":"Beta","body":"Neu","triggeredByMemberId":null})"},
        {"invitation", [&] { return service.notifyGameInvitation("g", "A vs B", "i", "m", "o"); },
         R"({"type":"game_invitation","organizationId":"o","invitationId":"i","gameId":"g","invitedMemberId":"m",)"
         R"("gameName":"A vs B"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Queued before the push is started: the lambda creates the task only when send() is
        // called below.
        server.enqueue(CannedResponse::json(200, {{"success", true}}));
        runTask(c.send());
        // The push has ended by now, so the last request is the one of this case and not of the
        // case before.
        const RecordedRequest &request = server.requests().last();
        EXPECT_EQ(request.path(), "/functions/v1/push-notifications");
        EXPECT_EQ(request.json().dump(), c.body);
    }
    // A refused push completes normally.
    server.enqueue(CannedResponse::json(403, {{"error", "MISSING_PERMISSION"}}));
    // A caller cannot tell from an exception that the push was refused. That keeps a failed
    // notification from breaking the action that caused it.
    EXPECT_NO_THROW(runTask(service.notifyChatMessage("e", "g", "A vs B", "Hallo", "o", "m", "Max")));
}

// Saves the same selection twice, once with no stored row and once with one, and compares what is
// sent: a POST with the whole row, then a PATCH that leaves the member and the creation time
// alone.
TEST_F(NotificationPushServiceTest, SavingInsertsTheFirstRowAndUpdatesItLaterWithTheGlobalSwitch) {
    signIn(QStringLiteral("user-a"), QStringLiteral("tok-a"));
    NotificationPushService service = push();
    NotificationSettingsSelection selection;
    // One flag differs from its default, so the bodies below show that the selection's values are
    // sent: gameday_goal is false while gameday_chat_message stays true.
    selection.gamedayGoal = false;
    const Json stored = {{"id", "p-1"},
                         {"member_id", "m-1"},
                         {"gameday_goal", false},
                         {"all_notifications_disabled", true},
                         {"created_at", "2026-01-01T12:00:00Z"},
                         {"updated_at", "2026-01-01T12:00:00Z"}};

    // No row yet: one insert with the member and both times.
    server.enqueue(CannedResponse::json(200, Json::array()));
    // Answers are taken in the order queued: the read gets the empty list, and the insert that
    // follows gets the stored row.
    server.enqueue(CannedResponse::json(201, stored));
    // The last argument says whether notifications are on, while the column says whether all are
    // off. The value is therefore turned round: false here is sent as true, and true in the second
    // save as false.
    const NotificationPreference inserted = runTask(selection.save(service, QStringLiteral("m-1"), false));
    EXPECT_TRUE(inserted.allNotificationsDisabled);
    const RecordedRequest &insert = server.requests().last();
    EXPECT_EQ(insert.method, "POST");
    const auto insertedRow = insert.json();
    EXPECT_EQ(insertedRow["member_id"], "m-1");
    EXPECT_EQ(insertedRow["all_notifications_disabled"], true);
    EXPECT_EQ(insertedRow["gameday_goal"], false);
    EXPECT_EQ(insertedRow["gameday_chat_message"], true);
    // One time is used for both columns of a new row, so a row that was never changed can be told
    // by their being equal.
    EXPECT_EQ(insertedRow["created_at"], insertedRow["updated_at"]);
    // Times go in UTC, so that the server's zone cannot shift them.
    EXPECT_TRUE(QString::fromStdString(insertedRow["updated_at"].get<std::string>()).endsWith(u'Z'));

    // A row exists: only the flags and the update time change.
    server.enqueue(CannedResponse::json(200, Json::array({stored})));
    // Again the read comes first. This time it finds the row, and that alone turns the save into
    // an update.
    server.enqueue(CannedResponse::json(200, stored));
    runTask(selection.save(service, QStringLiteral("m-1"), true));
    const RecordedRequest &update = server.requests().last();
    EXPECT_EQ(update.method, "PATCH");
    // The member is named in the filter and not in the body. Without the filter the update would
    // not be limited to this member's row.
    EXPECT_TRUE(update.target.contains("member_id=eq.m-1")) << update.target.toStdString();
    const auto updatedRow = update.json();
    EXPECT_FALSE(updatedRow.contains("member_id"));
    EXPECT_FALSE(updatedRow.contains("created_at"));
    EXPECT_EQ(updatedRow["all_notifications_disabled"], false);
    EXPECT_EQ(updatedRow["gameday_goal"], false);
    // The total catches a column sent by mistake that the checks above do not name. A new
    // notification flag that is saved changes this number too.
    EXPECT_EQ(updatedRow.size(), 11u);
}

} // namespace
} // namespace quorvel::test
