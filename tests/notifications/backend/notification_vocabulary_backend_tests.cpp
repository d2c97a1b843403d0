// The notifications the server really writes, read by the app's own rules: every kind a push
// delivers names the type, route and parameters the app knows, opens its target, shows its icon,
// stays silent over the screen it concerns and speaks the reader's language; and the server's
// table of kinds and texts is the app's.

#include "backend_harness.h"
#include "domain_seed.h"

#include "generated_l10n/app_localizations.h"
#include "models/notification.h"
#include "services/gameday/screen_presence_service.h"
#include "services/notifications/notification_kinds.h"
#include "services/notifications/notification_payload_rules.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace quorvel;
using namespace quorvel::test;

namespace {

namespace nk = notification_kinds;
namespace np = notification_payload;
using Target = np::ClickTarget::Kind;

// The fixture seeds one club with two games, a chief who sends, a fan who receives and a system
// administrator for console messages. A test writes through the server's own endpoints with the
// sender's token, then reads the resulting rows back with the fan's token, so what the app's rules
// are tried on is a real row and not a hand-made one.
class NotificationVocabularyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting here as well as in TearDown means a run that was cut short does not decide
        // what the next test starts with. The order below matters too: the seasons, games and
        // roles all take the club's id.
        seed.reset();
        // The administrator below is seeded as a member of this organization, so its row has to be
        // there first. ON CONFLICT DO NOTHING accepts a database that already holds it.
        b.sql(
            "INSERT INTO public.organizations (id, organization_id, name, abbreviation) "
            "VALUES ('00000000-0000-0000-0000-000000000000', 'system-admin', 'System', 'SYS') ON CONFLICT DO NOTHING");
        club = seed.organization("FC Vokabel", "41");
        // The two team names come back in the expected bodies as "FC Vokabel vs SV Gast". The
        // other game needs no names, because only its id is used, to show that presence in one
        // game does not silence another.
        game = seed.game(club, seed.season(club, "2026/27"), "FC Vokabel", "SV Gast");
        otherGame = seed.game(club, seed.season(club, "2027/28"));
        chief = seed.member(
            club, "41-1",
            {seed.role(club, "Leitung",
                       {"gameday_settings", "can_configure_gametime", "can_start_gameday", "can_log_events",
                        "gameday_protocol_edit", "gameday_chat", "gameday_stadium_editor", "game_manage_data",
                        "game_manage_settings", "settings_manage_members", "settings_manage_beta", "gameday_todos"})},
            "Chris", "Chef");
        // The fan is the reader in these tests: the table of kinds invites, assigns and writes to
        // this member, and the rows are fetched with this token.
        fan = seed.member(
            club, "41-2",
            {seed.role(club, "Mitlesen", {"gameday_protocol_view", "gameday_chat", "settings_manage_members"})});
        // This member gets no role at all; the row in system_administrators, keyed by the user id
        // and not the member id, is what sets the account apart.
        admin = seed.member("00000000-0000-0000-0000-000000000000", "0-0", {}, "System", "Administrator");
        b.sql("INSERT INTO quorvel.system_administrators (user_id) VALUES ($1)", {admin.userId});
    }
    void TearDown() override { seed.reset(); }

    // Each request gets its own client with just this member's token, so a chief's request and a
    // fan's request in one test cannot share a session.
    HttpReply as(const SeededMember &m, const QByteArray &method, const QString &path, const BackendJson &body) {
        BackendHttp http(b.url(), b.anonKey());
        http.setBearer(m.accessToken);
        return http.sendJson(method, path, body);
    }
    // The push a member's device sends, in the club.
    void push(const SeededMember &by, BackendJson body) {
        // The body is a copy, so filling in the club leaves the caller's JSON alone, and a body
        // that names its own organization keeps it.
        if (!body.contains("organizationId")) {
            body["organizationId"] = club;
        }
        const HttpReply sent = as(by, "POST", "/functions/v1/push-notifications", body);
        // A failed ASSERT returns only from this helper. The caller must wrap the call in
        // ASSERT_NO_FATAL_FAILURE if it is to stop as well.
        ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    }
    // The fan's rows, newest first, as the fan's app reads them.
    BackendJson fansRows() {
        // The query names no member, so the result is whatever the server lets the fan's token
        // read. Filtering here would hide a row that reached the fan by mistake.
        BackendHttp http(b.url(), b.anonKey());
        http.setBearer(fan.accessToken);
        return http.send("GET", "/rest/v1/member_notifications?select=*&order=created_at.desc").json();
    }
    std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }
    // A task written as the chief's outbox writes it; none for the assignee takes it away.
    void writeTask(const std::string &id, const std::string &text, const std::optional<std::string> &assignee) {
        // The task id comes from the caller, so a second call with the same id changes that task,
        // while the fresh mutation id makes every call a write of its own and not a repeat of the
        // last. Both branches of the assignee are wrapped in BackendJson because the conditional
        // needs one common type; no assignee is sent as an explicit null.
        const HttpReply wrote = as(chief, "POST", "/rest/v1/rpc/apply_game_todo_upsert_mutation",
                                   {{"p_mutation_id", newId()},
                                    {"p_game_id", game},
                                    {"p_text", text},
                                    {"p_assigned_member_id", assignee ? BackendJson(*assignee) : BackendJson(nullptr)},
                                    {"p_is_private", false},
                                    {"p_done", false},
                                    {"p_todo_id", id},
                                    {"p_expected_assignment_revision", nullptr}});
        ASSERT_EQ(wrote.status, 200) << wrote.body.toStdString();
    }

    // This must stay above the seed: members are initialised in the order they are declared, and
    // the seed is built from this reference.
    BackendHarness &b = BackendHarness::instance();
    DomainSeed seed{b};
    std::string club, game, otherGame;
    SeededMember chief, fan, admin;
};

