// Refusals keep the backend's shape; transport failures are their own types with the words the
// application's classifiers look for. Transport failures here are real: a refused port, a server
// that never answers, a closed connection, a TLS hello answered in plain text.
#include "client_fixture.h"

#include <supabase/errors.h>

using namespace quorvel::test;
using supabase::BackendException;
using supabase::ErrorSource;
using supabase::Json;

namespace {

// One backend answer and the exception it must become. The fields from source to headers are the
// input of throwErrorResponse, the later ones the expected result, and name labels the row in
// failure messages.
struct ErrorCase {
    const char *name;
    ErrorSource source;
    int status;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString code;
    QString message;
    QString details;
    QString hint;
    // Differs from status where a storage body carries its own statusCode: HTTP 400 with "404" in
    // the body gives 404.
    int effectiveStatus;
    // True expects a ConfigurationException, for which only message and hint are compared; false
    // expects a BackendException with all its fields.
    bool configuration;
};

// Feeds each body straight to the parser, without a server. The rows fix where the code comes
// from: a textual code wins, a numeric one such as 400 is passed over for error_code or the
// x-sb-error-code header, and error serves when there is no code. The header name is matched in
// either case.
TEST(ErrorParsing, ShapesOfEveryLayer) {
    // JSON null in details or hint is expected as an empty string. A body that is not JSON becomes
    // the message as it stands, and an empty body gets a message built from the status. For a weak
    // password, details holds the reasons as compact JSON text, and for storage it holds the error
    // field.
    const std::vector<ErrorCase> cases = {
        {"rest serialization conflict arrives as 500",
         ErrorSource::Rest,
         500,
         R"({"code":"40001","details":null,"hint":null,"message":"could not serialize access due to concurrent update"})",
         {},
         "40001",
         "could not serialize access due to concurrent update",
         "",
         "",
         500,
         false},
        {"rest permission without token",
         ErrorSource::Rest,
         401,
         R"({"code":"42501","details":null,"hint":null,"message":"permission denied for table games"})",
         {},
         "42501",
         "permission denied for table games",
         "",
         "",
         401,
         false},
        {"rest permission with token",
         ErrorSource::Rest,
         403,
         R"({"code":"42501","details":"row-level security","hint":"check policy","message":"new row violates row-level security policy for table \"games\""})",
         {},
         "42501",
         "new row violates row-level security policy for table \"games\"",
         "row-level security",
         "check policy",
         403,
         false},
        {"rest raise",
         ErrorSource::Rest,
         400,
         R"({"code":"P0001","details":null,"hint":null,"message":"Spiel gesperrt"})",
         {},
         "P0001",
         "Spiel gesperrt",
         "",
         "",
         400,
         false},
        {"rest not single",
         ErrorSource::Rest,
         406,
         R"({"code":"PGRST116","details":"The result contains 2 rows","hint":null,"message":"JSON object requested, multiple (or no) rows returned"})",
         {},
         "PGRST116",
         "JSON object requested, multiple (or no) rows returned",
         "The result contains 2 rows",
         "",
         406,
         false},
        {"rest function unknown",
         ErrorSource::Rest,
         404,
         R"({"code":"PGRST202","details":"Searched for the function public.f with parameter a","hint":"Perhaps you meant to call the function public.g","message":"Could not find the function public.f(a) in the schema cache"})",
         {},
         "PGRST202",
         "Could not find the function public.f(a) in the schema cache",
         "Searched for the function public.f with parameter a",
         "Perhaps you meant to call the function public.g",
         404,
         false},
        {"rest non-json gateway failure",
         ErrorSource::Rest,
         502,
         "<html>Bad Gateway</html>",
         {},
         "",
         "<html>Bad Gateway</html>",
         "",
         "",
         502,
         false},
        {"rest empty body", ErrorSource::Rest, 503, "", {}, "", "Request failed with HTTP 503", "", "", 503, false},
        {"auth without api version",
         ErrorSource::Auth,
         400,
         R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})",
         {{"x-sb-error-code", "invalid_credentials"}},
         "invalid_credentials",
         "Invalid login credentials",
         "",
         "",
         400,
         false},
        {"auth with api version",
         ErrorSource::Auth,
         400,
         R"({"code":"refresh_token_already_used","message":"Invalid Refresh Token: Already Used"})",
         {},
         "refresh_token_already_used",
         "Invalid Refresh Token: Already Used",
         "",
         "",
         400,
         false},
        {"auth oauth grant shape",
         ErrorSource::Auth,
         400,
         R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Refresh Token Not Found"})",
         {},
         "invalid_grant",
         "Invalid Refresh Token: Refresh Token Not Found",
         "",
         "",
         400,
         false},
        {"auth code only in header",
         ErrorSource::Auth,
         403,
         R"({"code":403,"msg":"Token has expired or is invalid"})",
         {{"X-Sb-Error-Code", "otp_expired"}},
         "otp_expired",
         "Token has expired or is invalid",
         "",
         "",
         403,
         false},
        {"auth weak password",
         ErrorSource::Auth,
         422,
         R"({"code":"weak_password","message":"Password should be at least 8 characters.","weak_password":{"reasons":["length"]}})",
         {},
         "weak_password",
         "Password should be at least 8 characters.",
         R"(["length"])",
         "",
         422,
         false},
        {"storage status in body",
         ErrorSource::Storage,
         400,
         R"({"statusCode":"404","code":"NoSuchKey","error":"not_found","message":"Object not found"})",
         {},
         "NoSuchKey",
         "Object not found",
         "not_found",
         "",
         404,
         false},
        {"storage older shape",
         ErrorSource::Storage,
         400,
         R"({"statusCode":"403","error":"Unauthorized","message":"new row violates row-level security policy"})",
         {},
         "Unauthorized",
         "new row violates row-level security policy",
         "Unauthorized",
         "",
         403,
         false},
        {"gateway without key",
         ErrorSource::Rest,
         401,
         R"({"message":"No API key found in request"})",
         {},
         "",
         "No API key found in request",
         "",
         "",
         401,
         true},
        {"gateway wrong key on auth",
         ErrorSource::Auth,
         401,
         R"({"message":"Invalid API key","hint":"Double check your Supabase `anon` or `service_role` API key."})",
         {},
         "",
         "Invalid API key",
         "",
         "Double check your Supabase `anon` or `service_role` API key.",
         401,
         true},
    };
    for (const auto &c : cases) {
        try {
            supabase::throwErrorResponse(c.source, c.status, c.headers, c.body);
        } catch (const supabase::ConfigurationException &e) {
            // Rows about a missing or wrong API key end here. A row that expects an ordinary
            // refusal fails on this line if the parser takes it for a key problem.
            EXPECT_TRUE(c.configuration) << c.name;
            EXPECT_EQ(e.message(), c.message) << c.name;
            EXPECT_EQ(e.hint(), c.hint) << c.name;
            continue;
        } catch (const BackendException &e) {
            // The counterpart of the check above: a key problem reported as an ordinary refusal
            // fails here.
            EXPECT_FALSE(c.configuration) << c.name;
            EXPECT_EQ(e.code(), c.code) << c.name;
            EXPECT_EQ(e.message(), c.message) << c.name;
            EXPECT_EQ(e.details(), c.details) << c.name;
            EXPECT_EQ(e.hint(), c.hint) << c.name;
            // The status on the wire must survive unchanged even when the body names another one.
            // The NoSuchKey row reports 400 here and 404 as its effective status.
            EXPECT_EQ(e.httpStatus(), c.status) << c.name;
            EXPECT_EQ(e.effectiveStatus(), c.effectiveStatus) << c.name;
            EXPECT_EQ(e.source(), c.source) << c.name;
        }
    }
}

