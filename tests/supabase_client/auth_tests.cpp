// Sign-in, refresh rotation, sign-out scopes and the replayed auth-state stream against a
// recording server and a fake clock.
#include "client_fixture.h"

using namespace quorvel::test;
using namespace std::chrono_literals;
using supabase::AuthChangeEvent;
using supabase::AuthState;
using supabase::Json;

namespace {

// Shared state for the auth tests. A typical test queues a server answer, runs one auth call to
// completion, then compares three views of the outcome: the request the server recorded, the
// events a listener received and the session kept in the store.
class AuthTest : public ClientFixture {
protected:
    // Needs at least one recorded request, since back() on an empty list is undefined.
    const RecordedRequest &last() const { return server.requests().back(); }

    // Filled in order of delivery by the callback from listen(). Tests that sign in before
    // listening clear it afterwards, because the replayed SignedIn lands here too.
    std::vector<AuthState> events;
    supabase::AuthSubscription listen() {
        return client->auth().onAuthStateChange([this](const AuthState &state) { events.push_back(state); });
    }
    // Reads the store itself rather than the client's memory, so a session that was never
    // persisted shows up as nullopt. Tests that go on to read a field rely on a value being there.
    std::optional<Json> stored() const {
        const auto it = store->values().constFind(client->auth().storageKey());
        if (it == store->values().constEnd()) {
            return std::nullopt;
        }
        return Json::parse(it->toStdString());
    }
    // Error body with its string under "code" and its text under "message"; the phone sign-in test
    // covers the other shape, with "error_code" and "msg".
    Json refusal(const char *code, const char *message) const { return {{"code", code}, {"message", message}}; }
    // A refresh's answer is read on the event loop: the new session takes over within a second.
    void expectSessionTakenOver(const char *accessToken) {
        // The predicate dereferences currentSession() without a check, so a session must already
        // exist when this is called. The comparison after it turns a timeout into a failure that
        // prints both tokens.
        pollUntil([&] { return client->auth().currentSession()->accessToken == accessToken; }, std::chrono::seconds(1));
        EXPECT_EQ(client->auth().currentSession()->accessToken, accessToken);
    }
};

TEST_F(AuthTest, PasswordSignInSendsTheGrantAndStoresTheSession) {
    // Listening before the sign-in on a fresh client means there is no earlier event to replay, so
    // the single event expected below is the live one.
    auto subscription = listen();
    const auto session = signIn();
    const auto &request = last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/auth/v1/token?grant_type=password");
    EXPECT_EQ(request.json(), (Json{{"email", "anna@example.org"}, {"password", "pw"}}));
    EXPECT_EQ(request.header("apikey"), "anon-key");
    // Without a session the anon key doubles as the bearer token; the REST call at the end shows
    // the session's token taking that place while the sign-in is in force.
    EXPECT_EQ(request.header("Authorization"), "Bearer anon-key");
    EXPECT_EQ(request.header("X-Supabase-Api-Version"), "2024-01-01");
    EXPECT_EQ(request.header("X-Client-Info"), "quorvel-tests/1.0");

    EXPECT_EQ(session.accessToken, "access-1");
    EXPECT_EQ(session.userId(), "u-1");
    ASSERT_TRUE(stored());
    EXPECT_EQ((*stored())["refresh_token"], "refresh-1");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, AuthChangeEvent::SignedIn);
    EXPECT_EQ(events[0].session->accessToken, "access-1");

    // Later REST calls carry the session's token.
    server.enqueue(CannedResponse::json(200, Json::array()));
    auto query = client->from("games").select();
    runTask(query.execute());
    EXPECT_EQ(last().header("Authorization"), "Bearer access-1");
}

