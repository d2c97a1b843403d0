#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

namespace quorvel {

// The permission gates screens and operations ask: one question per action, answered by the
// rulebook (services/permissions/rulebook.h) from the member's effective set as the server
// expanded it. A gate never asks a permission key of its own.
class PermissionService {
public:
    virtual ~PermissionService() = default;
    // Whether the rulebook allows the member the action (an outbox operation type, a write, a
    // procedure or a read scope); false when nothing is known of the member's rights.
    virtual QCoro::Task<bool> mayDo(QString memberId, QString action) = 0;
};

} // namespace quorvel
