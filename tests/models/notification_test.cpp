/*
 * Checks how notifications and notification preferences are read, given defaults and written back,
 * and how a notification picks its game id and its text for a language. Both row builders return
 * valid rows that the tests alter before calling fromJson. Written output is compared as JSON,
 * which also pins down how times are rendered. The fallback rules are laid out as case tables,
 * because their result depends on which source is missing and in what way.
 */
#include "json_rows.h"
#include "model_row_checks.h"
#include "models/notification.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// created_at carries a +01:00 offset while sent_at is already in UTC, so only the former changes
// when the row is written.
Json notificationRow() {
    return Json::parse(R"({
        "id": "n-1", "organization_id": "o-1", "member_id": "m-1",
        "title": "Spieltag", "body": "Das Spiel beginnt", "subtitle": "Heute",
        "notification_type": "gameday_start", "target_route": "/game", "game_id": "g-1",
        "target_params": {"tab": "log"}, "onesignal_notification_id": "os-1",
        "is_read": false, "read_at": null,
        "data": {"localized_content": {
            "de": {"title": "Spieltag", "body": "Das Spiel beginnt", "subtitle": "Heute"},
            "en": {"title": "Match day", "body": "The game starts", "subtitle": "Today"}}},
        "created_at": "2025-03-01T19:00:00+01:00", "sent_at": "2025-03-01T18:00:01.000Z"
    })");
}

// Leaves out every switch so that the defaults show. Both times have the same clock reading, but
// only updated_at names a zone.
Json preferenceRow() {
    return Json::parse(R"({"id":"p-1","member_id":"m-1","created_at":"2025-03-01T19:00:00",
                           "updated_at":"2025-03-01T19:00:00+01:00"})");
}

} // namespace

TEST(MemberNotificationRecord, WritesRowFormInOrderWithUtcTimes) {
    // The one expected difference is created_at: 19:00 at +01:00 is written as 18:00 UTC. The
    // helper also reads the written form back and compares the records.
    test::expectReadAndWrittenAs<MemberNotification>(notificationRow(),
                                                     with(notificationRow(), "created_at", "2025-03-01T18:00:00.000Z"));
}

TEST(MemberNotificationRecord, DefaultsAndFailures) {
    Json row = notificationRow();
    for (const char *key : {"subtitle", "notification_type", "target_route", "onesignal_notification_id", "is_read",
                            "read_at", "target_params", "data"}) {
        row.erase(key);
    }
    const MemberNotification n = MemberNotification::fromJson(row);
    EXPECT_EQ(n.notificationType, "general");
    EXPECT_FALSE(n.isRead);
    EXPECT_EQ(n.targetParams, Json::object());
    EXPECT_EQ(n.data, Json::object());
    // data that is not an object is replaced by an empty one instead of being refused.
    EXPECT_EQ(MemberNotification::fromJson(with(row, "data", "x")).data, Json::object());

    // Optional does not mean loosely typed: is_read and read_at may be missing, but a number is
    // refused for either. created_at and sent_at have no default, so a null or missing one fails.
    const Json typeErrors[] = {
        without(notificationRow(), "id"),
        without(notificationRow(), "organization_id"),
        without(notificationRow(), "member_id"),
        with(notificationRow(), "title", nullptr),
        without(notificationRow(), "body"),
        with(notificationRow(), "subtitle", 1),
        without(notificationRow(), "sent_at"),
        with(notificationRow(), "read_at", 1741000000),
        with(notificationRow(), "is_read", 1),
        with(notificationRow(), "game_id", 7),
        with(notificationRow(), "created_at", nullptr),
    };
    for (const Json &bad : typeErrors) {
        EXPECT_THROW(MemberNotification::fromJson(bad), JsonTypeError) << bad.dump();
    }
    EXPECT_THROW(MemberNotification::fromJson(with(notificationRow(), "read_at", "gestern")), FormatException);
}

