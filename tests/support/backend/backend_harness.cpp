/*
 * Gives each backend test a PostgreSQL database of its own with a gateway in front of it, and a
 * small blocking HTTP client to talk to that gateway. The harness is a lazily made singleton:
 * instance() reads the running cluster's settings, copies the template database and starts the
 * gateway, and shutdown() undoes this. Hooks registered with GoogleTest before main() call
 * shutdown() after each test and once more at the end of the run. A reference from instance() must
 * therefore not be kept from one test to the next.
 */
#include "backend_harness.h"

#include "jwt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace quorvel::test {

namespace {

// A function-local static, so it is ready whenever it is first used, whatever the order of static
// initialisation.
std::unique_ptr<BackendHarness> &slot() {
    static std::unique_ptr<BackendHarness> harness;
    return harness;
}

// Drops the last database while the application object still lives.
class HarnessEnvironment : public ::testing::Environment {
public:
    // Catches a harness made after the last test ended, for instance in a suite's tear-down. With
    // nothing in the slot this does nothing.
    void TearDown() override { BackendHarness::shutdown(); }
};
// GoogleTest takes ownership of the environment, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new HarnessEnvironment);

// Several tests share one process: each gets a database of its own, made from the template when
// it first asks for the harness and dropped once the test (fixture included) is gone.
class DatabasePerTest : public ::testing::EmptyTestEventListener {
public:
    // Tests that never asked for the harness leave the slot empty and cost nothing here.
    void OnTestEnd(const ::testing::TestInfo &) override { BackendHarness::shutdown(); }
};
// The lambda returns a value only so that its registration runs as part of a static initialiser.
// The listener list owns the listener.
[[maybe_unused]] const bool kDatabasePerTest = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DatabasePerTest);
    return true;
}();

// Cuts each line at its first equals sign, so "A=b=c" gives A the value "b=c". Lines without a key
// or an equals sign are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> readEnvFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("backend test cluster not running: " + path.toStdString() +
                                 " is missing (start it with: bash scripts/backend test-cluster-start --state <dir>)");
    std::map<std::string, std::string> out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            out[line.left(eq).toStdString()] = line.mid(eq + 1).trimmed().toStdString();
    }
    return out;
}

QString stateDir() {
    const QString env = qEnvironmentVariable("QUORVEL_TEST_BACKEND_STATE");
    // A variable that is set but empty counts as not set.
    return env.isEmpty() ? QStringLiteral(QUORVEL_TEST_BACKEND_STATE_DEFAULT) : env;
}

// The end of the cluster's server log, so a failed set-up says why.
std::string clusterLogTail(int lines = 20) {
    QFile log(stateDir() + QStringLiteral("/postgres.log"));
    // Returns a note instead of throwing, because the caller is already putting together the
    // message of another error.
    if (!log.open(QIODevice::ReadOnly))
        return "(no PostgreSQL log at " + log.fileName().toStdString() + ")";
    const QList<QByteArray> all = log.readAll().split('\n');
    // The extra 1 allows for the empty piece that split() leaves after the final newline: 100
    // lines give 101 pieces, so the tail starts at index 80 and holds 20 lines.
    const qsizetype from = std::max<qsizetype>(0, all.size() - lines - 1);
    std::string tail = "the end of " + log.fileName().toStdString() + ":\n";
    for (qsizetype i = from; i < all.size(); ++i)
        tail += all[i].toStdString() + "\n";
    return tail;
}

// The roles' statement limits, ten times wider: a suite beside other builds on a busy machine
// must not read a cancelled statement as the server's refusal. The gateway's own tests of those
// limits run with them as they are (QUORVEL_TEST_STATEMENT_TIMEOUT_SCALE=1).
double statementTimeoutScale() {
    bool ok = false;
    const double scale = qEnvironmentVariable("QUORVEL_TEST_STATEMENT_TIMEOUT_SCALE").toDouble(&ok);
    // Unset, unreadable, zero and negative values all fall back to 10.
    return ok && scale > 0 ? scale : 10;
}

} // namespace

