/*
 * Exercises the executor that sends procedure calls to the server and repeats a call once when it
 * failed in a way that may pass. The first attempt uses the gateway's session-bound client; the
 * retry uses a fresh HTTP client, made on first need and then kept. A canned server and a fake
 * clock place the time limit and the pause to the millisecond. The tests also fix what bars a
 * retry: an error that is not transient, or a session that changed after the call began.
 */
#include "gateway_fixture.h"

#include "services/core/service_errors.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

class ResilientRpcTest : public GatewayFixture {
protected:
    // Signing in sends a request of its own, which is why the tests note the request count before
    // a call and compare with that instead of with 0.
    void SetUp() override {
        GatewayFixture::SetUp();
        signIn("user-a", "tok-a");
        ResilientRpcExecutor::Options options;
        options.client = client.get();
        options.clock = &clock;
        options.restFor = [this](SessionScopePtr scope) { return gateway->rest(scope); };
        // The count separates three cases: 0 when no retry was needed or allowed, 1 when a client
        // was made and reused, and more if each retry built its own.
        options.httpFactory = [this] {
            ++freshClients;
            return std::make_shared<supabase::QtHttpClient>();
        };
        executor = std::make_unique<ResilientRpcExecutor>(options);
    }

    // The retry has to send exactly these values again, the mutation id included.
    const Json params{{"p_game_id", "g1"}, {"p_mutation_id", "m-1"}};
    int freshClients = 0;
    std::unique_ptr<ResilientRpcExecutor> executor;
};

} // namespace

// The attempt ends at 12000 ms: at 11999 the call is still open, and one millisecond later it has
// failed without a second request. That follows after a pause of 500 ms, at 12500 in all.
TEST_F(ResilientRpcTest, TimedOutAttemptIsRetriedOnceWithTheSameParameters) {
    const int before = static_cast<int>(server.requests().size());
    server.enqueue(CannedResponse::stall());
    server.enqueue(CannedResponse::json(200, {{"applied", true}}));
    auto call = start(executor->call("apply_gameday_phase_mutation", params));
    ASSERT_TRUE(server.waitForRequests(before + 1));
    clock.advance(std::chrono::milliseconds(11999));
    drainEvents();
    EXPECT_FALSE(call->done);
    clock.advance(std::chrono::milliseconds(1));
    drainEvents();
    EXPECT_EQ(server.requests().size(), before + 1); // waits 500 ms first
    clock.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(spinUntil([&] { return call->done; }));
    ASSERT_FALSE(call->error) << errorText(call->error).toStdString();
    EXPECT_EQ(*call->value, (Json{{"applied", true}}));
    ASSERT_EQ(server.requests().size(), before + 2);
    const auto &first = server.requests()[before];
    const auto &retry = server.requests()[before + 1];
    EXPECT_EQ(retry.path(), "/rest/v1/rpc/apply_gameday_phase_mutation");
    EXPECT_EQ(retry.json(), first.json());
    EXPECT_EQ(retry.json(), params);
    // The retry does not go through the gateway's client, so its headers are checked one by one:
    // the marker for the reconnect, the caller's token and the API key.
    EXPECT_EQ(retry.header("x-client-info"), "quorvel-offline-sync-reconnect");
    EXPECT_EQ(retry.header("authorization"), "Bearer tok-a");
    EXPECT_EQ(retry.header("apikey"), "anon-key");
    EXPECT_EQ(freshClients, 1);
}

// The message speaks of a refused connection on purpose, while the code names a decision of the
// server. The code wins: one request, and the error reaches the caller with its code unchanged.
TEST_F(ResilientRpcTest, PermissionAndRaisedErrorsAreNotRetried) {
    for (const char *code : {"42501", "P0001"}) {
        SCOPED_TRACE(code);
        const int before = static_cast<int>(server.requests().size());
        server.enqueue(CannedResponse::json(400, {{"code", code}, {"message", "connection refused by rule"}}));
        try {
            runTask(executor->call("apply_game_todo_upsert_mutation", params));
            FAIL();
        } catch (const supabase::BackendException &e) {
            EXPECT_EQ(e.code(), code);
        }
        EXPECT_EQ(server.requests().size(), before + 1);
    }
    EXPECT_EQ(freshClients, 0);
}

