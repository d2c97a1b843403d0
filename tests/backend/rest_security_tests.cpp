// Row-level rules and grants decide what a caller sees and changes, as in production.
#include "backend_fixture.h"

using namespace quorvel::test;

// The two notes are stored with plain SQL, so every request starts from one row that Alice owns
// and one that she does not.
TEST_F(BackendTest, RowLevelRulesHideAndSilentlyFilterWrites) {
    auto alice = signUp("alice@example.com");
    auto bob = signUp("bob@example.com");
    b.sql("INSERT INTO public.notes (owner_id, body) VALUES ($1, 'alice note'), ($2, 'bob note')",
          {alice.userId, bob.userId});
    auto asAlice = userClient(alice);

    auto r = asAlice.send("GET", "/rest/v1/notes?select=body");
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(names(r, "body"), std::vector<std::string>{"alice note"});
    // The filter names Bob's row, which Alice cannot see, so no row matches. The single-object
    // Accept type wants exactly one row, which turns the empty result into a 406.
    r = asAlice.send("GET", "/rest/v1/notes?select=body&body=eq.bob%20note", {},
                     {{"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(r.status, 406);

    // Forbidden update and delete: no error, no change.
    r = asAlice.sendJson("PATCH", "/rest/v1/notes?body=eq.bob%20note", {{"body", "hacked"}});
    EXPECT_EQ(r.status, 204);
    // Asking for the representation shows what the bare 204 cannot: the update matched no row.
    r = asAlice.sendJson("PATCH", "/rest/v1/notes?body=eq.bob%20note&select=id", {{"body", "hacked"}}, kRepresentation);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "[]");
    r = asAlice.send("DELETE", "/rest/v1/notes?body=eq.bob%20note");
    EXPECT_EQ(r.status, 204);
    // A 204 looks the same whether or not a row was touched, so the stored body is what proves
    // that the two PATCHes and the DELETE left Bob's note alone.
    EXPECT_EQ(b.sql("SELECT body FROM public.notes WHERE owner_id = $1", {bob.userId})[0][0], "bob note");

    // Inserting a row for someone else breaks the insert rule.
    r = asAlice.sendJson("POST", "/rest/v1/notes", {{"body", "forged"}, {"owner_id", bob.userId}});
    // An insert has no existing row to filter out, so the rule raises PostgreSQL's
    // insufficient_privilege (42501) instead of passing silently.
    EXPECT_TRUE(answeredWith(r, 403, "42501"));

    // Anonymous callers have no rule at all: nothing visible.
    r = anon.send("GET", "/rest/v1/notes");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "[]");
    // The service role bypasses the rules.
    r = service.send("GET", "/rest/v1/notes?select=body&order=body");
    EXPECT_EQ(names(r, "body"), (std::vector<std::string>{"alice note", "bob note"}));
}

TEST_F(BackendTest, MissingGrantIs401ForAnonAnd403ForUsers) {
    // One SQLSTATE maps to two statuses: 401 for a caller who has not signed in, 403 for one whose
    // sign-in does not help.
    auto r = anon.send("GET", "/rest/v1/vault");
    EXPECT_TRUE(answeredWith(r, 401, "42501"));
    auto user = signUp("vault@example.com");
    r = userClient(user).send("GET", "/rest/v1/vault");
    EXPECT_TRUE(answeredWith(r, 403, "42501"));
}

TEST_F(BackendTest, ClaimsReachSqlAsOnTheHostedService) {
    auto user = signUp("claims@example.com");
    auto r = userClient(user).sendJson("POST", "/rest/v1/rpc/whoami", BackendJson::object());
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    // Whole objects are compared, so an additional key would fail the test as well as a wrong
    // value.
    EXPECT_EQ(r.json(), (BackendJson{{"uid", user.userId},
                                     {"role", "authenticated"},
                                     {"claims_role", "authenticated"},
                                     {"db_role", "authenticated"}}));
    r = anon.sendJson("POST", "/rest/v1/rpc/whoami", BackendJson::object());
    EXPECT_EQ(r.json(),
              (BackendJson{{"uid", nullptr}, {"role", "anon"}, {"claims_role", "anon"}, {"db_role", "anon"}}));
}

TEST_F(BackendTest, ApiKeyAndTokenChecksComeFirst) {
    BackendHttp noKey(b.url(), {});
    auto r = noKey.send("GET", "/rest/v1/teams");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.json(), (BackendJson{{"message", "No API key found in request"}}));
    BackendHttp wrongKey(b.url(), "not-a-key");
    r = wrongKey.send("GET", "/rest/v1/teams");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.json(), (BackendJson{{"message", "Invalid API key"}}));
    // The key check covers the auth routes too, not just the REST ones.
    r = wrongKey.send("GET", "/auth/v1/settings");
    EXPECT_EQ(r.status, 401);

    // A key signed with another secret is refused as well.
    BackendHttp forged(b.url(), b.anonKey());
    // The anon key passes the key check, so it is the bearer token that is refused, with PGRST301
    // instead of the "Invalid API key" message.
    forged.setBearer(quorvel::gateway::signJwt({{"role", "service_role"}}, "another-secret-another-secret-00"));
    r = forged.send("GET", "/rest/v1/teams");
    EXPECT_TRUE(answeredWith(r, 401, "PGRST301"));

    const long long now = QDateTime::currentSecsSinceEpoch();
    BackendHttp expired(b.url(), b.anonKey());
    // With exp 120 seconds in the past, the result does not hinge on a second ticking over before
    // the server checks it.
    expired.setBearer(
        b.signToken({{"sub", "00000000-0000-0000-0000-000000000001"}, {"role", "authenticated"}, {"exp", now - 120}}));
    r = expired.send("GET", "/rest/v1/teams");
    EXPECT_TRUE(answeredWith(r, 401, "PGRST301"));
    EXPECT_EQ(r.json()["message"], "JWT expired");
    EXPECT_TRUE(r.header("WWW-Authenticate").startsWith("Bearer"));

    // Roles outside the API roles are never assumed.
    BackendHttp admin(b.url(), b.anonKey());
    // Signature and expiry are in order here, which leaves the role claim as the reason for the
    // 401.
    admin.setBearer(b.signToken({{"role", "auth_admin"}, {"exp", now + 600}}));
    r = admin.send("GET", "/rest/v1/teams");
    EXPECT_EQ(r.status, 401);
}
