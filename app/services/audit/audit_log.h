#pragma once

#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

namespace quorvel {

// What the gateway needs of the audit trail. The audit subsystem provides the implementation,
// which calls "log_activity" and never throws.
class AuditLog {
public:
    virtual ~AuditLog() = default;
    virtual QCoro::Task<void> logAction(QString action, QString category, QString entityId, QString entityType,
                                        std::optional<QString> organizationId, std::optional<QString> memberId,
                                        Json context) = 0;
};

} // namespace quorvel
