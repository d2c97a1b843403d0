/*
 * Builds the backend's HTTP front and carries a request from its lane to the service that answers
 * it. A request goes through dispatch, which opens the lane's database connection on first use and
 * turns failures into responses, then through route, which picks the service by path prefix and
 * works out the caller from key and token. Schema reloads take a separate path: a change marks the
 * shared store stale and queues a job for the background thread. The mutex guards that queue and
 * its flags. The schema store must exist before a worker opens, because the REST handler is built
 * over it.
 */
#include "gateway.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>

namespace quorvel::gateway {

namespace {
const char *kApiRoles[] = {"anon", "authenticated", "service_role"};

bool allowedRole(const std::string &role) {
    for (const char *r : kApiRoles)
        if (role == r)
            return true;
    return false;
}

// The default case counts the dots and adds one, so "a.b" is reported as "got 2" and an empty
// token as "got 1".
std::string jwtFailureText(JwtFailure f, const QByteArray &token) {
    switch (f) {
    case JwtFailure::Expired:
        return "JWT expired";
    case JwtFailure::BadSignature:
        return "JWSError JWSInvalidSignature";
    default:
        return "Expected 3 parts in JWT; got " + std::to_string(token.count('.') + 1);
    }
}
} // namespace

// The key's text depends on the second it was made in, and route compares texts, so a newly made
// key passes the gate only once it is the configured one. The lifetime is 10 times 365 days,
// 315360000 seconds, with no leap days counted.
QByteArray makeApiKey(const QByteArray &secret, const std::string &role) {
    const long long now = QDateTime::currentSecsSinceEpoch();
    Json claims = {{"iss", "quorvel-local"}, {"role", role}, {"iat", now}, {"exp", now + 10LL * 365 * 24 * 3600}};
    return signJwt(claims, secret);
}

Gateway::Gateway(GatewayConfig config) : _config(std::move(config)) {
    _schema = std::make_unique<SchemaStore>();
    // A setting of 0 or less still gives one lane. The loop below runs up to and including this
    // number because slot 0 belongs to the listening thread: a setting of 4 makes five workers.
    const int lanes = std::max(1, _config.workers);
    for (int i = 0; i <= lanes; ++i)
        _laneWorkers.push_back(std::make_unique<Worker>());
    // The first connection opens here, so a database that cannot be reached fails the start.
    open(_background);
    _schema->reload(*_background.db);
    _server = std::make_unique<HttpServer>([this](int lane, HttpRequest req, HttpServer::Answer answer) {
        // dispatch returns a finished response, so the answer is given on the calling lane's
        // thread before this handler returns. The lane number is also the worker index, which
        // keeps two lanes off one connection.
        answer(dispatch(*_laneWorkers.at(std::size_t(lane)), req));
    });
    _realtime = std::make_unique<RealtimeServer>(_config);
    _realtime->setSchemaChangeHandler([this] { scheduleSchemaReload(); });
    _realtime->attach(*_server);
    _server->setWebSocketPaths({QString::fromLatin1(RealtimeServer::path)});
    // Started last, after the first reload has used the background connection on this thread. A
    // reload requested before this point waits in _jobs.
    _backgroundThread = std::thread([this] { run(_background); });
}

Gateway::~Gateway() {
    {
        std::lock_guard lock(_mutex);
        // Set under the lock, so that run cannot test the flag, miss the change and then sleep
        // through the notification.
        _stopping = true;
    }
    _wake.notify_all();
    _backgroundThread.join();
    // Websockets end before the server that handed them over; the lanes stop with the server,
    // answering nothing more.
    _realtime.reset();
    _server.reset();
}

void Gateway::post(Job job) {
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
}

void Gateway::run(Worker &w) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            // Stopping wins over waiting jobs: the one in progress finishes, those still queued
            // are dropped.
            if (_stopping)
                return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        // The lock is free again here. The reload job takes _mutex itself and would deadlock
        // otherwise. Nothing around this call catches, so a job has to handle its own exceptions.
        job(w);
    }
}

void Gateway::open(Worker &w) {
    // db doubles as the mark of an opened worker. If connecting throws, it is still null and the
    // next call tries again.
    if (w.db)
        return;
    w.db = std::make_unique<PgConnection>(_config.dbConninfo);
    w.rest = std::make_unique<RestHandler>(*w.db, *_schema, _config.statementTimeoutScale);
    w.auth = std::make_unique<AuthHandler>(*w.db, _config);
    w.storage = std::make_unique<StorageHandler>(*w.db, _config);
    w.functions = std::make_unique<FunctionsHandler>(*w.db, FunctionRegistry::builtins(), _config.bcryptCost,
                                                     _config.statementTimeoutScale);
    w.tokens = std::make_unique<JwtCache>(_config.jwtSecret);
}

void Gateway::scheduleSchemaReload() {
    // Marked at once, ahead of the queue, so a request served before the reload runs can already
    // find the store stale.
    _schema->markStale();
    {
        std::lock_guard lock(_mutex);
        if (_reloadQueued)
            return;
        _reloadQueued = true;
    }
    post([this](Worker &w) {
        {
            std::lock_guard lock(_mutex);
            // Cleared before the reload and not after it, so a change that arrives meanwhile
            // queues another. Three changes before the job starts share one reload; a fourth
            // during it causes a second.
            _reloadQueued = false;
        }
        try {
            open(w);
            _schema->reload(*w.db);
        } catch (const std::exception &e) {
            // The store stays stale; the next request that misses a name reloads.
            std::fprintf(stderr, "schema reload failed: %s\n", e.what());
        }
    });
}

