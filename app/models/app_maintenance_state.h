#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// The service-wide maintenance state, the row of "app_maintenance_state". A default-built value
// is the state used wherever no row exists or it cannot be read.
struct AppMaintenanceState {
    bool enabled = false;
    QString title;
    QString message;
    bool bypassCodeConfigured = false;
    std::optional<Timestamp> updatedAt;

    static AppMaintenanceState fromJson(const Json &json);

    bool operator==(const AppMaintenanceState &) const = default;
};

// The answer of "verify_maintenance_bypass"; a default-built value stands for a failed call.
struct MaintenanceBypassResult {
    bool success = false;
    bool locked = false;
    std::optional<qint64> retryAfterSeconds;
    std::optional<qint64> remainingAttempts;

    static MaintenanceBypassResult fromJson(const Json &json);

    bool operator==(const MaintenanceBypassResult &) const = default;
};

} // namespace quorvel
