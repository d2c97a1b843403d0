// Server functions through the client library: the caller's identity comes from the token.

#include "storage_fixture.h"

using namespace quorvel::test;

// The body claims Bob's id while the token is Ann's. The echo function reports the identity it was
// given next to the body it received, so both can be compared in one answer.
TEST_F(StorageTest, FunctionRunsWithTheTokensIdentityNotTheBodys) {
    auto ann = signUp("ann");
    auto bob = signUp("bob");
    const auto answer = runTask(
        ann.client->functions().invoke(QStringLiteral("echo"), supabase::Json{{"user_id", bob.id}, {"note", "hi"}}));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.data["user_id"], ann.id);
    EXPECT_EQ(answer.data["role"], "authenticated");
    EXPECT_EQ(answer.data["email"], ann.email);
    // The body did reach the function, so its user_id was passed over for the identity rather than
    // lost on the way.
    EXPECT_EQ(answer.data["received"]["note"], "hi");

    // Without a session the key's role is the caller.
    BackendHttp anonymous(url, b.anonKey());
    // The key itself serves as the bearer. It stands for a role but no user, so user_id is null
    // even though the body names Ann.
    anonymous.setBearer(b.anonKey());
    auto r = anonymous.sendJson("POST", "/functions/v1/echo", {{"user_id", ann.id}});
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.json()["user_id"].is_null());
    EXPECT_EQ(r.json()["role"], "anon");
}

TEST_F(StorageTest, FunctionErrorStatusesCarryTheirBody) {
    auto ann = signUp("ann");
    // The "respond_with" entry makes echo answer with the given status and body.
    const supabase::Json body = {{"respond_with", {{"status", 422}, {"body", {{"error", "game is closed"}}}}}};
    try {
        runTask(ann.client->functions().invoke(QStringLiteral("echo"), body));
        FAIL() << "a 422 answer was taken as success";
    } catch (const supabase::FunctionsHttpException &e) {
        EXPECT_EQ(e.status(), 422);
        // Parsed values are compared, so spacing in the body does not matter.
        EXPECT_EQ(supabase::Json::parse(e.bodyText().toStdString()), (supabase::Json{{"error", "game is closed"}}));
        EXPECT_EQ(e.message(), e.bodyText());
    }
    try {
        runTask(ann.client->functions().invoke(QStringLiteral("no-such-function")));
        FAIL() << "unknown function answered";
    } catch (const supabase::FunctionsHttpException &e) {
        EXPECT_EQ(e.status(), 404);
    }
}

TEST_F(StorageTest, FunctionsRefuseMissingAndExpiredTokens) {
    auto ann = signUp("ann");
    // One reading of the clock serves all cases. The forged token is valid for another hour, which
    // leaves its signature as the only reason to refuse it.
    const long long now = QDateTime::currentSecsSinceEpoch();
    struct Case {
        const char *what;
        QByteArray bearer;
        const char *message;
    };
    const Case cases[] = {
        {"missing", {}, "Missing authorization header"},
        {"expired", b.signToken({{"sub", ann.id}, {"role", "authenticated"}, {"exp", now - 3600}}), "JWT expired"},
        {"forged",
         quorvel::gateway::signJwt({{"sub", ann.id}, {"role", "service_role"}, {"exp", now + 3600}},
                                   "another-secret-of-32-characters!!"),
         "Invalid JWT"},
    };
    for (const auto &c : cases) {
        // A new client for each case keeps a bearer from carrying over. The "missing" case shows
        // that the API key alone is not enough.
        BackendHttp http(url, b.anonKey());
        http.setBearer(c.bearer);
        auto r = http.sendJson("POST", "/functions/v1/echo", {{"x", 1}});
        EXPECT_EQ(r.status, 401) << c.what;
        EXPECT_EQ(r.json()["message"], c.message) << c.what << ": " << r.body.toStdString();
    }
}