TEST(MemberNotificationRecord, GameIdFallsBackToTargetParamsThenData) {
    struct Case {
        Json targetParams;
        Json data;
        std::optional<QString> gameId;
    };
    // Inside one object, a null gameId passes the search on to game_id, but an empty gameId ends
    // it there: the fourth case never uses "ignored". An empty result from target_params still
    // lets data be asked, as the second case shows. Blanks are trimmed, the number 42 becomes
    // "42", and target_params that is not an object is skipped.
    const Case cases[] = {
        {Json::parse(R"({"gameId":"  3f1e-uuid  "})"), Json::object(), QStringLiteral("3f1e-uuid")},
        {Json::parse(R"({"gameId":""})"), Json::parse(R"({"game_id":"g-data"})"), QStringLiteral("g-data")},
        {Json::parse(R"({"gameId":null,"game_id":"g-snake"})"), Json::object(), QStringLiteral("g-snake")},
        {Json::parse(R"({"gameId":"","game_id":"ignored"})"), Json::object(), std::nullopt},
        {Json::parse(R"({"gameId":42})"), Json::object(), QStringLiteral("42")},
        {Json("g-x"), Json::parse(R"({"gameId":"g-2"})"), QStringLiteral("g-2")},
        {Json::object(), Json::object(), std::nullopt},
    };
    for (const Case &c : cases) {
        Json row = with(with(notificationRow(), "target_params", c.targetParams), "data", c.data);
        // The base row has its own game_id, which must be gone before the fallback is asked. A
        // null and an absent key must lead to the same result, so both are tried.
        row["game_id"] = nullptr;
        EXPECT_EQ(MemberNotification::fromJson(row).gameId, c.gameId) << row.dump();
        row.erase("game_id");
        EXPECT_EQ(MemberNotification::fromJson(row).gameId, c.gameId) << row.dump();
    }
}

TEST(MemberNotificationRecord, LocalisedTextFallbackRules) {
    const MemberNotification n = MemberNotification::fromJson(notificationRow());
    // The region after the dash and the letter case of the language are ignored. A language
    // without an entry, such as fr, gets the English text.
    EXPECT_EQ(n.localizedTitle(QStringLiteral("de-DE")), "Spieltag");
    EXPECT_EQ(n.localizedTitle(QStringLiteral("EN")), "Match day");
    EXPECT_EQ(n.localizedBody(QStringLiteral("fr")), "The game starts");
    EXPECT_EQ(n.localizedSubtitle(QStringLiteral("en-GB")), QStringLiteral("Today"));

    // An entry of the language without the field falls back to the row, not to English.
    Json germanOnly = notificationRow();
    // The row's title and subtitle are made to differ from the entries, so each result shows its
    // source: "Titel" is the German entry, "Row subtitle" the row and "Sub" the English entry.
    germanOnly["title"] = "Row title";
    germanOnly["subtitle"] = "Row subtitle";
    germanOnly["data"] = Json::parse(R"({"localized_content":{"de":{"title":"Titel","body":"Text"},
                                                             "en":{"title":"Title","subtitle":"Sub"}}})");
    const MemberNotification g = MemberNotification::fromJson(germanOnly);
    EXPECT_EQ(g.localizedTitle(QStringLiteral("de-DE")), "Titel");
    EXPECT_EQ(g.localizedSubtitle(QStringLiteral("de-DE")), QStringLiteral("Row subtitle"));
    EXPECT_EQ(g.localizedSubtitle(QStringLiteral("fr")), QStringLiteral("Sub"));
    EXPECT_EQ(g.localizedBody(QStringLiteral("fr")), "Das Spiel beginnt"); // English entry lacks body

    struct Case {
        const char *data;
        const char *language;
        std::optional<QString> title;
    };
    // A null entry for the language counts as absent and lets English step in, but an entry that
    // is plain text blocks English and gives nothing. Values are trimmed, and the number 12
    // becomes "12". An entry in some third language is not used as a substitute.
    const Case cases[] = {
        {R"({"localized_content":{"de":{"title":"   "}}})", "de", std::nullopt}, // blanks count as missing
        {R"({"localized_content":{"de":null,"en":{"title":"E"}}})", "de", QStringLiteral("E")},
        {R"({"localized_content":{"de":"Titel","en":{"title":"E"}}})", "de", std::nullopt},
        {R"({"localized_content":{"de":{"title":12}}})", "de-AT", QStringLiteral("12")},
        {R"({"localized_content":{"de":{"title":" T "}}})", "DE", QStringLiteral("T")},
        {R"({"localized_content":["de"]})", "de", std::nullopt},
        {R"({"localized_content":{"fr":{"title":"F"}}})", "de", std::nullopt},
        {R"({})", "de", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MemberNotification::localizedValueFromData(Json::parse(c.data), QString::fromLatin1(c.language),
                                                             QStringLiteral("title")),
                  c.title)
            << c.data;
    }

    // Each field is resolved separately. There is no German entry, so English is tried: it has no
    // title, which leaves "Row", but its body replaces "Row body" and its subtitle fills the empty
    // one.
    const auto resolved = MemberNotification::resolveLocalizedContent(
        QStringLiteral("Row"), QStringLiteral("Row body"), std::nullopt,
        Json::parse(R"({"localized_content":{"en":{"body":"Body","subtitle":"S"}}})"), QStringLiteral("de"));
    EXPECT_EQ(resolved,
              (LocalizedNotificationContent{QStringLiteral("Row"), QStringLiteral("Body"), QStringLiteral("S")}));
}

