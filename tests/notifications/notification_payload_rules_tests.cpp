// What a notification's payload decides: whether its popup stays silent, whether it repeats,
// where a click on it leads, the inbox's relative times, and the click kept for a late window.

#include "models/notification.h"
#include "platform/preferences_store.h"
#include "services/gameday/screen_presence_service.h"
#include "services/notifications/notification_click_router.h"
#include "services/notifications/notification_payload_rules.h"
#include "support/fake_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

namespace np = notification_payload;

// The text passes through json::parse as it would from outside, so a case can hold JSON text
// nested inside a string, escaped quotes included.
Json payloadOf(const char *text) {
    return json::parse(QByteArray(text));
}

// Suppression is decided from three inputs: the payload, the member's own id ("me") and the screen
// the presence service was told about. The cases mostly come in pairs that differ in one point,
// such as game G against game H with the chat of G open, so a failure points at the rule that
// broke.
TEST(NotificationPayloadRules, PopupIsSilentWhereTheMemberAlreadyLooks) {
    struct Case {
        const char *name;
        const char *payload;
        // A small notation that the loop below turns into presence calls. An empty string leaves
        // the service untouched. In the last form the tab is a number: the cases use 0 for the
        // protocol page, 1 for tasks and 2 for the game page.
        const char *screen; // "", "inbox", "chat:G", "gameday:G:tab"
        bool suppressed;
    };
    // " me " must match "me", so the sender id is compared without its outer spaces. Being in the
    // same game is not enough for silence: with the chat of G open, a protocol entry of G still
    // pops up, and a task of G still pops up over page 0. One task names its game inside
    // target_params given as JSON text, which must be read as well.
    const Case cases[] = {
        {"own message", R"({"sender_member_id":" me ","notification_type":"chat_message"})", "", true},
        {"another member's", R"({"sender_member_id":"other","notification_type":"chat_message"})", "", false},
        {"inbox open", R"({"notification_type":"general"})", "inbox", true},
        {"chat of that game open", R"({"target_route":"gameday","notification_type":"chat_message","gameId":"G"})",
         "chat:G", true},
        {"chat of another game open", R"({"target_route":"gameday","notification_type":"chat_message","gameId":"H"})",
         "chat:G", false},
        {"protocol entry in open chat",
         R"({"target_route":"gameday","notification_type":"protocol_entry","gameId":"G"})", "chat:G", false},
        {"task on the tasks page", R"({"target_route":"gameday","notification_type":"todo_assigned",
          "target_params":"{\"gameId\":\"G\"}"})",
         "gameday:G:1", true},
        {"task on the protocol page", R"({"target_route":"gameday","notification_type":"todo_assigned","gameId":"G"})",
         "gameday:G:0", false},
        {"protocol entry on the protocol page",
         R"({"target_route":"gameday","notification_type":"protocol_entry_created","gameId":"G"})", "gameday:G:0",
         true},
        {"goal on the game page", R"({"target_route":"gameday","notification_type":"goal_scored","gameId":"G"})",
         "gameday:G:2", true},
        {"goal of another game", R"({"target_route":"gameday","notification_type":"goal_scored","gameId":"H"})",
         "gameday:G:2", false},
    };
    for (const Case &c : cases) {
        // A new service for each case, so a screen entered by one case cannot silence the next.
        ScreenPresenceService presence;
        const QString screen = QString::fromLatin1(c.screen);
        if (screen == QStringLiteral("inbox")) {
            presence.enterNotificationsInbox();
        } else if (screen.startsWith(QStringLiteral("chat:"))) {
            // Five is the length of "chat:", so "chat:G" leaves "G".
            presence.enterGamedayChat(screen.mid(5));
        } else if (screen.startsWith(QStringLiteral("gameday:"))) {
            // "gameday:G:1" gives the parts "gameday", "G" and "1", hence game G on page 1. A
            // screen text of this form needs both colons, since parts[2] is read without a check.
            const QStringList parts = screen.split(QLatin1Char(':'));
            presence.enterGameday(parts[1], parts[2].toInt());
        }
        EXPECT_EQ(np::shouldSuppress(payloadOf(c.payload), QStringLiteral("me"), presence), c.suppressed) << c.name;
    }
}

