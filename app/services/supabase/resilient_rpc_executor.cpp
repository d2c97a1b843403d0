/*
 * Sends a remote procedure through the primary REST client and, after a transient failure, once
 * more through a separate client of its own. call() records user, token and address at the start,
 * and this snapshot is compared again after the waits, so neither a retry nor a result crosses
 * over to another session. The second client's transport is kept for later retries until the
 * address or key changes. The injected functions in the options are filled with defaults in the
 * constructor, so the other methods call them without checking.
 */
#include "services/supabase/resilient_rpc_executor.h"

#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/time_limit.h"

namespace quorvel {

namespace {

// Ignores a trailing slash, so "/rest/v1" and "/rest/v1/" count as the same address.
bool urlsEqual(const QUrl &a, const QUrl &b) {
    return a.adjusted(QUrl::StripTrailingSlash) == b.adjusted(QUrl::StripTrailingSlash);
}

} // namespace

// The client must be set and must outlive this object: the defaults capture its bare pointer, and
// snapshot() reads it without a check.
ResilientRpcExecutor::ResilientRpcExecutor(Options options)
    : _options(std::move(options)), _clock(_options.clock ? *_options.clock : Clock::system()) {
    auto *client = _options.client;
    if (!_options.resolveConfig) {
        _options.resolveConfig = [client]() -> QCoro::Task<BackendConfig> {
            co_return BackendConfig{client->url(), client->anonKey()};
        };
    }
    if (!_options.restFor) {
        _options.restFor = [client](SessionScopePtr) { return client->rest(); };
    }
    if (!_options.httpFactory) {
        _options.httpFactory = [] { return std::make_shared<supabase::QtHttpClient>(); };
    }
    if (!_options.delay) {
        Clock *clock = &_clock;
        _options.delay = [clock](std::chrono::milliseconds delay) -> QCoro::Task<void> {
            co_await sleepFor(*clock, delay);
        };
    }
}

ResilientRpcExecutor::~ResilientRpcExecutor() {
    if (_freshHttpClient) {
        _freshHttpClient->close();
    }
}

// Signed out, both user and token stay without a value, so two signed-out snapshots compare equal.
ResilientRpcExecutor::Snapshot ResilientRpcExecutor::snapshot() const {
    Snapshot s;
    const auto session = _options.client->auth().currentSession();
    if (session) {
        s.userId = session->userId();
        s.accessToken = session->accessToken;
    }
    s.restUrl = _options.client->restUrl();
    return s;
}

// The token is compared as well as the user, so a new token for the same user also counts as a
// changed session.
void ResilientRpcExecutor::requireOriginalSession(const Snapshot &original) const {
    const Snapshot now = snapshot();
    if (now.userId != original.userId || now.accessToken != original.accessToken ||
        !urlsEqual(now.restUrl, original.restUrl)) {
        throw StateError(sessionChangedMessage);
    }
}

QCoro::Task<Json> ResilientRpcExecutor::callThrough(supabase::PostgrestClient rest, QString name, Json params) {
    auto query = rest.rpc(name, params);
    auto work = query.execute();
    auto limited = withTimeLimit<supabase::PostgrestResponse>(std::move(work), _options.timeout, _clock,
                                                              QStringLiteral("ResilientRpc"));
    auto response = co_await limited;
    Json data = response.data;
    co_return data;
}

QCoro::Task<Json> ResilientRpcExecutor::call(QString name, Json params, SessionScopePtr scope) {
    // A call may still wait for its answer or its retry while the service that owns this executor
    // shuts down: every await goes through the guard, so nothing reads a freed executor afterwards.
    const auto alive = _lifetime.token();
    const Snapshot original = snapshot();
    std::exception_ptr failure;
    try {
        auto primary = guarded(alive, callThrough(_options.restFor(scope), name, params));
        Json result = co_await primary;
        // A result that arrives after a change of session is discarded. The StateError lands in
        // the catch below, is not transient and is raised again, so it starts no retry.
        requireOriginalSession(original);
        co_return result;
    } catch (...) {
        // Kept for after the handler, because C++ allows no co_await inside a catch block.
        failure = std::current_exception();
    }
    if (!isTransientTransportFailure(failure)) {
        std::rethrow_exception(failure);
    }
    appLog(QStringLiteral("[ResilientRpc] transient transport failure for %1; reconnecting once: %2")
               .arg(name, errorText(failure)));
    auto wait = guarded(alive, _options.delay(_options.retryDelay));
    co_await wait;
    // The account may have changed during the pause, so this is checked before anything is sent
    // again.
    requireOriginalSession(original);
    auto fresh = guarded(alive, invokeFresh(name, params, original, scope));
    Json result = co_await fresh;
    requireOriginalSession(original);
    co_return result;
}

// Checks the JSON types before converting, so the name 7 gives "The procedure name must be text,
// not number." Null parameters are refused too; a procedure without parameters needs an empty
// object.
QCoro::Task<Json> ResilientRpcExecutor::callDynamic(Json name, Json params, SessionScopePtr scope) {
    if (!name.is_string()) {
        throw ArgumentError(
            QStringLiteral("The procedure name must be text, not %1.").arg(QString::fromUtf8(name.type_name())));
    }
    if (!params.is_object()) {
        throw ArgumentError(
            QStringLiteral("The parameters of %1 must be a map from text to value, not %2.")
                .arg(QString::fromStdString(name.get<std::string>()), QString::fromUtf8(params.type_name())));
    }
    auto calling = call(QString::fromStdString(name.get<std::string>()), params, scope);
    Json result = co_await calling;
    co_return result;
}

QCoro::Task<Json> ResilientRpcExecutor::invokeFresh(QString name, Json params, Snapshot original,
                                                    SessionScopePtr scope) {
    // A retry needs a signed-in session even though the first attempt does not ask for one here; a
    // blank token counts as none.
    const auto session = _options.client->auth().currentSession();
    if (!session || session->accessToken.trimmed().isEmpty()) {
        throw supabase::AuthSessionMissingException(QStringLiteral("Not authenticated"));
    }
    auto resolving = _options.resolveConfig();
    const BackendConfig config = co_await resolving;
    requireOriginalSession(original);
    // The configured address comes without the REST path: a path "/base/" becomes "/base/rest/v1".
    // It must match the client's current address, or the retry would go to another environment.
    QUrl restUrl = config.url.adjusted(QUrl::StripTrailingSlash);
    restUrl.setPath(restUrl.path() + QStringLiteral("/rest/v1"));
    if (!urlsEqual(restUrl, _options.client->restUrl())) {
        throw StateError(environmentChangedMessage);
    }
    // The transport is reused while address and key stay the same. On a change the old one is
    // closed before it is replaced, and all three fields are renewed together.
    if (!_freshHttpClient || !_freshRestUrl || !urlsEqual(*_freshRestUrl, restUrl) ||
        _freshApiKey != config.publishableKey) {
        if (_freshHttpClient) {
            _freshHttpClient->close();
        }
        _freshHttpClient = std::make_shared<SessionScopedHttpClient>(_options.httpFactory());
        _freshRestUrl = restUrl;
        _freshApiKey = config.publishableKey;
    }
    requireOriginalSession(original);
    supabase::PostgrestOptions options;
    options.restUrl = restUrl;
    options.apiKey = config.publishableKey;
    // The scoped view ties this one attempt to its unit of work, while the transport beneath it is
    // shared with other retries.
    options.http =
        scope ? _freshHttpClient->scopedView(scope) : std::static_pointer_cast<supabase::HttpClient>(_freshHttpClient);
    options.headers = {{"Content-Type", "application/json"}, {"X-Client-Info", reconnectClientInfo}};
    supabase::PostgrestClient rest(options);
    const auto current = _options.client->auth().currentSession();
    rest.setAuth(current ? current->accessToken : QString());
    auto attempt = callThrough(rest, name, params);
    Json result = co_await attempt;
    co_return result;
}

bool ResilientRpcExecutor::isTransientTransportFailure(std::exception_ptr error) {
    // By type and code only. The words of a refusal the server did send ("connection refused" in a
    // server function's answer, say) never make it a transport failure.
    error = rootCause(error);
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const supabase::TransportException &) {
        return true; // time-outs included
    } catch (const supabase::BackendException &e) {
        if (e.source() != supabase::ErrorSource::Rest) {
            return false;
        }
        // Only these codes of a REST error allow a retry. Codes starting with "08" are
        // PostgreSQL's connection exceptions, so "08006" is retried and "42883" is not.
        const QString code = e.code();
        return code == QStringLiteral("PGRST000") || code == QStringLiteral("PGRST001") ||
               code == QStringLiteral("PGRST002") || code == QStringLiteral("PGRST003") ||
               code.startsWith(QStringLiteral("08"));
    } catch (...) {
        return false;
    }
}

} // namespace quorvel
