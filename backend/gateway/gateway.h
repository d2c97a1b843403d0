#pragma once

// The local backend: HTTP front, API-key gate, and the REST, auth, storage and function services.
// The listening thread deals each connection to one of a few lane threads, which read, answer and
// write its requests, each lane over its own PostgreSQL connection: one slow statement holds its
// lane, and new connections go to the others. Answering where the request was read saves two
// thread hand-overs a request, which cost more than the statements of a small read. Used by the
// quorvel-backend program and in-process by tests.

#include "auth_handler.h"
#include "config.h"
#include "functions_handler.h"
#include "http_server.h"
#include "pg.h"
#include "realtime_server.h"
#include "rest_handler.h"
#include "schema_cache.h"
#include "storage_handler.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::gateway {

class Gateway {
public:
    explicit Gateway(GatewayConfig config);
    ~Gateway();
    // Listens on the configured address and port (0: any free one); returns the port or 0.
    quint16 listen();

private:
    // One thread's connection (opened on first use) and the handlers over it.
    struct Worker {
        std::unique_ptr<PgConnection> db;
        std::unique_ptr<RestHandler> rest;
        std::unique_ptr<AuthHandler> auth;
        std::unique_ptr<StorageHandler> storage;
        std::unique_ptr<FunctionsHandler> functions;
        std::unique_ptr<JwtCache> tokens;
    };
    using Job = std::function<void(Worker &)>;

    void post(Job job);
    void run(Worker &w);
    void open(Worker &w);
    HttpResponse dispatch(Worker &w, const HttpRequest &req);
    HttpResponse route(Worker &w, const HttpRequest &req);
    void scheduleSchemaReload();

    GatewayConfig _config;
    std::unique_ptr<SchemaStore> _schema;
    // One per lane (index 0: the listening thread, which answers only without lanes); each is
    // used on its lane's thread only, and outlives the server.
    std::vector<std::unique_ptr<Worker>> _laneWorkers;
    std::unique_ptr<HttpServer> _server;
    std::unique_ptr<RealtimeServer> _realtime;

    // Background jobs (schema reloads) run on a thread of their own.
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Job> _jobs;
    bool _stopping = false;
    bool _reloadQueued = false;
    Worker _background;
    std::thread _backgroundThread;
};

// A long-lived API key (a JWT carrying only the role) for this installation's secret.
QByteArray makeApiKey(const QByteArray &secret, const std::string &role);

} // namespace quorvel::gateway
