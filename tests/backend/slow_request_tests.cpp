/*
 * Checks that a slow database statement neither holds up other requests nor outlives the time
 * limit of the role that sent it. Slow calls are posted without waiting, through a network manager
 * or a raw socket, and the event loop is spun until pg_stat_activity shows them running; only then
 * do the other requests go out, so that the two really overlap. Further tests cover the order of
 * answers on one connection, a request line that arrives in parts, and the limits of each role,
 * both plain and scaled.
 */
#include "backend_fixture.h"
#include "support/coro_test.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

using namespace quorvel::test;

namespace {

// Spins the event loop (the in-process gateway's HTTP side runs on it) until done() holds.
bool spinUntil(const std::function<bool()> &done, int millis = 10000) {
    // The result tells whether done() held in time. A done() that never holds turns this into a
    // pause during which the event loop keeps running, which is how the test with the split
    // request line uses it.
    return pollUntil(done, std::chrono::milliseconds(millis));
}

class SlowRequestTest : public BackendTest {
protected:
    // Starts an anonymous call of test_sleep without waiting for it; returns once the statement
    // runs in the database.
    QNetworkReply *startSleep(double seconds) {
        // The body is assembled as text: 2.5 seconds gives {"p_seconds":2.5}.
        QNetworkRequest req(QUrl(b.url() + "/rest/v1/rpc/test_sleep"));
        req.setRawHeader("apikey", b.anonKey());
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply = nam.post(req, QByteArray("{\"p_seconds\":") + QByteArray::number(seconds) + "}");
        // The count must be exactly one, so start only one sleeper at a time: with a second one
        // running this wait would run out. The check is an EXPECT because ASSERT cannot be used in
        // a function that returns a value; the reply is handed back either way.
        EXPECT_TRUE(spinUntil([&] { return sleepersRunning() == 1; })) << "the slow statement never started";
        return reply;
    }
    // The counting query contains the text test_sleep itself, so its own backend is left out by
    // pid. The state filter drops idle connections, which still show their last statement.
    // count(*) yields a row even when nothing matches, so there is a value to read.
    int sleepersRunning() {
        return std::stoi(
            *b.sql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                   "AND state = 'active' AND query LIKE '%test_sleep%' AND pid <> pg_backend_pid()")[0][0]);
    }
    // A member, not a local of startSleep(): the manager is the parent of its replies and has to
    // outlive the calls still in flight.
    QNetworkAccessManager nam;
};

