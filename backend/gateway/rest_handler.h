#pragma once

// /rest/v1: tables, views and procedures, each request in one transaction under the caller's
// role and claims.

#include "caller_session.h"
#include "http_types.h"
#include "pg.h"
#include "schema_cache.h"

#include <memory>
#include <optional>
#include <vector>

namespace quorvel::gateway {

struct Caller {
    std::string role;       // anon, authenticated, service_role
    Json claims;            // verified JWT claims
    bool userToken = false; // a bearer other than the API key was sent
};

class RestHandler {
public:
    // timeoutScale: GatewayConfig::statementTimeoutScale.
    RestHandler(PgConnection &db, SchemaStore &store, double timeoutScale = 1)
        : _db(db), _store(store), _timeoutScale(timeoutScaleParam(timeoutScale)) {}
    // subpath: the part after /rest/v1/ (table name or rpc/NAME).
    HttpResponse handle(const HttpRequest &req, const std::string &subpath, const Caller &caller);
    // The statements a GET of a table sends, in order (benchmarks send them straight to the
    // database to compare).
    std::vector<PgStatement> readStatements(const HttpRequest &req, const std::string &name, const Caller &caller);

    struct ReadRange {
        long long offset = 0;
        std::optional<long long> limit;
    };

private:
    struct ReadPlan {
        std::string sql;
        PgParams params;
        ReadRange range;
    };

    HttpResponse table(const HttpRequest &req, const std::string &name, const Caller &caller);
    HttpResponse rpc(const HttpRequest &req, const std::string &name, const Caller &caller);
    void useSnapshot();
    const TableInfo &requireTable(const std::string &name) const;
    ReadPlan planRead(const HttpRequest &req, const TableInfo &t, bool count, bool single) const;
    // Role, claims, request facts and the role's statement timeout, local to the transaction.
    PgStatement requestSettings(const HttpRequest &req, const Caller &caller) const;

    PgConnection &_db;
    SchemaStore &_store;
    std::string _timeoutScale;
    std::shared_ptr<const SchemaCache> _snap; // the catalogue of the request in progress
};

// Maps a PostgreSQL error to the REST layer's answer (status by SQLSTATE).
HttpResponse pgErrorResponse(const PgError &e, bool authenticated);

} // namespace quorvel::gateway