// Times are plain microsecond counts handed in by the caller, so no clock is needed: 6000000 is
// six seconds. The two guards differ in window and flag, and the checks fix the edge for each
// pairing: a gap equal to the window repeats for popups and is new for clicks.
TEST(NotificationPayloadRules, EqualPopupsWithinSixSecondsRepeatAndClicksWithinTwo) {
    const Json first = payloadOf(R"({"target_route":"gameday","notification_type":"goal_scored","gameId":"G",
                                     "_title":"Tor!","_body":"1:0"})");
    np::RepeatGuard popups(6000000, true);
    // The first sight of a signature is new even at time 0, so zero must not be taken for an
    // earlier sighting.
    EXPECT_FALSE(popups.isRepeat(np::popupSignature(first), 0));
    EXPECT_TRUE(popups.isRepeat(np::popupSignature(first), 5000000));
    // Each candidate moves the window on: 7 s after the last one is new again.
    EXPECT_FALSE(popups.isRepeat(np::popupSignature(first), 12000000));
    // 18000000 - 12000000 = 6000000, the whole window. A strict comparison here would let the
    // popup through.
    EXPECT_TRUE(popups.isRepeat(np::popupSignature(first), 18000000)) << "exactly 6 s still repeats";

    // A push id outweighs the texts.
    Json withId = first;
    // The id is padded to show that the signature uses it trimmed. The title and body are still in
    // the payload but no longer count.
    withId["onesignal_notification_id"] = " os-1 ";
    EXPECT_EQ(np::popupSignature(withId), QStringLiteral("os:os-1"));

    np::RepeatGuard clicks(2000000, false);
    // One signature serves all four checks, so only the times decide. The last accepted click is
    // at 4000000, which puts 6000000 exactly one window later.
    const QString signature = np::routingSignature(first);
    EXPECT_FALSE(clicks.isRepeat(signature, 0));
    EXPECT_TRUE(clicks.isRepeat(signature, 1000000));
    EXPECT_FALSE(clicks.isRepeat(signature, 4000000)) << "3 s after the previous click";
    EXPECT_FALSE(clicks.isRepeat(signature, 6000000)) << "exactly 2 s is no repeat";
}

