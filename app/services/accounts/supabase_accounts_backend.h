#pragma once

#include "services/accounts/accounts_backend.h"
#include "services/supabase/supabase_service.h"

#include <functional>

namespace quorvel {

// AccountsBackend over the process-wide backend gateway. The gateway is looked up on every call,
// so the service works (and fails cleanly) before the backend client is initialised.
class SupabaseAccountsBackend final : public AccountsBackend {
public:
    using GatewayLookup = std::function<SupabaseService *()>;
    explicit SupabaseAccountsBackend(GatewayLookup gateway);

    std::optional<supabase::Session> currentSession() const override;
    QCoro::Task<supabase::Session> signInWithPassword(QString email, QString password) override;
    QCoro::Task<void> signOut(supabase::SignOutScope scope) override;
    QCoro::Task<std::optional<supabase::Session>> refreshSession() override;
    QCoro::Task<EdgeFunctionResponse> invokeFunction(QString name, Json body) override;
    QCoro::Task<Json> select(QString table, QString columns, RowFilters filters, int limit) override;
    QCoro::Task<void> insert(QString table, Json row) override;
    QCoro::Task<void> update(QString table, Json values, RowFilters filters) override;
    QCoro::Task<Json> rpc(QString name, Json params) override;

private:
    SupabaseService &gateway() const;
    GatewayLookup _gateway;
};

} // namespace quorvel
