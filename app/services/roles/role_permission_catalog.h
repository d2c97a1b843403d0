#pragma once

#include "models/permission.h"
#include "models/role.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace quorvel::roles {

class RolePermissionCatalog {
public:
    // The sections and keys themselves are the rulebook module's (services/permissions/permission_keys.h).
    // The catalogue's keys that no section names and that are not older keys: without duplicates,
    // in plain character-code order.
    static QStringList additionalAssignableKeys(const QStringList &catalogueKeys);
    // The backend's name and description, except for the two keys this product names itself.
    static QString displayName(const Permission &permission, bool english);
    static QString displayDescription(const Permission &permission, bool english);
};

// How a role card's chips fall into rows at a width: chip width = label width + 24, 6 between
// chips, a chip too wide for the width takes a row of its own.
struct PermissionLayoutInfo {
    int rows = 0;
    int chipsInFirstThreeRows = 0;
    bool collapsible() const { return rows > 3; }
};
PermissionLayoutInfo permissionLayoutInfo(const QStringList &labels, double width,
                                          const std::function<double(const QString &)> &labelWidth);

// Reserved role names, recognised trimmed and in lower case.
bool isStandardRoleName(const QString &name);
bool isAdminRoleName(const QString &name);
bool isReservedRoleName(const QString &name);
// 0 standard, 1 administrator names, 2 any other.
int rolePriority(const Role &role);
// Standard, Vereinsadministrator and Vereinsadmin show no edit and delete buttons.
bool hideRoleActions(const Role &role);
// All four reserved names: cannot be edited or deleted.
bool isCoreRole(const Role &role);
// The roles the query finds (name or description, in lower case, the query trimmed), reserved
// roles first, then by lower-cased name.
QList<Role> visibleRoles(const QList<Role> &roles, const QString &query);

// The editor's selection of keys with its rules: administrator replaces everything, editing
// implies viewing, managing roles implies managing members.
class RoleKeySelection {
public:
    RoleKeySelection() = default;
    explicit RoleKeySelection(QStringList keys) : _keys(std::move(keys)) {}

    const QStringList &keys() const { return _keys; }
    bool contains(const QString &key) const { return _keys.contains(key); }
    bool adminSelected() const;
    bool sameSetAs(const QStringList &other) const;

    // Whether switching key on must ask before it replaces the selection by administrator.
    bool needsAdminConfirmation(const QString &key) const;
    // Applies a switch; a confirmation asked for must have been given.
    void toggle(const QString &key, bool on);
    // The bulk choice of a section over the keys the catalogue holds.
    void setAll(const QStringList &keys, bool on);

private:
    void add(const QString &key);
    void restoreDependencies();
    QStringList _keys;
};

} // namespace quorvel::roles
