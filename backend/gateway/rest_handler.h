#pragma once

// /rest/v1: tables, views and procedures, each request in one transaction under the caller's
// role and claims.

#include "http_types.h"
#include "pg.h"
#include "schema_cache.h"

namespace quorvel::gateway {

struct Caller {
    std::string role;       // anon, authenticated, service_role
    Json claims;            // verified JWT claims
    bool userToken = false; // a bearer other than the API key was sent
};

class RestHandler {
public:
    RestHandler(PgConnection &db, SchemaCache &cache) : _db(db), _cache(cache) {}
    // subpath: the part after /rest/v1/ (table name or rpc/NAME).
    HttpResponse handle(const HttpRequest &req, const std::string &subpath, const Caller &caller);

private:
    HttpResponse table(const HttpRequest &req, const std::string &name, const Caller &caller);
    HttpResponse rpc(const HttpRequest &req, const std::string &name, const Caller &caller);
    void beginRequest(const HttpRequest &req, const Caller &caller);

    PgConnection &_db;
    SchemaCache &_cache;
};

// Maps a PostgreSQL error to the REST layer's answer (status by SQLSTATE).
HttpResponse pgErrorResponse(const PgError &e, bool authenticated);

} // namespace quorvel::gateway
