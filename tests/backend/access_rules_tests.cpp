// Access rules that hold for every role, tried as a hostile member would: rights are granted only
// by those who hold them, member identity columns are not writable, stored answers and actor
// columns belong to the caller, and the row rules keep every club's rows to its members.

#include "seeded_backend_test.h"

#include <set>

namespace quorvel::test {
namespace {

// Sets up two clubs: org with a manager and a target, and other for outsiders. The manager may
// manage members and roles but lacks the "admin" right, which makes it the caller for attempts to
// gain more. Number 12-1, the owner's, is left free for the tests.
class AccessRulesTest : public SeededBackendTest {
protected:
    void SetUp() override {
        SeededBackendTest::SetUp();
        // Resetting and emptying come before the seeding; afterwards they would wipe the clubs and
        // members just created.
        seed.reset();
        // Some tests count or aggregate rows of these tables, so leftovers of an earlier test
        // would change their numbers.
        b.emptyTables("public.game_logs, public.dashboard_dismissed_games, public.position_checkins, "
                      "public.position_checkin_logs, public.position_coordinates");
        org = seed.organization("FC Rules", "12");
        other = seed.organization("SV Other", "34");
        // Given to nobody here; tests hand it out or try to obtain it.
        adminRole = seed.role(org, "Administrator", {"admin"});
        stewardRole = seed.role(org, "Steward", {"gameday_protocol_view"});
        // The protocol right is included so that the steward's role lies fully within what the
        // manager holds and may pass on.
        manager = seed.member(
            org, "12-2",
            {seed.role(org, "Manager", {"settings_manage_members", "settings_manage_roles", "gameday_protocol_view"})});
        target = seed.member(org, "12-3", {stewardRole});
    }