using ErrorsThroughClient = ClientFixture;

// Takes the parsing through real requests: an rpc call whose refusal keeps its code, then a table
// read whose bad key must surface as the configuration type.
TEST_F(ErrorsThroughClient, RestRefusalIsThrownWithItsCode) {
    server.enqueue(CannedResponse::json(
        500, {{"code", "40001"}, {"details", nullptr}, {"hint", nullptr}, {"message", "could not serialize access"}}));
    auto call = client->rpc("apply_mutation", Json{{"p_id", "m1"}});
    const auto e = raisedBy<BackendException>(call.execute());
    // Stops the test when nothing was raised, since the lines below dereference e.
    ASSERT_TRUE(e) << "no error";
    EXPECT_EQ(e->code(), "40001");
    EXPECT_EQ(e->httpStatus(), 500);

    // This 401 has a message but no code. A 401 with code 42501 is a permission refusal instead,
    // as the table above shows, so the status alone does not decide the type.
    server.enqueue(CannedResponse::json(401, {{"message", "Invalid API key"}}));
    auto read = client->from("games").select();
    EXPECT_THROW(runTask(read.execute()), supabase::ConfigurationException);
}

// Stops at the first word found and ignores case, so "Connection refused" matches "connection". An
// empty word list gives false.
bool containsAny(const QString &text, std::initializer_list<const char *> words) {
    for (const char *word : words) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// The words of the application's network-like classifier.
bool looksLikeNetwork(const QString &text) {
    // The words match as substrings: "SocketException" counts through "socket" and
    // "HandshakeException" through "handshake". "timed out" does not match "timeout", so a message
    // with only that wording would need another of these words.
    return containsAny(text, {"timeout", "socket", "network", "handshake", "connection", "failed host lookup"});
}

// Builds a second client per test, aimed at an address the test picks. The inherited client, which
// is bound to the fake server, stays unused here.
class TransportFailures : public ClientFixture {
protected:
    // Runs one table read against base and returns the caught exception by value, so the test can
    // inspect it after the local client is gone. An exception of another type passes the handler
    // and fails the test as uncaught. A read that succeeds records a failure and then throws,
    // because there is no Exception to return.
    template <typename Exception>
    Exception failureOf(const QUrl &base, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        // Filled by hand instead of through loopbackClientOptions, which takes its address from
        // the fake server, while base may be a dead port, an https address or an unknown host.
        supabase::ClientOptions options;
        options.url = base;
        options.anonKey = QStringLiteral("anon-key");
        options.clock = &clock;
        options.autoRefreshToken = false;
        options.timeout = timeout;
        supabase::SupabaseClient local(options);
        auto query = local.from("games").select();
        try {
            runTask(query.execute());
        } catch (const Exception &e) {
            return e;
        }
        ADD_FAILURE() << "expected a transport failure";
        throw std::logic_error("no failure");
    }
};

// unusedPort has already closed its listener, so the system refuses the connection. "Connection
// refused" and "SocketException" are each checked, although either one would satisfy the
// classifier.
TEST_F(TransportFailures, RefusedPort) {
    const auto e =
        failureOf<supabase::TransportException>(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort())));
    EXPECT_EQ(e.kind(), supabase::TransportException::Kind::ConnectionRefused);
    EXPECT_TRUE(e.message().contains("Connection refused")) << e.what();
    EXPECT_TRUE(e.message().contains("SocketException")) << e.what();
    EXPECT_TRUE(looksLikeNetwork(e.message()));
}

