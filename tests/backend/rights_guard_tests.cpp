// Writes that hand out or announce rights, tried by members who lack them: roles of the owner and
// of administrators, the club's last administrator, roles written in one call, match-day pushes,
// penalty scores, reading roles that would write, and the look-up of private accounts.

#include "seeded_backend_test.h"

namespace quorvel::test {
namespace {

// Gives each test a fresh club with a founding administrator, a member manager, a steward who only
// views the protocol, and one game. The tests send requests as one of these members through
// setRole and push, or directly, and then read the tables with plain SQL, because a filtered write
// can leave data unchanged without reporting an error.
class RightsGuardTest : public SeededBackendTest {
protected:
    void SetUp() override {
        // The base class has to be set up first, since the seeding below works through its
        // members.
        SeededBackendTest::SetUp();
        seed.reset();
        // Tests compare the whole push table and count look-ups against an hourly limit, so rows
        // left by an earlier test would change both results.
        b.sql("TRUNCATE quorvel.push_notifications, quorvel.private_account_lookups");
        org = seed.organization("FC Rules", "12");
        adminRole = seed.role(org, "Administrator", {"admin"});
        stewardRole = seed.role(org, "Steward", {"gameday_protocol_view"});
        // Tests count on this member being the founding administrator, which sets it apart from
        // members who are given the same adminRole later.
        owner = seed.member(org, "12-1", {adminRole});
        // May manage members but lacks the admin right, so it can be used to try role changes that
        // go beyond its own rights.
        manager =
            seed.member(org, "12-2", {seed.role(org, "Members", {"settings_manage_members", "gameday_protocol_view"})});
        steward = seed.member(org, "12-3", {stewardRole});
        game = seed.game(org, seed.season(org, "2026/27"));
    }

