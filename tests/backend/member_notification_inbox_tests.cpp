// The inbox rows an accepted push delivers: one per recipient but the actor, following each
// recipient's switches; and what a member may do with the rows (their own only, marks only).

#include "seeded_backend_test.h"

namespace quorvel::test {
namespace {

// Three members play fixed parts: the scorer triggers the push, the fan keeps default settings as
// the control, and quiet is the one whose switches or scope a test changes. goal() sends the push
// through the server function, and inboxOf() reads the resulting rows straight from the database.
class MemberNotificationInboxTest : public SeededBackendTest {
protected:
    void SetUp() override {
        SeededBackendTest::SetUp();
        seed.reset();
        b.sql("TRUNCATE quorvel.push_notifications");
        org = seed.organization("FC Inbox", "31");
        scorerRole = seed.role(org, "Protokoll", {"gameday_protocol_edit"});
        viewerRole = seed.role(org, "Sicht", {"gameday_protocol_view"});
        scorer = seed.member(org, "31-1", {scorerRole});
        fan = seed.member(org, "31-2", {viewerRole});
        quiet = seed.member(org, "31-3", {viewerRole});
        // The expected texts contain "FC Home vs SV Guest", which goal() never sends. The server
        // has to take those names from this game.
        game = seed.game(org, seed.season(org, "2026/27"));
    }

