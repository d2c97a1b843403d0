/*
 * Signs users in and out against an auth server over HTTP and keeps one current session in memory
 * and in a session store. Requests go through call(), which turns answers into JSON or exceptions;
 * a session that comes back is saved by saveSession() and then announced by notify(). Refreshes
 * meet in refreshWith(), where callers holding the same refresh token share one request.
 * initialize() loads the stored session and may start the timer behind tick(), which renews a
 * session close to expiry. The client can be destroyed while a coroutine is suspended, so
 * coroutines such as grantSession() test a QPointer before touching members again.
 */
#include "supabase/auth.h"

#include <QUrlQuery>

#include <coroutine>
#include <vector>

namespace supabase {

namespace detail {
// One refresh many callers await.
struct SharedRefresh {
    // Set by finish() once value or error is filled in; an awaiter that arrives later then
    // continues without suspending.
    bool done = false;
    std::optional<Session> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    // The list is moved out first because resume() runs the waiting coroutine at once, and that
    // coroutine may reach this object again; a push_back during the loop would invalidate the
    // iteration. With done already true, such a late awaiter does not suspend.
    void finish() {
        done = true;
        auto waiting = std::move(waiters);
        for (auto handle : waiting) {
            handle.resume();
        }
    }
};

// Lets a coroutine wait for a refresh that another caller started. The shared_ptr keeps the result
// alive until await_resume() has read it; each waiter gets its own copy of the session, or the
// same exception rethrown.
struct SharedRefreshAwaiter {
    std::shared_ptr<SharedRefresh> shared;
    bool await_ready() const noexcept { return shared->done; }
    void await_suspend(std::coroutine_handle<> handle) { shared->waiters.push_back(handle); }
    Session await_resume() const {
        if (shared->error) {
            std::rethrow_exception(shared->error);
        }
        // refreshWith() fills either value or error before finish(), so value is present when
        // error is empty.
        return *shared->value;
    }
};
} // namespace detail

// QCoro 0.8's Task moves out of a co_returned non-const lvalue, so members are returned as copies
// (co_return QString(_member)), never by name.

namespace {
// Sent so that the auth layer answers in its newer error shape; both shapes are parsed anyway.
constexpr char apiVersion[] = "2024-01-01";

// A missing key gives 0, and so does text that toLongLong() cannot read. Session::fromJson()
// relies on that 0 to notice that expires_at is absent.
qint64 integerOf(const Json &json, const char *key) {
    const auto it = json.find(key);
    if (it == json.end()) {
        return 0;
    }
    if (it->is_number()) {
        return it->get<qint64>();
    }
    return jsonText(*it).toLongLong();
}

// The first label of the host goes into the key: host demo.test gives sb-demo-auth-token, and an
// empty host gives sb-local-auth-token.
QString defaultStorageKey(const QUrl &authUrl) {
    const QString host = authUrl.host();
    const QString ref = host.section(QLatin1Char('.'), 0, 0);
    return QStringLiteral("sb-%1-auth-token").arg(ref.isEmpty() ? QStringLiteral("local") : ref);
}

// Global breaks out of the switch to share the final return, which also covers a value outside the
// enumerators.
QString scopeName(SignOutScope scope) {
    switch (scope) {
    case SignOutScope::Local:
        return QStringLiteral("local");
    case SignOutScope::Others:
        return QStringLiteral("others");
    case SignOutScope::Global:
        break;
    }
    return QStringLiteral("global");
}

// A token answer must carry a whole session; one that does not is the server's fault.
Session sessionOfTokenAnswer(const Json &answer, qint64 nowSeconds, const QString &missing) {
    std::optional<Session> session = Session::fromJson(answer, nowSeconds);
    if (!session) {
        throw BackendException(ErrorSource::Auth, 200, QStringLiteral("unexpected_response"), missing);
    }
    return *session;
}

// Password and one-time-code requests name the account by e-mail when one is given, else by phone.
void putAccountOf(Json &body, const QString &email, const QString &phone) {
    if (!email.isEmpty()) {
        body["email"] = toStd(email);
    } else {
        body["phone"] = toStd(phone);
    }
}
} // namespace

// Returns nothing unless both tokens are non-empty. signUp() and verifyOtp() use this to tell an
// answer with a session from one without.
std::optional<Session> Session::fromJson(const Json &json, qint64 nowSeconds) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    Session session;
    session.accessToken = jsonString(json, "access_token");
    session.refreshToken = jsonString(json, "refresh_token");
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty()) {
        return std::nullopt;
    }
    session.tokenType = jsonString(json, "token_type", QStringLiteral("bearer"));
    session.expiresIn = integerOf(json, "expires_in");
    session.expiresAt = integerOf(json, "expires_at");
    // Without expires_at the expiry is counted from the caller's clock: nowSeconds 1000 and
    // expires_in 3600 give 4600. toJson() writes the absolute time, so a session read back from
    // the store later does not gain lifetime.
    if (session.expiresAt == 0) {
        session.expiresAt = nowSeconds + session.expiresIn;
    }
    if (json.contains("user")) {
        session.user = json["user"];
    }
    return session;
}

