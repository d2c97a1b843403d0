// Mirrored rows go as tombstones: a delete leaves a row a delta can read, a new row with the same
// key comes back under the old id, what hangs off a tombstone goes with it, and rights, sign-in
// and look-ups come only from live rows.

#include "seeded_backend_test.h"

namespace quorvel::test {
namespace {

// Each test starts from one club with a single game, a manager who acts over HTTP and a target
// member whose only role is the steward's. Tests delete either through the manager's client, which
// also exercises its rights, or straight through b.sql, where only the database's own rules are at
// work.
class SoftDeleteTest : public SeededBackendTest {
protected:
    void SetUp() override {
        SeededBackendTest::SetUp();
        seed.reset();
        // The live-location test counts tombstones over the whole table and expects exactly one,
        // so rows left by an earlier test would break it.
        b.emptyTables("public.position_coordinates, public.member_live_locations");
        org = seed.organization("FC Tombstone", "21");
        // The role carries a single key, so losing either the assignment or that key leaves the
        // target with an empty key list.
        stewardRole = seed.role(org, "Steward", {"gameday_protocol_view"});
        // The manager holds gameday_protocol_view itself because it takes that key from the
        // steward role and gives it back. It must not hold settings_delete_club: the refusals in
        // the rights test depend on that.
        manager = seed.member(org, "21-2",
                              {seed.role(org, "Manager",
                                         {"settings_manage_members", "settings_manage_roles", "stadium_manage",
                                          "gameday_protocol_view", "gameday_location_share"})});
        target = seed.member(org, "21-3", {stewardRole});
        game = seed.game(org, seed.season(org, "2026/27"));
        position = one("INSERT INTO public.stadium_locations (organization_id, name) VALUES ($1, 'Block B') "
                       "RETURNING id",
                       {org});
    }

    std::string permission(const std::string &key) {
        return one("SELECT id FROM public.permissions WHERE key = $1", {key});
    }

    // Joins the keys with commas. An empty array becomes an empty string, so comparing with ""
    // means the member has no rights at all.
    std::string keysOf(const SeededMember &m) {
        return one("SELECT array_to_string(quorvel.effective_permission_keys($1), ',')", {m.memberId});
    }