TEST_F(SlowRequestTest, OtherRequestsAreAnsweredWhileAStatementRuns) {
    seedTeams();
    const Session ann = signUp("ann@example.org");
    // 2.5 seconds stays below the 3 s limit of anonymous calls, so the sleep ends normally with
    // 204, yet leaves time for the four requests below. A longer sleep would be cancelled instead.
    QNetworkReply *slow = startSleep(2.5);

    auto health = anon.send("POST", "/rest/v1/rpc/app_healthcheck", "{}");
    EXPECT_EQ(health.status, 200) << health.body.toStdString();
    auto teams = anon.send("GET", "/rest/v1/teams?select=name&name=eq.Rovers");
    EXPECT_EQ(names(teams), (std::vector<std::string>{"Rovers"}));
    auto signIn = anon.sendJson("POST", "/auth/v1/token?grant_type=password",
                                {{"email", "ann@example.org"}, {"password", "secret-pass-1"}});
    EXPECT_EQ(signIn.status, 200) << signIn.body.toStdString();
    auto user = userClient(ann).send("GET", "/auth/v1/user");
    EXPECT_EQ(user.status, 200);
    EXPECT_FALSE(slow->isFinished()) << "the answers above waited for the slow statement";

    ASSERT_TRUE(spinUntil([&] { return slow->isFinished(); }));
    EXPECT_EQ(slow->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
    slow->deleteLater();
}

TEST_F(SlowRequestTest, AnswersOnOneConnectionKeepTheRequestOrder) {
    // Two requests sent back to back on one connection: the slow first one is answered first.
    QTcpSocket socket;
    // A raw socket puts both requests on the same connection without waiting for the first answer;
    // a network manager would be free to open a second connection.
    socket.connectToHost(QUrl(b.url()).host(), quint16(QUrl(b.url()).port()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    const QByteArray key = b.anonKey();
    // These 17 bytes are also the Content-Length below. A wrong length would shift where the
    // second request begins.
    const QByteArray slow = "{\"p_seconds\":0.5}";
    socket.write("POST /rest/v1/rpc/test_sleep HTTP/1.1\r\nHost: x\r\napikey: " + key +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(slow.size()) +
                 "\r\n\r\n" + slow);
    socket.write("POST /rest/v1/rpc/test_statement_timeout HTTP/1.1\r\nHost: x\r\napikey: " + key +
                 "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    // Data may arrive in any number of pieces, so the wait looks for two status lines and the end
    // of the last body, not for a single read.
    ASSERT_TRUE(spinUntil([&] { return received.count("HTTP/1.1 ") == 2 && received.endsWith("\"3s\""); }))
        << received.toStdString();
    // The status tells the answers apart: the sleep returns nothing and gives 204, while the
    // timeout query has a body. A 204 at the front is therefore the slow request's answer.
    EXPECT_TRUE(received.startsWith("HTTP/1.1 204")) << received.toStdString();
}

TEST_F(SlowRequestTest, ARequestLineArrivingInPiecesIsStillAnswered) {
    // The listening side looks at a new connection's first line before it hands the connection
    // on; a line sent in parts, or none at first, must still reach a request handler.
    for (const int pauseMillis : {0, 60, 300}) {
        QTcpSocket socket;
        socket.connectToHost(QUrl(b.url()).host(), quint16(QUrl(b.url()).port()));
        ASSERT_TRUE(socket.waitForConnected(5000));
        QByteArray received;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
        // The pause comes twice, before the first byte and again inside the word POST, so at 300
        // the request line is complete only after about 600 ms.
        spinUntil([] { return false; }, pauseMillis);
        socket.write("PO");
        // Hands "PO" to the system now; left in the socket's buffer, it could go out together with
        // the rest of the line.
        socket.flush();
        spinUntil([] { return false; }, pauseMillis);
        socket.write("ST /rest/v1/rpc/test_statement_timeout HTTP/1.1\r\nHost: x\r\napikey: " + b.anonKey() +
                     "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
        ASSERT_TRUE(spinUntil([&] { return received.endsWith("\"3s\""); }))
            << pauseMillis << ": " << received.toStdString();
        EXPECT_TRUE(received.startsWith("HTTP/1.1 200")) << received.toStdString();
    }
}

TEST_F(SlowRequestTest, EachRoleRunsUnderItsOwnStatementTimeout) {
    const Session ann = signUp("ann@example.org");
    struct Case {
        const char *role;
        BackendHttp client;
        const char *expected;
    };
    // "0" is PostgreSQL's way of saying no limit. The replies are JSON strings, so the comparison
    // below puts quotes around each value.
    std::vector<Case> cases = {
        {"anon", anon, "3s"}, {"authenticated", userClient(ann), "8s"}, {"service_role", service, "0"}};
    for (auto &c : cases) {
        auto r = c.client.send("POST", "/rest/v1/rpc/test_statement_timeout", "{}");
        EXPECT_EQ(r.body.toStdString(), std::string("\"") + c.expected + "\"") << c.role;
    }

    // The other suites' gateways widen every role's limit by their factor; a role without one
    // keeps none.
    quorvel::gateway::GatewayConfig wide = b.config();
    // The factor multiplies each limit: 3s becomes 30s, 8s becomes 80s, and 0 stays 0, so the
    // service role remains unlimited.
    wide.statementTimeoutScale = 10;
    QString url;
    auto widened = b.startGateway(wide, &url);
    BackendHttp wideAnon(url, b.anonKey());
    BackendHttp wideUser(url, b.anonKey());
    wideUser.setBearer(QByteArray::fromStdString(ann.accessToken));
    BackendHttp wideService(url, b.serviceKey());
    wideService.setBearer(b.serviceKey());
    const std::vector<std::pair<BackendHttp *, std::string>> widenedCases = {
        {&wideAnon, "30s"}, {&wideUser, "80s"}, {&wideService, "0"}};
    for (const auto &[client, expected] : widenedCases) {
        auto r = client->send("POST", "/rest/v1/rpc/test_statement_timeout", "{}");
        EXPECT_EQ(r.body.toStdString(), "\"" + expected + "\"");
    }
}

TEST_F(SlowRequestTest, AnAnonymousStatementPastItsLimitIsCancelled) {
    auto r = anon.sendJson("POST", "/rest/v1/rpc/test_sleep", {{"p_seconds", 30}});
    EXPECT_TRUE(answeredWith(r, 500, "57014"));
    // The error reply alone would not show that the database stopped working; this checks that the
    // statement is gone there too, long before its 30 seconds.
    EXPECT_EQ(sleepersRunning(), 0);
}

TEST_F(SlowRequestTest, SlowStorageAndFunctionStatementsAreCutWhileOthersAreAnswered) {
    // A storage read rule and a table written by a server function that stall for two minutes.
    b.sql("CREATE FUNCTION public.test_stall() RETURNS boolean LANGUAGE sql AS $$ SELECT true FROM pg_sleep(120) $$");
    b.sql("CREATE FUNCTION public.test_stall_row() RETURNS trigger LANGUAGE plpgsql AS "
          "$$ BEGIN PERFORM pg_sleep(120); RETURN NEW; END $$");
    b.sql("INSERT INTO storage.buckets (id, name, public) VALUES ('t_stall', 't_stall', false)");
    // The read rule is evaluated against rows, so the bucket needs at least one object for the
    // listing to stall.
    b.sql("INSERT INTO storage.objects (bucket_id, name) VALUES ('t_stall', 'a.txt')");
    b.sql("CREATE POLICY t_stall_read ON storage.objects FOR SELECT USING (bucket_id = 't_stall' AND "
          "public.test_stall())");
    b.sql("CREATE TRIGGER t_stall BEFORE INSERT ON quorvel.registration_requests "
          "FOR EACH ROW EXECUTE FUNCTION public.test_stall_row()");
    // Counts by wait event and not by query text, since the sleep sits inside a policy and a
    // trigger and the statements themselves need not mention it.
    auto stalled = [&] {
        return std::stoi(*b.sql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                "AND wait_event = 'PgSleep' AND pid <> pg_backend_pid()")[0][0]);
    };
    // A gateway that serves storage too, on the same database.
    QTemporaryDir root;
    QString url;
    // root is declared before the gateway, so its directory is removed only after the gateway
    // variable has been destroyed.
    auto gateway = startOwnGateway([&](auto &config) { config.storageDir = root.path(); }, url);
    BackendHttp client(url, b.anonKey());
    auto post = [&](const char *path, const QByteArray &body) {
        QNetworkRequest req(QUrl(url + path));
        req.setRawHeader("apikey", b.anonKey());
        req.setRawHeader("Authorization", "Bearer " + b.anonKey());
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        return nam.post(req, body);
    };
    QNetworkReply *list = post("/storage/v1/object/list/t_stall", R"({"prefix":""})");
    QNetworkReply *function =
        post("/functions/v1/start-registration",
             R"({"email":"stall@example.org","password":"Secret-pass-1","verificationChannel":"email"})");
    // Both stalls must be seen before the health check is sent; otherwise it could be answered
    // before anything was slow and would prove nothing.
    ASSERT_TRUE(spinUntil([&] { return stalled() == 2; }))
        << "the slow statements never started: " << list->readAll().toStdString() << " "
        << function->readAll().toStdString();

    auto health = client.send("POST", "/rest/v1/rpc/app_healthcheck", "{}");
    EXPECT_EQ(health.status, 200) << health.body.toStdString();

    // The anonymous limit (3 s) ends both well before their two minutes.
    ASSERT_TRUE(spinUntil([&] { return list->isFinished() && function->isFinished(); }));
    // The wait above has the default ten seconds: enough for a 3 s limit, far too short for a
    // two-minute stall that is not cut.
    for (QNetworkReply *reply : {list, function}) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        EXPECT_GE(status, 400) << reply->url().toString().toStdString() << " " << reply->readAll().toStdString();
        reply->deleteLater();
    }
    // Finished replies do not prove that the statements ended, so the database is asked as well.
    // The last health check then shows that the gateway still answers after both cancellations.
    EXPECT_EQ(stalled(), 0);
    EXPECT_EQ(client.send("POST", "/rest/v1/rpc/app_healthcheck", "{}").status, 200);
}

} // namespace