BackendHarness &BackendHarness::instance() {
    auto &h = slot();
    // If the constructor throws, the slot stays empty and the next call tries again from the
    // start.
    if (!h)
        h.reset(new BackendHarness());
    return *h;
}

void BackendHarness::shutdown() {
    slot().reset();
}

BackendHarness::BackendHarness() {
    auto env = readEnvFile(stateDir() + QStringLiteral("/cluster.env"));
    // at() throws when the file lacks a key, so an incomplete set-up ends here and not with an
    // empty password.
    const std::string port = env.at("QUORVEL_TEST_PG_PORT");
    _adminConninfo =
        "host=127.0.0.1 port=" + port + " user=quorvel_test_admin password=" + env.at("QUORVEL_TEST_ADMIN_PASSWORD");
    // The process id keeps parallel test processes apart and the counter keeps tests within one
    // process apart; the random part makes a clash with a left-over database unlikely. The name
    // has only lower-case letters, digits and underscores, so it can stand unquoted in the
    // statements.
    static int made = 0;
    _dbName = "quorvel_t" + std::to_string(QCoreApplication::applicationPid()) + "_" + std::to_string(++made) + "_" +
              std::to_string(QRandomGenerator::global()->bounded(1000000));
    try {
        // A database cannot be created from a connection to itself, so this goes through the
        // postgres database first. PostgreSQL refuses the copy while another session is connected
        // to the template, so nothing should stay connected to quorvel_template.
        gateway::PgConnection server(_adminConninfo + " dbname=postgres");
        server.command("CREATE DATABASE " + _dbName + " TEMPLATE quorvel_template STRATEGY FILE_COPY");
        _admin = std::make_unique<gateway::PgConnection>(_adminConninfo + " dbname=" + _dbName);
    } catch (const std::exception &e) {
        throw std::runtime_error(std::string("backend test database not created: ") + e.what() + "\n" +
                                 clusterLogTail());
    }
    // The gateway logs in as authenticator, while the harness's own sql() uses the admin
    // connection.
    _config.dbConninfo = "host=127.0.0.1 port=" + port + " dbname=" + _dbName +
                         " user=authenticator password=" + env.at("QUORVEL_TEST_AUTHENTICATOR_PASSWORD");
    _config.jwtSecret = QByteArray::fromStdString(env.at("QUORVEL_TEST_JWT_SECRET"));
    // Both keys are signed with jwtSecret, so the secret has to be set before them.
    _config.anonKey = gateway::makeApiKey(_config.jwtSecret, "anon");
    _config.serviceKey = gateway::makeApiKey(_config.jwtSecret, "service_role");
    // Cheap hashes and no reuse window keep auth tests fast and deterministic.
    _config.bcryptCost = 4;
    _config.refreshReuseIntervalSeconds = 0;
    _config.statementTimeoutScale = statementTimeoutScale();
    // Comes last because startGateway() takes a copy of the configuration; later changes to
    // _config would not reach this gateway.
    _gateway = startGateway(_config, &_url);
}

void BackendHarness::emptyTables(const std::string &tables) {
    // Blanks are removed before the split, so "a, b" and "a,b" mean the same. The cast to regclass
    // makes the statement fail on a table that does not exist.
    sql("SELECT quorvel_test.empty_tables(string_to_array(replace($1, ' ', ''), ',')::regclass[])", {tables});
}

BackendHarness::~BackendHarness() {
    // Both hold on to the database and go first. FORCE then ends sessions that are still open,
    // such as those of a gateway a test started itself.
    _gateway.reset();
    _admin.reset();
    try {
        gateway::PgConnection server(_adminConninfo + " dbname=postgres");
        server.command("DROP DATABASE IF EXISTS " + _dbName + " WITH (FORCE)");
    } catch (...) {
        // The cluster goes away at the end of the run anyway.
    }
}

