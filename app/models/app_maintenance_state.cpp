/*
 * Builds the maintenance state and the answer to a bypass attempt from backend JSON, with absent
 * texts read as empty.
 */
#include "models/app_maintenance_state.h"

#include "models/app_release.h"
#include "models/record_read.h"

namespace quorvel {

using namespace record_read;

AppMaintenanceState AppMaintenanceState::fromJson(const Json &json) {
    AppMaintenanceState state;
    state.enabled = isTrue(json, "enabled");
    state.title = optTextForm(json, "title").value_or(QString());
    state.message = optTextForm(json, "message").value_or(QString());
    state.bypassCodeConfigured = isTrue(json, "bypass_code_configured");
    state.updatedAt = lenientTime(json, "updated_at");
    return state;
}

MaintenanceBypassResult MaintenanceBypassResult::fromJson(const Json &json) {
    MaintenanceBypassResult result;
    result.success = isTrue(json, "success");
    result.locked = isTrue(json, "locked");
    // These two keys are in camel case, unlike those of the maintenance row. An empty value means
    // that no usable number came, which differs from 0 remaining attempts.
    result.retryAfterSeconds = release_read::parseInt(json::find(json, "retryAfterSeconds"));
    result.remainingAttempts = release_read::parseInt(json::find(json, "remainingAttempts"));
    return result;
}

} // namespace quorvel