// resolveClick turns a payload into one kind of target plus the detail that kind needs. The table
// also covers what happens when keys are missing, doubled or in conflict, which is where a change
// to the lookup order would show.
TEST(NotificationPayloadRules, ClicksLeadToTheScreenTheNotificationConcerns) {
    using Kind = np::ClickTarget::Kind;
    struct Case {
        const char *name;
        const char *payload;
        Kind kind;
        // Compared for gameDay and chat targets alone. The 2 in rows of other kinds is not
        // checked.
        int page;
        // Which field it is compared with depends on the kind. For none, settings, home and
        // unhandled nothing reads it, so it stays empty.
        const char *extra; // game id, invitation id or link
    };
    // Several spellings must work: gameId and game_id, type and notification_type, parameters as
    // an object or as JSON text. Where two sources disagree, the row fixes the winner:
    // invitationId "I-2" in the parameters beats the top-level "I-1", and notification_type
    // "general" beats type "admin_direct", so no link results. A game day route without a game
    // gives none, whereas a payload that fits no rule gives unhandled.
    const Case cases[] = {
        {"game link", R"({"target_route":"gameday","gameId":"G","type":"live_activity"})", Kind::gameDay, 2, "G"},
        {"task by JSON-text parameters", R"({"type":"todo_assigned","target_params":"{\"gameId\":\"G\"}"})",
         Kind::gameDay, 1, "G"},
        {"protocol entry", R"({"notification_type":"protocol_entry","game_id":"G"})", Kind::gameDay, 0, "G"},
        {"chat message", R"({"target_route":"gameday","notification_type":"chat_message","gameId":"G"})", Kind::chat, 2,
         "G"},
        {"game day without a game", R"({"target_route":"gameday","type":"goal_scored"})", Kind::none, 2, ""},
        {"member added", R"({"notification_type":"member_added"})", Kind::settings, 2, ""},
        {"invitation", R"({"notification_type":"game_invitation","invitation_id":"I-1"})", Kind::invitations, 2, "I-1"},
        {"invitation named by the parameters",
         R"({"target_route":"game_invitation","target_params":{"invitationId":"I-2"},"invitation_id":"I-1"})",
         Kind::invitations, 2, "I-2"},
        {"overview", R"({"target_route":"home"})", Kind::home, 2, ""},
        {"general without a game", R"({"notification_type":"general"})", Kind::unhandled, 2, ""},
        {"web link of a direct notice",
         R"({"notification_type":"admin_direct","target_url":"https://example.org/news"})", Kind::link, 2,
         "https://example.org/news"},
        {"file link of a direct notice is not opened",
         R"({"notification_type":"admin_direct","target_url":"file:///etc/passwd"})", Kind::unhandled, 2, ""},
        {"a data key cannot make a link", R"({"type":"admin_direct","notification_type":"general",
          "target_url":"https://example.org"})",
         Kind::unhandled, 2, ""},
        {"direct notice without link", R"({"notification_type":"admin_direct","gameId":"G"})", Kind::gameDay, 2, "G"},
    };
    for (const Case &c : cases) {
        const np::ClickTarget target = np::resolveClick(payloadOf(c.payload));
        EXPECT_EQ(target.kind, c.kind) << c.name;
        const QString extra = QString::fromLatin1(c.extra);
        // The page is checked for chat too: a chat target still carries page 2.
        if (c.kind == Kind::gameDay || c.kind == Kind::chat) {
            EXPECT_EQ(target.gameId, extra) << c.name;
            EXPECT_EQ(target.gameDayPage, c.page) << c.name;
        } else if (c.kind == Kind::invitations) {
            // The expected value is a filled optional, so a target that lacks its invitation id
            // fails here.
            EXPECT_EQ(target.invitationId, std::optional<QString>(extra)) << c.name;
        } else if (c.kind == Kind::link) {
            EXPECT_EQ(target.link.toString(), extra) << c.name;
        }
    }
    // QString() equals any empty string, so this asks for an empty route and does not tell null
    // from empty.
    EXPECT_EQ(np::resolveClick(payloadOf(R"({"notification_type":"general"})")).route, QString());
}

// A database row is flattened into the payload a popup works with: entries of its data object move
// to the top level, the row's own columns override them, and texts come from the localized content
// for the language asked for.
TEST(NotificationPayloadRules, RowBecomesThePopupPayload) {
    // The row holds a conflicting notification_id inside data, padding around its id and nulls in
    // three columns, so each of those rules has something to act on.
    const Json row = payloadOf(R"({"id":" n-1 ","title":"Tor","body":"1:0","subtitle":null,
        "notification_type":null,"target_route":"gameday","target_params":{"gameId":"G"},
        "onesignal_notification_id":null,"data":{"sender_member_id":"m-2","notification_id":"spoofed",
        "localized_content":{"en":{"title":"Goal","body":"1-0"}}}})");
    // With "en" the title comes from localized_content, so "Tor" turns into "Goal". The payload is
    // not const because addGameIds changes it in place further down.
    Json payload = np::fromRow(row, QStringLiteral("en"));
    EXPECT_EQ(payload["sender_member_id"], "m-2");
    EXPECT_EQ(payload["notification_id"], "n-1") << "the row's own keys win over its data";
    // A null type column falls back to "general", so later rules have a type to compare.
    EXPECT_EQ(payload["notification_type"], "general");
    EXPECT_EQ(payload["_title"], "Goal");
    // A null subtitle arrives as an empty string, not as a JSON null.
    EXPECT_EQ(payload["_subtitle"], "");
    // The parameters leave fromRow as JSON text, although the row held an object. Readers of the
    // payload must therefore accept the text form.
    EXPECT_EQ(payload["target_params"], R"({"gameId":"G"})");
    // Finding the game is a step of its own: fromRow leaves the id inside the parameters, and
    // addGameIds then copies it to the top level under both spellings.
    EXPECT_FALSE(payload.contains("gameId"));
    np::addGameIds(payload);
    EXPECT_EQ(payload["gameId"], "G");
    EXPECT_EQ(payload["game_id"], "G");

    // Data that is a string is skipped instead of failing the row, and absent columns get their
    // empty forms: "{}" for the parameters and "" for the route.
    const Json bare = np::fromRow(payloadOf(R"({"id":"n-2","data":"not an object"})"), QStringLiteral("de"));
    EXPECT_EQ(bare["target_params"], "{}");
    EXPECT_EQ(bare["target_route"], "");
}

