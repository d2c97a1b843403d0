#pragma once

#include "utils/json_utils.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {

class SupabaseService;

// The answer of "verify_maintenance_bypass" for this device's installation id, whatever its form
// (MaintenanceBypassResult reads it).
QCoro::Task<Json> verifyMaintenanceBypass(SupabaseService &gateway, QString code, QString clientId);

} // namespace quorvel
