/*
 * Hands out REST, storage, functions and raw HTTP clients, either the backend client's own or ones
 * tied to a session scope, and holds the rules that writes share. A scope taken from
 * scopeForCurrentSession goes into rest, storage, functions or http, and the client built from it
 * sends through the scoped transport while reading its bearer afresh at each request. Writes ask
 * shouldQueueWritesNow before sending and fallsBackToOutbox after a failure, and both lead to
 * enqueueWrite. Updates and deletes ask for the ids of the touched rows, and an answer without
 * them is examined by the require functions near the end. The constructor needs a client, and
 * instance() throws until setInstance has been given a service.
 */
#include "services/supabase/supabase_service.h"

#include "services/mirror/organization_mirror_tables.h"
#include "services/repositories/offline_write_context.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/required_instance.h"

#include <QRegularExpression>

#include <cmath>

namespace quorvel {

namespace {

// Not owned: whoever calls setInstance keeps the service alive for as long as instance() may be
// used.
SupabaseService *g_supabaseService = nullptr;

// The bearer of the session current at the moment of each request, so that a request made after
// a switch carries the new token and the scoped transport refuses it.
std::function<QCoro::Task<QString>()> currentBearer(supabase::SupabaseClient *client) {
    // The session is looked up inside the coroutine, not when the provider is made. Without a
    // session the bearer is an empty string.
    return [client]() -> QCoro::Task<QString> {
        const auto session = client->auth().currentSession();
        co_return session ? session->accessToken : QString();
    };
}

// The suffix must bring its own leading slash. The base loses its trailing one first, so a path of
// "/backend/" with "/storage/v1" gives "/backend/storage/v1" and no double slash.
QUrl withSuffix(const QUrl &base, const QString &suffix) {
    QUrl url = base.adjusted(QUrl::StripTrailingSlash);
    url.setPath(url.path() + suffix);
    return url;
}

// The storage or functions client of a session scope: the part's address under the project's,
// the scope's view of the transport and the bearer current at each request.
template <typename Client, typename Options>
Client scopedPartClient(supabase::SupabaseClient *client, std::shared_ptr<supabase::HttpClient> http,
                        const QString &path) {
    // The options are filled by position, so both option types must keep their fields in this
    // order: address, key, transport, headers, duration, bearer provider.
    return Client(Options{withSuffix(client->url(), path), client->anonKey(), std::move(http), client->defaultHeaders(),
                          std::chrono::milliseconds(0), currentBearer(client)});
}

} // namespace

SupabaseService::SupabaseService(Dependencies deps)
    : _client(deps.client), _scopedHttp(std::move(deps.scopedHttp)), _connectivity(deps.connectivity),
      _localDb(deps.localDb), _offlineQueue(std::move(deps.offlineQueue)), _auditLog(deps.auditLog), _clock(deps.clock),
      _resolveConfig(std::move(deps.resolveConfig)), _writeLease(deps.writeLease) {
    // Must come before the fallback below, which already dereferences the client.
    if (!_client) {
        throw StateError(QStringLiteral("The backend client is not initialized."));
    }
    if (!_scopedHttp) {
        _scopedHttp = std::make_shared<SessionScopedHttpClient>(_client->http());
    }
}

SupabaseService &SupabaseService::instance() {
    return requireInstance<StateError>(g_supabaseService, QStringLiteral("The backend client is not initialized."));
}

// Stores the pointer without taking ownership. Passing null uninstalls the service, after which
// instance() throws again.
void SupabaseService::setInstance(SupabaseService *service) {
    g_supabaseService = service;
}

std::optional<QString> SupabaseService::currentAuthUserId() const {
    const auto session = _client->auth().currentSession();
    if (!session) {
        return std::nullopt;
    }
    return session->userId();
}

Json SupabaseService::currentAuthUser() const {
    const auto session = _client->auth().currentSession();
    return session ? session->user : Json(nullptr);
}

std::optional<QString> SupabaseService::currentAuthUserEmail() const {
    const auto session = _client->auth().currentSession();
    // The order of the tests matters: the session must exist, then the user must be an object,
    // then the key must be there, because indexing a constant JSON object with a missing key is
    // undefined. An email that is null or not a string counts as absent.
    if (!session || !session->user.is_object() || !session->user.contains("email") ||
        !session->user["email"].is_string()) {
        return std::nullopt;
    }
    return supabase::jsonString(session->user, "email");
}

// Takes user id, token and origin as values now and compares them with the live session each time
// the scope is asked. Even the same user with a renewed token no longer matches: a scope made with
// token A turns inactive once the session holds token B.
SessionScopePtr SupabaseService::scopeForCurrentSession() const {
    const auto session = _client->auth().currentSession();
    const QString userId = session ? session->userId() : QString();
    const QString token = session ? session->accessToken : QString();
    const QString origin = SessionMutationScope::originOf(_client->restUrl());
    auto *client = _client;
    return std::make_shared<const SessionMutationScope>(
        [client, userId, token, origin] {
            const auto now = client->auth().currentSession();
            // The empty-token test keeps a scope made while signed out from ever becoming active.
            // Without it, empty snapshots could match a session whose own values are empty.
            return now && !token.isEmpty() && now->userId() == userId && now->accessToken == token &&
                   SessionMutationScope::originOf(client->restUrl()) == origin;
        },
        token, origin);
}

// With a scope, the client is assembled by hand so that only the transport differs in kind:
// address, key and default headers still come from the shared client.
supabase::PostgrestClient SupabaseService::rest(SessionScopePtr scope) const {
    if (!scope) {
        return _client->rest();
    }
    supabase::PostgrestOptions options;
    options.restUrl = _client->restUrl();
    options.apiKey = _client->anonKey();
    options.http = _scopedHttp->scopedView(scope);
    options.headers = _client->defaultHeaders();
    // A provider and not the token of the scope, so the transport can compare what is really being
    // sent with what the scope was made for.
    options.accessToken = currentBearer(_client);
    return supabase::PostgrestClient(options);
}

supabase::StorageClient SupabaseService::storage(SessionScopePtr scope) const {
    if (!scope) {
        return _client->storage();
    }
    return scopedPartClient<supabase::StorageClient, supabase::StorageOptions>(_client, _scopedHttp->scopedView(scope),
                                                                               QStringLiteral("/storage/v1"));
}

supabase::FunctionsClient SupabaseService::functions(SessionScopePtr scope) const {
    if (!scope) {
        return _client->functions();
    }
    return scopedPartClient<supabase::FunctionsClient, supabase::FunctionsOptions>(
        _client, _scopedHttp->scopedView(scope), QStringLiteral("/functions/v1"));
}

std::shared_ptr<supabase::HttpClient> SupabaseService::http(SessionScopePtr scope) const {
    return scope ? _scopedHttp->scopedView(scope) : _client->http();
}

// Without a connectivity service writes go out directly. The offline mode feature is asked first
// and forces queueing even while the device is online.
bool SupabaseService::shouldQueueWritesNow() const {
    if (!_connectivity) {
        return false;
    }
    if (_connectivity->appOfflineModeFeature()) {
        return true;
    }
    return !_connectivity->isOnline();
}

// A null scope leaves the decision to the connectivity state alone. A scope without queue fallback
// gives false even when offline, so the direct write is attempted and its error reaches the
// caller.
bool SupabaseService::shouldQueueWritesNow(const SessionScopePtr &scope) const {
    return (!scope || scope->queueFallback()) && shouldQueueWritesNow();
}

bool SupabaseService::fallsBackToOutbox(std::exception_ptr error, const SessionScopePtr &scope) {
    // Applies the same scope condition as shouldQueueWritesNow, so a scope that opts out of the
    // queue is kept out of it both before and after the attempt.
    return (!scope || scope->queueFallback()) && isNetworkLikeError(error);
}

bool SupabaseService::isNetworkLikeError(std::exception_ptr error) {
    // Only a request that never got an answer is network-like: a server that refused (a statement
    // timeout, a connection limit, a failed rule) answered, whatever its message says, and a write
    // it refused must not be queued as if it were saved.
    error = rootCause(error);
    if (!error) {
        return false;
    }
    // An exception_ptr cannot be inspected directly, so it is rethrown to let the catch clauses
    // sort it by type. Neither clause lets it escape.
    try {
        std::rethrow_exception(error);
    } catch (const supabase::TransportException &) {
        return true;
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> SupabaseService::enqueueWrite(outbox::QueuedPayload payload) {
    // The lease is tested before the queue is touched, so a refused write leaves nothing behind in
    // the outbox.
    if (_writeLease) {
        _writeLease->ensureOfflineMutationAllowed();
    }
    // A missing outbox is an error and not a silent return, as the caller would otherwise report a
    // write as saved that was stored nowhere.
    if (!_offlineQueue) {
        throw StateError(QStringLiteral("The outbox is not available."));
    }
    auto adding = _offlineQueue->add(payload);
    co_await adding;
}

// The entry is started but not awaited, so the calling operation neither waits for it nor fails
// with it. Without an audit log the call does nothing.
void SupabaseService::logAuditAsync(QString action, QString category, QString entityId, QString entityType,
                                    std::optional<QString> organizationId, std::optional<QString> memberId,
                                    Json context) {
    if (!_auditLog) {
        return;
    }
    fireAndForget(_auditLog->logAction(action, category, entityId, entityType, organizationId, memberId, context),
                  QStringLiteral("AuditLogService"), QStringLiteral("logAction"));
}

// Stricter than the bare 8-4-4-4-12 shape: the third group must start with 1 to 5 and the fourth
// with 8, 9, a or b. An all-zero id or one whose third group starts with 7 is therefore rejected.
bool SupabaseService::looksLikeUuid(const QString &text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

// Files the organization under both of its ids, skipping empty ones. With id "a" and
// organizationId "b" there are two entries; if both are "a", the second store overwrites the first
// entry instead of adding a duplicate.
void SupabaseService::cacheOrganizationInMemory(const Organization &organization) {
    auto store = [this, &organization](const QString &key) {
        // Replacing in place keeps each key unique and keeps its position in the insertion order.
        for (auto &entry : _organizationCache) {
            if (entry.first == key) {
                entry.second = organization;
                return;
            }
        }
        _organizationCache.emplace_back(key, organization);
    };
    if (!organization.id.isEmpty()) {
        store(organization.id);
    }
    if (!organization.organizationId.isEmpty()) {
        store(organization.organizationId);
    }
}

// The key is trimmed before comparing, and a blank one finds nothing. Entries filed under the key
// win over those that merely carry it as one of their ids.
std::optional<Organization> SupabaseService::getOrganizationFromMemoryCache(const QString &key) const {
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    for (const auto &entry : _organizationCache) {
        if (entry.first == trimmed) {
            return entry.second;
        }
    }
    for (const auto &entry : _organizationCache) {
        if (entry.second.id == trimmed || entry.second.organizationId == trimmed) {
            return entry.second;
        }
    }
    return std::nullopt;
}

// Shortens an id for log lines. The limit of 13 is 6 + 3 + 4, the length of the shortened form, so
// cutting never lengthens a text: "abcdefghijklmnop" becomes "abcdef...mnop", while 12 characters
// stay whole.
QString SupabaseService::debugId(const std::optional<QString> &id) {
    const QString text = id ? id->trimmed() : QString();
    if (text.isEmpty()) {
        return QStringLiteral("<empty>");
    }
    if (text.size() < 13) {
        return text;
    }
    return text.left(6) + QStringLiteral("...") + text.right(4);
}

// Built on first use and kept for later calls. Its restFor callback captures this, so the executor
// is tied to this very object, which also owns it.
ResilientRpcExecutor &SupabaseService::resilientRpc() {
    if (!_resilientRpc) {
        ResilientRpcExecutor::Options options;
        options.client = _client;
        options.clock = _clock;
        options.resolveConfig = _resolveConfig;
        options.restFor = [this](SessionScopePtr scope) { return rest(scope); };
        _resilientRpc = std::make_unique<ResilientRpcExecutor>(options);
    }
    return *_resilientRpc;
}

// Code 42501 is PostgreSQL's insufficient_privilege, so callers can treat a silently filtered
// write like one the database refused outright.
void throwMutationVerificationFailure(const QString &label, const QString &scope) {
    throw supabase::BackendException(supabase::ErrorSource::Rest, 403, QStringLiteral("42501"),
                                     label + QStringLiteral(" was not applied completely"),
                                     QStringLiteral("Rows remained visible after the mutation for scope ") + scope +
                                         QStringLiteral("."),
                                     QStringLiteral("Check the UPDATE/DELETE RLS policy for this game and role."));
}

QCoro::Task<Json> verifiedUpdate(supabase::PostgrestQuery query, QString label, QString scope) {
    // Must be set before execute: the returned ids are the evidence that requireUpdatedRows
    // examines.
    query.select(QStringLiteral("id"));
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    requireUpdatedRows(response.data, label, scope);
    co_return response.data;
}

QCoro::Task<void> SupabaseService::verifiedDelete(supabase::PostgrestQuery query, QString table, QString id,
                                                  QString label, SessionScopePtr scope) {
    query.select(QStringLiteral("id"));
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    // The probe is handed over as a callback and runs only when the delete returned no ids, so an
    // ordinary delete costs one request. It reads under the same scope as the delete.
    auto verifying =
        requireDeletedRow(response.data, label, id, [this, table, id, scope] { return rowExists(table, id, scope); });
    co_await verifying;
}

QCoro::Task<bool> SupabaseService::rowExists(QString table, QString id, SessionScopePtr scope) {
    auto query = rest(scope).from(table).select(QStringLiteral("id")).eq(QStringLiteral("id"), id);
    // A soft delete leaves the tombstone in place.
    if (deletesSoftly(table)) {
        // Without this filter a softly deleted row would still be found, and requireDeletedRow
        // would report a successful delete as a failure.
        query.is(QStringLiteral("sync_deleted_at"), nullptr);
    }
    // No match is a normal answer here: the data is then not an object and the result is false.
    query.maybeSingle();
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    co_return response.data.is_object();
}

void requireUpdatedRows(const Json &returnedRows, const QString &label, const QString &scope) {
    // Anything but a list fails too, so a query whose answer is a single object cannot be verified
    // this way.
    if (!returnedRows.is_array() || returnedRows.empty()) {
        throwMutationVerificationFailure(label, scope);
    }
}

// The parameters are taken by value because the coroutine still needs them after it has suspended
// on the probe.
QCoro::Task<void> requireDeletedRow(Json returnedRows, QString label, QString id,
                                    std::function<QCoro::Task<bool>()> rowStillExists) {
    if (returnedRows.is_array() && !returnedRows.empty()) {
        co_return;
    }
    auto reading = rowStillExists();
    const bool stillThere = co_await reading;
    if (stillThere) {
        throwMutationVerificationFailure(label, id);
    }
}

Json requireRowList(const Json &data, const QString &what) {
    // JSON null is not a list either, so it raises the error as well.
    if (!data.is_array()) {
        throw JsonTypeError(QStringLiteral("The read of %1 answered %2 instead of a list")
                                .arg(what, QString::fromUtf8(data.type_name())));
    }
    return data;
}

// Reads 42, "42" and " 42 " as 42 and cuts fractions toward zero, so 12.9 gives 12 and -12.9 gives
// -12. Null and unreadable values give nothing, so a caller can tell them from 0.
std::optional<qint64> parseAppReleaseInt(const Json &value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_number()) {
        const double number = value.get<double>();
        // Infinity and NaN have no integer value, and converting them would be undefined.
        if (!std::isfinite(number)) {
            return std::nullopt;
        }
        return static_cast<qint64>(std::trunc(number));
    }
    // Other kinds are tried through their JSON text, which fails the parse below: true becomes
    // "true" and yields nothing. A string with a fraction such as "4.2" yields nothing too, unlike
    // the number 4.2.
    const QString text =
        (value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump()))
            .trimmed();
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace quorvel
