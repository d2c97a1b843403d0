#pragma once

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
};

} // namespace quorvel