// The screen a notification concerns, on the presence stack.
using Presence = std::function<void(ScreenPresenceService &, const std::string &game)>;

// Each case sends one push, expects exactly one row for the fan, and takes that row down both
// paths of the app: as a popup built from the raw JSON and as an inbox card built from the parsed
// model. Both must resolve to the same target, and the popup is then checked against the screens
// that should and should not silence it.
TEST_F(NotificationVocabularyTest, EveryKindTheServerWritesOpensItsTargetWithItsIconOverOtherScreensOnly) {
    struct Case {
        const char *what;
        std::function<void()> send;
        const char *type, *route;
        Target target;
        // The page is compared only for game day and chat targets; in the other cases the 2 is
        // never looked at.
        int page;
        const char *icon, *titleDe, *titleEn, *bodyEn;
        Presence concerned; // none: it concerns no screen
    };
    // The tab is captured by value because the returned function is called long after this one has
    // returned. For example, gameDay(1) yields a presence on tab 1 of whichever game the check
    // passes in.
    const auto gameDay = [](int tab) {
        return
            [tab](ScreenPresenceService &p, const std::string &g) { p.enterGameday(QString::fromStdString(g), tab); };
    };
    const Case cases[] = {
        {"a goal",
         [&] {
             // The body is put together from the game's stored names and these numbers: home 2,
             // guest 1 and team Home read "FC Vokabel vs SV Gast: 2:1 (Home)".
             push(chief, {{"type", "gameday_goal"},
                          {"gameId", game},
                          {"team", "Home"},
                          {"homeScore", 2},
                          {"guestScore", 1},
                          {"eventId", "g-1"}});
         },
         "goal_scored", "gameday", Target::gameDay, 2, "sports_soccer", "Tor!", "Goal!",
         "FC Vokabel vs SV Gast: 2:1 (Home)", gameDay(2)},
        {"a chat message",
         [&] {
             // One id links the chat row to the push. The push carries no text, yet the expected
             // body is "Chris Chef: Block C voll", so the row must be written before the push is
             // sent.
             const std::string id = newId();
             const HttpReply wrote = as(chief, "POST", "/rest/v1/game_chat_messages",
                                        {{"id", id},
                                         {"game_id", game},
                                         {"member_id", chief.memberId},
                                         {"member_name", "Chris Chef"},
                                         {"message", "Block C voll"}});
             // Leaving the lambda here skips the push, which would otherwise announce a message
             // that was never stored.
             ASSERT_EQ(wrote.status, 201) << wrote.body.toStdString();
             push(chief, {{"type", "gameday_chat"}, {"gameId", game}, {"eventId", id}});
         },
         "chat_message", "gameday", Target::chat, 2, "chat_bubble_outline", "Neue Chat-Nachricht", "New chat message",
         "Chris Chef: Block C voll",
         [](ScreenPresenceService &p, const std::string &g) { p.enterGamedayChat(QString::fromStdString(g)); }},
        {"a protocol entry",
         [&] {
             // The entry is inserted directly in the database and the push names it by id. It is
             // the case that opens page 0, and presence on that same tab is what silences it.
             const std::string id = newId();
             b.sql("INSERT INTO public.game_logs (id, game_id, message) VALUES ($1, $2, 'Einlass offen')", {id, game});
             push(chief, {{"type", "gameday_protocol_entry"}, {"gameId", game}, {"eventId", id}});
         },
         "protocol_entry", "gameday", Target::gameDay, 0, "description_outlined", "Neuer Protokolleintrag",
         "New protocol entry", "FC Vokabel vs SV Gast: ", gameDay(0)},
        {"a check-out",
         [&] {
             // The sent game name "x" appears nowhere in the expected body, which shows that the
             // name comes from the stored game. With checkedIn false the title is "Check-out" in
             // both languages.
             push(chief, {{"type", "gameday_checkin"},
                          {"gameId", game},
                          {"gameName", "x"},
                          {"positionName", "Tor 3"},
                          {"checkedIn", false},
                          {"positionNumber", nullptr},
                          {"source", "manual"},
                          {"eventId", "c-1"}});
         },
         "checkin", "gameday", Target::gameDay, 2, "check_circle_outline", "Check-out", "Check-out",
         "FC Vokabel vs SV Gast: Tor 3", gameDay(2)},
        {"half-time",
         [&] {
             // A general organization push gets its kind from event_type inside data. The sent
             // German title and message do not reach an English reader, who gets "Half-time" and
             // "game status updated" instead.
             push(chief, {{"type", "org_notification"},
                          {"title", "Halbzeit"},
                          {"message", "Spielstatus aktualisiert"},
                          {"data", {{"event_type", "halftime"}, {"event_id", "h-1"}, {"game_id", game}}}});
         },
         "halftime", "gameday", Target::gameDay, 2, "sports", "Halbzeit", "Half-time",
         "FC Vokabel vs SV Gast: game status updated", gameDay(2)},
        {"the game day's end",
         [&] {
             push(chief, {{"type", "gameday_finish"}, {"gameId", game}, {"gameName", "x"}});
         },
         "gameday_finished", "gameday", Target::gameDay, 2, "flag_outlined", "Spieltag abgeschlossen",
         "Game day concluded", "FC Vokabel vs SV Gast", gameDay(2)},
        {"a member added",
         [&] {
             // No game is involved, so the target is the settings, the body is just the name, and
             // there is no screen to be silent over.
             push(chief, {{"type", "member_event"}, {"eventType", "member_added"}, {"memberName", "Neu Ling"}});
         },
         "member_added", "settings", Target::settings, 2, "person_add_outlined", "Mitglied hinzugefügt", "Member added",
         "Neu Ling", nullptr},
        {"a beta notice",
         [&] {
             // The title that was sent becomes the body here, under a fixed title for the kind;
             // "Ab heute" is not part of the expected text.
             push(chief, {{"type", "beta_event"}, {"title", "Funkprotokoll frei"}, {"body", "Ab heute"}});
         },
         "beta_event", "settings", Target::settings, 2, "notifications_outlined", "Beta-Funktionen", "Beta features",
         "Funkprotokoll frei", nullptr},
        {"an invitation",
         [&] {
             const std::string invitation = newId();
             // The invitation row comes first and names the fan as invited member, matching the
             // push that refers to it by id.
             b.sql("INSERT INTO public.game_member_invitations (id, organization_id, game_id, invited_member_id, "
                   "invited_by_member_id) VALUES ($1, $2, $3, $4, $5)",
                   {invitation, club, game, fan.memberId, chief.memberId});
             push(chief, {{"type", "game_invitation"},
                          {"invitationId", invitation},
                          {"gameId", game},
                          {"invitedMemberId", fan.memberId},
                          {"gameName", "x"}});
         },
         "game_invitation", "game_invitation", Target::invitations, 2, "how_to_reg_outlined", "Einladung zum Spiel",
         "Game invitation", "FC Vokabel vs SV Gast", nullptr},
        {"a task assigned", [&] { writeTask(newId(), "Tor 3 besetzen", fan.memberId); }, "todo_assigned", "gameday",
         Target::gameDay, 1, "assignment_ind_outlined", "Aufgabe zugewiesen", "Task assigned",
         "FC Vokabel vs SV Gast: Tor 3 besetzen", gameDay(1)},
        {"the console's message with a link",
         [&] {
             // Sent by the administrator, not the chief. The title and message are the sender's
             // own and so read the same in both languages, and the target_url in data turns the
             // route into a link.
             push(admin, {{"type", "admin_direct"},
                          {"memberId", fan.memberId},
                          {"title", "Hallo"},
                          {"message", "Bitte lesen"},
                          {"data", {{"target_url", "https://quorvel.test/info"}}}});
         },
         "admin_direct", "link", Target::link, 2, "notifications_outlined", "Hallo", "Hallo", "Bitte lesen", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying the table before each case is what lets the check for exactly one row hold; a
        // row left by the previous case would make it two.
        b.sql("TRUNCATE public.member_notifications");
        // The senders assert inside lambdas and helpers, which stops only those. Without this
        // wrapper a failed send would carry on and be reported as a missing row.
        ASSERT_NO_FATAL_FAILURE(c.send());
        const BackendJson rows = fansRows();
        ASSERT_EQ(rows.size(), 1U) << rows.dump();
        const Json row = rows[0];
        const MemberNotification n = MemberNotification::fromJson(row);
        EXPECT_EQ(n.notificationType, QString::fromLatin1(c.type));
        EXPECT_EQ(n.targetRoute.value_or(QString()), QString::fromLatin1(c.route));

        // Where the popup's action and the inbox's card lead.
        Json popup = np::fromRow(row, QStringLiteral("en"));
        // The ids are added before the popup is used, since both the click and the silence check
        // below have to tell one game from another.
        np::addGameIds(popup);
        for (const Json &click : {popup, np::fromInboxCard(n)}) {
            const np::ClickTarget target = np::resolveClick(click);
            EXPECT_EQ(target.kind, c.target) << click.dump();
            // The chat is held to a game day page as well: its case expects page 2 along with the
            // chat target.
            if (c.target == Target::gameDay || c.target == Target::chat) {
                EXPECT_EQ(target.gameId, QString::fromStdString(game));
                EXPECT_EQ(target.gameDayPage, c.page);
            }
            if (c.target == Target::invitations) {
                // Only its presence is checked, because the invitation's id is made inside the
                // sending lambda and is not known here.
                EXPECT_TRUE(target.invitationId && !target.invitationId->isEmpty());
            }
            if (c.target == Target::link) {
                EXPECT_EQ(target.link.toString(), QStringLiteral("https://quorvel.test/info"));
            }
        }
        EXPECT_EQ(nk::iconOf(n.notificationType), QString::fromLatin1(c.icon));

        // The texts of each reader's language, the popup's in the language it was built in.
        EXPECT_EQ(nk::textsOf(n, QStringLiteral("de")).title, QString::fromUtf8(c.titleDe));
        // The same row serves both languages, so the text is chosen when it is read. The popup
        // differs: it was built for "en" above and therefore carries only the English title.
        EXPECT_EQ(nk::textsOf(n, QStringLiteral("en")).title, QString::fromUtf8(c.titleEn));
        EXPECT_EQ(nk::textsOf(n, QStringLiteral("en")).body, QString::fromUtf8(c.bodyEn));
        EXPECT_EQ(np::text(popup, "_title"), QString::fromUtf8(c.titleEn));

        // Silent over the screen it concerns, shown over the same screen of another game.
        if (c.concerned) {
            // Each check starts from a new presence service, so a screen entered for one check
            // cannot silence the next.
            ScreenPresenceService here;
            c.concerned(here, game);
            EXPECT_TRUE(np::shouldSuppress(popup, QString::fromStdString(fan.memberId), here));
            ScreenPresenceService elsewhere;
            c.concerned(elsewhere, otherGame);
            EXPECT_FALSE(np::shouldSuppress(popup, QString::fromStdString(fan.memberId), elsewhere));
        }
        ScreenPresenceService inbox;
        inbox.enterNotificationsInbox();
        // The open inbox silences every kind in the table, including those with no screen of their
        // own, which is why this stands outside the condition above.
        EXPECT_TRUE(np::shouldSuppress(popup, QString::fromStdString(fan.memberId), inbox));
    }
}

// A task tells its assignee when it becomes theirs, not on every later change, and not once the
// assignee switched assigned tasks off.
TEST_F(NotificationVocabularyTest, ATaskTellsItsNewAssigneeOnceAndNotWithTheSwitchOff) {
    b.sql("TRUNCATE public.member_notifications");
    // Counts by kind and not by rows, so another kind of notification for the fan would not
    // disturb the numbers below.
    const auto fansTasks = [&] {
        int count = 0;
        for (const auto &row : fansRows()) {
            count += row.value("notification_type", "") == "todo_assigned" ? 1 : 0;
        }
        return count;
    };
    // The three writes that follow share this id, and the count goes 0, 1, 1: unassigned, handed
    // to the fan, then reworded with the assignee unchanged.
    const std::string task = newId();
    ASSERT_NO_FATAL_FAILURE(writeTask(task, "Fluchtweg prüfen", std::nullopt));
    EXPECT_EQ(fansTasks(), 0) << "nobody's task";
    ASSERT_NO_FATAL_FAILURE(writeTask(task, "Fluchtweg prüfen", fan.memberId));
    EXPECT_EQ(fansTasks(), 1) << "handed to the fan";
    ASSERT_NO_FATAL_FAILURE(writeTask(task, "Fluchtweg Nord prüfen", fan.memberId));
    EXPECT_EQ(fansTasks(), 1) << "still the fan's";
    ASSERT_NO_FATAL_FAILURE(writeTask(newId(), "Eigene Aufgabe", chief.memberId));
    // The chief's rows are counted in the database because the helper above reads with the fan's
    // token. The cast to text fits the optional strings that the harness returns.
    EXPECT_EQ(
        b.sql("SELECT count(*)::text FROM public.member_notifications WHERE member_id = $1", {chief.memberId})[0][0],
        std::optional<std::string>("0"))
        << "one's own task tells nobody";

    BackendHttp http(b.url(), b.anonKey());
    http.setBearer(fan.accessToken);
    // The fan saves this with their own token. The general switch is sent as false on purpose, so
    // that the silence below can come only from the one for task assignments.
    const HttpReply saved = http.sendJson(
        "POST", "/rest/v1/notification_preferences?on_conflict=member_id",
        {{"member_id", fan.memberId}, {"gameday_todo_assignment", false}, {"all_notifications_disabled", false}});
    ASSERT_LT(saved.status, 300) << saved.body.toStdString();
    // A new task that is the fan's from the start would otherwise raise the count to 2.
    ASSERT_NO_FATAL_FAILURE(writeTask(newId(), "Block C räumen", fan.memberId));
    EXPECT_EQ(fansTasks(), 1) << "the switch is off";
}

// Both sides are flattened into lines of text and compared as sets, so order does not matter but
// every character does. A kind gives one line of the form "push/event type route [params] titleKey
// bodyKey" and, for each language, one of the form "push/event language title | body".
TEST_F(NotificationVocabularyTest, TheServersKindsAndTextsAreTheAppsTable) {
    std::set<std::string> app;
    for (const nk::Kind &kind : nk::kinds()) {
        // A kind without a push name has no counterpart to look for in the server's table.
        if (kind.push.empty()) {
            continue;
        }
        const std::string key = std::string(kind.push) + "/" + std::string(kind.event);
        // This spelling has to match the SQL concatenation below exactly, down to the spaces and
        // brackets. The parameters must be separated by single spaces, as array_to_string joins
        // them there.
        app.insert(key + " " + std::string(kind.type) + " " + std::string(kind.route) + " [" +
                   std::string(kind.params) + "] " + std::string(kind.titleKey) + " " + std::string(kind.bodyKey));
        // Without a title key there is no text to look up, so such a kind adds only its first
        // line, and a row in push_texts for it would show up as a difference.
        if (!kind.titleKey.empty()) {
            for (const char *language : {"de", "en"}) {
                const AppLocalizations &texts = lookupAppLocalizations(AppLocale{QString::fromLatin1(language), {}});
                // Pointer and length are passed together so that the lookup does not depend on a
                // terminating zero after the key.
                app.insert(key + " " + language + " " +
                           texts.text(QString::fromLatin1(kind.titleKey.data(), kind.titleKey.size())).toStdString() +
                           " | " +
                           texts.text(QString::fromLatin1(kind.bodyKey.data(), kind.bodyKey.size())).toStdString());
            }
        }
    }
    std::set<std::string> backend;
    // In PostgreSQL, joining with || gives NULL as soon as one part is NULL, so the dereference
    // below relies on all the joined columns being filled.
    for (const auto &row :
         b.sql("SELECT push_kind || '/' || event || ' ' || notification_type || ' ' || target_route || "
               "' [' || array_to_string(target_params, ' ') || '] ' || title_key || ' ' || body_key "
               "FROM quorvel.notification_kinds UNION ALL "
               "SELECT kind || '/' || event || ' ' || language || ' ' || title || ' | ' || body "
               "FROM quorvel.push_texts")) {
        backend.insert(*row[0]);
    }
    std::vector<std::string> onlyApp, onlyBackend;
    // set_difference needs both ranges sorted the same way, which std::set guarantees. It is run
    // in both directions because each run finds only what the second set lacks.
    std::set_difference(app.begin(), app.end(), backend.begin(), backend.end(), std::back_inserter(onlyApp));
    std::set_difference(backend.begin(), backend.end(), app.begin(), app.end(), std::back_inserter(onlyBackend));
    // Only the first difference is printed, so after mending one line the test may well name
    // another.
    EXPECT_TRUE(onlyApp.empty()) << "in the app only (run tools/notification_kinds_sql.py), first: "
                                 << (onlyApp.empty() ? "" : onlyApp.front());
    EXPECT_TRUE(onlyBackend.empty()) << "in the backend only, first: "
                                     << (onlyBackend.empty() ? "" : onlyBackend.front());
}

} // namespace