// The body carries a numeric "code" as well as a string "error_code". The exception must report
// the string, and take its message from "msg".
TEST_F(AuthTest, PhoneSignInAndAuthErrorShape) {
    server.enqueue(CannedResponse::json(
        400, {{"code", 400}, {"error_code", "invalid_credentials"}, {"msg", "Invalid login credentials"}}));
    const auto e = raisedBy<supabase::BackendException>(
        client->auth().signInWithPassword({{}, QStringLiteral("+4917012345"), QStringLiteral("bad")}));
    ASSERT_TRUE(e) << "no error";
    EXPECT_EQ(e->code(), "invalid_credentials");
    EXPECT_EQ(e->message(), "Invalid login credentials");
    EXPECT_EQ(e->source(), supabase::ErrorSource::Auth);
    EXPECT_EQ(last().json(), (Json{{"phone", "+4917012345"}, {"password", "bad"}}));
    EXPECT_FALSE(client->auth().currentSession());
    EXPECT_FALSE(stored());
}

TEST_F(AuthTest, NewListenerGetsTheLatestEventFirst) {
    store->values(); // empty store: the initial session is null
    std::vector<AuthState> early;
    auto first = client->auth().onAuthStateChange([&](const AuthState &s) { early.push_back(s); });
    EXPECT_TRUE(early.empty()); // nothing happened yet
    runTask(client->initialize());
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].event, AuthChangeEvent::InitialSession);
    EXPECT_FALSE(early[0].session);

    // This sign-in reaches the first listener live, as its second event after InitialSession.
    signIn();
    auto late = listen();
    // Only the latest event is replayed: the late listener gets SignedIn but not the
    // InitialSession that came before it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, AuthChangeEvent::SignedIn);
    EXPECT_EQ(events[0].session->accessToken, "access-1");
    // Still two, so the replay went to the new listener alone and did not repeat SignedIn to the
    // first one.
    EXPECT_EQ(early.size(), 2u);

    first.unsubscribe();
    runTask(client->auth().signOut(supabase::SignOutScope::Local));
    EXPECT_EQ(early.size(), 2u);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].event, AuthChangeEvent::SignedOut);
}

TEST_F(AuthTest, InitializeRestoresTheStoredSession) {
    // The entry has to be in the store before initialize() runs, as that call is what loads it.
    runTask(store->write(client->auth().storageKey(),
                         QString::fromStdString(sessionJson("stored-access", "stored-refresh").dump())));
    auto subscription = listen();
    const auto session = runTask(client->initialize());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->accessToken, "stored-access");
    // Restoring a session that is not about to expire needs no network, and it is announced as
    // InitialSession rather than SignedIn.
    EXPECT_TRUE(server.requests().empty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, AuthChangeEvent::InitialSession);
    EXPECT_EQ(events[0].session->refreshToken, "stored-refresh");
}

TEST_F(AuthTest, ExpiringSessionIsRotatedBeforeARequestAndOnlyOnce) {
    signIn("access-1", "refresh-1", 60); // inside the refresh margin
    auto subscription = listen();
    // Drops the replayed SignedIn so that the count at the end covers the refresh alone.
    events.clear();
    // Answers are chosen by path instead of queued, so the test does not depend on the order in
    // which the refresh and the two reads arrive.
    server.setHandler([this](const RecordedRequest &request) {
        if (request.path() == "/auth/v1/token") {
            return CannedResponse::json(200, sessionJson("access-2", "refresh-2"));
        }
        return CannedResponse::json(200, Json::array());
    });
    auto a = client->from("games").select();
    auto b = client->from("units").select();
    // Both tasks are created before either is run to completion, so the two reads compete for the
    // same expiring session and have to share one refresh.
    auto taskA = a.execute();
    auto taskB = b.execute();
    runTask(std::move(taskA));
    runTask(std::move(taskB));

    ASSERT_EQ(server.requests().size(), 4); // sign-in, one refresh, two reads
    const auto &refresh = server.requests()[1];
    EXPECT_EQ(refresh.target, "/auth/v1/token?grant_type=refresh_token");
    EXPECT_EQ(refresh.json(), (Json{{"refresh_token", "refresh-1"}}));
    EXPECT_EQ(server.requests()[2].header("Authorization"), "Bearer access-2");
    EXPECT_EQ(server.requests()[3].header("Authorization"), "Bearer access-2");
    // The rotated refresh token must reach the store as well, or a later start would restore the
    // spent "refresh-1".
    EXPECT_EQ((*stored())["refresh_token"], "refresh-2");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, AuthChangeEvent::TokenRefreshed);
}