// The server reads and records the request but keeps the socket open and silent, so the client's
// own limit is what ends the wait. The 300 ms keep the test short.
TEST_F(TransportFailures, StalledServerTimesOut) {
    server.enqueue(CannedResponse::stall());
    const auto e = failureOf<supabase::TimeoutException>(server.url(), std::chrono::milliseconds(300));
    // One recorded request shows that the connection was made and that the client was waiting for
    // the answer, not for the connect.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(e.limit(), std::chrono::milliseconds(300));
    // Both spellings are needed, since neither contains the other and looksLikeNetwork knows only
    // "timeout".
    EXPECT_TRUE(e.message().contains("timeout")) << e.what();
    EXPECT_TRUE(e.message().contains("timed out")) << e.what();
    EXPECT_TRUE(looksLikeNetwork(e.message()));
}

// Uses a handler rather than one queued answer: the resent request would find the queue empty and
// get the 404 fallback, which is an HTTP answer and no transport failure.
TEST_F(TransportFailures, ConnectionClosedWithoutAnswer) {
    // Qt resends once on a connection closed before any answer.
    server.setHandler([](const RecordedRequest &) { return CannedResponse::close(); });
    const auto e = failureOf<supabase::TransportException>(server.url());
    EXPECT_EQ(e.kind(), supabase::TransportException::Kind::ConnectionClosed);
    EXPECT_TRUE(e.message().contains("Connection closed")) << e.what();
}