    // The sender is whoever's session is used, so passing a member here also makes that member the
    // actor who gets no row.
    HttpReply goal(const SeededMember &by) {
        const BackendJson body = {{"type", "gameday_goal"}, {"organizationId", org}, {"gameId", game},
                                  {"team", "Home"},         {"homeScore", 1},        {"guestScore", 0},
                                  {"eventId", "e-1"}};
        return as(by).sendJson("POST", "/functions/v1/push-notifications", body);
    }
    // string_agg yields NULL over no rows, which coalesce turns into an empty string. Two goal
    // rows would read "goal_scored:Tor!,goal_scored:Tor!", so comparing with a single entry also
    // rules out duplicates.
    std::string inboxOf(const SeededMember &m) {
        return one("SELECT coalesce(string_agg(notification_type || ':' || title, ',' ORDER BY created_at), '') "
                   "FROM public.member_notifications WHERE member_id = $1 AND sync_deleted_at IS NULL",
                   {m.memberId});
    }
    // Both lists are pasted into the SQL text, so they must be non-empty, match in order and
    // length, and hold literals from the test. Columns left out keep the table's defaults.
    void preferences(const SeededMember &m, const std::string &columns, const std::string &values) {
        b.sql("INSERT INTO public.notification_preferences (member_id, " + columns + ") VALUES ($1, " + values + ")",
              {m.memberId});
    }
    std::string org, scorerRole, viewerRole, game;
    SeededMember scorer, fan, quiet;
};

// Each pass clears the inbox and sends one goal, so the query after the loop finds exactly one row
// for the fan, the one from the last case.
TEST_F(MemberNotificationInboxTest, AGoalReachesEveryOtherMemberWhoseSwitchesAllowIt) {
    struct Case {
        const char *what;
        std::string columns, values;
        bool delivered;
    };
    // The second case stores a row that leaves the goal switch at its default, which must still
    // deliver. The last one sets the goal switch to true and still expects nothing, because
    // all_notifications_disabled outranks it.
    const Case cases[] = {
        {"no stored switches", "", "", true},
        {"goals on, chat off", "gameday_chat_message", "false", true},
        {"goals off", "gameday_goal", "false", false},
        {"everything off, goals on", "all_notifications_disabled, gameday_goal", "true, true", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows left from the previous case would lengthen the string inboxOf() builds, and old
        // switches would still apply to quiet.
        b.sql("TRUNCATE public.notification_preferences, public.member_notifications");
        // Empty columns mean that no preferences row exists at all, which is a different case from
        // a row full of defaults.
        if (!c.columns.empty()) {
            preferences(quiet, c.columns, c.values);
        }
        ASSERT_EQ(goal(scorer).status, 200);
        EXPECT_EQ(inboxOf(quiet), c.delivered ? "goal_scored:Tor!" : "");
        // The fan has no stored switches in any case, so this shows the push did go out even when
        // quiet's inbox is expected to be empty.
        EXPECT_EQ(inboxOf(fan), "goal_scored:Tor!");
        EXPECT_EQ(inboxOf(scorer), "");
    }
    // The row names its route and the values its texts are filled with; the reader's app has the texts.
    EXPECT_EQ(one("SELECT target_route || ' ' || (target_params ->> 'gameId' = $2::text)::text || ' ' || "
                  "(data -> 'text_params')::text FROM public.member_notifications WHERE member_id = $1",
                  {fan.memberId, game}),
              R"(gameday true {"game": "FC Home vs SV Guest", "home": "1", "team": "Home", "guest": "0"})");
}

TEST_F(MemberNotificationInboxTest, AMemberOutsideTheGamesScopeGetsNoRow) {
    const std::string other = seed.game(org, seed.season(org, "2027/28"));
    // Quiet's viewer role now covers only the other season's game, so a goal in the fixture's game
    // lies outside it. The fan holds the same role without a scope row and is still reached.
    b.sql("INSERT INTO public.member_role_game_scopes (member_id, role_id, scope_mode, game_ids) "
          "VALUES ($1, $2, 'selected', ARRAY[$3::uuid])",
          {quiet.memberId, viewerRole, other});
    ASSERT_EQ(goal(scorer).status, 200);
    EXPECT_EQ(inboxOf(quiet), "");
    EXPECT_EQ(inboxOf(fan), "goal_scored:Tor!");
}

TEST_F(MemberNotificationInboxTest, AMemberReadsMarksAndDeletesOnlyTheirOwnRows) {
    ASSERT_EQ(goal(scorer).status, 200);
    // Both ids are read directly from the database, since the fan's own session could not fetch
    // quiet's.
    const std::string fanRow = one("SELECT id FROM public.member_notifications WHERE member_id = $1", {fan.memberId});
    const std::string quietRow =
        one("SELECT id FROM public.member_notifications WHERE member_id = $1", {quiet.memberId});

    // Reading: the own row only, whatever the filter names.
    auto read = as(fan).send("GET", "/rest/v1/member_notifications?select=id&member_id=eq." + q(quiet.memberId));
    // A foreign row is filtered out rather than refused, so the answer is an empty list.
    EXPECT_EQ(read.json().size(), 0u);
    // Two unread rows exist by now, the fan's and quiet's. This request names no member, so a
    // count of one comes from the server's restriction alone.
    auto count = as(fan).send("GET", "/rest/v1/member_notifications?select=id&is_read=eq.false");
    EXPECT_EQ(count.json().size(), 1u);

    // Marking: the own row's marks; another member's row and the texts stay as they were.
    auto other = as(fan).sendJson("PATCH", "/rest/v1/member_notifications?id=eq." + q(quietRow),
                                  {{"is_read", true}, {"read_at", "2026-05-01T12:00:00Z"}});
    // The reply's status is left open; what counts is that the stored mark did not change.
    EXPECT_EQ(one("SELECT is_read::text FROM public.member_notifications WHERE id = $1", {quietRow}), "false");
    // The row is the fan's own, so the refusal here is about the column, not about ownership.
    auto title = as(fan).sendJson("PATCH", "/rest/v1/member_notifications?id=eq." + q(fanRow), {{"title", "Spam"}});
    EXPECT_NE(title.status, 200);
    // A PATCH can also succeed with a status other than 200, so the stored title is compared too.
    EXPECT_EQ(one("SELECT title FROM public.member_notifications WHERE id = $1", {fanRow}), "Tor!");
    // This is the same body that had no effect on quiet's row, now sent for the fan's own.
    auto mark = as(fan).sendJson("PATCH", "/rest/v1/member_notifications?id=eq." + q(fanRow),
                                 {{"is_read", true}, {"read_at", "2026-05-01T12:00:00Z"}});
    EXPECT_LT(mark.status, 300) << mark.body.toStdString();
    EXPECT_EQ(one("SELECT is_read::text FROM public.member_notifications WHERE id = $1", {fanRow}), "true");

    // Writing rows is the server's.
    auto forged = as(fan).sendJson("POST", "/rest/v1/member_notifications",
                                   {{"organization_id", org}, {"member_id", quiet.memberId}, {"title", "Forged"}});
    EXPECT_NE(forged.status, 201);
    EXPECT_EQ(inboxOf(quiet), "goal_scored:Tor!");

    // Deleting: another member's row stays, the own row goes.
    as(fan).send("DELETE", "/rest/v1/member_notifications?id=eq." + q(quietRow));
    EXPECT_EQ(inboxOf(quiet), "goal_scored:Tor!");
    // The filter names the member instead of a row id. inboxOf() then gives an empty string
    // whether the row was removed or marked as deleted.
    as(fan).send("DELETE", "/rest/v1/member_notifications?member_id=eq." + q(fan.memberId));
    EXPECT_EQ(inboxOf(fan), "");
}

TEST_F(MemberNotificationInboxTest, AnInvitationReachesTheInvitedMemberAlone) {
    // The guest belongs to a different club and has no role, so the row has to cross the club
    // boundary on the strength of the invitation.
    const std::string privateOrg = seed.organization("Privat", "32");
    auto guest = seed.member(privateOrg, "32-1");
    auto inviter = seed.member(org, "31-4", {seed.role(org, "Gäste", {"game_manage_settings"})});
    // The invitation must be stored first: its id goes into the request, and invited_by_member_id
    // records who may announce it.
    const std::string invitation =
        one("INSERT INTO public.game_member_invitations (organization_id, game_id, invited_member_id, "
            "invited_by_member_id) "
            "VALUES ($1, $2, $3, $4) RETURNING id",
            {org, game, guest.memberId, inviter.memberId});
    // The gameName "Spam" is a decoy. The stored body is expected to be "FC Home vs SV Guest", so
    // the text comes from the game and not from the request.
    BackendJson body = {{"type", "game_invitation"},         {"organizationId", org},
                        {"invitationId", invitation},        {"gameId", game},
                        {"invitedMemberId", guest.memberId}, {"gameName", "Spam"}};
    // Only the member who sent it announces it.
    EXPECT_EQ(as(fan).sendJson("POST", "/functions/v1/push-notifications", body).status, 403);
    // The body is the one the fan was refused with; only the session differs.
    auto sent = as(inviter).sendJson("POST", "/functions/v1/push-notifications", body);
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    // A single entry also shows that the refused attempt left no row behind.
    EXPECT_EQ(inboxOf(guest), "game_invitation:Einladung zum Spiel");
    EXPECT_EQ(one("SELECT body FROM public.member_notifications WHERE member_id = $1", {guest.memberId}),
              "FC Home vs SV Guest");
    EXPECT_EQ(inboxOf(fan), "");
}

} // namespace
} // namespace quorvel::test
