// The match-day pushes of a game's guests: a guest announces what its keys let it do in its game
// and hears what its keys let it read there, as the rulebook's push and read rows say; the sender
// is the guest's own member row, and a guest without the key or of another game gets nothing.

#include "seeded_backend_test.h"

#include <QUuid>

namespace quorvel::test {
namespace {

// Sends match-day pushes through the push-notifications function as the club's lead and as guests
// with different keys, then reads the database to see who was notified. SetUp builds the host club
// with two games, a lead and a steward; guestWith adds accounts from a second club whose rights
// come from an invite code and an access row. chatOf and entry write the announced row first,
// under an id made here, so that eventId can name it.
std::string guestPushId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

class GuestPushTest : public SeededBackendTest {
protected:
    void SetUp() override {
        SeededBackendTest::SetUp();
        seed.reset();
        b.sql("TRUNCATE quorvel.push_notifications");
        club = seed.organization("FC Gastgeber", "41");
        privateClub = seed.organization("Privat", "42");
        const std::string season = seed.season(club, "2026/27");
        game = seed.game(club, season);
        // A second game in the same club, so that a guest of it differs from a guest of the first
        // by the game alone.
        otherGame = seed.game(club, season, "FC Gastgeber", "TSV Anders");
        lead = seed.member(club, "41-1", {seed.role(club, "Leitung", {"admin"})});
        steward = seed.member(club, "41-2", {seed.role(club, "Sicht", {"gameday_protocol_view", "gameday_chat"})});
    }

    // A private account with a live access to the game under a code granting the keys.
    SeededMember guestWith(const std::string &inGame, std::initializer_list<const char *> keys) {
        // The running number keeps member numbers apart: 42-1, 42-2 and so on. No role is passed,
        // so the access row below is what ties the guest to the host club.
        SeededMember m = seed.member(privateClub, "42-" + std::to_string(++guests), {}, "Gast", "Privat");
        BackendJson permissions = BackendJson::object();
        for (const char *key : keys) {
            permissions[key] = true;
        }
        // One UUID serves as the code row's id and as the source of its code, G plus the first
        // seven characters. The access row refers to that id, so the code row goes in first.
        const std::string code = guestPushId();
        b.sql("INSERT INTO public.game_invite_codes (id, organization_id, game_id, code, permissions, is_active, "
              "is_direct_invitation) VALUES ($1, $2, $3, $4, $5::jsonb, true, true)",
              {code, club, inGame, "G" + code.substr(0, 7), permissions.dump()});
        b.sql("INSERT INTO public.game_guest_access (organization_id, game_id, member_id, invite_code_id, "
              "is_active) VALUES ($1, $2, $3, $4, true)",
              {club, inGame, m.memberId, code});
        return m;
    }

    int push(const SeededMember &by, BackendJson body) {
        // The host club is filled in for guests too, although their member row belongs to another
        // club; body is a copy, so the caller's stays as it was.
        body["organizationId"] = club;
        return as(by).sendJson("POST", "/functions/v1/push-notifications", body).status;
    }
    BackendJson halftime() const {
        return {{"type", "org_notification"},
                {"data", {{"event_type", "halftime"}, {"event_id", "e-1"}, {"game_id", game}}}};
    }
    BackendJson goal() const {
        return {{"type", "gameday_goal"}, {"gameId", game},  {"team", "Home"},
                {"homeScore", 1},         {"guestScore", 0}, {"eventId", "e-2"}};
    }
    // A chat message of the member in the game, written as the member (or as the club's lead when
    // the member may not write one), and the push that announces it.
    BackendJson chatOf(const SeededMember &by) {
        const std::string id = guestPushId();
        const BackendJson row = {{"id", id}, {"game_id", game}, {"member_id", by.memberId}, {"message", "Block C"}};
        // When the member may not write, the row goes in by direct SQL with the table's user
        // triggers off. The message exists either way, so a refused push is down to the sender's
        // keys and not to a missing row.
        if (as(by).sendJson("POST", "/rest/v1/game_chat_messages", row).status != 201) {
            b.sql("ALTER TABLE public.game_chat_messages DISABLE TRIGGER USER");
            b.sql("INSERT INTO public.game_chat_messages (id, game_id, member_id, message) "
                  "VALUES ($1, $2, $3, 'Block C')",
                  {id, game, by.memberId});
            b.sql("ALTER TABLE public.game_chat_messages ENABLE TRIGGER USER");
        }
        return {{"type", "gameday_chat"}, {"gameId", game}, {"eventId", id}};
    }
    BackendJson entry() {
        const std::string id = guestPushId();
        b.sql("INSERT INTO public.game_logs (id, game_id, message) VALUES ($1, $2, 'Einlass offen')", {id, game});
        return {{"type", "gameday_protocol_entry"}, {"gameId", game}, {"eventId", id}};
    }
    std::string inboxOf(const SeededMember &m) {
        // Gives the kinds in order of creation, such as "goal_scored,chat_message". coalesce turns
        // an empty inbox into "" instead of null, and rows marked deleted are left out.
        const auto rows = b.sql("SELECT coalesce(string_agg(notification_type, ',' ORDER BY created_at), '') "
                                "FROM public.member_notifications WHERE member_id = $1 AND sync_deleted_at IS NULL",
                                {m.memberId});
        return rows.empty() || !rows[0][0] ? std::string() : *rows[0][0];
    }
    std::string lastActor() {
        const auto rows = b.sql("SELECT actor_member_id::text FROM quorvel.push_notifications "
                                "ORDER BY created_at DESC LIMIT 1");
        return rows.empty() || !rows[0][0] ? std::string() : *rows[0][0];
    }

