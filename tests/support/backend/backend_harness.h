#pragma once

// Backend test support. One PostgreSQL cluster per test run (the CTest fixture
// `backend_cluster` starts it with a migrated template database); every test process gets its
// own database copied from that template and an in-process gateway on a free loopback port, so
// processes run in parallel without seeing each other's rows.
//
//   auto &b = quorvel::test::BackendHarness::instance();
//   BackendHttp http(b.url(), b.anonKey());
//   auto reply = http.send("GET", "/rest/v1/teams?select=*");
//   b.sql("INSERT INTO public.teams (name) VALUES ($1)", {"Rovers"});   // as superuser

#include "gateway.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

using BackendJson = nlohmann::ordered_json;
using SqlRows = std::vector<std::vector<std::optional<std::string>>>;

class BackendHarness {
public:
    // Created on first use; torn down after the last test of the process.
    static BackendHarness &instance();
    static void shutdown();

    QString url() const { return _url; }
    QByteArray anonKey() const { return _config.anonKey; }
    QByteArray serviceKey() const { return _config.serviceKey; }
    QByteArray jwtSecret() const { return _config.jwtSecret; }
    const std::string &databaseName() const { return _dbName; }
    // Connection string of the suite's database as the gateway's login role.
    const std::string &gatewayConninfo() const { return _config.dbConninfo; }

    // Connection string of the suite's database as the superuser that sql() uses.
    std::string adminConninfo() const { return _adminConninfo + " dbname=" + _dbName; }
    // SQL as a superuser on the suite's database: setup and inspection past row-level rules.
    SqlRows sql(const std::string &statement, const std::vector<std::optional<std::string>> &params = {});
    // Empties the tables (a comma-separated list) and every table that refers to them, as
    // TRUNCATE ... CASCADE does, in a small fraction of its time.
    void emptyTables(const std::string &tables);
    // A token with any claims, signed with the suite's secret (expired ones included).
    QByteArray signToken(const BackendJson &claims) const;

    // The settings of the suite's gateway, to start another one on the same database with
    // different limits.
    gateway::GatewayConfig config() const { return _config; }
    std::unique_ptr<gateway::Gateway> startGateway(gateway::GatewayConfig config, QString *url);

    ~BackendHarness();

private:
    BackendHarness();
    gateway::GatewayConfig _config;
    std::string _adminConninfo;
    std::string _dbName;
    std::unique_ptr<gateway::PgConnection> _admin;
    std::unique_ptr<gateway::Gateway> _gateway;
    QString _url;
};

struct HttpReply {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString transportError; // empty when an HTTP answer arrived

    QByteArray header(const QByteArray &name) const;
    BackendJson json() const;
};

// Plain HTTP against the gateway with QNetworkAccessManager, waiting on the event loop with a
// deadline. Sends apikey, and Authorization when a bearer is set.
class BackendHttp {
public:
    BackendHttp(QString baseUrl, QByteArray apikey);
    void setBearer(QByteArray token) { _bearer = std::move(token); }
    void setApiKey(QByteArray key) { _apikey = std::move(key); }
    HttpReply send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
                   const QList<QPair<QByteArray, QByteArray>> &headers = {});
    HttpReply sendJson(const QByteArray &method, const QString &pathAndQuery, const BackendJson &body,
                       const QList<QPair<QByteArray, QByteArray>> &headers = {});

private:
    QString _base;
    QByteArray _apikey;
    QByteArray _bearer;
    std::shared_ptr<QNetworkAccessManager> _nam;
};

} // namespace quorvel::test
