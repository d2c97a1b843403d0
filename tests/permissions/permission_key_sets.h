#pragma once

// The permission set of a few keys, as the permission tests write the rights a member holds.

#include "services/permissions/permission_policy.h"

#include <initializer_list>

namespace quorvel::test {

inline PermissionSet permissionSetOf(std::initializer_list<const char *> keys) {
    PermissionSet set;
    for (const char *key : keys) {
        set.insert(QString::fromLatin1(key));
    }
    return set;
}

} // namespace quorvel::test