// The client opens with a TLS hello, which starts with neither GET nor POST. With a garbage answer
// at the front of its queue the server then writes plain text back, and the TLS layer cannot read
// that as a handshake.
TEST_F(TransportFailures, TlsAgainstPlainServerIsAHandshakeFailure) {
    server.enqueue(CannedResponse::garbage());
    const auto e =
        failureOf<supabase::TransportException>(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server.port())));
    EXPECT_EQ(e.kind(), supabase::TransportException::Kind::Handshake) << e.what();
    EXPECT_TRUE(e.message().contains("HandshakeException")) << e.what();
    EXPECT_TRUE(e.message().contains("handshake")) << e.what();
}

// The .invalid domain is reserved for names that must not resolve, so the failure comes from the
// lookup and no connection is tried.
TEST_F(TransportFailures, UnknownHostIsAFailedHostLookup) {
    const auto e = failureOf<supabase::TransportException>(QUrl(QStringLiteral("http://no-such-host.invalid")),
                                                           std::chrono::seconds(20)); // a slow resolver is no time-out
    EXPECT_EQ(e.kind(), supabase::TransportException::Kind::HostLookup) << e.what();
    EXPECT_TRUE(e.message().contains("Failed host lookup", Qt::CaseInsensitive)) << e.what();
}

} // namespace

namespace {

// A request in flight to a server that never answers, for a client that goes while it waits.
class QtHttpClientClose : public ::testing::Test {
protected:
    // Only one stall is queued. A second request that reached the server would get the 404
    // fallback and would not hang.
    void SetUp() override {
        server.enqueue(CannedResponse::stall());
        request.url = server.url();
    }

    FakeHttpServer server;
    supabase::HttpRequest request;
};

// Closing has two effects to check: the waiting request ends as Aborted, and a later send on the
// same client fails before it reaches the network.
TEST_F(QtHttpClientClose, EndsRequestsInFlightAndRefusesLaterOnes) {
    auto http = std::make_shared<supabase::QtHttpClient>();
    // The transfer must start inside send, because pending is not run until after close and
    // waitForRequests merely spins the event loop. Waiting for the recorded request makes sure
    // that close meets a request in flight and not one still connecting.
    auto pending = http->send(request);
    ASSERT_TRUE(server.waitForRequests(1));
    http->close();
    try {
        runTask(std::move(pending), std::chrono::seconds(5));
        FAIL() << "no error";
    } catch (const supabase::TimeoutException &) {
        FAIL() << "a closed client is not a time-out";
    } catch (const supabase::TransportException &e) {
        EXPECT_EQ(e.kind(), supabase::TransportException::Kind::Aborted);
        EXPECT_TRUE(looksLikeNetwork(e.message())) << e.what();
    }
    EXPECT_THROW(runTask(http->send(request)), supabase::TransportException);
    // Still one request, so the refused send never arrived at the server.
    EXPECT_EQ(server.requests().size(), 1);
}

// Covers a client destroyed without a call to close. The pending task outlives the client and must
// be woken with an exception, or whoever awaits it would stay suspended.
TEST_F(QtHttpClientClose, DestroyingTheClientWakesItsAwaiters) {
    auto http = std::make_unique<supabase::QtHttpClient>();
    auto pending = http->send(request);
    ASSERT_TRUE(server.waitForRequests(1));
    // The unique_ptr is the sole owner, so the client is destroyed right here, before pending is
    // run.
    http.reset();
    EXPECT_THROW(runTask(std::move(pending), std::chrono::seconds(5)), supabase::TransportException);
}

} // namespace