std::unique_ptr<gateway::Gateway> BackendHarness::startGateway(gateway::GatewayConfig config, QString *url) {
    config.address = QHostAddress::LocalHost;
    // Port 0 lets the system pick a free port, so several gateways can run side by side; listen()
    // reports which one it got. The configuration came in by value, so the caller's copy keeps its
    // own address and port.
    config.port = 0;
    auto g = std::make_unique<gateway::Gateway>(config);
    const quint16 port = g->listen();
    if (!port)
        throw std::runtime_error("gateway could not listen on 127.0.0.1 (any free port)");
    if (url)
        *url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    return g;
}

// Runs on the admin connection, not through the gateway. The values are copied into plain rows,
// and a statement that returns no rows gives an empty list.
SqlRows BackendHarness::sql(const std::string &statement, const std::vector<std::optional<std::string>> &params) {
    gateway::PgResult r = _admin->exec(statement, params);
    SqlRows rows;
    for (int i = 0; i < r.rows(); ++i) {
        std::vector<std::optional<std::string>> row;
        for (int c = 0; c < r.columns(); ++c)
            row.push_back(r.value(i, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Uses the harness's own secret, so a test can make tokens with any claims for gateways started
// from its configuration.
QByteArray BackendHarness::signToken(const BackendJson &claims) const {
    return gateway::signJwt(claims, _config.jwtSecret);
}

// Header names are compared without regard to case, as HTTP requires. The first match wins, and a
// missing header looks the same as an empty one.
QByteArray HttpReply::header(const QByteArray &name) const {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

BackendJson HttpReply::json() const {
    // Parsing with exceptions off gives a discarded value on bad input, so the error thrown below
    // can show the body itself. An empty body throws too.
    BackendJson j = BackendJson::parse(body.toStdString(), nullptr, false);
    if (j.is_discarded())
        throw std::runtime_error("not JSON: " + body.toStdString());
    return j;
}

BackendHttp::BackendHttp(QString baseUrl, QByteArray apikey)
    : _base(std::move(baseUrl)), _apikey(std::move(apikey)), _nam(std::make_shared<QNetworkAccessManager>()) {}

HttpReply BackendHttp::send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body,
                            const QList<QPair<QByteArray, QByteArray>> &headers) {
    // Strict mode makes a URL with illegal characters invalid instead of repairing it, so callers
    // must percent-encode the query themselves.
    QNetworkRequest req(QUrl(_base + pathAndQuery, QUrl::StrictMode));
    // Aborts a transfer that stalls for 15 seconds, which also ends the wait below.
    req.setTransferTimeout(15000);
    if (!_apikey.isEmpty())
        req.setRawHeader("apikey", _apikey);
    if (!_bearer.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + _bearer);
    if (!body.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // Set last, so a caller can replace the key, the token or the content type for a single
    // request.
    for (const auto &h : headers)
        req.setRawHeader(h.first, h.second);
    QNetworkReply *reply = _nam->sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The nested loop makes the call block while this thread's other events are still handled. The
    // check avoids waiting for a signal that has already come.
    if (!reply->isFinished())
        loop.exec();
    HttpReply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    // Without an HTTP response the attribute is empty and reads as 0. A 404 or 500 has a status,
    // so transportError stays empty for it.
    if (out.status == 0)
        out.transportError = reply->errorString();
    reply->deleteLater();
    return out;
}

HttpReply BackendHttp::sendJson(const QByteArray &method, const QString &pathAndQuery, const BackendJson &body,
                                const QList<QPair<QByteArray, QByteArray>> &headers) {
    // Even a null value is dumped as text, so the body is not empty and send() adds the JSON
    // content type.
    return send(method, pathAndQuery, QByteArray::fromStdString(body.dump()), headers);
}

} // namespace quorvel::test
