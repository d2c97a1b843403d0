#include "gateway.h"

#include <QDateTime>

namespace quorvel::gateway {

namespace {
const char *kApiRoles[] = {"anon", "authenticated", "service_role"};

bool allowedRole(const std::string &role) {
    for (const char *r : kApiRoles)
        if (role == r)
            return true;
    return false;
}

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

QByteArray makeApiKey(const QByteArray &secret, const std::string &role) {
    const long long now = QDateTime::currentSecsSinceEpoch();
    Json claims = {{"iss", "quorvel-local"}, {"role", role}, {"iat", now}, {"exp", now + 10LL * 365 * 24 * 3600}};
    return signJwt(claims, secret);
}

Gateway::Gateway(GatewayConfig config) : _config(std::move(config)) {
    _db = std::make_unique<PgConnection>(_config.dbConninfo);
    _cache = std::make_unique<SchemaCache>();
    _rest = std::make_unique<RestHandler>(*_db, *_cache);
    _auth = std::make_unique<AuthHandler>(*_db, _config);
    _storage = std::make_unique<StorageHandler>(*_db, _config);
    _functions = std::make_unique<FunctionsHandler>(*_db, FunctionRegistry::builtins());
    _server = std::make_unique<HttpServer>([this](const HttpRequest &r) { return dispatch(r); });
    _realtime = std::make_unique<RealtimeServer>(_config);
    _realtime->attach(*_server);
    _server->setWebSocketPaths({QString::fromLatin1(RealtimeServer::path)});
}

Gateway::~Gateway() {
    // Websockets end before the server that handed them over.
    _realtime.reset();
}

quint16 Gateway::listen() {
    const quint16 port = _server->listenLimited(_config.address, _config.port);
    if (port && _config.publicUrl.isEmpty())
        _config.publicUrl = QStringLiteral("http://%1:%2").arg(_config.address.toString()).arg(port);
    return port;
}

HttpResponse Gateway::dispatch(const HttpRequest &req) {
    const QString path = req.path;
    const bool rest = path.startsWith(QLatin1String("/rest/v1/"));
    const bool auth = path.startsWith(QLatin1String("/auth/v1/"));
    const bool storage = path.startsWith(QLatin1String("/storage/v1/"));
    const bool functions = path.startsWith(QLatin1String("/functions/v1/"));
    if (!rest && !auth && !storage && !functions)
        return HttpResponse::json(404, Json{{"message", "no Route matched with those values"}});
    // Public and signed object addresses work in links without a key, as on the hosted service.
    if (storage && StorageHandler::isOpenRoute(req.method, path.mid(12)))
        return _storage->handle(req, path.mid(12).toStdString(), Caller{"anon", Json::object(), false},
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
    QByteArray token = hasBearer ? bearer.mid(7).trimmed() : apikey;
    const bool userToken = hasBearer && token != _config.anonKey && token != _config.serviceKey;
    const JwtCheck check = verifyJwt(token, _config.jwtSecret, QDateTime::currentSecsSinceEpoch());
    Caller caller;
    caller.userToken = userToken;
    if (check.failure == JwtFailure::None) {
        caller.claims = check.claims;
        caller.role = check.claims.contains("role") && check.claims["role"].is_string()
                          ? check.claims["role"].get<std::string>()
                          : "anon";
    } else {
        caller.role = "anon";
        caller.claims = Json::object();
    }

    if (rest) {
        if (check.failure != JwtFailure::None || !allowedRole(caller.role)) {
            const std::string msg =
                check.failure != JwtFailure::None ? jwtFailureText(check.failure, token) : "JWT role is not allowed";
            auto r = restError(401, "PGRST301", msg).response;
            r.setHeader("WWW-Authenticate",
                        QByteArray::fromStdString("Bearer error=\"invalid_token\", error_description=\"" + msg + "\""));
            return r;
        }
        return _rest->handle(req, path.mid(9).toStdString(), caller);
    }
    if (storage)
        return _storage->handle(req, path.mid(12).toStdString(), caller, check.failure);
    if (functions)
        return _functions->handle(req, path.mid(14).toStdString(), caller, hasBearer, check.failure);
    return _auth->handle(req, path.mid(9).toStdString(), caller, check.failure);
}

} // namespace quorvel::gateway
