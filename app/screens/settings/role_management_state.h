#pragma once

#include "models/permission.h"
#include "models/role.h"
#include "services/roles/role_permission_catalog.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel::roles {

// What the role screens read and write. Reads of the backend fail when it cannot answer; an empty
// list is always a real answer. Writes go direct or through the outbox and are bound to the
// session that opened the screen.
class RoleDirectory {
public:
    virtual ~RoleDirectory() = default;
    virtual QCoro::Task<QList<Role>> mirroredRoles(QString organizationId) = 0;
    virtual QCoro::Task<QList<Permission>> mirroredPermissions(QString organizationId) = 0;
    // Reachable, not restricted, no sign-in required.
    virtual bool isOnline() const = 0;
    virtual QCoro::Task<QList<Role>> fetchRoles(QString organizationId) = 0;
    virtual QCoro::Task<QList<Permission>> fetchPermissions() = 0;
    virtual QCoro::Task<Role> createRole(QString organizationId, QString name, QString description,
                                         QStringList permissionIds) = 0;
    virtual QCoro::Task<Role> updateRole(QString roleId, QString name, QString description,
                                         QStringList permissionIds) = 0;
    virtual QCoro::Task<void> deleteRole(QString roleId) = 0;
    virtual Clock &clock() = 0;
};

enum class RoleNoticeKind { info, success, error };

// "Network error" for a failure of the connection (time-outs included), else "An error occurred".
QString roleErrorText(std::exception_ptr error);
// A role catalogue text in the active language.
QString roleText(const char *key);

// The role list of one organisation: the mirror first, then the backend; search, collapsed chip
// rows, deletion.
class RoleManagementState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds backendLimit{6000};

    RoleManagementState(std::shared_ptr<RoleDirectory> directory, QString organizationId, QObject *parent = nullptr);

    QCoro::Task<void> loadData();
    QCoro::Task<void> deleteRole(Role role);

    const QString &organizationId() const { return _organizationId; }
    RoleDirectory &directory() { return *_directory; }
    std::shared_ptr<RoleDirectory> sharedDirectory() const { return _directory; }
    const QList<Role> &roles() const { return _roles; }
    const QList<Permission> &permissions() const { return _permissions; }
    QList<Role> visible() const { return visibleRoles(_roles, _query); }
    bool loading() const { return _loading; }
    // Set only while the screen holds neither roles nor permissions.
    const std::optional<QString> &errorText() const { return _error; }
    // Set while the shown lists are the device's copy because the backend read failed.
    bool showingStoredCopy() const { return _storedCopy; }
    bool canCreate() const { return !_permissions.isEmpty(); }

    const QString &query() const { return _query; }
    void setQuery(const QString &query);
    bool isExpanded(const QString &roleId) const { return _expanded.contains(roleId); }
    void toggleExpanded(const QString &roleId);

signals:
    void changed();
    void notice(quorvel::roles::RoleNoticeKind kind, QString text);

private:
    bool holdsNothing() const { return _roles.isEmpty() && _permissions.isEmpty(); }

    std::shared_ptr<RoleDirectory> _directory;
    QString _organizationId;
    QList<Role> _roles;
    QList<Permission> _permissions;
    bool _loading = true;
    std::optional<QString> _error;
    bool _storedCopy = false;
    QString _query;
    QSet<QString> _expanded;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::roles