// Both instants are passed in, so the result does not depend on when the test runs.
TEST(NotificationPayloadRules, TimeAgoAtItsBoundaries) {
    const Timestamp created = Timestamp::parse(u"2026-03-07T23:30:00Z");
    struct Case {
        qint64 seconds;
        const char *text;
    };
    // Each unit is tested on both sides of its limit, and fractions are cut off: 172800 / 86400 is
    // 2 days, while 604799 s is one second short of 7 days and still reads 6. A creation time 30 s
    // in the future counts as just now. From 604800 s on the date replaces the distance, without
    // leading zeros.
    const Case cases[] = {{-30, "Gerade eben"},
                          {59, "Gerade eben"},
                          {60, "Vor 1 Min."},
                          {3599, "Vor 59 Min."},
                          {3600, "Vor 1 Std."},
                          {86399, "Vor 23 Std."},
                          {86400, "Vor 1 Tag"},
                          {172800, "Vor 2 Tagen"},
                          {604799, "Vor 6 Tagen"},
                          // The date of the time as delivered (UTC), not of the local day (8 March in Berlin).
                          {604800, "7.3.2026"}};
    for (const Case &c : cases) {
        EXPECT_EQ(np::timeAgo(created, created.addSeconds(c.seconds)), QString::fromUtf8(c.text)) << c.seconds;
    }
}

TEST(NotificationPayloadRules, AProtocolEntryShowsTheUnitItsTitleNames) {
    // Names go through fromUtf8 because one holds an umlaut, which fromLatin1 would split into two
    // characters.
    const auto unitNamed = [](const char *id, const char *name, std::optional<QString> abbreviation) {
        Unit unit;
        unit.id = QString::fromLatin1(id);
        unit.name = QString::fromUtf8(name);
        unit.abbreviation = std::move(abbreviation);
        return unit;
    };
    // The order matters: "san" fits the abbreviation of u2 and the name of u3, and u2 must win
    // because it comes first. A search through all names before any abbreviation would return u3.
    const std::vector<Unit> units{unitNamed("u1", " Ordner Nord ", QStringLiteral("ON")),
                                  unitNamed("u2", "Sanität", QStringLiteral(" SAN ")),
                                  unitNamed("u3", "san", std::nullopt)};
    struct Case {
        const char *name;
        const char *type;
        const char *title;
        const char *unit; // none: ""
    };
    // What counts is the text after the first bar, trimmed and compared without case. For "A|B|ON"
    // that is "B|ON", which equals no unit, although "ON" alone would match u1.
    for (const Case &c :
         std::vector<Case>{{"name, case and spaces aside", "protocol_entry", "Neuer Eintrag | ordner nord ", "u1"},
                           {"abbreviation, first in list order", "protocol_entry", "Eintrag|san", "u2"},
                           {"only after the first bar", "protocol_entry", "A|B|ON", ""},
                           {"nothing after the bar", "protocol_entry", "Eintrag |  ", ""},
                           {"no bar", "protocol_entry", "Ordner Nord", ""},
                           {"no match", "protocol_entry", "Eintrag | Polizei", ""},
                           {"another type", "goal_scored", "Tor | ON", ""}}) {
        MemberNotification n;
        n.notificationType = QString::fromLatin1(c.type);
        n.title = QString::fromUtf8(c.title);
        const std::optional<Unit> found = np::unitForNotification(n, units);
        // No match is mapped to an empty id so that it can be compared with the "" in the table.
        EXPECT_EQ(found ? found->id : QString(), QString::fromLatin1(c.unit)) << c.name;
    }
    MemberNotification entry;
    entry.notificationType = QStringLiteral("protocol_entry");
    entry.title = QStringLiteral("E | ON");
    // The title would match u1 in the list above. With no units loaded the answer is simply none.
    EXPECT_FALSE(np::unitForNotification(entry, {}));
}

