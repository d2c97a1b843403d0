// The club schema's access rules: the permission expansion the backend applies to role keys, and
// the row-level rules of the core tables seen through the REST API.

#include "backend_fixture.h"
#include "domain_seed.h"

namespace quorvel::test {
namespace {

// Checks club access on two levels: SQL permission functions called straight through the harness,
// and REST requests carrying a member's own token. Each test begins with one club in org and adds
// roles, members and games through seed. SQL calls that depend on who is asking set the
// request.jwt claims on the session themselves and must clear them afterwards, or later statements
// would still run as that member.
class CoreSchemaTest : public BackendTest {
protected:
    void SetUp() override {
        // The base step empties auth.users among other tables, so it has to run before any member
        // is seeded.
        BackendTest::SetUp();
        seed.reset();
        org = seed.organization("FC Example", "12");
    }

    bool granted(const std::string &memberId, const std::string &key) {
        // The boolean is cast to text and read as an optional string; a null answer would count as
        // not granted here, the same as false.
        auto rows = b.sql("SELECT quorvel.member_has_permission($1, $2)::text", {memberId, key});
        return rows.at(0).at(0) == std::optional<std::string>("true");
    }

    DomainSeed seed{b};
    std::string org;
};

TEST_F(CoreSchemaTest, RoleKeysExpandOneLevelAndAdministratorsStopAtOwnerOnlyKeys) {
    // Member numbers are "<club>-<n>"; number 1 is the club's owner.
    struct Case {
        std::vector<std::string> roleKeys;
        std::string numberInClub;
        std::string key;
        bool expected;
    };
    // The first four rows belong together: can_read_protocol gives game_manage_protocol and
    // gameday_protocol_view gives can_read_protocol, yet gameday_protocol_view does not give
    // game_manage_protocol, so the steps do not chain. Numbers 1 and 10 with the same key show
    // that the whole number after the hyphen counts, not its first digit. In the last row an owner
    // without any role key does not hold even default.
    const std::vector<Case> cases = {
        {{"can_read_protocol"}, "5", "game_manage_protocol", true},
        {{"can_read_protocol"}, "5", "can_edit_protocol", false}, // not translated twice
        {{"gameday_protocol_view"}, "5", "can_read_protocol", true},
        {{"gameday_protocol_view"}, "5", "game_manage_protocol", false},
        {{"settings_manage_roles"}, "5", "can_edit_members_roles", true},
        {{"default"}, "5", "standard_access", true},
        {{"standard_access"}, "5", "default", true},
        {{"admin"}, "5", "stadium_manage", true},
        {{"admin"}, "5", "settings_delete_club", false},
        {{"org_admin"}, "5", "can_delete_team", false},
        {{"admin"}, "1", "settings_delete_club", true},
        {{"settings_legal_documents"}, "1", "settings_legal_documents", true},
        {{"settings_legal_documents"}, "10", "settings_legal_documents", false},
        {{}, "1", "default", false},
    };
    // The caller's games with any of the wanted keys decide from the keys that would grant them,
    // not from the expanded set: they must answer as the expansion does, for lists too.
    const auto gamesWithAny = [&](const SeededMember &m, const std::string &wanted) {
        // The third argument, false, keeps the setting for the session instead of the transaction,
        // so the next statement still sees it and it has to be emptied before returning.
        b.sql("SELECT set_config('request.jwt.claim.sub', $1, false)", {m.userId});
        const auto rows = b.sql("SELECT count(*)::text FROM quorvel.my_game_ids_with_any($1::text[])", {wanted});
        b.sql("SELECT set_config('request.jwt.claim.sub', '', false)");
        // Every case adds one game in its own club and the earlier ones stay. In case 4 five games
        // are stored, so games leaking in from other clubs would raise the count above 1 and read
        // as a refusal.
        return rows.at(0).at(0).value_or("") == "1";
    };
    const auto anyGranted = [&](const SeededMember &m, const std::string &wanted) {
        const auto rows = b.sql("SELECT quorvel.member_has_any_permission($1, $2::text[])::text", {m.memberId, wanted});
        return rows.at(0).at(0) == std::optional<std::string>("true");
    };
    int n = 0;
    for (const auto &c : cases) {
        // Nothing is cleared between cases, so each needs its own club number: case 0 makes club
        // 100 with member 100-5, case 10 makes club 110 with owner 110-1.
        const std::string club = std::to_string(100 + n);
        auto clubOrg = seed.organization("Club " + club, club);
        auto role = seed.role(clubOrg, "Role", c.roleKeys);
        auto member = seed.member(clubOrg, club + "-" + c.numberInClub, {role});
        EXPECT_EQ(granted(member.memberId, c.key), c.expected) << "case " << n << ": " << c.key;
        seed.game(clubOrg, seed.season(clubOrg, "2026/27"));
        // Covers the key alone, next to NULL, next to an owner-only key, and lists without any
        // usable key. The std::string wrappers give the braced list a single element type, which
        // the loop needs to deduce it.
        for (const std::string &wanted : {"{" + c.key + "}", "{NULL," + c.key + "}", "{" + c.key + ",settings_delete_club}",
                                          std::string("{}"), std::string("{NULL}")})
            EXPECT_EQ(gamesWithAny(member, wanted), anyGranted(member, wanted)) << "case " << n << ": " << wanted;
        // Both functions could agree and still be wrong, so the single-key list is also held to
        // the expected answer.
        EXPECT_EQ(gamesWithAny(member, "{" + c.key + "}"), c.expected) << "case " << n << ": " << c.key;
        ++n;
    }
}

TEST_F(CoreSchemaTest, OnlyMembersReadAndOnlyPermissionHoldersWrite) {
    auto stewardRole = seed.role(org, "Steward", {"gameday_protocol_view"});
    auto managerRole = seed.role(org, "Manager", {"can_edit_team_settings"});
    auto steward = seed.member(org, "12-2", {stewardRole});
    auto manager = seed.member(org, "12-3", {managerRole});
    auto otherOrg = seed.organization("SV Other", "34");
    auto outsider = seed.member(otherOrg, "34-2");

    auto client = [&](const SeededMember &m) {
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(m.accessToken);
        return c;
    };
    const QString path = QString("/rest/v1/organizations?id=eq.%1").arg(QString::fromStdString(org));

    EXPECT_EQ(client(outsider).send("GET", path + "&select=id").json().size(), 0u);
    EXPECT_EQ(anon.send("GET", path + "&select=id").json().size(), 0u);
    EXPECT_EQ(client(steward).send("GET", path + "&select=id").json().size(), 1u);

    // A forbidden update changes nothing and is not an error.
    auto denied = client(steward).sendJson("PATCH", path + "&select=id", {{"name", "Hacked"}},
                                           {{"Prefer", "return=representation"}});
    // The row-level rule leaves the row out of the update instead of raising an error, so only the
    // empty representation shows that nothing was written.
    EXPECT_EQ(denied.status, 200);
    EXPECT_EQ(denied.json().size(), 0u);
    auto allowed = client(manager).sendJson("PATCH", path + "&select=name", {{"name", "FC Renamed"}},
                                            {{"Prefer", "return=representation"}});
    ASSERT_EQ(allowed.json().size(), 1u);
    EXPECT_EQ(allowed.json()[0]["name"], "FC Renamed");

    // Games of another club are invisible; a member without the right cannot create one.
    auto season = seed.season(org, "2026/27");
    seed.game(otherOrg, seed.season(otherOrg, "2026/27"));
    EXPECT_EQ(client(steward).send("GET", "/rest/v1/games?select=id").json().size(), 0u);
    auto insert = client(steward).sendJson(
        "POST", "/rest/v1/games",
        {{"organization_id", org}, {"season_id", season}, {"home_team", "A"}, {"guest_team", "B"}});
    // 42501 is PostgreSQL's insufficient_privilege: an insert that breaks a row-level rule raises
    // it, while an update of a hidden row merely matches nothing.
    EXPECT_EQ(insert.json()["code"], "42501") << insert.body.toStdString();
}

TEST_F(CoreSchemaTest, GameScopeLimitsGamePermissionsToSelectedGames) {
    auto role = seed.role(org, "Data", {"game_manage_data"});
    auto m = seed.member(org, "12-4", {role});
    auto season = seed.season(org, "2026/27");
    auto inScope = seed.game(org, season);
    // Same club and season as the first game, so the scope row below is all that sets them apart.
    auto outOfScope = seed.game(org, season);
    b.sql("INSERT INTO public.member_role_game_scopes (member_id, role_id, scope_mode, game_ids) "
          "VALUES ($1, $2, 'selected', ARRAY[$3::uuid])",
          {m.memberId, role, inScope});

    BackendHttp c(b.url(), b.anonKey());
    c.setBearer(m.accessToken);
    auto patch = [&](const std::string &game) {
        return c
            .sendJson("PATCH", QString("/rest/v1/games?id=eq.%1&select=id").arg(QString::fromStdString(game)),
                      {{"location", "Nordtribüne"}}, {{"Prefer", "return=representation"}})
            .json()
            .size();
    };
    EXPECT_EQ(patch(inScope), 1u);
    EXPECT_EQ(patch(outOfScope), 0u);
}

// A missing key is held by no one: the answer is false, not null, which a procedure's IF NOT would
// take for held.
TEST_F(CoreSchemaTest, AMissingKeyIsNeverHeld) {
    const auto game = seed.game(org, seed.season(org, "2026/27"));
    // Starts at 2 because number 1 is the club's owner; the members become 12-2, 12-3 and 12-4.
    int number = 2;
    for (const auto &keys : {std::vector<std::string>{"admin"}, {"game_manage_data"}, {}}) {
        auto member = seed.member(org, "12-" + std::to_string(number++), {seed.role(org, "Role", keys)});
        const std::string who = keys.empty() ? "no right" : keys[0];
        EXPECT_EQ(b.sql("SELECT quorvel.member_has_permission($1, NULL)::text", {member.memberId}).at(0).at(0),
                  std::optional<std::string>("false"))
            << who;
        // In SQL a comparison with nulls yields null, which would arrive as an empty optional and
        // fail against "false".
        EXPECT_EQ(
            b.sql("SELECT quorvel.member_has_any_permission($1, ARRAY[NULL, NULL]::text[])::text", {member.memberId})
                .at(0)
                .at(0),
            std::optional<std::string>("false"))
            << who;
        // As the member: the game right asks the member's right with IF NOT.
        b.sql("SELECT set_config('request.jwt.claim.sub', $1, false), set_config('request.jwt.claim.role', "
              "'authenticated', false)",
              {member.userId});
        // Read while the claims are set but checked after they are cleared, so the next round
        // seeds without a caller.
        const auto inGame = b.sql("SELECT quorvel.has_game_permission($1, NULL)::text", {game}).at(0).at(0);
        b.sql("SELECT set_config('request.jwt.claim.sub', '', false), set_config('request.jwt.claim.role', '', false)");
        EXPECT_EQ(inGame, std::optional<std::string>("false")) << who;
    }
}

} // namespace
} // namespace quorvel::test
