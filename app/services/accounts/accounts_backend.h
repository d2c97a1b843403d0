#pragma once

#include "services/accounts/auth_facade.h"
#include "utils/json_utils.h"

#include <supabase/auth.h>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace quorvel {

struct RowFilter {
    enum class Op { eq, neq };
    QString column;
    Op op = Op::eq;
    Json value;
};
using RowFilters = std::vector<RowFilter>;

// What the accounts services ask of the backend client: its session, password sign-in, sign-out,
// refresh, server functions and a few table operations.
class AccountsBackend {
public:
    virtual ~AccountsBackend() = default;

    virtual std::optional<supabase::Session> currentSession() const = 0;
    virtual QCoro::Task<supabase::Session> signInWithPassword(QString email, QString password) = 0;
    virtual QCoro::Task<void> signOut(supabase::SignOutScope scope) = 0;
    // The refreshed session, or none when the answer carried none.
    virtual QCoro::Task<std::optional<supabase::Session>> refreshSession() = 0;
    // Status and decoded body for 2xx; other statuses fail with supabase::BackendException.
    virtual QCoro::Task<EdgeFunctionResponse> invokeFunction(QString name, Json body) = 0;
    // The rows as a JSON array; limit 0 means no limit.
    virtual QCoro::Task<Json> select(QString table, QString columns, RowFilters filters, int limit) = 0;
    virtual QCoro::Task<void> insert(QString table, Json row) = 0;
    virtual QCoro::Task<void> update(QString table, Json values, RowFilters filters) = 0;
    virtual QCoro::Task<Json> rpc(QString name, Json params) = 0;
};

} // namespace quorvel
