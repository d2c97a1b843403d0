#pragma once

// The local backend: HTTP front, API-key gate, and the REST, auth, storage and function services.
// Requests are answered by a small pool of threads, each with its own PostgreSQL connection, so
// one slow statement holds one worker and the others keep answering. Used by the quorvel-backend
// program and in-process by tests.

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
    // One worker thread's connection (opened on first use) and the handlers over it.
    struct Worker {
        std::unique_ptr<PgConnection> db;
        std::unique_ptr<RestHandler> rest;
        std::unique_ptr<AuthHandler> auth;
        std::unique_ptr<StorageHandler> storage;
        std::unique_ptr<FunctionsHandler> functions;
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
    std::unique_ptr<HttpServer> _server;
    std::unique_ptr<RealtimeServer> _realtime;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Job> _jobs;
    bool _stopping = false;
    bool _reloadQueued = false;
    std::vector<std::unique_ptr<Worker>> _workers;
    std::vector<std::thread> _threads;
};

// A long-lived API key (a JWT carrying only the role) for this installation's secret.
QByteArray makeApiKey(const QByteArray &secret, const std::string &role);

} // namespace quorvel::gateway
