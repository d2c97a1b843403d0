// Every rule and procedure decides by the rulebook: the database's own catalogue lists each policy
// and function that calls a permission helper other than the rulebook's (the key helpers that read
// the translated set, the club-wide game set that ignores the game scope), and only the entries of
// the allow-list below, each with its reason, may remain.

#include "backend_harness.h"
#include "backend_realtime/realtime_fixture.h"
#include "domain_seed.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// What remains, and why it is no decision of the caller's right by an action.
const std::map<std::string, std::string> &allowed() {
    static const std::map<std::string, std::string> list{
        {"function delete_member(uuid) effective_permission_keys",
         "whether the member being deleted administers the club, not the caller's right"},
        {"function get_effective_permission_snapshot(uuid) effective_permission_keys",
         "hands the app the server's set, expanded once, on the server"},
        {"function is_account_active(uuid) effective_permission_keys", "whether an account holds any key at all"},
        {"function quorvel.account_reaches_beyond_club(uuid,uuid) effective_permission_keys",
         "the keys of the account looked at, not the caller's"},
        {"function quorvel.can_grant_keys(uuid,text[]) effective_permission_keys",
         "a role editor hands out only keys it holds itself: a comparison of key sets"},
        {"function quorvel.member_administers(uuid) effective_permission_keys",
         "whether the member looked at administers the club"},
        {"function quorvel.note_administrator_change() effective_permission_keys",
         "records a change of a member's administration, no decision"},
        {"function quorvel.push_deliver_to_inbox() member_has_any_permission",
         "chooses a push's recipients by their reading keys, no decision of the caller's"},
        {"function quorvel.push_deliver_to_inbox() member_has_permission",
         "chooses a push's recipients by their reading keys, no decision of the caller's"},
        {"function quorvel.can_write_protocol(uuid) may_write_with_any",
         "createGameLog's role keys on the writing set for members; guests have rules of their own that keep "
         "them to their own entries"},
        {"function quorvel.has_game_permission(uuid,text) may_write_with_any",
         "the older helper, kept for the schema's own checks, answers from the writing keys"},
        {"function quorvel_realtime.decision_statement(regclass,text) my_game_ids",
         "names the club-wide game set to recognise it in read rules; calls nothing"},
        {"function storage.can_read_audio(text) has_game_permission",
         "no rule calls it; the storage read rules' test keeps it as the former rule it compares with"},
        {"function storage.can_write_audio(text) has_game_permission",
         "no rule calls it; the storage read rules' test keeps it as part of the former read rule"},
        {"function quorvel.has_permission(uuid,text) writing_permission_keys",
         "the older helper, kept for the schema's own checks, answers from the writing keys"},
    };
    return list;
}

TEST(RulebookCatalogueTest, NoRuleOrProcedureAsksAHelperBesideTheRulebook) {
    BackendHarness &b = BackendHarness::instance();
    // The rulebook's own functions and the helpers' definitions are where the helpers are meant to
    // be called.
    const auto rows = b.sql(R"(
        WITH helpers (h) AS (VALUES ('has_permission'), ('has_any_permission'), ('has_game_permission'),
               ('has_any_game_permission'), ('gameday_has_any_permission'), ('gameday_require_permission'),
               ('member_has_permission'), ('member_has_any_permission'), ('effective_permission_keys'),
               ('writing_permission_keys'), ('may_write_with_any'), ('my_game_ids_with_any'),
               ('my_guest_staff_game_ids'), ('my_game_ids')),
        core (f) AS (VALUES ('quorvel.may(text,uuid,uuid)'), ('quorvel.my_game_ids_for(text)'),
               ('quorvel.member_has_permission(uuid,text)'), ('quorvel.member_has_any_permission(uuid,text[])'),
               ('quorvel.my_guest_staff_game_ids()'), ('quorvel.may_write_with_any(uuid,uuid,text[])'))
        SELECT 'policy ' || c.oid::regclass::text || ' ' || pol.polname || ' ' || h
        FROM pg_policy pol JOIN pg_class c ON c.oid = pol.polrelid CROSS JOIN helpers
        WHERE coalesce(pg_get_expr(pol.polqual, pol.polrelid), '') || ' ' ||
              coalesce(pg_get_expr(pol.polwithcheck, pol.polrelid), '') ~ ('quorvel\.' || h || '\(')
        UNION
        SELECT 'function ' || p.oid::regprocedure::text || ' ' || h
        FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace CROSS JOIN helpers
        WHERE n.nspname IN ('public', 'quorvel', 'storage', 'auth', 'quorvel_realtime')
          AND p.prosrc ~ ('quorvel\.' || h || '\(')
          AND p.oid::regprocedure::text NOT IN (SELECT f FROM core)
        ORDER BY 1)");
    std::set<std::string> found;
    for (const auto &row : rows) {
        found.insert(*row[0]);
    }
    for (const std::string &entry : found) {
        EXPECT_TRUE(allowed().count(entry)) << entry << ": asks a helper beside the rulebook";
    }
    for (const auto &[entry, reason] : allowed()) {
        EXPECT_TRUE(found.count(entry)) << entry << " is allowed (" << reason << ") but no longer found";
    }
    // The probe sees a call where one is: the rulebook's own question in a write rule.
    EXPECT_FALSE(
        b.sql("SELECT 1 FROM pg_policy WHERE pg_get_expr(polwithcheck, polrelid) ~ 'quorvel\\.may\\('").empty());
}

// A member's game scope reaches its open screens as its roles do: the scope table is in the
// realtime feed, and the member hears the change of its own row.
TEST(RulebookCatalogueTest, ANarrowedGameScopeReachesTheMemberLive) {
    BackendHarness &b = BackendHarness::instance();
    DomainSeed seed(b);
    seed.reset();
    const std::string club = seed.organization("FC Scope", "61");
    const std::string season = seed.season(club, "2026/27");
    const std::string kept = seed.game(club, season);
    const SeededMember manager =
        seed.member(club, "61-2", {seed.role(club, "Manager", {"settings_manage_members", "gameday_protocol_view"})});
    const SeededMember steward = seed.member(club, "61-3", {seed.role(club, "Ordner", {"gameday_protocol_view"})});

    RealtimeTestClock clock;
    Subscriber s(b.url(), b.anonKey(), clock);
    s.client->setAuth(QString::fromUtf8(steward.accessToken));
    ASSERT_TRUE(s.listenedTo("scope", {on("member_role_game_scopes",
                                          QString("member_id=eq.%1").arg(QString::fromStdString(steward.memberId)))}));
    const std::string role =
        *b.sql("SELECT role_id::text FROM public.member_roles WHERE member_id = $1", {steward.memberId}).at(0).at(0);
    BackendHttp http(b.url(), b.anonKey());
    http.setBearer(manager.accessToken);
    const HttpReply r = http.sendJson("POST", "/rest/v1/rpc/set_member_role_and_game_scope",
                                      {{"p_member_id", steward.memberId},
                                       {"p_role_id", role},
                                       {"p_scope_mode", "selected"},
                                       {"p_game_ids", BackendJson::array({kept})}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    ASSERT_TRUE(waitUntil([&] { return s.total() >= 1; }));
    EXPECT_EQ(s.changes[0].back().record["scope_mode"], "selected");
}

} // namespace
} // namespace quorvel::test
