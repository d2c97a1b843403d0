#pragma once

#include "services/permissions/rulebook.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

namespace quorvel {

// The permission gates screens and operations ask; EffectivePermissionService answers them from
// the member's effective permissions.
class PermissionService {
public:
    virtual ~PermissionService() = default;
    // Whether the member's effective permissions grant key; false when nothing is known of them.
    virtual QCoro::Task<bool> hasPermission(QString memberId, QString key) = 0;
    virtual QCoro::Task<bool> hasAnyPermission(QString memberId, QStringList keys) = 0;
    // Whether the rulebook allows the member the action (an outbox operation type, a write, a
    // procedure or a read scope; see services/permissions/rulebook.h). Here by the action's role
    // keys; the effective service decides by the server's key set with every kind of holder.
    virtual QCoro::Task<bool> mayDo(QString memberId, QString action) {
        auto asking = hasAnyPermission(std::move(memberId), rights::roleKeysOf(action));
        co_return co_await asking;
    }
};

} // namespace quorvel
