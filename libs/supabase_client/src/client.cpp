/*
 * Builds the auth, REST, storage, functions and realtime clients from one set of options and ties
 * them to a single session. The auth client comes first because the others depend on it: REST,
 * storage and functions get a callback that asks it for a valid access token, while realtime is
 * handed the token on each auth state change. All but realtime are given the same HTTP transport,
 * which close() shuts down.
 */
#include "supabase/client.h"

namespace supabase {

namespace {
// Trailing slashes are dropped so the suffix joins cleanly: path "/base//" with "/rest/v1" gives
// "/base/rest/v1".
QUrl withPath(QUrl base, const QString &suffix) {
    QString path = base.path();
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    base.setPath(path + suffix);
    return base;
}

// A plain function, not a coroutine lambda: a lambda coroutine does not keep its captures alive.
QCoro::Task<QString> sessionToken(QPointer<AuthClient> auth) {
    // The QPointer is null once the auth client is destroyed; callers then get an empty token.
    if (!auth) {
        co_return QString();
    }
    auto validating = auth->validAccessToken();
    co_return co_await validating;
}
} // namespace

SupabaseClient::SupabaseClient(ClientOptions options, QObject *parent) : QObject(parent), _options(std::move(options)) {
    if (!_options.http) {
        // A timeout of zero or less selects the transport's default.
        _options.http = std::make_shared<QtHttpClient>(_options.timeout.count() > 0 ? _options.timeout
                                                                                    : QtHttpClient::defaultTimeout);
    }
    AuthOptions auth;
    auth.authUrl = authUrl();
    auth.apiKey = _options.anonKey;
    auth.http = _options.http;
    auth.headers = defaultHeaders();
    auth.store = _options.sessionStore;
    auth.storageKey = _options.storageKey;
    auth.clock = _options.clock;
    auth.autoRefreshToken = _options.autoRefreshToken;
    auth.timeout = _options.timeout;
    _auth = std::make_unique<AuthClient>(std::move(auth));

    PostgrestOptions rest;
    rest.restUrl = restUrl();
    rest.apiKey = _options.anonKey;
    rest.http = _options.http;
    rest.headers = defaultHeaders();
    rest.schema = _options.schema;
    rest.timeout = _options.timeout;
    rest.accessToken = [auth = QPointer<AuthClient>(_auth.get())] { return sessionToken(auth); };
    _rest = std::make_unique<PostgrestClient>(std::move(rest));

    const auto token = [auth = QPointer<AuthClient>(_auth.get())] { return sessionToken(auth); };
    _storage = std::make_unique<StorageClient>(StorageOptions{withPath(_options.url, QStringLiteral("/storage/v1")),
                                                              _options.anonKey, _options.http, defaultHeaders(),
                                                              _options.timeout, token});
    _functions = std::make_unique<FunctionsClient>(
        FunctionsOptions{withPath(_options.url, QStringLiteral("/functions/v1")), _options.anonKey, _options.http,
                         defaultHeaders(), _options.timeout, token});

    RealtimeOptions realtime;
    realtime.url = withPath(_options.url, QStringLiteral("/realtime/v1"));
    realtime.apiKey = _options.anonKey;
    realtime.clock = _options.clock;
    realtime.headers = defaultHeaders();
    // Heartbeat and reconnect delays are overwritten only when given, so RealtimeOptions keeps its
    // own defaults otherwise.
    if (_options.realtimeHeartbeat) {
        realtime.heartbeatInterval = *_options.realtimeHeartbeat;
    }
    if (!_options.realtimeReconnectAfter.empty()) {
        realtime.reconnectAfter = _options.realtimeReconnectAfter;
    }
    _realtime = std::make_unique<RealtimeClient>(std::move(realtime));
    // A state without a session passes an empty token, so signing out also reaches realtime.
    _realtimeAuth = _auth->onAuthStateChange([rt = QPointer<RealtimeClient>(_realtime.get())](const AuthState &state) {
        if (rt)
            rt->setAuth(state.session ? state.session->accessToken : QString());
    });
}

// Unsubscribes while _auth still exists, before the members are destroyed.
SupabaseClient::~SupabaseClient() {
    _realtimeAuth.unsubscribe();
}

QCoro::Task<std::optional<Session>> SupabaseClient::initialize() {
    return _auth->initialize();
}

// The token is set on the client returned by schema(), which the caller receives by value.
PostgrestClient SupabaseClient::restFor(const QString &accessToken) const {
    PostgrestClient client = _rest->schema(_options.schema);
    client.setAuth(accessToken);
    return client;
}

QUrl SupabaseClient::restUrl() const {
    return withPath(_options.url, QStringLiteral("/rest/v1"));
}

QUrl SupabaseClient::authUrl() const {
    return withPath(_options.url, QStringLiteral("/auth/v1"));
}

HeaderList SupabaseClient::defaultHeaders() const {
    HeaderList headers;
    headers.append({"X-Client-Info", _options.clientInfo.toUtf8()});
    headers.append(_options.headers);
    return headers;
}

// Auto-refresh stops first so that no further tick is started once the transport is closed. A
// transport supplied through the options is closed as well.
void SupabaseClient::close() {
    _auth->stopAutoRefresh();
    _realtime->disconnectSocket();
    _options.http->close();
}

} // namespace supabase
