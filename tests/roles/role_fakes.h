/*
 * Builds roles and permissions for tests and stands in for the directory through which the role
 * screens read and write. Local copy and backend are separate lists that a test fills itself, so
 * the two can disagree. Writes are recorded but change neither list; a test that expects a reload
 * to show a new role has to add it to backendRoles. Flags make fetches or writes fail, and a gate
 * can hold an update or a delete midway.
 */
#pragma once

#include "screens/settings/role_editor_state.h"
#include "screens/settings/role_management_state.h"

#include "utils/completion.h"

#include <supabase/errors.h>

#include <QHash>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace quorvel::test {

// The id is derived from the key, so "admin" becomes "p-admin" and a test can predict the ids a
// write should carry. Without a name, the key serves as the name.
inline Permission rolePermission(const QString &key, const QString &name = {}) {
    Permission permission;
    permission.id = QStringLiteral("p-") + key;
    permission.key = key;
    permission.name = name.isEmpty() ? key : name;
    return permission;
}

inline QList<Permission> rolePermissions(const QStringList &keys) {
    QList<Permission> permissions;
    for (const QString &key : keys) {
        permissions.push_back(rolePermission(key));
    }
    return permissions;
}

inline Role roleWith(const QString &id, const QString &name, const QStringList &keys,
                     std::optional<QString> description = std::nullopt) {
    Role role;
    role.id = id;
    role.organizationId = QStringLiteral("org1");
    role.name = name;
    role.description = std::move(description);
    role.permissions = rolePermissions(keys);
    return role;
}

// The role screens' reads and writes in memory (answers are copies: a co_returned member would be
// moved out of the fake); a read set to fail throws a connection failure.
class FakeRoleDirectory final : public roles::RoleDirectory {
public:
    QCoro::Task<QList<Role>> mirroredRoles(QString) override { co_return QList<Role>(mirrorRoles); }
    QCoro::Task<QList<Permission>> mirroredPermissions(QString) override {
        co_return QList<Permission>(mirrorPermissions);
    }
    bool isOnline() const override { return online; }
    QCoro::Task<QList<Role>> fetchRoles(QString) override {
        // Counted before the failure check, so failed attempts are included. Fetching permissions
        // is not counted.
        ++fetches;
        if (failFetch) {
            throw supabase::TransportException::connectionRefused(QStringLiteral("backend"));
        }
        co_return QList<Role>(backendRoles);
    }
    QCoro::Task<QList<Permission>> fetchPermissions() override {
        if (failFetch) {
            throw supabase::TransportException::connectionRefused(QStringLiteral("backend"));
        }
        co_return QList<Permission>(backendPermissions);
    }
    QCoro::Task<Role> createRole(QString organizationId, QString name, QString description,
                                 QStringList permissionIds) override {
        // Recorded before the refusal, so a test can see what a failed create tried to send.
        writes.push_back({QStringLiteral("create"), organizationId, name, description, permissionIds});
        if (failWrite) {
            throw std::runtime_error("refused");
        }
        co_return roleWith(QStringLiteral("new"), name, {});
    }
    QCoro::Task<Role> updateRole(QString roleId, QString name, QString description,
                                 QStringList permissionIds) override {
        // The gate comes before the recording: while an update is held, writes does not contain it
        // yet.
        auto passing = passWriteGate();
        co_await passing;
        writes.push_back({QStringLiteral("update"), roleId, name, description, permissionIds});
        if (failWrite) {
            throw std::runtime_error("refused");
        }
        co_return roleWith(roleId, name, {});
    }
    QCoro::Task<void> deleteRole(QString roleId) override {
        auto passing = passWriteGate();
        co_await passing;
        writes.push_back({QStringLiteral("delete"), roleId, {}, {}, {}});
        co_return;
    }
    Clock &clock() override { return Clock::system(); }
    // Holds a write at its start while writeGate is set (one gate per write, then cleared).
    QCoro::Task<void> passWriteGate() {
        if (writeGate) {
            // Clearing the member before waiting lets a second write pass while the first is held.
            // The local pointer keeps the completion alive during the wait.
            auto gate = std::exchange(writeGate, nullptr);
            auto wait = Completion<void>::wait(gate);
            co_await wait;
        }
    }
    // A test keeps its own pointer to the gate, since this one is null once a write has taken it.
    std::shared_ptr<Completion<void>> writeGate;

    struct Write {
        QString what;
        // The organisation's id for a create, the role's id for an update or a delete.
        QString target;
        QString name;
        QString description;
        QStringList permissionIds;
    };

    QList<Role> mirrorRoles;
    QList<Permission> mirrorPermissions;
    QList<Role> backendRoles;
    QList<Permission> backendPermissions;
    // Only reported through isOnline(); fetches still answer when it is false, unless failFetch is
    // set.
    bool online = true;
    bool failFetch = false;
    // Applies to create and update; a delete does not consult it.
    bool failWrite = false;
    int fetches = 0;
    QList<Write> writes;
};

} // namespace quorvel::test