TEST_F(AuthTest, AutoRefreshTickRotatesShortlyBeforeExpiry) {
    makeClient(true);
    runTask(client->initialize());
    signIn("access-1", "refresh-1", 200);
    // Queued before the clock moves, because advancing it is what sets off the refresh.
    server.enqueue(CannedResponse::json(200, sessionJson("access-2", "refresh-2")));
    clock.fake.advance(30s); // 170 s left: not yet
    drainEvents();
    // The one request is the sign-in; initialize() on an empty store sent nothing.
    EXPECT_EQ(server.requests().size(), 1);
    // 200 - 30 - 90 leaves 80 s. With a tick of 30 s, three ticks make 90 s, so 80 is inside the
    // margin while the earlier 170 was not.
    clock.fake.advance(90s); // 80 s left: inside three ticks
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_EQ(server.requests()[1].json(), (Json{{"refresh_token", "refresh-1"}}));
    expectSessionTakenOver("access-2");
}

TEST_F(AuthTest, AutoRefreshRetriesRetryableFailuresWithBackOff) {
    makeClient(true);
    runTask(client->initialize());
    // After the 30 s advance below only 30 s remain, so the first tick already has to refresh.
    signIn("access-1", "refresh-1", 60);
    server.enqueue(CannedResponse::json(503, {{"message", "upstream unavailable"}}));
    server.enqueue(CannedResponse::json(200, sessionJson("access-2", "refresh-2")));
    clock.fake.advance(30s);
    // Request one is the sign-in and request two the refresh that gets the 503.
    ASSERT_TRUE(server.waitForRequests(2));
    // The failed attempt waits 200 ms on the clock before the next one.
    for (int i = 0; i < 200 && clock.fake.pendingTimers() < 2; ++i) {
        drainEvents(5ms);
    }
    // Stops the test if the back-off timer is missing: advancing the clock before it is set would
    // start the 200 ms from the later time, and the third request would not come.
    ASSERT_EQ(clock.fake.pendingTimers(), 2u); // the next tick and the back-off
    EXPECT_EQ(clock.fake.nextTimerInMillis(), 200);
    clock.fake.advance(200ms);
    ASSERT_TRUE(server.waitForRequests(3));
    // The retry sends the same refresh token, since the failed attempt brought no new one.
    EXPECT_EQ(server.requests()[2].json(), (Json{{"refresh_token", "refresh-1"}}));
    expectSessionTakenOver("access-2");
}

TEST_F(AuthTest, RefusedRefreshEndsTheSessionOnlyOnceTheTokenExpired) {
    signIn("access-1", "refresh-1", 60);
    auto subscription = listen();
    events.clear();
    server.enqueue(
        CannedResponse::json(400, refusal("refresh_token_already_used", "Invalid Refresh Token: Already Used")));
    EXPECT_THROW(runTask(client->auth().refreshSession()), supabase::BackendException);
    ASSERT_TRUE(client->auth().currentSession()); // the access token still works for a minute
    EXPECT_TRUE(events.empty());

    // 61 s is just past the 60 s lifetime. The same refusal that left the session alone a moment
    // ago now ends it.
    clock.fake.advance(61s);
    server.enqueue(
        CannedResponse::json(400, refusal("refresh_token_already_used", "Invalid Refresh Token: Already Used")));
    // The call throws in both cases; what differs is the session, the store entry and the
    // SignedOut event.
    EXPECT_THROW(runTask(client->auth().refreshSession()), supabase::BackendException);
    EXPECT_FALSE(client->auth().currentSession());
    EXPECT_FALSE(stored());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, AuthChangeEvent::SignedOut);
}