// Uses the same keys that fromJson() reads, because initialize() restores the session from this
// text.
Json Session::toJson() const {
    Json json = Json::object();
    json["access_token"] = toStd(accessToken);
    json["token_type"] = toStd(tokenType);
    json["expires_in"] = expiresIn;
    json["expires_at"] = expiresAt;
    json["refresh_token"] = toStd(refreshToken);
    json["user"] = user;
    return json;
}

QString authChangeEventName(AuthChangeEvent event) {
    switch (event) {
    case AuthChangeEvent::InitialSession:
        return QStringLiteral("INITIAL_SESSION");
    case AuthChangeEvent::SignedIn:
        return QStringLiteral("SIGNED_IN");
    case AuthChangeEvent::SignedOut:
        return QStringLiteral("SIGNED_OUT");
    case AuthChangeEvent::TokenRefreshed:
        return QStringLiteral("TOKEN_REFRESHED");
    case AuthChangeEvent::UserUpdated:
        return QStringLiteral("USER_UPDATED");
    case AuthChangeEvent::PasswordRecovery:
        return QStringLiteral("PASSWORD_RECOVERY");
    }
    return {};
}

// Does nothing when the client is already gone or when called a second time, since _client is null
// in both cases.
void AuthSubscription::unsubscribe() {
    if (_client) {
        _client->_listeners.erase(_id);
    }
    _client.clear();
}

// Null http, store and clock are replaced by defaults here, so the other methods use them without
// checking. A clock passed in is held as a raw pointer and must outlive this client, whose
// destructor may still cancel a timer on it.
AuthClient::AuthClient(AuthOptions options, QObject *parent) : QObject(parent), _options(std::move(options)) {
    if (!_options.http) {
        _options.http = std::make_shared<QtHttpClient>();
    }
    if (!_options.store) {
        _options.store = std::make_shared<InMemorySessionStore>();
    }
    if (_options.storageKey.isEmpty()) {
        _options.storageKey = defaultStorageKey(_options.authUrl);
    }
    _clock = _options.clock ? _options.clock : &Clock::system();
}

AuthClient::~AuthClient() {
    stopAutoRefresh();
}

// _latest is set before anyone is called, so a listener that subscribes during the signal is given
// this state. The local copy keeps the state steady for the whole round even if a listener causes
// another notify().
void AuthClient::notify(AuthChangeEvent event, const std::optional<Session> &session) {
    _latest = AuthState{event, session};
    const AuthState state = *_latest;
    emit authStateChanged(state);
    // A listener may unsubscribe itself or others while being called.
    const auto listeners = _listeners;
    // The loop runs over a copy, and the lookup in _listeners skips a listener removed earlier in
    // the same round. One added meanwhile is not called here; onAuthStateChange() has already
    // handed it the latest state.
    for (const auto &[id, listener] : listeners) {
        if (_listeners.count(id) != 0) {
            listener(state);
        }
    }
}

