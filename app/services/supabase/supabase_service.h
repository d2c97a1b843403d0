#pragma once

#include "models/organization.h"
#include "services/accounts/session_mutation_scope.h"
#include "services/audit/audit_log.h"
#include "services/connectivity/connectivity_service.h"
#include "services/local_db/local_database.h"
#include "services/outbox/outbox_queue.h"
#include "services/supabase/resilient_rpc_executor.h"
#include "services/supabase/session_scoped_http_client.h"
#include "utils/json_utils.h"

#include <supabase/client.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// The one gateway to the hosted backend. The operation groups build on its shared helpers: the
// queue-now decision, the outbox fallback of direct writes, verified writes and the audit entry.
class OfflineWriteLease;

class SupabaseService {
public:
    struct Dependencies {
        supabase::SupabaseClient *client = nullptr;
        // The transport the client was built with; wrapped around the client's own when not given.
        std::shared_ptr<SessionScopedHttpClient> scopedHttp;
        ConnectivityService *connectivity = nullptr;
        LocalDatabase *localDb = nullptr;
        std::shared_ptr<OutboxQueue> offlineQueue;
        AuditLog *auditLog = nullptr;
        Clock *clock = nullptr;
        ResilientRpcExecutor::ConfigResolver resolveConfig;
        // Bounds what is queued for later sending, as it bounds the repositories' queued writes.
        const OfflineWriteLease *writeLease = nullptr;
    };

    explicit SupabaseService(Dependencies deps);

    // The process-wide gateway; start-up installs it once the backend client is initialised.
    static SupabaseService &instance();
    static void setInstance(SupabaseService *service);

    supabase::SupabaseClient &client() const { return *_client; }
    LocalDatabase *localDb() const { return _localDb; }
    ConnectivityService *connectivity() const { return _connectivity; }

    std::optional<QString> currentAuthUserId() const;
    Json currentAuthUser() const; // null without a session
    std::optional<QString> currentAuthUserEmail() const;

    // A scope bound to the session that is current now; isActive holds while the same user and
    // access token are signed in at the same backend.
    SessionScopePtr scopeForCurrentSession() const;
    // The REST client for work under scope (null: the client's own).
    supabase::PostgrestClient rest(SessionScopePtr scope = nullptr) const;
    // Storage and server functions for work under scope, in the same way.
    supabase::StorageClient storage(SessionScopePtr scope = nullptr) const;
    supabase::FunctionsClient functions(SessionScopePtr scope = nullptr) const;
    // The transport for a request made by hand under scope (null: the client's own).
    std::shared_ptr<supabase::HttpClient> http(SessionScopePtr scope = nullptr) const;

    bool shouldQueueWritesNow() const;
    // The same for a write under scope; never when the scope turns the queue fallback off.
    bool shouldQueueWritesNow(const SessionScopePtr &scope) const;
    static bool isNetworkLikeError(std::exception_ptr error);
    // Whether a write under scope that failed with error goes to the outbox instead.
    static bool fallsBackToOutbox(std::exception_ptr error, const SessionScopePtr &scope);
    // Throws the lease's StateError before anything is queued once the offline-write lease ran out.
    QCoro::Task<void> enqueueWrite(outbox::QueuedPayload payload);

    // The direct-write pattern: queue at once when writes must be queued, else write and fall back
    // to the outbox on a network-like failure; any other failure is rethrown unchanged.
    template <typename T>
    QCoro::Task<T> writeWithOutboxFallback(outbox::QueuedPayload payload, std::function<QCoro::Task<T>()> direct,
                                           std::function<T()> optimistic, std::function<void()> localFollowUp = {},
                                           SessionScopePtr scope = nullptr);

    void logAuditAsync(QString action, QString category, QString entityId, QString entityType,
                       std::optional<QString> organizationId = std::nullopt,
                       std::optional<QString> memberId = std::nullopt, Json context = Json::object());

    static bool looksLikeUuid(const QString &text);
    void cacheOrganizationInMemory(const Organization &organization);
    std::optional<Organization> getOrganizationFromMemoryCache(const QString &key) const;
    static QString debugId(const std::optional<QString> &id);

    ResilientRpcExecutor &resilientRpc();

    // The verified delete of row id of table: query is the delete filtered to that row. When no
    // "id" comes back, a row that is still visible fails it and a row that is gone counts as deleted.
    QCoro::Task<void> verifiedDelete(supabase::PostgrestQuery query, QString table, QString id, QString label,
                                     SessionScopePtr scope = nullptr);
    // Whether row id of table is visible to the session.
    QCoro::Task<bool> rowExists(QString table, QString id, SessionScopePtr scope = nullptr);

private:
    supabase::SupabaseClient *_client;
    std::shared_ptr<SessionScopedHttpClient> _scopedHttp;
    ConnectivityService *_connectivity;
    LocalDatabase *_localDb;
    std::shared_ptr<OutboxQueue> _offlineQueue;
    AuditLog *_auditLog;
    Clock *_clock;
    ResilientRpcExecutor::ConfigResolver _resolveConfig;
    const OfflineWriteLease *_writeLease;
    std::vector<std::pair<QString, Organization>> _organizationCache; // insertion order
    std::unique_ptr<ResilientRpcExecutor> _resilientRpc;
};

// A verified write that the backend's row-level rules filtered: the REST error with code "42501".
[[noreturn]] void throwMutationVerificationFailure(const QString &label, const QString &scope);
// The verified update: sends query (an update filtered to the rows meant) asking back the "id" of
// every changed row, and fails with the verification error under label and scope when none came
// back, since a write the row rules filtered answers success with no rows. The changed rows.
QCoro::Task<Json> verifiedUpdate(supabase::PostgrestQuery query, QString label, QString scope);
// An update asked for the "id" of the changed rows; none came back.
void requireUpdatedRows(const Json &returnedRows, const QString &label, const QString &scope);
// A delete asked for the "id" of the deleted rows; when none came back, a row that is still there
// fails the delete and a row that is gone counts as deleted.
QCoro::Task<void> requireDeletedRow(Json returnedRows, QString label, QString id,
                                    std::function<QCoro::Task<bool>()> rowStillExists);

// The rows of a list read. Anything but a list is a malformed answer and raises JsonTypeError
// naming what was read; it never becomes an empty list.
Json requireRowList(const Json &data, const QString &what);

// Lenient integers of the release records.
std::optional<qint64> parseAppReleaseInt(const Json &value);

template <typename T>
QCoro::Task<T> SupabaseService::writeWithOutboxFallback(outbox::QueuedPayload payload,
                                                        std::function<QCoro::Task<T>()> direct,
                                                        std::function<T()> optimistic,
                                                        std::function<void()> localFollowUp, SessionScopePtr scope) {
    if (!shouldQueueWritesNow(scope)) {
        std::exception_ptr failure;
        try {
            auto write = direct();
            if constexpr (std::is_void_v<T>) {
                co_await write;
                co_return;
            } else {
                T result = co_await write;
                co_return result;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!fallsBackToOutbox(failure, scope)) {
            std::rethrow_exception(failure);
        }
    }
    auto queued = enqueueWrite(payload);
    co_await queued;
    if (localFollowUp) {
        localFollowUp();
    }
    if constexpr (std::is_void_v<T>) {
        if (optimistic) {
            optimistic();
        }
    } else {
        T result = optimistic();
        co_return result;
    }
}

} // namespace quorvel
