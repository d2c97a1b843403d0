#pragma once

// The local backend: HTTP front, API-key gate, and the REST, auth, storage and function services
// over one
// PostgreSQL connection. Used by the quorvel-backend program and in-process by tests.

#include "auth_handler.h"
#include "config.h"
#include "functions_handler.h"
#include "http_server.h"
#include "pg.h"
#include "realtime_server.h"
#include "rest_handler.h"
#include "schema_cache.h"
#include "storage_handler.h"

#include <memory>

namespace quorvel::gateway {

class Gateway {
public:
    explicit Gateway(GatewayConfig config);
    ~Gateway();
    // Listens on the configured address and port (0: any free one); returns the port or 0.
    quint16 listen();
    HttpResponse dispatch(const HttpRequest &req);

private:
    GatewayConfig _config;
    std::unique_ptr<PgConnection> _db;
    std::unique_ptr<SchemaCache> _cache;
    std::unique_ptr<RestHandler> _rest;
    std::unique_ptr<AuthHandler> _auth;
    std::unique_ptr<StorageHandler> _storage;
    std::unique_ptr<FunctionsHandler> _functions;
    std::unique_ptr<HttpServer> _server;
    std::unique_ptr<RealtimeServer> _realtime;
};

// A long-lived API key (a JWT carrying only the role) for this installation's secret.
QByteArray makeApiKey(const QByteArray &secret, const std::string &role);

} // namespace quorvel::gateway