quint16 Gateway::listen() {
    _server->setConnectionLimits({_config.maxConnections, _config.maxConnectionsPerAddress});
    const quint16 port = _server->listenLimited(_config.address, _config.port, int(_laneWorkers.size()) - 1);
    // Filled in only after listening, because with a configured port of 0 the real one is not
    // known earlier. A failed listen leaves it empty.
    if (port && _config.publicUrl.isEmpty())
        _config.publicUrl = QStringLiteral("http://%1:%2").arg(_config.address.toString()).arg(port);
    return port;
}

HttpResponse Gateway::dispatch(Worker &w, const HttpRequest &req) {
    try {
        open(w);
    } catch (const PgError &e) {
        return HttpResponse::json(503, Json{{"code", e.sqlstate},
                                            {"details", nullptr},
                                            {"hint", nullptr},
                                            {"message", "The database is not reachable"}});
    }
    // One request fails alone; its internals stay in the log.
    try {
        return route(w, req);
    } catch (const ApiError &e) {
        // An ApiError carries a response already made for the client and passes unchanged. The
        // other exceptions are logged and end in the general answer below.
        return e.response;
    } catch (const std::exception &e) {
        qWarning("[gateway] %s %s failed: %s", req.method.constData(), qPrintable(req.path), e.what());
    } catch (...) {
        qWarning("[gateway] %s %s failed", req.method.constData(), qPrintable(req.path));
    }
    return internalError();
}

HttpResponse Gateway::route(Worker &w, const HttpRequest &req) {
    const QString path = req.path;
    // The closing slash is part of the prefix, so "/rest/v1" alone gets the 404. The mid calls
    // further down cut off exactly these lengths: 9 for REST and auth, 12 for storage, 14 for
    // functions.
    const bool rest = path.startsWith(QLatin1String("/rest/v1/"));
    const bool auth = path.startsWith(QLatin1String("/auth/v1/"));
    const bool storage = path.startsWith(QLatin1String("/storage/v1/"));
    const bool functions = path.startsWith(QLatin1String("/functions/v1/"));
    if (!rest && !auth && !storage && !functions)
        return HttpResponse::json(404, Json{{"message", "no Route matched with those values"}});
    // Public and signed object addresses work in links without a key, as on the hosted service.
    if (storage && StorageHandler::isOpenRoute(req.method, path.mid(12)))
        return w.storage->handle(req, path.mid(12).toStdString(), Caller{"anon", Json::object(), false},
                                 JwtFailure::None);

    // The API gateway's key check comes first, as on the hosted service.
    QByteArray apikey = req.header("apikey");
    if (apikey.isEmpty())
        if (auto q = req.queryValue("apikey"))
            apikey = QByteArray::fromStdString(*q);
    if (apikey.isEmpty())
        return HttpResponse::json(401, Json{{"message", "No API key found in request"}});
    if (apikey != _config.anonKey && apikey != _config.serviceKey)
        return HttpResponse::json(401, Json{{"message", "Invalid API key"}});

    QByteArray bearer = req.header("Authorization");
    const bool hasBearer = bearer.startsWith("Bearer ") || bearer.startsWith("bearer ");
    // Without a Bearer header the API key itself is the token, and its role claim decides the
    // caller. A bearer that merely repeats one of the two keys does not count as a user token.
    QByteArray token = hasBearer ? bearer.mid(7).trimmed() : apikey;
    const bool userToken = hasBearer && token != _config.anonKey && token != _config.serviceKey;
    const JwtCheck check = w.tokens->verify(token, QDateTime::currentSecsSinceEpoch());
    Caller caller;
    caller.userToken = userToken;
    if (check.failure == JwtFailure::None) {
        caller.claims = check.claims;
        // A valid token whose role is missing or not a string acts as anon.
        caller.role = check.claims.contains("role") && check.claims["role"].is_string()
                          ? check.claims["role"].get<std::string>()
                          : "anon";
    } else {
        caller.role = "anon";
        caller.claims = Json::object();
    }

    if (rest) {
        // REST refuses a failed token or an unlisted role here. The other services are handed the
        // failure along with the anon caller.
        if (check.failure != JwtFailure::None || !allowedRole(caller.role)) {
            const std::string msg =
                check.failure != JwtFailure::None ? jwtFailureText(check.failure, token) : "JWT role is not allowed";
            auto r = restError(401, "PGRST301", msg).response;
            r.setHeader("WWW-Authenticate",
                        QByteArray::fromStdString("Bearer error=\"invalid_token\", error_description=\"" + msg + "\""));
            return r;
        }
        return w.rest->handle(req, path.mid(9).toStdString(), caller);
    }
    if (storage)
        return w.storage->handle(req, path.mid(12).toStdString(), caller, check.failure);
    if (functions)
        return w.functions->handle(req, path.mid(14).toStdString(), caller, hasBearer, check.failure);
    return w.auth->handle(req, path.mid(9).toStdString(), caller, check.failure);
}

} // namespace quorvel::gateway