    std::string club, privateClub, game, otherGame;
    SeededMember lead, steward;
    int guests = 0;
};

TEST_F(GuestPushTest, AGuestSendsThePushesOfWhatItsKeysLetItDo) {
    const SeededMember control = guestWith(game, {"game_control"});
    const SeededMember chat = guestWith(game, {"chat"});
    const SeededMember writer = guestWith(game, {"protocol_edit"});
    const SeededMember elsewhere = guestWith(otherGame, {"game_control", "chat"});
    struct Case {
        const char *what;
        const SeededMember &by;
        // A function rather than a finished body, because chatOf and entry write rows: they are
        // then written when the case runs, after its TRUNCATE.
        std::function<BackendJson()> body;
        int status;
    };
    // The two refusals differ: the chat guest holds the chat key but names the steward's message
    // and gets 400, while a sender without the needed key gets 403.
    const Case cases[] = {
        {"game state with game control", control, [&] { return halftime(); }, 200},
        {"game state without it", chat, [&] { return halftime(); }, 403},
        {"game state of a game it is no guest of", elsewhere, [&] { return halftime(); }, 403},
        {"finished game day with game control", control,
         [&] {
             return BackendJson{{"type", "gameday_finish"}, {"gameId", game}};
         },
         200},
        {"a goal stays the club's", control, [&] { return goal(); }, 403},
        {"its own chat message", chat, [&] { return chatOf(chat); }, 200},
        {"another's chat message", chat, [&] { return chatOf(steward); }, 400},
        {"a chat message without the chat key", control, [&] { return chatOf(control); }, 403},
        {"a protocol entry with protocol edit", writer, [&] { return entry(); }, 200},
        {"a protocol entry without it", chat, [&] { return entry(); }, 403},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that lastActor and inboxOf cannot pick up the push of an
        // earlier one.
        b.sql("TRUNCATE quorvel.push_notifications, public.member_notifications");
        EXPECT_EQ(push(c.by, c.body()), c.status);
        if (c.status == 200) {
            // Sent as the guest's own member row; the host club's members hear it.
            EXPECT_EQ(lastActor(), c.by.memberId);
            EXPECT_FALSE(inboxOf(lead).empty());
        } else {
            EXPECT_EQ(inboxOf(lead), "");
        }
    }
}

TEST_F(GuestPushTest, AGuestHearsThePushesOfWhatItsKeysLetItRead) {
    const SeededMember chat = guestWith(game, {"chat"});
    const SeededMember reader = guestWith(game, {"protocol_view"});
    const SeededMember elsewhere = guestWith(otherGame, {"chat", "protocol_view"});
    const SeededMember revoked = guestWith(game, {"chat", "protocol_view"});
    b.sql("UPDATE public.game_guest_access SET revoked_at = now(), is_active = false WHERE member_id = $1",
          {revoked.memberId});

    // Goal, chat, entry is the order the inbox strings below expect; they would mean nothing after
    // a failed push, hence ASSERT.
    ASSERT_EQ(push(lead, goal()), 200);
    ASSERT_EQ(push(lead, chatOf(lead)), 200);
    ASSERT_EQ(push(lead, entry()), 200);
    // The goal reaches a guest with either key, the chat message needs chat and the entry needs
    // protocol_view, so each of these two guests hears two of the three pushes.
    EXPECT_EQ(inboxOf(chat), "goal_scored,chat_message");
    EXPECT_EQ(inboxOf(reader), "goal_scored,protocol_entry");
    EXPECT_EQ(inboxOf(elsewhere), "");
    EXPECT_EQ(inboxOf(revoked), "");
    // The club's members as before, the sender not.
    EXPECT_EQ(inboxOf(steward), "goal_scored,chat_message,protocol_entry");
    EXPECT_EQ(inboxOf(lead), "");

    // A guest's switches keep a kind off.
    b.sql("INSERT INTO public.notification_preferences (member_id, gameday_goal) VALUES ($1, false)", {chat.memberId});
    // The same goal with the same eventId, e-2, is delivered a second time: the reader's inbox
    // grows to three entries while the chat guest's stays at two.
    ASSERT_EQ(push(lead, goal()), 200);
    EXPECT_EQ(inboxOf(chat), "goal_scored,chat_message");
    EXPECT_EQ(inboxOf(reader), "goal_scored,protocol_entry,goal_scored");
}

} // namespace
} // namespace quorvel::test