    // Calls the function as the member given in by and returns the reply unchecked, so a test can
    // expect success or a refusal. The scope is the same for every call, which leaves the role and
    // the two members as the only things that vary.
    HttpReply setRole(const SeededMember &by, const SeededMember &who, const std::string &role) {
        return rpc(by, "set_member_role_and_game_scope",
                   {{"p_member_id", who.memberId},
                    {"p_role_id", role},
                    {"p_scope_mode", "all"},
                    {"p_game_ids", BackendJson::array()}});
    }
    // The body is taken by value, so adding the organization does not alter the shared payloads
    // that the test cases are built from.
    HttpReply push(const SeededMember &by, BackendJson body) {
        body["organizationId"] = org;
        return as(by).sendJson("POST", "/functions/v1/push-notifications", body);
    }
    // Rows with sync_deleted_at set count as removed. Names are sorted and joined so that one
    // string describes the full set: a role added by mistake would show up as
    // "Administrator,Steward". With no live role string_agg yields null, not an empty string.
    std::string liveRoles(const SeededMember &m) {
        return one("SELECT string_agg(r.name, ',' ORDER BY r.name) FROM public.member_roles mr "
                   "JOIN public.roles r ON r.id = mr.role_id WHERE mr.member_id = $1 AND mr.sync_deleted_at IS NULL",
                   {m.memberId});
    }
    std::string org, adminRole, stewardRole, game;
    SeededMember owner, manager, steward;
};

TEST_F(RightsGuardTest, AMemberManagerCannotStripTheOwnerOrAnAdministrator) {
    auto admin = seed.member(org, "12-5", {adminRole});
    // Against a mere manager the founder and a later administrator are covered alike. They differ
    // further down, where the caller is an administrator too.
    for (const SeededMember *who : {&owner, &admin}) {
        SCOPED_TRACE(who->email);
        EXPECT_EQ(setRole(manager, *who, stewardRole).json()["code"], "42501");
        // Through the table the rule filters the delete: the role stays.
        as(manager).send("DELETE", "/rest/v1/member_roles?member_id=eq." + q(who->memberId));
        EXPECT_EQ(liveRoles(*who), "Administrator");
        // Marking the membership as deleted would remove the administrator just as a role change
        // would, so this way is tried too. Unlike the filtered DELETE, it ends in an error code.
        auto tombstone = as(manager).sendJson("PATCH", "/rest/v1/members?id=eq." + q(who->memberId),
                                              {{"sync_deleted_at", "2026-05-01T12:00:00Z"}});
        EXPECT_EQ(tombstone.json()["code"], "42501") << tombstone.body.toStdString();
    }
    // A plain member is still the manager's to change, and an administrator another administrator;
    // the founding administrator's roles are nobody's to change from a client.
    EXPECT_EQ(setRole(manager, steward, stewardRole).status, 200);
    auto second = seed.member(org, "12-7", {adminRole});
    EXPECT_EQ(setRole(admin, second, stewardRole).status, 200);
    EXPECT_EQ(liveRoles(second), "Steward");
    // The same caller and the same change just succeeded for the second administrator, so the
    // refusal is down to the target being the founder.
    EXPECT_EQ(setRole(admin, owner, stewardRole).json()["code"], "42501");
    EXPECT_EQ(liveRoles(owner), "Administrator");
}

TEST_F(RightsGuardTest, TheLastAdministratorKeepsTheRole) {
    // role_permissions refers to rights by id, so the key is resolved once for the check in the
    // loop.
    const auto adminKey = one("SELECT id FROM public.permissions WHERE key = 'admin'");
    // The owner is the founding administrator: its own roles and its membership are refused as the
    // founder's (42501, or the row rule filtering the delete), the role and its right as the last
    // administrator's (P0001).
    struct Attempt {
        const char *what;
        const char *code; // none: the row rule filters the write
        // Called later from the loop. The lambdas capture the test's locals and the fixture by
        // reference, so they must not outlive this test body.
        std::function<HttpReply()> run;
    };
    // All attempts run on the same club without seeding again. That works because each has to
    // leave the data as it was; one that got through would also upset the checks of those after
    // it.
    const Attempt attempts[] = {
        {"giving themselves another role", "42501", [&] { return setRole(owner, owner, stewardRole); }},
        {"deleting the role row", nullptr,
         [&] { return as(owner).send("DELETE", "/rest/v1/member_roles?member_id=eq." + q(owner.memberId)); }},
        {"taking the right from the role", "P0001",
         [&] {
             // An empty list would keep the role but take its rights. The owner would still be
             // listed as Administrator without holding the admin right, which is why the loop
             // checks role_permissions in addition to liveRoles.
             return rpc(owner, "replace_role_permissions",
                        {{"p_role_id", adminRole}, {"p_permission_ids", BackendJson::array()}});
         }},
        {"deleting the role", "P0001",
         [&] { return as(owner).send("DELETE", "/rest/v1/roles?id=eq." + q(adminRole)); }},
        {"deleting the member", "42501",
         [&] {
             return rpc(owner, "delete_member", {{"p_member_id", owner.memberId}});
         }},
    };
    for (const auto &a : attempts) {
        auto r = a.run();
        // A filtered write reports no error code, so for that attempt the two checks of the stored
        // rows decide alone.
        if (a.code) {
            EXPECT_EQ(r.json()["code"], a.code) << a.what << ": " << r.body.toStdString();
        }
        EXPECT_EQ(liveRoles(owner), "Administrator") << a.what;
        EXPECT_EQ(one("SELECT count(*) FROM public.role_permissions WHERE role_id = $1 AND permission_id = $2 "
                      "AND sync_deleted_at IS NULL",
                      {adminRole, adminKey}),
                  "1")
            << a.what;
    }
    // A second administrator may step down: the founder stays.
    auto admin = seed.member(org, "12-5", {adminRole});
    // This is the same step as the first attempt above, a member swapping their own administrator
    // role for another, but here the club keeps an administrator.
    EXPECT_EQ(setRole(admin, admin, stewardRole).status, 200);
    EXPECT_EQ(liveRoles(owner), "Administrator");
}

TEST_F(RightsGuardTest, ARoleIsCreatedAndChangedWithItsRightsOrNotAtAll) {
    // The caller may manage roles and holds gameday_chat but not admin. So gameday_chat is a right
    // that can be passed on, and admin is one that cannot.
    auto roles = seed.member(org, "12-6", {seed.role(org, "Roles", {"settings_manage_roles", "gameday_chat"})});
    const auto key = [&](const char *k) { return one("SELECT id FROM public.permissions WHERE key = $1", {k}); };
    // The caller picks the id. Using one id throughout lets the test look for a role that was
    // refused, and lets the server recognise a creation that is sent twice.
    const std::string id = "00000000-0000-4000-8000-0000000000a1";
    auto create = [&](const std::string &permission) {
        return rpc(roles, "create_role_with_permissions",
                   {{"p_role_id", id},
                    {"p_organization_id", org},
                    {"p_name", "Funk"},
                    {"p_description", nullptr},
                    {"p_permission_ids", BackendJson::array({permission})}});
    };
    // A right the caller does not hold leaves no role behind.
    EXPECT_EQ(create(key("admin")).json()["code"], "42501");
    // A count of 1 would mean that the role had been stored before its rights were checked and had
    // stayed after the refusal.
    EXPECT_EQ(one("SELECT count(*) FROM public.roles WHERE id = $1", {id}), "0");
    EXPECT_EQ(create(key("gameday_chat")).json()["created"], true);
    EXPECT_EQ(create(key("gameday_chat")).json()["created"], false); // a resent creation adds nothing

    // A refused right keeps the old name too.
    auto update = [&](const char *name, const std::string &permission) {
        return rpc(roles, "update_role_with_permissions",
                   {{"p_role_id", id},
                    {"p_name", name},
                    {"p_description", nullptr},
                    {"p_permission_ids", BackendJson::array({permission})}});
    };
    // Nothing is wrong with the name "Chef" itself. It has to be dropped together with the refused
    // right, because name and rights change in one step.
    EXPECT_EQ(update("Chef", key("admin")).json()["code"], "42501");
    EXPECT_EQ(one("SELECT name FROM public.roles WHERE id = $1", {id}), "Funk");
    EXPECT_EQ(update("Chat", key("gameday_chat")).status, 200);
    EXPECT_EQ(one("SELECT name FROM public.roles WHERE id = $1", {id}), "Chat");
    // No list of rights is sent, so no right being handed out can cause this refusal. It comes
    // from the target: the role carries admin, which the caller does not hold.
    EXPECT_EQ(
        rpc(roles, "update_role_with_permissions",
            {{"p_role_id", adminRole}, {"p_name", "Mine"}, {"p_description", nullptr}, {"p_permission_ids", nullptr}})
            .json()["code"],
        "42501");
}

TEST_F(RightsGuardTest, PushesNeedTheirKindsRightAndTakeTheirTextsFromTheCatalogue) {
    // Each of the two members holds a single right, so the cases show which one a kind of push
    // needs: gameday_protocol_edit for goals, gameday_settings for the finish and the game state.
    auto timekeeper = seed.member(org, "12-7", {seed.role(org, "Zeit", {"gameday_settings"})});
    auto scorer = seed.member(org, "12-8", {seed.role(org, "Protokoll", {"gameday_protocol_edit"})});
    // The title here and the gameName below are made-up texts that must not reach the stored
    // pushes; the last check of this test searches for them.
    const BackendJson goal = {{"type", "gameday_goal"}, {"gameId", game},     {"team", "Home"},  {"homeScore", 1},
                              {"guestScore", 0},        {"title", "Gratis!"}, {"eventId", "e-1"}};
    const BackendJson finish = {{"type", "gameday_finish"}, {"gameId", game}, {"gameName", "Spam"}};
    // This kind keeps its event type and game one level down, under data, where the other two have
    // their fields at the top.
    const BackendJson state = {
        {"type", "org_notification"}, {"title", "Gratis!"}, {"data", {{"event_type", "halftime"}, {"game_id", game}}}};
    struct Case {
        const char *what;
        const SeededMember *by;
        BackendJson body;
        int status;
    };
    // Works on a copy and returns it, so goal and state stay unchanged for the cases that follow.
    auto with = [](BackendJson body, const char *key, BackendJson value) {
        body[key] = std::move(value);
        return body;
    };
    // The malformed pushes are sent by members who hold the right for that kind. Their 400 is
    // therefore about the content, while a 403 in this table is about the caller.
    const Case cases[] = {
        {"goal by a steward", &steward, goal, 403},
        {"goal by the scorer", &scorer, goal, 200},
        {"goal with a score beyond bounds", &scorer, with(goal, "homeScore", 100000), 400},
        {"goal with a score as text", &scorer, with(goal, "homeScore", "1"), 400},
        {"finish by the scorer", &scorer, finish, 403},
        {"finish by the timekeeper", &timekeeper, finish, 200},
        {"game state by the scorer", &scorer, state, 403},
        {"game state by the timekeeper", &timekeeper, state, 200},
        {"game state of an unknown event", &timekeeper,
         with(state, "data", {{"event_type", "free_beer"}, {"game_id", game}}), 400},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(push(*c.by, c.body).status, c.status) << c.what;
    }
    // Of nine cases the three with status 200 leave a row, in the order they were sent: goal,
    // finish, halftime. Their titles are the server's own texts, not the ones in the requests.
    EXPECT_EQ(one("SELECT string_agg(kind || '=' || title, ',' ORDER BY id) FROM quorvel.push_notifications"),
              "gameday_goal=Tor!,gameday_finish=Spieltag abgeschlossen,org_notification=Halbzeit");
    // The request holds the score and the scoring side but not the names of the two teams, so
    // those come from the stored game. A homeScore of 1 and a guestScore of 0 become "1:0".
    EXPECT_EQ(one("SELECT texts -> 'en' ->> 'body' FROM quorvel.push_notifications WHERE kind = 'gameday_goal'"),
              "FC Home vs SV Guest: 1:0 (Home)");
    // The stored body is searched as text, so a sent word would be found under whatever key it had
    // been kept.
    EXPECT_EQ(one("SELECT count(*) FROM quorvel.push_notifications WHERE body::text LIKE '%Gratis%' "
                  "OR body::text LIKE '%Spam%'"),
              "0");
}

TEST_F(RightsGuardTest, EntryAndChatPushesNameTheirOwnRowInTheGameAndNeedTheirRight) {
    auto scorer = seed.member(org, "12-8", {seed.role(org, "Protokoll", {"gameday_protocol_edit"})});
    auto chatter = seed.member(org, "12-9", {seed.role(org, "Chat", {"gameday_chat"})});
    // Belongs to the same club, so an entry from it is refused for being in the wrong game and not
    // for being in a foreign club.
    const std::string otherGame = seed.game(org, seed.season(org, "2027/28"));
    const std::string unit = one("INSERT INTO public.units (organization_id, name) VALUES ($1, 'Ordner Nord') "
                                 "RETURNING id",
                                 {org});
    const std::string entry = one("INSERT INTO public.game_logs (game_id, unit_id, member_id, event_type, message) "
                                  "VALUES ($1, $2, $3, 'unit_log', 'Tor 3 offen') RETURNING id",
                                  {game, unit, scorer.memberId});
    const std::string elsewhere = one("INSERT INTO public.game_logs (game_id, event_type) VALUES ($1, 'unit_log') "
                                      "RETURNING id",
                                      {otherGame});
    // As the server writes them: the chat's own rule would put the signed-in member in.
    const auto chatMessage = [&](const SeededMember &by, const char *name, const char *text) {
        // The insert selects from the materialized step, so the role is set before the row is
        // written. The third argument of set_config keeps the setting to the current transaction,
        // so it does not carry over to later statements.
        return one("WITH server AS MATERIALIZED (SELECT set_config('request.jwt.claim.role', 'service_role', true)) "
                   "INSERT INTO public.game_chat_messages (id, game_id, member_id, member_name, message) "
                   "SELECT gen_random_uuid(), $1, $2, $3, $4 FROM server RETURNING id",
                   {game, by.memberId, std::string(name), std::string(text)});
    };
    const std::string said = chatMessage(chatter, "Chris", "Alles ruhig im Block C");
    // The owner's message lies in the same game as the chatter's, which leaves the sender as the
    // one thing that can rule it out.
    const std::string saidByOwner = chatMessage(owner, "Olga", "x");
    // What the body claims beyond the ids is not taken.
    const BackendJson entryPush = {
        {"type", "gameday_protocol_entry"}, {"gameId", game},     {"eventId", entry},
        {"eventType", "free_beer"},         {"unitName", "Spam"}, {"createdByMemberId", owner.memberId}};
    const BackendJson chatPush = {{"type", "gameday_chat"},   {"gameId", game},
                                  {"eventId", said},          {"senderName", "Spam"},
                                  {"messagePreview", "Spam"}, {"senderMemberId", owner.memberId}};
    auto with = [](BackendJson body, const char *key, BackendJson value) {
        body[key] = std::move(value);
        return body;
    };
    struct Case {
        const char *what;
        const SeededMember *by;
        BackendJson body;
        int status;
    };
    // Holding the right is not enough: the id must name a row of the push's own kind in the given
    // game, and for chat a message that the caller sent. A missing right gives 403, a row that
    // does not fit gives 400.
    const Case cases[] = {
        {"entry push by a steward who only reads", &steward, entryPush, 403},
        {"entry push by the chatter", &chatter, entryPush, 403},
        {"entry push of an entry of another game", &scorer, with(entryPush, "eventId", elsewhere), 400},
        {"entry push of no entry", &scorer, with(entryPush, "eventId", "not-a-uuid"), 400},
        {"entry push by the scorer", &scorer, entryPush, 200},
        {"chat push by the scorer", &scorer, chatPush, 403},
        {"chat push of another member's message", &chatter, with(chatPush, "eventId", saidByOwner), 400},
        {"chat push of a protocol entry", &chatter, with(chatPush, "eventId", entry), 400},
        {"chat push by its sender", &chatter, chatPush, 200},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(push(*c.by, c.body).status, c.status) << c.what;
    }
    EXPECT_EQ(one("SELECT string_agg(kind || '=' || title, ',' ORDER BY id) FROM quorvel.push_notifications"),
              "gameday_protocol_entry=Neuer Protokolleintrag,gameday_chat=Neue Chat-Nachricht");
    // Joining the fields lets one comparison cover them all, and a null in any of them would make
    // the whole result null. The first ->> works without parentheses because it and || have equal
    // precedence and group from the left; the later ones need them.
    EXPECT_EQ(
        one("SELECT body ->> 'eventType' || '|' || (body ->> 'unitName') || '|' || (body ->> 'createdByMemberId') "
            "|| '|' || (texts -> 'en' ->> 'body') FROM quorvel.push_notifications "
            "WHERE kind = 'gameday_protocol_entry'"),
        "unit_log|Ordner Nord|" + scorer.memberId + "|FC Home vs SV Guest: Ordner Nord");
    // Sender id, name and text are those of the stored message, although the request named the
    // owner as sender and sent "Spam" for the rest.
    EXPECT_EQ(one("SELECT (body ->> 'senderMemberId') || '|' || (texts -> 'de' ->> 'body') "
                  "FROM quorvel.push_notifications WHERE kind = 'gameday_chat'"),
              chatter.memberId + "|Chris: Alles ruhig im Block C");
    EXPECT_EQ(one("SELECT count(*) FROM quorvel.push_notifications WHERE body::text LIKE '%Spam%' "
                  "OR body::text LIKE '%free_beer%'"),
              "0");
}

TEST_F(RightsGuardTest, PenaltyScoresAreBoundedAsGoalsAre) {
    auto scorer = seed.member(org, "12-8", {seed.role(org, "Protokoll", {"gameday_protocol_edit"})});
    int mutation = 0;
    // Every call gets a new mutation id: the four refused ones use penalty-1 to penalty-4 and the
    // accepted one penalty-5. The expected score can stay at 0:0 throughout, because refused calls
    // leave the stored score unchanged.
    auto penalty = [&](BackendJson home, int guest) {
        return rpc(scorer, "apply_gameday_penalty_score_mutation",
                   {{"p_mutation_id", "penalty-" + std::to_string(++mutation)},
                    {"p_game_id", game},
                    {"p_expected_home", 0},
                    {"p_expected_guest", 0},
                    {"p_target_home", home},
                    {"p_target_guest", guest},
                    {"p_team_side", "home"},
                    {"p_occurred_at", "2026-05-01T12:00:00Z"},
                    {"p_member_id", scorer.memberId}});
    };
    // 100 is the first value above the limit, as 99 is accepted below. 2147483647 is the largest
    // signed 32-bit integer, so it still fits an integer column and has to be refused by the
    // bounds, not by its size.
    for (BackendJson home : {BackendJson(100), BackendJson(100000), BackendJson(2147483647), BackendJson(-1)}) {
        auto r = penalty(home, 0);
        EXPECT_EQ(r.json()["code"], "P0001") << home.dump() << ": " << r.body.toStdString();
    }
    // The column may still be null while no penalty score has been stored; that counts as 0 here.
    EXPECT_EQ(one("SELECT coalesce(home_penalty_score, 0) FROM public.games WHERE id = $1", {game}), "0");
    EXPECT_EQ(penalty(99, 98).status, 200);
    EXPECT_EQ(one("SELECT home_penalty_score || ':' || guest_penalty_score FROM public.games WHERE id = $1", {game}),
              "99:98");
}

TEST_F(RightsGuardTest, ReadingAndExportRolesWriteNeitherTheProtocolNorTheGame) {
    struct Case {
        // Also serves as the role's name, the protocol message and the game's location, so a
        // stored value can be traced back to the case that wrote it.
        const char *key;
        bool writesProtocol;
        bool writesGame;
    };
    // Both writes are tried with each right. This shows that reading rights write nothing, and
    // also that a right to write the protocol does not extend to the game, or the other way round.
    const Case cases[] = {
        {"can_read_protocol", false, false},    {"can_export_protocol_pdf", false, false},
        {"can_see_game_data", false, false},    {"can_see_games_in_menu", false, false},
        {"gameday_protocol_edit", true, false}, {"can_edit_protocol", true, false},
        {"can_edit_game_data", false, true},    {"game_manage_data", false, true},
    };
    // Incremented before use, so the first member is 12-11, clear of the numbers given out in
    // SetUp.
    int n = 10;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        auto member = seed.member(org, "12-" + std::to_string(++n), {seed.role(org, c.key, {c.key})});
        auto entry = as(member).sendJson("POST", "/rest/v1/game_logs",
                                         {{"game_id", game}, {"member_id", member.memberId}, {"message", c.key}});
        // Any status other than 201 counts as refused, whichever way the server turns the insert
        // down.
        EXPECT_EQ(entry.status == 201, c.writesProtocol) << entry.body.toStdString();
        // The reply is ignored, since a filtered update can answer without an error. The stored
        // location decides.
        as(member).sendJson("PATCH", "/rest/v1/games?id=eq." + q(game), {{"location", c.key}});
        // The location is not reset between cases. Because each case writes its own key, a value
        // left by an earlier accepted write cannot pass for this one.
        EXPECT_EQ(one("SELECT location FROM public.games WHERE id = $1", {game}) == c.key, c.writesGame);
    }
    // Eight members tried to write and two entries exist, one for each right that allows it.
    EXPECT_EQ(one("SELECT string_agg(message, ',' ORDER BY message) FROM public.game_logs WHERE game_id = $1", {game}),
              "can_edit_protocol,gameday_protocol_edit");
}

TEST_F(RightsGuardTest, PrivateAccountLookUpsAnswerTheConfirmationOnlyAndAreLimitedPerAccount) {
    // The person belongs to a different club from the caller and has the number 999-42; the
    // look-ups find them by the bare "42".
    const auto privateOrg = seed.organization("Privat", "999");
    auto person = seed.member(privateOrg, "999-42", {}, "Pia", "Privat");
    b.sql("UPDATE public.members SET account_type = 'private' WHERE id = $1", {person.memberId});
    auto lookUp = [&](const SeededMember &by, const char *identifier) {
        return rpc(by, "resolve_private_game_invite_target", {{"p_game_id", game}, {"p_identifier", identifier}});
    };
    auto found = lookUp(owner, "42").json();
    EXPECT_EQ(found["success"], true);
    EXPECT_EQ(found["first_name"], "Pia");
    // The key itself must be absent; an e-mail field with a null value would fail too.
    EXPECT_FALSE(found.contains("email"));
    EXPECT_EQ(lookUp(steward, "42").json()["code"], "42501"); // no guest management, no look-up

    // Read from the server, so the test keeps working when the limit is changed.
    const int limit = std::stoi(one("SELECT quorvel.private_lookups_per_hour()"));
    // Starts at 1 because the owner's successful look-up above already counts. With a limit of 10,
    // nine more would use it up and the next one would be refused.
    for (int i = 1; i < limit; ++i) {
        ASSERT_EQ(lookUp(owner, "7").status, 200) << i; // misses count as well
    }
    // The owner found this same person earlier, so nothing but the used-up limit can explain the
    // refusal.
    auto refused = lookUp(owner, "42");
    EXPECT_EQ(refused.status, 429);
    // PostgREST takes the HTTP status from an SQLSTATE of the form PTxyz, so PT429 in the database
    // becomes a 429 answer.
    EXPECT_EQ(refused.json()["code"], "PT429");
    // Another account has its own count, and the hour passes.
    auto admin = seed.member(org, "12-5", {adminRole});
    EXPECT_EQ(lookUp(admin, "42").status, 200);
    // Moving the stored times back replaces the wait. 61 minutes puts every look-up past the hour,
    // with a minute to spare.
    b.sql("UPDATE quorvel.private_account_lookups SET looked_up_at = looked_up_at - interval '61 minutes'");
    EXPECT_EQ(lookUp(owner, "42").status, 200);
}

} // namespace
} // namespace quorvel::test