TEST(MemberNotificationRecord, MarkingReadKeepsEverythingElse) {
    const MemberNotification n = MemberNotification::fromJson(notificationRow());
    const Timestamp readAt = Timestamp::parse(u"2025-03-02T07:00:00Z");
    // Passing a read time also sets isRead, so the caller does not have to keep the two in step.
    const MemberNotification read = n.copyWith(readAt);
    EXPECT_TRUE(read.isRead);
    EXPECT_EQ(read.readAt, readAt);
    // Comparing whole records, with just two fields changed by hand, makes the test fail if
    // copyWith alters or loses another compared field.
    MemberNotification expected = n;
    expected.isRead = true;
    expected.readAt = readAt;
    EXPECT_EQ(read, expected);
    EXPECT_EQ(read.toJson()["read_at"], "2025-03-02T07:00:00.000Z");
}

TEST(NotificationPreferenceRecord, SwitchesDefaultOnMasterOff) {
    const NotificationPreference p = NotificationPreference::fromJson(preferenceRow());
    // These nine switches are on by default, while the master switch has the opposite sense: true
    // there means everything is disabled, so its default is false.
    for (bool on :
         {p.gamedayStart, p.gamedayProtocolEntry, p.gamedayChatMessage, p.gamedayGoal, p.gamedayCheckin,
          p.gamedayTodoAssignment, p.gamedayAccessAssignment, p.settingsMemberAdded, p.settingsMemberRemoved}) {
        EXPECT_TRUE(on);
    }
    EXPECT_FALSE(p.allNotificationsDisabled);
    const Json written = p.toJson();
    // Fourteen keys: id, member_id, the nine switches, the master switch and the two times.
    // Defaults are written out, even though the row did not contain them.
    EXPECT_EQ(written.size(), 14u);
    EXPECT_EQ(written.begin().key(), "id");
    // Times are written as held: local stays local, a zone gives UTC.
    EXPECT_EQ(written["created_at"], "2025-03-01T19:00:00.000");
    EXPECT_EQ(written["updated_at"], "2025-03-01T18:00:00.000Z");
    EXPECT_EQ(NotificationPreference::fromJson(written), p);
}

TEST(NotificationPreferenceRecord, ReadsSwitchesAndRejectsWrongKinds) {
    Json row = preferenceRow();
    row["gameday_goal"] = false;
    row["all_notifications_disabled"] = true;
    // A null switch takes its default, here on, just like a missing one. Turning a switch off
    // needs an explicit false.
    row["settings_member_removed"] = nullptr;
    const NotificationPreference p = NotificationPreference::fromJson(row);
    EXPECT_FALSE(p.gamedayGoal);
    EXPECT_TRUE(p.allNotificationsDisabled);
    EXPECT_TRUE(p.settingsMemberRemoved);
    // 0 and "false" are refused instead of being read as off, so a value of the wrong kind cannot
    // silently change a member's choice.
    for (const Json &bad : {without(preferenceRow(), "id"), without(preferenceRow(), "member_id"),
                            with(preferenceRow(), "gameday_start", 0), with(preferenceRow(), "gameday_goal", "false"),
                            without(preferenceRow(), "updated_at")}) {
        EXPECT_THROW(NotificationPreference::fromJson(bad), JsonTypeError) << bad.dump();
    }
    // Unlike a missing time, which is a type error, text that does not parse is reported as a
    // format error.
    EXPECT_THROW(NotificationPreference::fromJson(with(preferenceRow(), "created_at", "x")), FormatException);
}