    std::string org, other, adminRole, stewardRole;
    SeededMember manager, target;
};

TEST_F(AccessRulesTest, RolesWithRightsTheGranterLacksComeOnlyFromTheOwnerOrAnAdministrator) {
    // The role carries no "admin" right. That this member may still grant it below rests on the
    // number 12-1, which marks the owner.
    auto owner = seed.member(org, "12-1", {seed.role(org, "Members", {"settings_manage_members"})});
    auto admin = seed.member(org, "12-5", {adminRole});
    // Assigns a role through the server function and returns the bare status. The scope is "all"
    // with an empty game list, so the game scope plays no part in the outcome.
    auto setRole = [&](const SeededMember &by, const SeededMember &who, const std::string &role) {
        return rpc(by, "set_member_role_and_game_scope",
                   {{"p_member_id", who.memberId},
                    {"p_role_id", role},
                    {"p_scope_mode", "all"},
                    {"p_game_ids", BackendJson::array()}})
            .status;
    };
    // Within the manager's own rights; beyond them only for the owner and administrators.
    EXPECT_EQ(setRole(manager, target, stewardRole), 200);
    // Raising oneself and raising somebody else are tried separately, as a rule could cover one
    // and miss the other.
    EXPECT_EQ(setRole(manager, manager, adminRole), 403);
    EXPECT_EQ(setRole(manager, target, adminRole), 403);
    EXPECT_EQ(setRole(owner, target, adminRole), 200);
    EXPECT_EQ(setRole(admin, manager, stewardRole), 200);

    // The table itself applies the same rule.
    auto insert = as(manager).sendJson("POST", "/rest/v1/member_roles",
                                       {{"member_id", manager.memberId}, {"role_id", adminRole}});
    // 42501 is PostgreSQL's insufficient_privilege. The insert goes to the table directly, so the
    // function's own check cannot be what refuses it.
    EXPECT_EQ(insert.json()["code"], "42501") << insert.body.toStdString();
    // Counted without a sync_deleted_at filter, so even an assignment written and then marked as
    // deleted would show.
    EXPECT_EQ(one("SELECT count(*) FROM public.member_roles WHERE member_id = $1 AND role_id = $2",
                  {manager.memberId, adminRole}),
              "0");

    // Adding a right to a role grants it to its holders: a role manager cannot add "admin".
    auto adminKey = one("SELECT id FROM public.permissions WHERE key = 'admin'");
    // Looked up instead of remembered, because the administrator has just assigned the manager a
    // role; the filter skips assignments marked as deleted.
    auto managerRole = one("SELECT role_id FROM public.member_roles WHERE member_id = $1 AND sync_deleted_at IS NULL",
                           {manager.memberId});
    // A right can be added through this function or through the table, so both ways are tried.
    EXPECT_EQ(rpc(manager, "replace_role_permissions",
                  {{"p_role_id", stewardRole}, {"p_permission_ids", BackendJson::array({adminKey})}})
                  .status,
              403);
    auto add = as(manager).sendJson("POST", "/rest/v1/role_permissions",
                                    {{"role_id", managerRole}, {"permission_id", adminKey}});
    EXPECT_EQ(add.json()["code"], "42501") << add.body.toStdString();
    // The one link is that of the Administrator role from SetUp; a second would mean that one of
    // the attempts got through.
    EXPECT_EQ(one("SELECT count(*) FROM public.role_permissions WHERE permission_id = $1", {adminKey}), "1");
}

TEST_F(AccessRulesTest, MemberNumbersAndSignInUsersAreNotWritableByClients) {
    // Supplies a sign-in user from another club, which the borrowed row below tries to take over.
    auto otherAdmin = seed.member(other, "34-1", {seed.role(other, "Administrator", {"admin"})});
    // Sends the change as the manager and asks for the changed row back. A success is then an
    // array holding the row, while a refusal is an object with a code.
    auto patch = [&](const SeededMember &row, const BackendJson &body) {
        return as(manager).sendJson("PATCH", "/rest/v1/members?id=eq." + q(row.memberId), body,
                                    {{"Prefer", "return=representation"}});
    };
    struct Case {
        const char *what;
        SeededMember row;
        BackendJson body;
    };
    // Each case changes a single column, so a refusal can be laid to that column: the number that
    // makes an owner, the link to a sign-in user, and the club.
    const Case refused[] = {
        {"own number made the owner's", manager, {{"member_number", "12-1"}}},
        {"another member moved onto the caller's user", target, {{"auth_user_id", manager.userId}}},
        {"a member moved to another club", target, {{"organization_id", other}}},
    };
    for (const auto &c : refused) {
        auto r = patch(c.row, c.body);
        EXPECT_EQ(r.json()["code"], "42501") << c.what << ": " << r.body.toStdString();
    }
    // Reads number and user in one value, for example "12-2 " followed by the user's id. Joining
    // with || gives NULL if either part is NULL, so a cleared user would fail as well.
    EXPECT_EQ(one("SELECT member_number || ' ' || auth_user_id FROM public.members WHERE id = $1", {manager.memberId}),
              "12-2 " + manager.userId);
    EXPECT_EQ(one("SELECT auth_user_id FROM public.members WHERE id = $1", {target.memberId}), target.userId);
    // Everything else stays editable.
    EXPECT_EQ(patch(target, {{"first_name", "Erika"}}).json()[0]["first_name"], "Erika");

    // A row created by a client carries no sign-in user, least of all another club's admin's.
    const BackendJson row = {
        {"organization_id", org}, {"member_number", "12-9"}, {"first_name", "A"}, {"last_name", "B"}};
    // Adds one field to a row that is accepted on its own at the end, which ties the refusal to
    // the added field.
    auto borrowed = row;
    borrowed["auth_user_id"] = otherAdmin.userId;
    EXPECT_EQ(as(manager).sendJson("POST", "/rest/v1/members", borrowed).json()["code"], "42501");
    auto owner = row;
    owner["member_number"] = "12-1";
    // No member holds 12-1 in this test, so the refusal is about the number itself and not about a
    // duplicate.
    EXPECT_EQ(as(manager).sendJson("POST", "/rest/v1/members", owner).json()["code"], "42501");
    // Uses the same number 12-9 as the borrowed row, so it also needs that earlier attempt to have
    // left nothing behind.
    EXPECT_EQ(as(manager).sendJson("POST", "/rest/v1/members", row).status, 201);
}

TEST_F(AccessRulesTest, StoredAnswersOfAppliedMutationsGoOnlyToTheirOwner) {
    // Both members get the same role, so a difference between their answers cannot come from their
    // rights.
    const auto editorRole = seed.role(org, "Editor", {"gameday_stadium_editor", "stadium_manage"});
    auto first = seed.member(org, "12-6", {editorRole});
    auto second = seed.member(org, "12-7", {editorRole});
    const auto game = seed.game(org, seed.season(org, "2026/27"));
    const auto position =
        one("INSERT INTO public.stadium_locations (organization_id, name) VALUES ($1, 'Block A') RETURNING id", {org});
    // The mutation id is fixed, which turns a second call with the same arguments into a replay of
    // the first.
    const BackendJson checkin = {{"p_mutation_id", "checkin-1"},
                                 {"p_game_id", game},
                                 {"p_position_id", position},
                                 {"p_checkin_id", "00000000-0000-4000-8000-000000000001"},
                                 {"p_log_id", "00000000-0000-4000-8000-000000000002"},
                                 {"p_checked_in", true},
                                 {"p_occurred_at", "2026-05-01T12:00:00Z"}};
    // Belongs to the club's map and to no game, so the stored answer is tested for a mutation
    // without a game too.
    const BackendJson coordinate = {{"p_mutation_id", "coordinate-1"},
                                    {"p_organization_id", org},
                                    {"p_game_id", nullptr},
                                    {"p_away", false},
                                    {"p_entity_id", nullptr},
                                    {"p_map_id", org},
                                    {"p_position_id", position},
                                    {"p_x", 0.25},
                                    {"p_y", 0.75}};
    for (const auto &[name, args] : {std::pair{"apply_position_checkin_mutation", checkin},
                                     std::pair{"apply_stadium_coordinate_mutation", coordinate}}) {
        auto applied = rpc(first, name, args);
        ASSERT_EQ(applied.status, 200) << name << ": " << applied.body.toStdString();
        // A replay by the same member, as after a lost reply, has to return the same answer as the
        // first call.
        EXPECT_EQ(rpc(first, name, args).json(), applied.json()) << name;
        // The second member may edit as well, so the refusal comes from the mutation id already
        // belonging to the first.
        auto foreign = rpc(second, name, args);
        EXPECT_EQ(foreign.status, 403) << name << ": " << foreign.body.toStdString();
        EXPECT_EQ(foreign.json()["code"], "42501") << name;
    }
}

TEST_F(AccessRulesTest, TimeSetupMarkersAreWrittenByTheSignedInMember) {
    // The stranger is from the other club and serves as the false author named in the marker.
    auto timekeeper = seed.member(org, "12-8", {seed.role(org, "Time", {"gameday_settings"})});
    auto stranger = seed.member(other, "34-2");
    const auto game = seed.game(org, seed.season(org, "2026/27"));
    // Expects revision 0, as the game is freshly seeded. The marker names the stranger while the
    // call is signed in as the timekeeper.
    auto r = rpc(timekeeper, "apply_game_time_setup_mutation",
                 {{"p_mutation_id", "setup-1"},
                  {"p_game_id", game},
                  {"p_expected_revision", 0},
                  {"p_status", "first_half"},
                  {"p_kickoff_at", "2026-05-01T15:30:00Z"},
                  {"p_first_half_end_at", nullptr},
                  {"p_second_half_start_at", nullptr},
                  {"p_full_time_at", nullptr},
                  {"p_reset_scores", false},
                  {"p_markers", BackendJson::array({{{"event_code", "kickoff"},
                                                     {"member_id", stranger.memberId},
                                                     {"occurred_at", "2026-05-01T15:30:00Z"}}})}});
    // The call is accepted in spite of the foreign member id: the id is replaced, not refused.
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    // Joins the members of the game's entries, so a further entry by another member would add a
    // comma and an id and break the equality.
    EXPECT_EQ(one("SELECT string_agg(member_id::text, ',') FROM public.game_logs WHERE game_id = $1", {game}),
              timekeeper.memberId);
}

TEST_F(AccessRulesTest, DashboardDismissalsAreTheCallersOwn) {
    const auto game = seed.game(org, seed.season(org, "2026/27"));
    // Written by SQL as the target's own row, which the manager must neither see nor remove.
    b.sql("INSERT INTO public.dashboard_dismissed_games (organization_id, user_identifier, game_id) "
          "VALUES ($1, $2, $3)",
          {org, target.email, game});
    auto c = as(manager);
    // Varies nothing but the identifier, the column that says whose dismissal it is.
    auto dismiss = [&](const std::string &identifier) {
        return c.sendJson("POST", "/rest/v1/dashboard_dismissed_games",
                          {{"organization_id", org}, {"user_identifier", identifier}, {"game_id", game}});
    };
    // The target is named once by email and once by member number; both forms have to be
    // recognised as someone else's.
    EXPECT_EQ(dismiss(target.email).json()["code"], "42501");
    EXPECT_EQ(dismiss("12-3").json()["code"], "42501");
    // Email and member id both count as the caller's own, so one member ends up with two rows for
    // the same game.
    EXPECT_EQ(dismiss(manager.email).status, 201);
    EXPECT_EQ(dismiss(manager.memberId).status, 201);
    // Another member's dismissals are neither visible nor removable.
    auto visible = names(c.send("GET", "/rest/v1/dashboard_dismissed_games?select=user_identifier"), "user_identifier");
    // The request asks for no order, so both lists are sorted before they are compared.
    std::sort(visible.begin(), visible.end());
    std::vector<std::string> own{manager.email, manager.memberId};
    std::sort(own.begin(), own.end());
    EXPECT_EQ(visible, own);
    // The reply is not checked, because a deletion that matches no visible row need not be an
    // error. The count below decides.
    c.send("DELETE", "/rest/v1/dashboard_dismissed_games?user_identifier=eq." + enc(target.email));
    EXPECT_EQ(one("SELECT count(*) FROM public.dashboard_dismissed_games WHERE user_identifier = $1 "
                  "AND sync_deleted_at IS NULL",
                  {target.email}),
              "1");
}

TEST_F(AccessRulesTest, ReadRulesShowEachClubOnlyToItsMembers) {
    // One game for each club, so a member sees one and the service role sees two.
    const auto game = seed.game(org, seed.season(org, "2026/27"));
    const auto otherGame = seed.game(other, seed.season(other, "2026/27"));
    // The entries are read with a protocol right, the club's tasks with a task right.
    auto outsider = seed.member(other, "34-3", {seed.role(other, "Protokoll", {"gameday_protocol_view"})});
    // Three entries against one, so a mix-up of the clubs would show in the numbers.
    b.sql("INSERT INTO public.game_logs (game_id, message) SELECT $1, 'ours' FROM generate_series(1, 3)", {game});
    b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, 'theirs')", {otherGame});
    // The manager has no task right, so of these three just the private one it created is visible:
    // the expected count is 1. The open one needs the task right, and the last belongs to the
    // target.
    b.sql("INSERT INTO public.game_todos (game_id, text, is_private, created_by_member_id) VALUES "
          "($1, 'open', false, NULL), ($1, 'mine', true, $2), ($1, 'someone else''s', true, $3)",
          {game, manager.memberId, target.memberId});
    auto count = [&](BackendHttp c, const char *path) { return c.send("GET", path).json().size(); };
    struct Case {
        const char *path;
        size_t member, outsider, anonymous, serviceRole;
    };
    // The service role's figure is the sum over both clubs, for instance 3 + 1 = 4 entries and 2 +
    // 1 = 3 members. It proves that the rows hidden from the other callers exist.
    const Case cases[] = {
        {"/rest/v1/game_logs?select=id", 3, 1, 0, 4},  {"/rest/v1/games?select=id", 1, 1, 0, 2},
        {"/rest/v1/members?select=id", 2, 1, 0, 3},    {"/rest/v1/member_roles?select=member_id", 2, 1, 0, 3},
        {"/rest/v1/game_todos?select=id", 1, 0, 0, 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(count(as(manager), c.path), c.member) << c.path;
        EXPECT_EQ(count(as(outsider), c.path), c.outsider) << c.path;
        EXPECT_EQ(count(anon, c.path), c.anonymous) << c.path;
        EXPECT_EQ(count(service, c.path), c.serviceRole) << c.path;
    }
}

// Invite codes are secrets of the game's staff: either guest right in the game, within the member's
// game scope, from a live member row; an administrator holds both. A removed game's codes are gone
// for the staff.
TEST_F(AccessRulesTest, InviteCodesAreReadByTheGamesStaffWithinTheirScope) {
    const auto season = seed.season(org, "2026/27");
    // Two games stay, so a member scoped to one can be told from a member who sees the whole club.
    const auto first = seed.game(org, season), second = seed.game(org, season), removed = seed.game(org, season);
    const auto foreign = seed.game(other, seed.season(other, "2026/27"));
    for (const auto &[game, code] :
         {std::pair{first, "first"}, {second, "second"}, {removed, "removed"}, {foreign, "foreign"}})
        b.sql("INSERT INTO public.game_invite_codes (game_id, code) VALUES ($1, $2)", {game, code});
    // Removed after its code was stored, so the code is there and its absence from the staff's
    // lists comes from the removal.
    seed.removeGame(removed);

    const auto settings = seed.role(org, "Settings", {"game_manage_settings"});
    const auto scoped = seed.member(org, "12-6", {settings});
    // Has the same role as the first case and is limited to one game, which must shorten the list
    // to "first".
    seed.scopeToGames(scoped.memberId, {first});
    const auto gone = seed.member(org, "12-7", {settings});
    // The role assignment and the access token were handed out before, so the request is made with
    // a token whose member row is gone.
    seed.removeMember(gone.memberId);
    struct Case {
        const char *who;
        SeededMember member;
        std::vector<std::string> codes;
    };
    // The expected codes are in alphabetical order, matching the order=code of the request, so the
    // lists can be compared directly.
    const Case cases[] = {
        {"settings right", seed.member(org, "12-4", {settings}), {"first", "second"}},
        {"data right", seed.member(org, "12-5", {seed.role(org, "Data", {"game_manage_data"})}), {"first", "second"}},
        {"administrator", seed.member(org, "12-8", {adminRole}), {"first", "second"}},
        {"scoped to one game", scoped, {"first"}},
        {"removed member row", gone, {}},
        {"without a guest right", target, {}},
        {"the other club's staff",
         seed.member(other, "34-2", {seed.role(other, "Settings", {"game_manage_settings"})}),
         {"foreign"}},
    };
    const QString path = QStringLiteral("/rest/v1/game_invite_codes?select=code&order=code");
    for (const auto &c : cases)
        EXPECT_EQ(names(as(c.member).send("GET", path), "code"), c.codes) << c.who;
    // All four codes, the removed game's included, are still stored; the shorter lists above are
    // the work of the row rules.
    EXPECT_EQ(names(service.send("GET", path), "code").size(), 4u);
}

// The caller's sets and rights are asked anew at every read: a role, a right or a member row
// changed between two reads of one connection, or earlier in the reading transaction, holds for
// the next read, however often the same read ran before.
TEST_F(AccessRulesTest, ChangedRightsAndMembershipsHoldForTheNextRead) {
    const auto game = seed.game(org, seed.season(org, "2026/27"));
    b.sql("INSERT INTO public.game_invite_codes (game_id, code) VALUES ($1, 'code')", {game});
    const auto settings = seed.role(org, "Settings", {"game_manage_settings"});
    // Begins without any role, so the first reads must find nothing.
    const auto staff = seed.member(org, "12-4");
    const auto newcomer = seed.member(other, "34-2");
    const QString codes = QStringLiteral("/rest/v1/game_invite_codes?select=code");
    const QString clubs = QStringLiteral("/rest/v1/organizations?select=id&id=eq.") + q(org);
    // More reads than the server plans per value before it keeps one plan for all of them.
    const auto reads = [&](const SeededMember &m, const QString &path) {
        // Collects the sizes of seven reads in a set. Equal reads leave one element, while a
        // result that changed on the way would leave two, such as 0 and 1. PostgreSQL plans a
        // prepared statement for its values five times before it may keep a generic plan, and
        // seven goes past that.
        std::vector<std::size_t> seen;
        for (int i = 0; i < 7; ++i)
            seen.push_back(as(m).send("GET", path).json().size());
        return std::set<std::size_t>(seen.begin(), seen.end());
    };
    using Seen = std::set<std::size_t>;
    // The braces hold one element, the size 0; this is not an empty set.
    EXPECT_EQ(reads(staff, codes), Seen{0});
    // Granted by SQL while the member keeps the same token, so the new right cannot come from
    // signing in again.
    b.sql("INSERT INTO public.member_roles (member_id, role_id) VALUES ($1, $2)", {staff.memberId, settings});
    EXPECT_EQ(reads(staff, codes), Seen{1});
    // Revoked by marking the assignment; the row stays, and the rights have to ignore it.
    b.sql("UPDATE public.member_roles SET sync_deleted_at = now() WHERE member_id = $1", {staff.memberId});
    EXPECT_EQ(reads(staff, codes), Seen{0});

    EXPECT_EQ(reads(newcomer, clubs), Seen{0});
    // Moves the member by SQL, as clients are refused a change of this column.
    b.sql("UPDATE public.members SET organization_id = $1 WHERE id = $2", {org, newcomer.memberId});
    EXPECT_EQ(reads(newcomer, clubs), Seen{1});
    seed.removeMember(newcomer.memberId);
    EXPECT_EQ(reads(newcomer, clubs), Seen{0});

    // Within one transaction, as the member: the grant made before the read is seen by it.
    b.sql("BEGIN");
    // The last argument, true, limits the settings to this transaction, so ROLLBACK takes the
    // claims away again.
    b.sql("SELECT set_config('request.jwt.claim.sub', $1, true), set_config('request.jwt.claim.role', "
          "'authenticated', true)",
          {staff.userId});
    const std::string staffGames = "SELECT count(*)::text FROM quorvel.my_guest_staff_game_ids()";
    // Repeats the query before the measured read, so a plan or result kept from these runs would
    // show up after the grant.
    for (int i = 0; i < 7; ++i)
        one(staffGames);
    const std::string before = one(staffGames);
    // Not yet committed, so the next read can see it only by looking at the state within its own
    // transaction.
    b.sql("INSERT INTO public.member_roles (member_id, role_id) VALUES ($1, $2)", {staff.memberId, settings});
    const std::string after = one(staffGames);
    // Undoes the grant and the claims together. A transaction left open would carry both into
    // whatever this connection runs next.
    b.sql("ROLLBACK");
    EXPECT_EQ(before, "0");
    EXPECT_EQ(after, "1");
}

} // namespace
} // namespace quorvel::test