// The latest state, if there is one, is delivered synchronously before the subscription is
// returned, so the listener cannot count on the caller holding its subscription during that first
// call.
AuthSubscription AuthClient::onAuthStateChange(std::function<void(const AuthState &)> listener) {
    const quint64 id = ++_nextListener;
    _listeners.emplace(id, listener);
    if (_latest) {
        const AuthState state = *_latest;
        listener(state);
    }
    return AuthSubscription(QPointer<AuthClient>(this), id);
}

// Transport failures and statuses 502, 503 and 504 are no verdict on the refresh token, so the
// request may be repeated. Another status, such as 400, gives false, and refreshWith() then treats
// the token as refused.
bool AuthClient::isRetryable(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportException &) {
        return true;
    } catch (const BackendException &e) {
        const int status = e.httpStatus();
        return status == 502 || status == 503 || status == 504;
    } catch (...) {
        return false;
    }
}

// Parameters are taken by value so that they live in the coroutine frame while the request is
// under way. No member is read after the await, so the client may be destroyed meanwhile. An empty
// successful answer becomes JSON null.
QCoro::Task<Json> AuthClient::call(QByteArray method, QString path, QList<QPair<QString, QString>> query,
                                   std::optional<Json> body, QString bearer) {
    HttpRequest request;
    request.method = method;
    QUrl url = _options.authUrl;
    QString base = url.path();
    // Paths "/auth/v1" and "/auth/v1/" both lead to "/auth/v1/token".
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    url.setPath(base + path);
    if (!query.isEmpty()) {
        QByteArray encoded;
        for (const auto &[key, value] : query) {
            if (!encoded.isEmpty()) {
                encoded += '&';
            }
            // Key and value are encoded separately so that a '&' or '=' inside a value cannot
            // split the query: "a&b" is sent as "a%26b".
            encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    request.url = url;
    request.timeout = _options.timeout;
    for (const auto &header : _options.headers) {
        request.setHeader(header.first, header.second);
    }
    request.setHeader("apikey", _options.apiKey.toUtf8());
    // Requests made without a user token, such as sign-in, carry the API key as bearer.
    request.setHeader("Authorization", "Bearer " + (bearer.isEmpty() ? _options.apiKey : bearer).toUtf8());
    request.setHeader("X-Supabase-Api-Version", apiVersion);
    request.setHeader("Accept", "application/json");
    if (body) {
        request.setHeader("Content-Type", "application/json;charset=UTF-8");
        request.body = QByteArray::fromStdString(body->dump());
    }
    // The local shared_ptr keeps the transport alive during the await even if the client and its
    // options go away.
    const std::shared_ptr<HttpClient> http = _options.http;
    auto sending = http->send(std::move(request));
    HttpResponse response = co_await sending;
    if (response.status < 200 || response.status > 299) {
        throwErrorResponse(ErrorSource::Auth, response.status, response.headers, response.body);
    }
    if (response.body.trimmed().isEmpty()) {
        co_return Json(nullptr);
    }
    // The last argument turns parse exceptions off; malformed text comes back as a discarded value
    // and is reported as a BackendException below.
    Json parsed =
        Json::parse(response.body.constData(), response.body.constData() + response.body.size(), nullptr, false);
    if (parsed.is_discarded()) {
        throw BackendException(ErrorSource::Auth, response.status, QStringLiteral("unexpected_response"),
                               QStringLiteral("The auth server's answer is not JSON"));
    }
    co_return parsed;
}

// Memory is updated before the store is written, so other code sees the new session at once and no
// member is touched after the await. If the write fails, the caller gets the exception although
// the session in memory is already the new one.
QCoro::Task<void> AuthClient::saveSession(Session session) {
    _session = session;
    _failedRefreshToken.clear();
    const std::shared_ptr<SessionStore> store = _options.store;
    auto writing = store->write(_options.storageKey, QString::fromStdString(session.toJson().dump()));
    co_await writing;
}

// As in saveSession(), memory changes first, so the session is gone for other code while the store
// is still working.
QCoro::Task<void> AuthClient::removeSession() {
    _session.reset();
    const std::shared_ptr<SessionStore> store = _options.store;
    auto removing = store->remove(_options.storageKey);
    co_await removing;
}

// The flag is set before the first await. A second call therefore returns whatever session is in
// memory at that moment, without reading the store or sending InitialSession again.
QCoro::Task<std::optional<Session>> AuthClient::initialize() {
    if (_initialized) {
        co_return std::optional<Session>(_session);
    }
    _initialized = true;
    QPointer<AuthClient> self(this);
    const std::shared_ptr<SessionStore> store = _options.store;
    auto reading = store->read(_options.storageKey);
    const std::optional<QString> stored = co_await reading;
    if (!self) {
        co_return std::nullopt;
    }
    std::optional<Session> session;
    if (stored) {
        const QByteArray text = stored->toUtf8();
        const Json json = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
        session = json.is_discarded() ? std::nullopt : Session::fromJson(json, nowSeconds());
        if (!session) {
            // A stored value that is not a whole session cannot be used again.
            auto removing = store->remove(_options.storageKey);
            co_await removing;
        }
    }
    if (self && session) {
        _session = session;
        // A session close to expiry is refreshed before it is announced. When that works,
        // listeners see TokenRefreshed first and then InitialSession with the new tokens.
        if (session->expiresWithin(nowSeconds(), expiryMarginSeconds)) {
            try {
                auto refreshing = refreshWith(session->refreshToken, AuthChangeEvent::TokenRefreshed);
                co_await refreshing;
            } catch (...) {
                // Offline at start-up: keep the stored session; refresh failures that ended it have
                // already removed it.
            }
        }
    }
    if (!self) {
        co_return std::nullopt;
    }
    notify(AuthChangeEvent::InitialSession, _session);
    if (_options.autoRefreshToken) {
        startAutoRefresh();
    }
    co_return std::optional<Session>(_session);
}

QCoro::Task<Session> AuthClient::signInWithPassword(PasswordCredentials credentials) {
    Json body = Json::object();
    putAccountOf(body, credentials.email, credentials.phone);
    body["password"] = toStd(credentials.password);
    auto granting = grantSession(QStringLiteral("password"), body, AuthChangeEvent::SignedIn,
                                 QStringLiteral("The sign-in answer holds no session"));
    co_return co_await granting;
}

// Shared by password sign-in and refresh. The session is saved before notify(), so a listener that
// asks the client for a token already gets the new one. If the client disappears during the
// request, the answer is dropped and AuthSessionMissingException is thrown.
QCoro::Task<Session> AuthClient::grantSession(QString grantType, Json body, AuthChangeEvent event, QString missing) {
    QPointer<AuthClient> self(this);
    auto calling = call("POST", QStringLiteral("token"), {{QStringLiteral("grant_type"), grantType}}, body, {});
    const Json answer = co_await calling;
    if (!self) {
        throw AuthSessionMissingException();
    }
    const Session session = sessionOfTokenAnswer(answer, nowSeconds(), missing);
    auto saving = saveSession(session);
    co_await saving;
    if (self) {
        notify(event, session);
    }
    co_return session;
}

// The answer may be a whole session or just the user. In the second case nothing is saved or
// announced, and response.user is the answer itself.
QCoro::Task<AuthResponse> AuthClient::signUp(SignUpParams params) {
    Json body = Json::object();
    putAccountOf(body, params.email, params.phone);
    body["password"] = toStd(params.password);
    body["data"] = params.data.is_null() ? Json::object() : params.data;
    QPointer<AuthClient> self(this);
    auto calling = call("POST", QStringLiteral("signup"), {}, body, {});
    const Json answer = co_await calling;
    AuthResponse response;
    response.session = self ? Session::fromJson(answer, nowSeconds()) : std::nullopt;
    response.user = response.session ? response.session->user : answer;
    if (response.session) {
        auto saving = saveSession(*response.session);
        co_await saving;
        if (self) {
            notify(AuthChangeEvent::SignedIn, response.session);
        }
    }
    co_return response;
}

// A failed logout request does not stop the local sign-out: the failure is held, the session is
// removed and announced, and the exception is rethrown at the end. Scope Others leaves the local
// session in place.
QCoro::Task<void> AuthClient::signOut(SignOutScope scope) {
    QPointer<AuthClient> self(this);
    std::exception_ptr failure;
    if (_session) {
        try {
            auto calling = call("POST", QStringLiteral("logout"), {{QStringLiteral("scope"), scopeName(scope)}},
                                std::nullopt, _session->accessToken);
            co_await calling;
        } catch (const BackendException &e) {
            // The server no longer knows the session or token: it is signed out already.
            const int status = e.httpStatus();
            if (status != 401 && status != 403 && status != 404) {
                failure = std::current_exception();
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (self && scope != SignOutScope::Others) {
        auto removing = removeSession();
        co_await removing;
        if (self) {
            notify(AuthChangeEvent::SignedOut, std::nullopt);
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// A token passed in takes precedence over the one in the session; when neither gives a non-empty
// token, this throws without a request.
QCoro::Task<Session> AuthClient::refreshSession(std::optional<QString> refreshToken) {
    const QString token = refreshToken ? *refreshToken : (_session ? _session->refreshToken : QString());
    if (token.isEmpty()) {
        throw AuthSessionMissingException();
    }
    auto refreshing = refreshWith(token, AuthChangeEvent::TokenRefreshed);
    co_return co_await refreshing;
}

// A refresh token is enough, because exchanging it brings back a whole session. Listeners are told
// SignedIn rather than TokenRefreshed.
QCoro::Task<Session> AuthClient::setSession(QString refreshToken) {
    if (refreshToken.isEmpty()) {
        throw AuthSessionMissingException();
    }
    auto refreshing = refreshWith(refreshToken, AuthChangeEvent::SignedIn);
    co_return co_await refreshing;
}

// A caller whose token is already being refreshed joins that request and shares its result;
// listeners then get the first caller's event, not the joiner's. A different token starts its own
// request and takes over _refreshing.
QCoro::Task<Session> AuthClient::refreshWith(QString refreshToken, AuthChangeEvent event) {
    if (_refreshing && _refreshingToken == refreshToken) {
        detail::SharedRefreshAwaiter waiting{_refreshing};
        co_return co_await waiting;
    }
    auto shared = std::make_shared<detail::SharedRefresh>();
    _refreshing = shared;
    _refreshingToken = refreshToken;
    QPointer<AuthClient> self(this);
    try {
        Json body = Json::object();
        body["refresh_token"] = toStd(refreshToken);
        auto granting = grantSession(QStringLiteral("refresh_token"), body, event,
                                     QStringLiteral("The refresh answer holds no session"));
        shared->value = co_await granting;
    } catch (...) {
        // The error is stored because the waiters need it too, and because C++ does not allow
        // co_await inside a catch block, while the removal below has to await.
        shared->error = std::current_exception();
    }
    // The refusal counts against the session only if it still holds this token. A sign-in may have
    // replaced it meanwhile, and setSession() can be refused for a token the session never had.
    if (shared->error && self && !isRetryable(shared->error) && _session && _session->refreshToken == refreshToken) {
        // A refused refresh token never works again. The access token stays usable until it
        // expires; only then is the session gone.
        if (_session->expiresWithin(nowSeconds(), 0)) {
            try {
                auto removing = removeSession();
                co_await removing;
            } catch (...) {
            }
            if (self) {
                notify(AuthChangeEvent::SignedOut, std::nullopt);
            }
        } else {
            // Remembered so that validAccessToken() and tick() stop sending this token while the
            // access token lives on.
            _failedRefreshToken = refreshToken;
        }
    }
    // If a call with another token has taken over _refreshing, it must stay. The reset comes
    // before finish() because waiters run inside it, and a refresh they start must not join this
    // finished one.
    if (self && _refreshing == shared) {
        _refreshing.reset();
        _refreshingToken.clear();
    }
    shared->finish();
    if (shared->error) {
        std::rethrow_exception(shared->error);
    }
    co_return Session(*shared->value);
}

// Returns an empty string without a session. Near expiry it refreshes first, and a failed refresh
// falls back to the current access token. Client and session are checked again afterwards because
// either may have gone during the await.
QCoro::Task<QString> AuthClient::validAccessToken() {
    if (!_session) {
        co_return QString();
    }
    if (_session->expiresWithin(nowSeconds(), expiryMarginSeconds) && _session->refreshToken != _failedRefreshToken) {
        QPointer<AuthClient> self(this);
        try {
            auto refreshing = refreshWith(_session->refreshToken, AuthChangeEvent::TokenRefreshed);
            const Session session = co_await refreshing;
            co_return session.accessToken;
        } catch (...) {
            // The old token may still be accepted; without a session the key is the bearer.
        }
        if (!self || !_session) {
            co_return QString();
        }
    }
    co_return QString(_session->accessToken);
}

// A token passed in is used as it stands, without a refresh; otherwise the session's token is
// taken, renewed if it is near expiry.
QCoro::Task<Json> AuthClient::getUser(std::optional<QString> accessToken) {
    QString token;
    if (accessToken) {
        token = *accessToken;
    } else {
        auto validating = validAccessToken();
        token = co_await validating;
    }
    if (token.isEmpty()) {
        throw AuthSessionMissingException();
    }
    auto calling = call("GET", QStringLiteral("user"), {}, std::nullopt, token);
    co_return co_await calling;
}

QCoro::Task<Json> AuthClient::updateUser(UserAttributes attributes) {
    QPointer<AuthClient> self(this);
    auto validating = validAccessToken();
    const QString token = co_await validating;
    if (!self || token.isEmpty() || !_session) {
        throw AuthSessionMissingException();
    }
    Json body = Json::object();
    // Unset attributes are left out of the body, which differs from sending them as empty strings.
    if (attributes.email) {
        body["email"] = toStd(*attributes.email);
    }
    if (attributes.phone) {
        body["phone"] = toStd(*attributes.phone);
    }
    if (attributes.password) {
        body["password"] = toStd(*attributes.password);
    }
    if (attributes.currentPassword) {
        body["current_password"] = toStd(*attributes.currentPassword);
    }
    if (attributes.nonce) {
        body["nonce"] = toStd(*attributes.nonce);
    }
    if (attributes.data) {
        body["data"] = *attributes.data;
    }
    auto calling = call("PUT", QStringLiteral("user"), {}, body, token);
    const Json user = co_await calling;
    // The session may have been removed or replaced while the request ran. The user is then not
    // written into it, but the caller still receives the answer.
    if (self && _session && _session->accessToken == token) {
        Session updated = *_session;
        updated.user = user;
        auto saving = saveSession(updated);
        co_await saving;
        if (self) {
            notify(AuthChangeEvent::UserUpdated, _session);
        }
    }
    co_return user;
}

// Needs no session and changes none. The redirect target travels in the query, not in the JSON
// body.
QCoro::Task<void> AuthClient::resetPasswordForEmail(QString email, QString redirectTo) {
    Json body = Json::object();
    body["email"] = toStd(email);
    QList<QPair<QString, QString>> query;
    if (!redirectTo.isEmpty()) {
        query.append({QStringLiteral("redirect_to"), redirectTo});
    }
    auto calling = call("POST", QStringLiteral("recover"), query, body, {});
    co_await calling;
}

QCoro::Task<AuthResponse> AuthClient::verifyOtp(VerifyOtpParams params) {
    Json body = Json::object();
    body["type"] = toStd(params.type);
    // A token hash is sent without an account; a plain token needs the e-mail or phone beside it.
    if (!params.tokenHash.isEmpty()) {
        body["token_hash"] = toStd(params.tokenHash);
    } else {
        putAccountOf(body, params.email, params.phone);
        body["token"] = toStd(params.token);
    }
    QPointer<AuthClient> self(this);
    auto calling = call("POST", QStringLiteral("verify"), {}, body, {});
    const Json answer = co_await calling;
    AuthResponse response;
    response.session = self ? Session::fromJson(answer, nowSeconds()) : std::nullopt;
    // Without a session, the user is taken from the "user" key if there is one, else the whole
    // answer stands in for it.
    response.user = response.session ? response.session->user : (answer.contains("user") ? answer["user"] : answer);
    if (response.session) {
        auto saving = saveSession(*response.session);
        co_await saving;
        if (self) {
            notify(params.type == QLatin1String("recovery") ? AuthChangeEvent::PasswordRecovery
                                                            : AuthChangeEvent::SignedIn,
                   response.session);
        }
    }
    co_return response;
}

// A set _tickTimer means the chain of ticks is running, so a second start does not add another
// chain.
void AuthClient::startAutoRefresh() {
    if (_tickTimer) {
        return;
    }
    scheduleTick();
}

// Cancels the next tick; one already under way runs to its end.
void AuthClient::stopAutoRefresh() {
    if (_tickTimer) {
        _clock->cancelTimer(*_tickTimer);
        _tickTimer.reset();
    }
}

void AuthClient::scheduleTick() {
    QPointer<AuthClient> self(this);
    _tickTimer = _clock->startTimer(refreshTick, [self] {
        if (!self) {
            return;
        }
        // The stored id belongs to the timer that just fired. The next one is armed before tick()
        // runs, so a listener that calls stopAutoRefresh() during the tick cancels it and ends the
        // chain.
        self->_tickTimer.reset();
        self->scheduleTick();
        // The tick catches its own failures; nobody awaits it.
        self->tick().then([] {}, [](const std::exception &) {});
    });
}

// The timer is re-armed while a tick may still be awaiting, so _ticking keeps a second retry loop
// from starting beside the first.
QCoro::Task<void> AuthClient::tick() {
    if (_ticking || !_session) {
        co_return;
    }
    QPointer<AuthClient> self(this);
    const Session session = *_session;
    // A refused token is not sent again; the session is kept until its access token expires, then
    // removed and announced as signed out.
    if (session.refreshToken == _failedRefreshToken) {
        if (session.expiresWithin(nowSeconds(), 0)) {
            auto removing = removeSession();
            co_await removing;
            if (self) {
                notify(AuthChangeEvent::SignedOut, std::nullopt);
            }
        }
        co_return;
    }
    if (!session.expiresWithin(nowSeconds(), expiryMarginSeconds)) {
        co_return;
    }
    _ticking = true;
    // Retryable failures back off 200 ms, 400 ms, ... while the next attempt still fits in the tick.
    const qint64 started = _clock->nowMillis();
    for (int attempt = 0;; ++attempt) {
        try {
            auto refreshing = refreshWith(session.refreshToken, AuthChangeEvent::TokenRefreshed);
            co_await refreshing;
            break;
        } catch (...) {
            if (!self || !isRetryable(std::current_exception())) {
                break;
            }
        }
        // Attempts 0, 1 and 2 are followed by waits of 200, 400 and 800 ms. After those 1400 ms
        // the next wait is 1600, taken only if 3000 ms plus the time spent on requests stays below
        // refreshTick.
        const qint64 delay = 200LL << attempt;
        if (_clock->nowMillis() + delay - started >= refreshTick.count()) {
            break;
        }
        detail::ClockSleep sleeping(*_clock, std::chrono::milliseconds(delay));
        co_await sleeping;
        // A sign-out or another refresh during the sleep makes the token captured at the start
        // outdated, so the retries end.
        if (!self || !_session || _session->refreshToken != session.refreshToken) {
            break;
        }
    }
    if (self) {
        _ticking = false;
    }
}

} // namespace supabase
