#pragma once

#include "models/permission.h"
#include "models/role.h"
#include "services/permissions/permission_service.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

class SupabaseCacheService;

// Roles with their permissions, the permission catalogue, members' roles and the games a member's
// role applies to. Role writes go direct or through the outbox and keep the cached role list in step.
class SupabaseRolePermissionService {
public:
    static inline const QString roleSelect =
        QStringLiteral("*,permissions:role_permissions(permission:permissions(*))");

    struct Dependencies {
        SupabaseService *gateway = nullptr;
        SupabaseCacheService *cache = nullptr;    // none: no cached role list to patch
        PermissionService *permissions = nullptr; // none: memberHasPermission answers false
        Clock *clock = nullptr;                   // default: Clock::system()
    };

    explicit SupabaseRolePermissionService(Dependencies deps);

    QCoro::Task<QList<Role>> getRoles(QString organizationReference);
    QCoro::Task<Role> getRole(QString roleId);
    QCoro::Task<QList<Permission>> getAllPermissions();
    // The same reads for callers that must tell a failure from an empty answer: they fail.
    QCoro::Task<QList<Role>> fetchRoles(QString organizationReference);
    QCoro::Task<QList<Permission>> fetchAllPermissions();
    // roleId: the id of a queued creation being replayed; a new one otherwise.
    QCoro::Task<Role> createRole(std::optional<QString> description, QString name, QString organizationReference,
                                 QStringList permissionIds, std::optional<QString> roleId = std::nullopt,
                                 SessionScopePtr scope = nullptr);
    QCoro::Task<Role> updateRole(std::optional<QString> description, std::optional<QString> name,
                                 std::optional<QStringList> permissionIds, QString roleId,
                                 SessionScopePtr scope = nullptr);
    QCoro::Task<void> deleteRole(QString roleId, SessionScopePtr scope = nullptr);
    QCoro::Task<void> assignRoleToMember(std::optional<QString> assignedBy, QString memberId, QString roleId,
                                         SessionScopePtr scope = nullptr);
    QCoro::Task<void> removeRoleFromMember(QString memberId, QString roleId, SessionScopePtr scope = nullptr);
    QCoro::Task<void> setLegacyMemberRole(std::optional<QString> assignedBy, QString memberId, QString roleId,
                                          SessionScopePtr scope = nullptr);
    QCoro::Task<MemberRoleGameScope> setMemberRoleAndGameScope(QSet<QString> gameIds, QString memberId, QString roleId,
                                                               QString scopeMode, SessionScopePtr scope = nullptr);
    QCoro::Task<MemberRoleGameScope> getMemberRoleGameScope(QString memberId);
    QCoro::Task<bool> memberHasPermission(QString memberId);

    // Lower-case UUIDs only; anything else is a text id.
    static bool isLowerCaseUuid(const QString &reference);
    // The role row with its embedded permission rows turned into the record.
    static Role roleFromRow(const Json &row);

private:
    QCoro::Task<QString> resolveOrganizationUuid(QString reference);
    QCoro::Task<Role> createRoleDirect(QString roleId, QString organizationReference, QString name,
                                       std::optional<QString> description, QStringList permissionIds,
                                       SessionScopePtr scope);
    QCoro::Task<Role> updateRoleDirect(Role current, std::optional<QString> name, std::optional<QString> description,
                                       std::optional<QStringList> permissionIds, SessionScopePtr scope);
    QCoro::Task<void> deleteRoleDirect(Role current, SessionScopePtr scope);
    void patchCache(const QString &organizationId, const Role &role);
    void removeFromCache(const QString &organizationId, const QString &roleId);

    SupabaseService &_gateway;
    SupabaseCacheService *_cache;
    PermissionService *_permissions;
    Clock &_clock;
};

} // namespace quorvel
