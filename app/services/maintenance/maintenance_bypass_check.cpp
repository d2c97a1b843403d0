/*
 * Passes the code and client id to the backend function as named parameters and returns the
 * response's data uninterpreted, while an exception from the call travels on to the awaiting
 * caller.
 */
#include "services/maintenance/maintenance_bypass_check.h"

#include "services/supabase/supabase_service.h"

#include <supabase/client.h>

namespace quorvel {

QCoro::Task<Json> verifyMaintenanceBypass(SupabaseService &gateway, QString code, QString clientId) {
    const Json params{{"p_code", code.toStdString()}, {"p_client_id", clientId.toStdString()}};
    auto query = gateway.client().rpc(QStringLiteral("verify_maintenance_bypass"), params);
    auto execution = query.execute();
    const auto response = co_await execution;
    co_return response.data;
}

} // namespace quorvel