// Each round has one failure and one success, so each needs a retry. The factory still runs only
// once, because the second round takes the client made in the first.
TEST_F(ResilientRpcTest, TransientCodesAreRetriedAndTheFreshClientIsReused) {
    for (const char *code : {"PGRST001", "08006"}) {
        SCOPED_TRACE(code);
        const int before = static_cast<int>(server.requests().size());
        server.enqueue(CannedResponse::json(503, {{"code", code}, {"message", "db down"}}));
        server.enqueue(CannedResponse::json(200, Json(7)));
        auto call = start(executor->call("apply_stadium_coordinate_mutation", params));
        ASSERT_TRUE(server.waitForRequests(before + 1));
        drainEvents();
        clock.advance(std::chrono::milliseconds(500));
        ASSERT_TRUE(spinUntil([&] { return call->done; }));
        ASSERT_FALSE(call->error) << errorText(call->error).toStdString();
        EXPECT_EQ(*call->value, Json(7));
        EXPECT_EQ(server.requests().size(), before + 2);
    }
    EXPECT_EQ(freshClients, 1);
}

// The other account signs in while the first attempt hangs. The 12500 ms cover the limit and the
// pause, so a retry would be due; the call ends with the session error instead, and user-a's
// change is not sent with user-b's token.
TEST_F(ResilientRpcTest, NoRetryUnderAnotherSession) {
    const int before = static_cast<int>(server.requests().size());
    server.enqueue(CannedResponse::stall());
    auto call = start(executor->call("apply_gameday_goal_mutation", params));
    ASSERT_TRUE(server.waitForRequests(before + 1));
    signIn("user-b", "tok-b");
    clock.advance(std::chrono::milliseconds(12500));
    ASSERT_TRUE(spinUntil([&] { return call->done; }));
    ASSERT_TRUE(call->error);
    try {
        std::rethrow_exception(call->error);
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), ResilientRpcExecutor::sessionChangedMessage);
    }
    EXPECT_EQ(server.requests().size(), before + 2); // the stalled call and the sign-in, no retry
    EXPECT_EQ(freshClients, 0);
}

// Errors are judged by what they are, not by their wording. A passed time limit and an aborted
// connection count as transient; the words "connection refused" in a server error without a code
// or in an application error do not. An interrupted session is not transient either.
TEST(TransientTransportFailure, Classification) {
    using supabase::BackendException;
    using supabase::ErrorSource;
    EXPECT_TRUE(ResilientRpcExecutor::isTransientTransportFailure(
        std::make_exception_ptr(quorvel::timeLimitPassed(std::chrono::seconds(12)))));
    EXPECT_TRUE(ResilientRpcExecutor::isTransientTransportFailure(
        std::make_exception_ptr(supabase::TransportException::aborted())));
    EXPECT_FALSE(ResilientRpcExecutor::isTransientTransportFailure(
        std::make_exception_ptr(BackendException(ErrorSource::Rest, 500, "", "connection refused"))));
    EXPECT_FALSE(ResilientRpcExecutor::isTransientTransportFailure(
        std::make_exception_ptr(AppException("Connection Refused (os error 111)"))));
    EXPECT_FALSE(
        ResilientRpcExecutor::isTransientTransportFailure(std::make_exception_ptr(SessionMutationInterrupted())));
}

// The name has to be text and the parameters an object; each row breaks one of these. The five
// refusals leave the request count at before, so the valid call that follows makes it exactly
// before + 1.
TEST_F(ResilientRpcTest, DynamicCallChecksNameAndParametersBeforeSending) {
    const int before = static_cast<int>(server.requests().size());
    const std::pair<Json, Json> refused[] = {
        {Json(42), params},                                           // a name that is not text
        {Json(nullptr), params},                                      // no name at all
        {Json("apply_gameday_phase_mutation"), Json::array({"g1"})},  // positional parameters
        {Json("apply_gameday_phase_mutation"), Json("p_game_id=g1")}, // parameters as text
        {Json("apply_gameday_phase_mutation"), Json(nullptr)},
    };
    for (const auto &[name, arguments] : refused) {
        SCOPED_TRACE(name.dump() + " " + arguments.dump());
        EXPECT_THROW(runTask(executor->callDynamic(name, arguments)), ArgumentError);
    }
    EXPECT_EQ(server.requests().size(), before);

    server.enqueue(CannedResponse::json(200, {{"applied", true}}));
    EXPECT_EQ(runTask(executor->callDynamic(Json("apply_gameday_phase_mutation"), params)), (Json{{"applied", true}}));
    ASSERT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(server.requests().back().path(), "/rest/v1/rpc/apply_gameday_phase_mutation");
    EXPECT_EQ(server.requests().back().json(), params);
}