    std::string org, stewardRole, game, position;
    SeededMember manager, target;
};

TEST_F(SoftDeleteTest, DeleteLeavesATombstoneTheDeltaReadsAndTheSameKeyComesBackUnderItsId) {
    // The club's id doubles as the map id here. This row and the live location below give their
    // cases something to delete; the role rows already exist from SetUp.
    b.sql("INSERT INTO public.position_coordinates (map_id, position_id, x_coordinate, y_coordinate) "
          "VALUES ($1, $2, 0.1, 0.2)",
          {org, position});
    b.sql("INSERT INTO public.member_live_locations (organization_id, game_id, member_id, latitude, longitude) "
          "VALUES ($1, $2, $3, 52.5, 13.4)",
          {org, game, manager.memberId});
    // A table whose row is identified by two key columns, each given as name and value. The extra
    // object holds the other columns a new insert has to supply.
    struct Case {
        const char *table;
        std::pair<std::string, std::string> key1, key2;
        BackendJson extra;
    };
    const std::vector<Case> cases = {
        {"member_roles", {"member_id", target.memberId}, {"role_id", stewardRole}, BackendJson::object()},
        {"role_permissions",
         {"role_id", stewardRole},
         {"permission_id", permission("gameday_protocol_view")},
         BackendJson::object()},
        {"position_coordinates",
         {"map_id", org},
         {"position_id", position},
         {{"x_coordinate", 0.3}, {"y_coordinate", 0.4}}},
        {"member_live_locations",
         {"game_id", game},
         {"member_id", manager.memberId},
         {{"organization_id", org}, {"latitude", 52.6}, {"longitude", 13.5}}},
    };
    auto client = as(manager);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        // Column names cannot be bound as parameters, so they are joined into the text while the
        // values stay $1 and $2. For member_roles this gives " WHERE member_id = $1 AND role_id =
        // $2".
        const std::string where = " WHERE " + c.key1.first + " = $1 AND " + c.key2.first + " = $2";
        const std::string id =
            one(std::string("SELECT id FROM public.") + c.table + where, {c.key1.second, c.key2.second});
        // Read before the delete, because the final check is relative to it: the row may have been
        // written more than once by now.
        const int revision = std::stoi(
            one(std::string("SELECT sync_revision FROM public.") + c.table + where, {c.key1.second, c.key2.second}));
        // Taken from the database, so a difference between its clock and the test's plays no part.
        // The trailing Z avoids a numeric offset, whose plus sign would be read as a space in a
        // query string.
        const std::string before = one("SELECT to_char(clock_timestamp() AT TIME ZONE 'UTC', "
                                       "'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')");
        // The same filter serves the delete and the delta read, so both address exactly one row.
        const QString filter =
            q("?" + c.key1.first + "=eq." + c.key1.second + "&" + c.key2.first + "=eq." + c.key2.second);

        auto removed = client.send("DELETE", q(std::string("/rest/v1/") + c.table) + filter);
        ASSERT_EQ(removed.status, 204) << removed.body.toStdString();
        // A real delete would give 0 here although the request had also answered 204.
        EXPECT_EQ(
            one(std::string("SELECT count(*) FROM public.") + c.table + where + " AND sync_deleted_at IS NOT NULL",
                {c.key1.second, c.key2.second}),
            "1");

        // A delta as the member sees the tombstone.
        auto delta = client.send("GET", q(std::string("/rest/v1/") + c.table) + filter +
                                            "&select=id,sync_deleted_at&sync_updated_at=gt." + q(before));
        ASSERT_EQ(delta.status, 200) << delta.body.toStdString();
        // Must hold before the indexing below. It also shows that a plain read returns tombstones:
        // the request sets no condition on sync_deleted_at, so a reader has to look at that column
        // itself.
        ASSERT_EQ(delta.json().size(), 1u) << delta.body.toStdString();
        EXPECT_EQ(delta.json()[0]["id"], id);
        EXPECT_FALSE(delta.json()[0]["sync_deleted_at"].is_null());

        // Added again as the app does (a replay-safe upsert that ignores duplicates): live, same id.
        BackendJson row = c.extra;
        row[c.key1.first] = c.key1.second;
        row[c.key2.first] = c.key2.second;
        // Ignoring duplicates means a conflicting row is not written. If the tombstone still
        // counted as the holder of the key, the request could succeed and leave the row dead,
        // which is why the check below reads the row and not just the status.
        auto added = client.sendJson(
            "POST", q(std::string("/rest/v1/") + c.table + "?on_conflict=" + c.key1.first + "," + c.key2.first), row,
            {{"Prefer", "resolution=ignore-duplicates,return=minimal"}});
        ASSERT_EQ(added.status, 201) << added.body.toStdString();
        // One string compares id, liveness and revision together. The delete and the return each
        // add one to the revision, so a row that stood at 1 ends as "<id> true 3".
        EXPECT_EQ(
            one(std::string("SELECT id || ' ' || (sync_deleted_at IS NULL) || ' ' || sync_revision FROM public.") +
                    c.table + where,
                {c.key1.second, c.key2.second}),
            id + " true " + std::to_string(revision + 2));
    }
}

// Takes the target's right away twice, first by deleting the assignment and then by emptying the
// role, and checks after each that the effective keys are gone. The last part tries to bring back
// a key the manager does not hold.
TEST_F(SoftDeleteTest, RightsComeOnlyFromLiveAssignmentsAndLiveRoleRights) {
    EXPECT_NE(keysOf(target).find("gameday_protocol_view"), std::string::npos);
    auto client = as(manager);
    ASSERT_EQ(client.send("DELETE", q("/rest/v1/member_roles?member_id=eq." + target.memberId)).status, 204);
    EXPECT_EQ(keysOf(target), "");
    EXPECT_EQ(as(manager)
                  .sendJson("POST", "/rest/v1/rpc/get_member_role_game_scope", {{"p_member_id", target.memberId}})
                  .json()["role_id"],
              nullptr);

    // The assignment comes back first, so that the empty key list below can only be due to the
    // role having lost its key.
    b.sql("INSERT INTO public.member_roles (member_id, role_id) VALUES ($1, $2)", {target.memberId, stewardRole});
    // The call replaces the role's whole set, so an empty array takes every key from it.
    ASSERT_EQ(client
                  .sendJson("POST", "/rest/v1/rpc/replace_role_permissions",
                            {{"p_role_id", stewardRole}, {"p_permission_ids", BackendJson::array()}})
                  .status,
              200);
    EXPECT_EQ(keysOf(target), "");
    EXPECT_EQ(one("SELECT cardinality(quorvel.role_keys($1))", {stewardRole}), "0");

    // A right the role lost counts as new again: a granter without it cannot bring it back.
    // (Taking it is refused to such a granter too; here the club's owner took it.)
    const auto wideRole = seed.role(org, "Wide", {"settings_delete_club"});
    ASSERT_EQ(client
                  .sendJson("POST", "/rest/v1/rpc/replace_role_permissions",
                            {{"p_role_id", wideRole}, {"p_permission_ids", BackendJson::array()}})
                  .status,
              403);
    b.sql("DELETE FROM public.role_permissions WHERE role_id = $1", {wideRole});
    // The pair of role and permission still exists as a tombstone. A check that looked for any
    // row, live or not, would take the key as already held and let the manager restore it.
    auto regrant = client.sendJson(
        "POST", "/rest/v1/rpc/replace_role_permissions",
        {{"p_role_id", wideRole}, {"p_permission_ids", BackendJson::array({permission("settings_delete_club")})}});
    EXPECT_EQ(regrant.status, 403) << regrant.body.toStdString();
    // The refused call must leave no trace: the tombstone has not been brought back to life on the
    // way to the 403.
    EXPECT_EQ(one("SELECT cardinality(quorvel.role_keys($1))", {wideRole}), "0");
}

TEST_F(SoftDeleteTest, StaleLiveLocationsEndAsTombstonesAndAShareNeedsAGameOfItsOwnClub) {
    b.sql("INSERT INTO public.member_live_locations (organization_id, game_id, member_id, latitude, longitude) "
          "VALUES ($1, $2, $3, 52.5, 13.4)",
          {org, game, manager.memberId});
    // The trigger is off only while the row is back-dated, so that the hour-old time written here
    // stays. ALTER TABLE outlasts the test, so the trigger has to be enabled again for whatever
    // runs next.
    b.sql("ALTER TABLE public.member_live_locations DISABLE TRIGGER stamp_live_location_time");
    b.sql("UPDATE public.member_live_locations SET updated_at = now() - interval '1 hour'");
    b.sql("ALTER TABLE public.member_live_locations ENABLE TRIGGER stamp_live_location_time");
    auto client = as(manager);
    // The cleanup is the server's own run; a member may not hide others' positions with it.
    EXPECT_EQ(client.sendJson("POST", "/rest/v1/rpc/cleanup_stale_live_locations", BackendJson::object()).status, 403);
    BackendHttp server(b.url(), b.serviceKey());
    server.setBearer(b.serviceKey());
    // The first run reports one row ended and the second none, so a location that is already a
    // tombstone is not counted or ended again.
    for (const char *expected : {"1", "0"}) {
        auto cleaned = server.sendJson("POST", "/rest/v1/rpc/cleanup_stale_live_locations", BackendJson::object());
        ASSERT_EQ(cleaned.status, 200) << cleaned.body.toStdString();
        EXPECT_EQ(cleaned.body.toStdString(), expected);
    }
    EXPECT_EQ(one("SELECT count(*) FROM public.member_live_locations WHERE sync_deleted_at IS NOT NULL"), "1");

    // The club and the member in the request are the manager's own and only the game belongs to
    // another club, so the 403 can only come from the game.
    const auto other = seed.organization("SV Fremd", "22");
    const auto foreignGame = seed.game(other, seed.season(other, "2026/27"));
    auto foreign = client.sendJson("POST", "/rest/v1/member_live_locations",
                                   {{"organization_id", org},
                                    {"game_id", foreignGame},
                                    {"member_id", manager.memberId},
                                    {"latitude", 1.0},
                                    {"longitude", 2.0}});
    EXPECT_EQ(foreign.status, 403) << foreign.body.toStdString();
}

// The same sign-ins and the same read run before and after the member is deleted. The first round
// must succeed, or the failures afterwards would prove nothing.
TEST_F(SoftDeleteTest, ADeletedMemberNoLongerSignsInOrHoldsRights) {
    const BackendJson verify{{"memberNumber", "21-3"}, {"organizationId", org}, {"password", target.password}};
    const BackendJson login{{"email", target.email}, {"password", target.password}};
    // Uses a fresh anonymous client for each call and returns just the body, since the outcome is
    // read from its success field.
    const auto call = [this](const char *name, const BackendJson &body) {
        BackendHttp http(b.url(), b.anonKey());
        http.setBearer(b.anonKey());
        return http.sendJson("POST", q(std::string("/functions/v1/") + name), body).json();
    };
    ASSERT_EQ(call("verify-member", verify)["success"], true);
    ASSERT_EQ(call("login-member", login)["success"], true);
    // Counts the games the member can read with its session. The club has one, so 1 means access
    // and 0 means the rows are hidden from it.
    const auto gamesSeen = [this](const SeededMember &m) {
        return as(m).send("GET", q("/rest/v1/games?select=id")).json().size();
    };
    ASSERT_EQ(gamesSeen(target), 1u);
    b.sql("INSERT INTO public.game_logs (game_id, member_id, event_type, message) VALUES ($1, $2, 'unit_log', 'x')",
          {game, target.memberId});

    // Deleted in SQL, so the tombstone and everything that follows from it are the database's
    // work, not the gateway's.
    b.sql("DELETE FROM public.members WHERE id = $1", {target.memberId});
    EXPECT_EQ(
        one("SELECT count(*) FROM public.members WHERE id = $1 AND sync_deleted_at IS NOT NULL", {target.memberId}),
        "1");
    // Its role assignment went with it; the log it wrote stays, without its author, as before.
    EXPECT_EQ(one("SELECT count(*) FILTER (WHERE sync_deleted_at IS NULL) || ' ' || count(*) "
                  "FROM public.member_roles WHERE member_id = $1",
                  {target.memberId}),
              "0 1");
    EXPECT_EQ(one("SELECT count(*) FROM public.game_logs WHERE member_id IS NULL AND sync_deleted_at IS NULL"), "1");
    EXPECT_EQ(keysOf(target), "");
    EXPECT_EQ(call("verify-member", verify)["success"], false);
    EXPECT_EQ(call("login-member", login)["success"], false);
    EXPECT_EQ(gamesSeen(target), 0u);
    // The game itself is untouched: the target lost its view of it, while the manager still reads
    // it.
    EXPECT_EQ(gamesSeen(manager), 1u);
}

// Deletes the only club and then looks at whole tables. Mirrored tables must keep their rows as
// tombstones, while the game scopes must really be gone.
TEST_F(SoftDeleteTest, ADeletedClubTombstonesWhatHangsOffItAndRemovesWhatIsNotMirrored) {
    // The loop below demands at least one row in each table, and SetUp writes no log, so one is
    // added here. The scope row likewise gives the final count something to remove.
    b.sql("INSERT INTO public.game_logs (game_id, member_id, event_type, message) VALUES ($1, $2, 'unit_log', 'x')",
          {game, manager.memberId});
    b.sql("INSERT INTO public.member_role_game_scopes (member_id, role_id, scope_mode, game_ids) "
          "VALUES ($1, $2, 'all', '{}')",
          {target.memberId, stewardRole});
    b.sql("DELETE FROM public.organizations WHERE id = $1", {org});
    for (const char *table : {"organizations", "members", "roles", "member_roles", "role_permissions", "games",
                              "game_seasons", "game_logs", "stadium_locations"}) {
        SCOPED_TRACE(table);
        // The expected "0 true" has two halves: no live row, and at least one row present. Without
        // the second half a table that had been emptied for real would pass as well.
        EXPECT_EQ(one(std::string("SELECT count(*) FILTER (WHERE sync_deleted_at IS NULL) || ' ' || "
                                  "(count(*) > 0) FROM public.") +
                      table),
                  "0 true");
    }
    EXPECT_EQ(one("SELECT count(*) FROM public.member_role_game_scopes"), "0");
    BackendHttp http(b.url(), b.anonKey());
    http.setBearer(b.anonKey());
    EXPECT_EQ(
        http.sendJson("POST", "/functions/v1/login-member", {{"email", manager.email}, {"password", manager.password}})
            .json()["success"],
        false);
}

// Repeats delete and insert for keys that hold text or more columns than a pair, this time with
// plain SQL inserts that carry no conflict clause.
TEST_F(SoftDeleteTest, KeysOfTextAndSeveralColumnsTakeTheTombstonesPlace) {
    // Both texts take the club's id as their only parameter, so one loop can run every case. Where
    // a game id is needed, the insert selects it from the club's single game.
    struct Case {
        const char *table;
        std::string insert;
        std::string where;
    };
    const std::vector<Case> cases = {
        {"org_beta_features",
         "INSERT INTO public.org_beta_features (organization_id, feature_key) VALUES ($1, 'radio')",
         "organization_id = $1 AND feature_key = 'radio'"},
        {"game_invite_codes",
         "INSERT INTO public.game_invite_codes (organization_id, game_id, code) "
         "SELECT $1, id, 'K7-Q2' FROM public.games WHERE organization_id = $1",
         "organization_id = $1 AND code = 'K7-Q2'"},
        {"stadium_maps", "INSERT INTO public.stadium_maps (id, organization_id) VALUES ($1, $1)",
         "organization_id = $1"},
        {"dashboard_dismissed_games",
         "INSERT INTO public.dashboard_dismissed_games (organization_id, user_identifier, game_id) "
         "SELECT $1, '21-2', id FROM public.games WHERE organization_id = $1",
         "organization_id = $1 AND user_identifier = '21-2'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        const std::string state = std::string("SELECT id || ' ' || (sync_deleted_at IS NULL) || ' ' || sync_revision "
                                              "FROM public.") +
                                  c.table + " WHERE " + c.where;
        b.sql(c.insert, {org});
        const std::string id = one(std::string("SELECT id FROM public.") + c.table + " WHERE " + c.where, {org});
        b.sql(std::string("DELETE FROM public.") + c.table + " WHERE " + c.where, {org});
        // These rows are new, so fixed revisions can be expected: 1 after the insert, 2 after the
        // delete and 3 after the return.
        EXPECT_EQ(one(state, {org}), id + " false 2");
        // The identical statement runs again while the tombstone still holds the key. It has to
        // succeed under the old id instead of failing on the unique key or adding a second row.
        b.sql(c.insert, {org});
        EXPECT_EQ(one(state, {org}), id + " true 3");
    }
}

} // namespace
} // namespace quorvel::test