// A click is kept both by the object and in the preferences. The three objects below share one
// store and one clock, which lets the test play a restart without ending the process.
TEST(NotificationPayloadRules, PendingClickOlderThanTwentySecondsIsDropped) {
    QTemporaryDir folder;
    // Declared after the folder and so destroyed before it, which keeps the directory in place for
    // as long as the store lives.
    PreferencesStore preferences(folder.filePath(QStringLiteral("prefs.json")));
    FakeClock clock;
    const Json click = payloadOf(R"({"target_route":"gameday","gameId":"G"})");
    {
        PendingNotificationClick pending(preferences, clock);
        pending.store(click);
        // One second inside the limit of 20, so the click must still be delivered.
        clock.advance(std::chrono::seconds(19));
        EXPECT_EQ(pending.consume(), std::optional<Json>(click));
        // Consuming must clear the stored copy too, or the next start would replay a click already
        // followed.
        EXPECT_FALSE(preferences.getString(PendingNotificationClick::kKey).has_value());
        EXPECT_FALSE(pending.consume().has_value()) << "a click is consumed once";
    }
    {
        // This object stores the click and goes out of scope without consuming it, leaving the
        // preference behind.
        PendingNotificationClick stored(preferences, clock);
        stored.store(click);
    }
    // After a restart only the preference holds it; 21 s later it is stale, and removed.
    clock.advance(std::chrono::seconds(21));
    // A new object has nothing in memory, so whatever it finds comes from the preference. Stale
    // entries must be deleted as well as refused, which the last check asserts.
    PendingNotificationClick restarted(preferences, clock);
    EXPECT_FALSE(restarted.consume().has_value());
    EXPECT_FALSE(preferences.getString(PendingNotificationClick::kKey).has_value());
}

// A tap on an inbox card routes the row as the popup's click would: its route, type and target
// parameters, its game and invitation only when it names them.
TEST(NotificationPayloadRules, InboxCardBecomesTheClickPayload) {
    MemberNotification full;
    full.id = QStringLiteral("n-1");
    full.targetRoute = QStringLiteral("gameday");
    full.notificationType = QStringLiteral("goal_scored");
    full.gameId = QStringLiteral("G");
    // Here the parameters stay an object in the result, unlike fromRow, which writes them as text.
    full.targetParams = Json{{"gameId", "G"}};
    full.data = Json{{"invitation_id", "i-7"}};
    const Json payload = np::fromInboxCard(full);
    // The whole object is compared, so an extra key fails the test just as a missing one does.
    EXPECT_EQ(payload, payloadOf(R"({"notification_id":"n-1","target_route":"gameday",
        "notification_type":"goal_scored","target_params":{"gameId":"G"},"gameId":"G","invitation_id":"i-7"})"));
    EXPECT_EQ(np::resolveClick(payload).kind, np::ClickTarget::Kind::gameDay);

    MemberNotification bare;
    bare.id = QStringLiteral("n-2");
    bare.targetRoute = QStringLiteral("settings");
    // The game id is empty on purpose: it must lead to no gameId key at all, not to a key with an
    // empty value. The type is left unset and comes out as "general".
    bare.gameId = QString();
    bare.targetParams = Json::array();
    EXPECT_EQ(np::fromInboxCard(bare), payloadOf(R"({"notification_id":"n-2","target_route":"settings",
        "notification_type":"general","target_params":{}})"))
        << "an empty game, no invitation and parameters that are no object add nothing";
}

} // namespace
} // namespace quorvel::test
