/*
 * Carries out the account services' sign-in, table and function calls on the shared backend
 * client. Each call fetches the client anew through the lookup, so this object can be built before
 * the client exists. Table calls follow one path: build a query, add the filters, execute it and
 * wait. Apart from currentSession, calls made without a client fail with a StateError, which
 * reaches the caller through the awaited task.
 */
#include "services/accounts/supabase_accounts_backend.h"

#include "services/core/service_errors.h"
#include "services/mirror/organization_mirror_tables.h"

namespace quorvel {

namespace {
// Conditions add up, so a row must meet all of them; an empty list adds none. Any operator other
// than eq is sent as neq, so a new one needs its own branch.
void applyFilters(supabase::PostgrestQuery &query, const RowFilters &filters) {
    for (const RowFilter &filter : filters) {
        if (filter.op == RowFilter::Op::eq) {
            query.eq(filter.column, supabase::FilterValue(filter.value));
        } else {
            query.neq(filter.column, supabase::FilterValue(filter.value));
        }
    }
}
} // namespace

SupabaseAccountsBackend::SupabaseAccountsBackend(GatewayLookup gateway) : _gateway(std::move(gateway)) {}

// An empty lookup function and a lookup that returns null are treated alike.
SupabaseService &SupabaseAccountsBackend::gateway() const {
    SupabaseService *service = _gateway ? _gateway() : nullptr;
    if (!service) {
        throw StateError(QStringLiteral("The backend client is not initialized."));
    }
    return *service;
}

// Having no client means having no session here, so this can be asked at any time during start-up
// without an exception.
std::optional<supabase::Session> SupabaseAccountsBackend::currentSession() const {
    SupabaseService *service = _gateway ? _gateway() : nullptr;
    return service ? service->client().auth().currentSession() : std::nullopt;
}

QCoro::Task<supabase::Session> SupabaseAccountsBackend::signInWithPassword(QString email, QString password) {
    auto signingIn = gateway().client().auth().signInWithPassword({email, {}, password});
    supabase::Session session = co_await signingIn;
    co_return session;
}

QCoro::Task<void> SupabaseAccountsBackend::signOut(supabase::SignOutScope scope) {
    auto signingOut = gateway().client().auth().signOut(scope);
    co_await signingOut;
}

QCoro::Task<std::optional<supabase::Session>> SupabaseAccountsBackend::refreshSession() {
    auto refreshing = gateway().client().auth().refreshSession();
    supabase::Session session = co_await refreshing;
    // A session without an access token cannot authorise requests and is reported as none.
    co_return session.accessToken.isEmpty() ? std::nullopt : std::optional<supabase::Session>(session);
}

QCoro::Task<EdgeFunctionResponse> SupabaseAccountsBackend::invokeFunction(QString name, Json body) {
    // Lives in the coroutine frame and so stays valid until the call has been answered.
    SupabaseAuthFacadeService facade(gateway());
    auto calling = facade.invokeEdgeFunction(name, body);
    EdgeFunctionResponse response = co_await calling;
    co_return response;
}

QCoro::Task<Json> SupabaseAccountsBackend::select(QString table, QString columns, RowFilters filters, int limit) {
    auto query = gateway().rest().from(table);
    query.select(columns);
    applyFilters(query, filters);
    // Deleted members and clubs stay as tombstones; sign-in and the account pages see live rows.
    if (deletesSoftly(table)) {
        query.is(QStringLiteral("sync_deleted_at"), nullptr);
    }
    // Zero or a negative limit asks for all matching rows.
    if (limit > 0) {
        query.limit(limit);
    }
    auto running = query.execute();
    const auto response = co_await running;
    // An empty list passes as no match; null or a single object is an error, so callers can
    // iterate without checking.
    if (!response.data.is_array()) {
        throw AppException(QStringLiteral("Unexpected answer of %1: no row list").arg(table));
    }
    Json rows = response.data;
    co_return rows;
}

QCoro::Task<void> SupabaseAccountsBackend::insert(QString table, Json row) {
    auto query = gateway().rest().from(table);
    query.insert(row);
    auto running = query.execute();
    co_await running;
}

// Adds no condition on sync_deleted_at, unlike select, so the filters can also match rows that
// select hides.
QCoro::Task<void> SupabaseAccountsBackend::update(QString table, Json values, RowFilters filters) {
    auto query = gateway().rest().from(table);
    query.update(values);
    applyFilters(query, filters);
    auto running = query.execute();
    co_await running;
}

// Returns the data in whatever shape the function gives, without the list check of select; callers
// must check it themselves.
QCoro::Task<Json> SupabaseAccountsBackend::rpc(QString name, Json params) {
    auto query = gateway().rest().rpc(name, params);
    auto running = query.execute();
    const auto response = co_await running;
    Json data = response.data;
    co_return data;
}

} // namespace quorvel
