// The guest rights procedure of single games: the calling account gets its own rights, filtered
// to the known keys; another account, anonymous callers and writes from clients get nothing.

#include "backend_harness.h"
#include "domain_seed.h"

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// Seeds two clubs, so each test has one account with a rights row for the game and one without.
// The row is written by direct SQL, while the tests read and write over HTTP as a client would.
class GuestPermissionsProcedureTest : public ::testing::Test {
protected:
    void SetUp() override {
        seed.reset();
        org = seed.organization("FC Host", "81");
        game = seed.game(org, seed.season(org, "2026/27"));
        guest = seed.member(org, "81-7");
        const std::string otherOrg = seed.organization("SV Visitors", "82");
        stranger = seed.member(otherOrg, "82-1", {seed.role(otherOrg, "Admin", {"admin"})});
        // The object mixes a true, a false, an "admin" key and a string where a boolean belongs.
        // Only the first two may come back from the procedure.
        b.sql("INSERT INTO public.game_guest_permissions (organization_id, game_id, member_id, permissions) "
              "VALUES ($1, $2, $3, $4::jsonb)",
              {org, game, guest.memberId,
               std::string(R"({"chat": true, "todos_edit": false, "admin": true, "stadium_view": "yes"})")});
    }

    // An empty token sets no bearer, so the request goes out without a session. Each call builds
    // its own client, so no earlier token carries over.
    HttpReply call(const QByteArray &token, const BackendJson &body) {
        BackendHttp c(b.url(), b.anonKey());
        if (!token.isEmpty()) {
            c.setBearer(token);
        }
        return c.sendJson("POST", "/rest/v1/rpc/get_game_guest_permissions", body);
    }

    BackendHarness &b = BackendHarness::instance();
    // Must stay below b: members are initialised in declaration order, and the seed takes b.
    DomainSeed seed{b};
    std::string org, game;
    SeededMember guest, stranger;
};

TEST_F(GuestPermissionsProcedureTest, TheCallerGetsItsOwnKnownKeysOnly) {
    auto own = call(guest.accessToken, {{"p_game_id", game}});
    ASSERT_EQ(own.status, 200) << own.body.toStdString();
    // Comparing the whole object makes an extra key fail too. The false value has to come back as
    // false, not be dropped.
    EXPECT_EQ(own.json(), (BackendJson{{"chat", true}, {"todos_edit", false}}));
}

TEST_F(GuestPermissionsProcedureTest, NobodyElseGetsThem) {
    // Another club's administrator asking for the same game.
    auto other = call(stranger.accessToken, {{"p_game_id", game}});
    ASSERT_EQ(other.status, 200) << other.body.toStdString();
    // A signed-in stranger gets status 200 with null rather than an error, even with an admin role
    // in another club.
    EXPECT_TRUE(other.json().is_null()) << other.body.toStdString();
    // No session at all.
    auto anonymous = call({}, {{"p_game_id", game}});
    EXPECT_GE(anonymous.status, 400);
    EXPECT_EQ(anonymous.body.indexOf("chat"), -1);
    // The rows themselves are the owner's only, and no client writes them.
    BackendHttp c(b.url(), b.anonKey());
    c.setBearer(stranger.accessToken);
    auto rows = c.send("GET", "/rest/v1/game_guest_permissions?select=*");
    ASSERT_EQ(rows.status, 200) << rows.body.toStdString();
    // SetUp did insert a row, so an empty list means the stranger's read was filtered.
    EXPECT_TRUE(rows.json().empty());
    auto forged = c.sendJson("POST", "/rest/v1/game_guest_permissions",
                             {{"organization_id", org},
                              {"game_id", game},
                              {"member_id", stranger.memberId},
                              {"permissions", {{"game_control", true}}}});
    EXPECT_GE(forged.status, 400) << forged.body.toStdString();
    BackendHttp own(b.url(), b.anonKey());
    own.setBearer(guest.accessToken);
    auto upgrade = own.sendJson(
        "PATCH",
        QStringLiteral("/rest/v1/game_guest_permissions?member_id=eq.%1").arg(QString::fromStdString(guest.memberId)),
        {{"permissions", {{"game_control", true}}}}, {{"Prefer", "return=representation"}});
    // The update may be refused or may match no row. The Prefer header asks for the changed rows,
    // so an empty reply means nothing changed.
    EXPECT_TRUE(upgrade.status >= 400 || upgrade.json().empty()) << upgrade.body.toStdString();
    EXPECT_EQ(call(guest.accessToken, {{"p_game_id", game}}).json(),
              (BackendJson{{"chat", true}, {"todos_edit", false}}));
}

TEST_F(GuestPermissionsProcedureTest, ABadGameIdIsRefused) {
    auto bad = call(guest.accessToken, {{"p_game_id", "not-a-uuid"}});
    EXPECT_GE(bad.status, 400);
    // This id is well formed but names no game, so the answer is null instead of an error.
    auto none = call(guest.accessToken, {{"p_game_id", "00000000-0000-4000-8000-000000000000"}});
    ASSERT_EQ(none.status, 200);
    EXPECT_TRUE(none.json().is_null());
}

} // namespace
} // namespace quorvel::test