TEST_F(AuthTest, TransportFailureDuringRefreshKeepsTheSession) {
    signIn("access-1", "refresh-1", 10);
    clock.fake.advance(20s); // expired
    // Qt resends once on a connection closed before any answer.
    server.setHandler([](const RecordedRequest &) { return CannedResponse::close(); });
    EXPECT_THROW(runTask(client->auth().refreshSession()), supabase::TransportException);
    // The session is 10 s past its expiry and is still kept: without an answer from the server,
    // nothing says the refresh token was refused.
    ASSERT_TRUE(client->auth().currentSession());
    EXPECT_TRUE(stored());
}

TEST_F(AuthTest, SignOutScopes) {
    struct Case {
        supabase::SignOutScope scope;
        QByteArray query;
        CannedResponse answer;
        // Checked against both the client's current session and the store, which have to agree.
        bool sessionKept;
        bool throws;
    };
    const std::vector<Case> cases = {
        {supabase::SignOutScope::Global, "scope=global", CannedResponse::empty(204), false, false},
        {supabase::SignOutScope::Local, "scope=local", CannedResponse::empty(204), false, false},
        {supabase::SignOutScope::Others, "scope=others", CannedResponse::empty(204), true, false},
        // The server no longer knows the session: signed out already.
        {supabase::SignOutScope::Global, "scope=global",
         CannedResponse::json(
             403, {{"code", "session_not_found"}, {"message", "Session from session_id claim in JWT does not exist"}}),
         false, false},
        // A failing server still ends the local session; the failure is reported afterwards.
        {supabase::SignOutScope::Local, "scope=local",
         CannedResponse::json(500, {{"code", "unexpected_failure"}, {"message", "boom"}}), false, true},
    };
    // All cases share one client, so each round signs in again; that also replaces the session the
    // Others case leaves behind.
    for (const auto &c : cases) {
        signIn();
        events.clear();
        auto subscription = listen();
        // Drops the replayed SignedIn, leaving only what signOut() itself announces.
        events.clear();
        server.enqueue(c.answer);
        bool threw = false;
        try {
            runTask(client->auth().signOut(c.scope));
        } catch (const supabase::BackendException &) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws) << c.query.constData();
        EXPECT_EQ(last().target, "/auth/v1/logout?" + c.query);
        EXPECT_EQ(last().header("Authorization"), "Bearer access-1");
        EXPECT_EQ(client->auth().currentSession().has_value(), c.sessionKept) << c.query.constData();
        EXPECT_EQ(stored().has_value(), c.sessionKept) << c.query.constData();
        if (c.sessionKept) {
            // Signing out the other sessions does not touch this one, so listeners hear nothing.
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].event, AuthChangeEvent::SignedOut);
            EXPECT_FALSE(events[0].session);
        }
        // A listener left over from this round would add a second SignedOut to the shared events
        // in the next one.
        subscription.unsubscribe();
    }
}

TEST_F(AuthTest, UpdateUserSendsTheChangesAndAnnouncesThem) {
    signIn();
    auto subscription = listen();
    events.clear();
    Json user = {{"id", "u-1"}, {"email", "anna@example.org"}, {"user_metadata", {{"first_name", "Anna"}}}};
    server.enqueue(CannedResponse::json(200, user));
    // Only the attributes that are set go into the body; the email is left unset and must not
    // appear there.
    supabase::UserAttributes attributes;
    attributes.password = QStringLiteral("new-secret");
    attributes.data = Json{{"first_name", "Anna"}};
    const Json answer = runTask(client->auth().updateUser(attributes));
    EXPECT_EQ(last().method, "PUT");
    EXPECT_EQ(last().target, "/auth/v1/user");
    EXPECT_EQ(last().header("Authorization"), "Bearer access-1");
    EXPECT_EQ(last().json(), (Json{{"password", "new-secret"}, {"data", {{"first_name", "Anna"}}}}));
    EXPECT_EQ(answer, user);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, AuthChangeEvent::UserUpdated);
    // The session's user is replaced by the server's answer, and the store entry is updated along
    // with it.
    EXPECT_EQ(events[0].session->user, user);
    EXPECT_EQ((*stored())["user"], user);
}

