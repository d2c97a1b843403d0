#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

namespace quorvel {

// What the role operations ask of the permission policy; the permissions subsystem provides the
// implementation over the member's effective permissions.
class PermissionService {
public:
    virtual ~PermissionService() = default;
    // Whether the member's effective permissions grant key; throws when they cannot be loaded.
    virtual QCoro::Task<bool> hasPermission(QString memberId, QString key) = 0;
};

} // namespace quorvel