TEST_F(AuthTest, GetUserUsesTheSessionOrTheGivenToken) {
    // With neither a session nor a token there is nothing to authorise the call with, which is
    // reported by its own exception type.
    EXPECT_THROW(runTask(client->auth().getUser()), supabase::AuthSessionMissingException);
    signIn();
    server.enqueue(CannedResponse::json(200, {{"id", "u-1"}}));
    EXPECT_EQ(runTask(client->auth().getUser())["id"], "u-1");
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(last().header("Authorization"), "Bearer access-1");
    server.enqueue(CannedResponse::json(200, {{"id", "u-2"}}));
    // An explicit token wins over the session's, even while signed in.
    runTask(client->auth().getUser(QStringLiteral("other-token")));
    EXPECT_EQ(last().header("Authorization"), "Bearer other-token");
}

TEST_F(AuthTest, RecoveryRequestAndCodeVerification) {
    auto subscription = listen();
    server.enqueue(CannedResponse::json(200, Json::object()));
    runTask(client->auth().resetPasswordForEmail(QStringLiteral("anna@example.org")));
    EXPECT_EQ(last().target, "/auth/v1/recover");
    EXPECT_EQ(last().json(), (Json{{"email", "anna@example.org"}}));

    server.enqueue(CannedResponse::json(200, sessionJson("recovery-access", "recovery-refresh")));
    const auto response = runTask(client->auth().verifyOtp(
        {QStringLiteral("recovery"), QStringLiteral("anna@example.org"), {}, QStringLiteral("123456"), {}}));
    EXPECT_EQ(last().target, "/auth/v1/verify");
    EXPECT_EQ(last().json(), (Json{{"type", "recovery"}, {"email", "anna@example.org"}, {"token", "123456"}}));
    ASSERT_TRUE(response.session);
    // One event after both calls: asking for the recovery mail announces nothing, only the
    // verified code does.
    ASSERT_EQ(events.size(), 1u);
    // Verifying with type "recovery" installs a full session but is announced as PasswordRecovery
    // instead of SignedIn, so a listener can tell the two apart.
    EXPECT_EQ(events[0].event, AuthChangeEvent::PasswordRecovery);
    EXPECT_EQ(client->auth().currentSession()->accessToken, "recovery-access");
}

TEST_F(AuthTest, SignUpWithConfirmationPendingHasNoSession) {
    auto subscription = listen();
    // The answer is a bare user object without tokens, which is how a sign-up that still awaits
    // confirmation is recognised.
    const Json user = {{"id", "u-9"}, {"email", "new@example.org"}, {"confirmation_sent_at", "2026-01-01T12:00:00Z"}};
    server.enqueue(CannedResponse::json(200, user));
    const auto response = runTask(client->auth().signUp(
        {QStringLiteral("new@example.org"), {}, QStringLiteral("pw12345678"), Json{{"first_name", "Neu"}}}));
    EXPECT_EQ(last().target, "/auth/v1/signup");
    EXPECT_EQ(last().json(),
              (Json{{"email", "new@example.org"}, {"password", "pw12345678"}, {"data", {{"first_name", "Neu"}}}}));
    EXPECT_FALSE(response.session);
    EXPECT_EQ(response.user, user);
    // Without a session there is no sign-in to announce and nothing to store, though the call
    // itself succeeds.
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(stored());
}

TEST_F(AuthTest, SetSessionFromRefreshToken) {
    auto subscription = listen();
    server.enqueue(CannedResponse::json(200, sessionJson("access-5", "refresh-5")));
    // The given refresh token is exchanged at once, and the session returned holds the new pair
    // from the server, not "refresh-4".
    const auto session = runTask(client->auth().setSession(QStringLiteral("refresh-4")));
    EXPECT_EQ(last().json(), (Json{{"refresh_token", "refresh-4"}}));
    EXPECT_EQ(session.accessToken, "access-5");
    ASSERT_EQ(events.size(), 1u);
    // The exchange sends a refresh token, yet it counts as SignedIn rather than TokenRefreshed, as
    // there was no session before it.
    EXPECT_EQ(events[0].event, AuthChangeEvent::SignedIn);
}

} // namespace
