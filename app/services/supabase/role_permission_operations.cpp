/*
 * Reads and changes roles, their rights and their assignment to members. Reads go straight to the
 * backend and turn nested rows into Role objects. The role writes and the plain assignment writes
 * build an outbox payload and a direct function and hand both to the gateway's
 * writeWithOutboxFallback; the direct function does the request, then the audit entry and, for
 * roles, the cache. The legacy role and the game scope skip the outbox and compare the backend's
 * answer with what was asked for. Role caching is optional and never awaited.
 */
#include "services/supabase/role_permission_operations.h"
#include "services/supabase/postgrest_answer.h"

#include "services/core/service_errors.h"
#include "services/outbox/payloads/organization_payloads.h"
#include "services/supabase/cached_catalogue_lists.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "utils/json_utils.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace quorvel {

namespace {

// Rights taken from a role stay as tombstones for the devices' deltas; a role shows only the live ones.
const QString kLiveRights = QStringLiteral("permissions.sync_deleted_at");

// A missing text comes back empty, so callers test for isEmpty() instead of handling an optional.
QString roleTextOf(const Json &row, const char *key) {
    return json::lenientString(row, key).value_or(QString());
}

// Used for the log line of fetchRoles.
QStringList keysOf(const Role &role) {
    QStringList keys;
    for (const auto &permission : role.permissions) {
        keys.push_back(permission.key);
    }
    return keys;
}

// The roles whose column holds value, with their rights, neither deleted nor withdrawn.
supabase::PostgrestQuery liveRolesWhere(SupabaseService &gateway, const QString &column, const QString &value) {
    supabase::PostgrestQuery query = gateway.rest().from(QStringLiteral("roles"));
    // Two separate tombstone filters: the first drops deleted roles, the second drops withdrawn
    // rights nested in a role.
    query.select(SupabaseRolePermissionService::roleSelect)
        .eq(column, value)
        .is(QStringLiteral("sync_deleted_at"), nullptr)
        .is(kLiveRights, nullptr);
    return query;
}

} // namespace

// The gateway is required and dereferenced at once. Cache and permissions may be null and are
// checked where they are used; a missing clock falls back to the system clock.
SupabaseRolePermissionService::SupabaseRolePermissionService(Dependencies deps)
    : _gateway(*deps.gateway), _cache(deps.cache), _permissions(deps.permissions),
      _clock(deps.clock ? *deps.clock : Clock::system()) {}

// Accepts only the 8-4-4-4-12 form in lower case. The same id with capital letters does not match,
// and resolveOrganizationUuid then looks it up as an organisation's text reference.
bool SupabaseRolePermissionService::isLowerCaseUuid(const QString &reference) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(reference).hasMatch();
}

// The backend nests each right in a link object, while Role::fromJson gets a flat list. From
// [{"permission": {...}}, {"permission": null}] one right remains, because links without an object
// are skipped. A missing or non-list "permissions" becomes an empty list. The work is done on a
// copy, so the caller's row keeps its nested form.
Role SupabaseRolePermissionService::roleFromRow(const Json &row) {
    Json copy = row;
    Json permissions = Json::array();
    if (row.contains("permissions") && row["permissions"].is_array()) {
        for (const auto &link : row["permissions"]) {
            if (link.is_object() && link.contains("permission") && link["permission"].is_object()) {
                permissions.push_back(Permission::fromJson(link["permission"]).toJson());
            }
        }
    }
    copy["permissions"] = permissions;
    return Role::fromJson(copy);
}

// Started without waiting, so a slow cache does not hold up the write that called it. Does nothing
// when the service has no cache.
void SupabaseRolePermissionService::patchCache(const QString &organizationId, const Role &role) {
    if (_cache) {
        fireAndForget(_cache->upsertRoleInCache(organizationId, role), QStringLiteral("SupabaseCacheService"),
                      QStringLiteral("role upsert"));
    }
}

// The counterpart of patchCache, with the same rule: not awaited, and skipped without a cache.
void SupabaseRolePermissionService::removeFromCache(const QString &organizationId, const QString &roleId) {
    if (_cache) {
        fireAndForget(_cache->removeRoleFromCache(organizationId, roleId), QStringLiteral("SupabaseCacheService"),
                      QStringLiteral("role removal"));
    }
}

// A lower-case UUID is returned without a request. Any other reference is looked up in
// organizations by organization_id. If no row is found or the lookup fails, the reference itself
// is returned, so this method reports no error and its callers go on with the text they were
// given.
QCoro::Task<QString> SupabaseRolePermissionService::resolveOrganizationUuid(QString reference) {
    if (isLowerCaseUuid(reference)) {
        co_return reference;
    }
    QString resolved;
    try {
        auto query = liveRow(_gateway.rest(), QStringLiteral("organizations"), QStringLiteral("id"),
                             QStringLiteral("organization_id"), reference);
        auto running = query.execute();
        const supabase::PostgrestResponse response = co_await running;
        // Without a matching row the data is null and the text empty, which leads to the fallback
        // below.
        resolved = roleTextOf(response.data, "id");
    } catch (...) {
        resolved.clear();
    }
    co_return resolved.isEmpty() ? reference : resolved;
}

// Wraps fetchRoles for callers that want a list in every case. A failure is logged and gives an
// empty list, which looks the same as an organisation without roles.
QCoro::Task<QList<Role>> SupabaseRolePermissionService::getRoles(QString organizationReference) {
    QList<Role> roles;
    try {
        auto fetching = fetchRoles(organizationReference);
        roles = co_await fetching;
    } catch (...) {
        appLog(QStringLiteral("[getRoles] ERROR: ") + errorText(std::current_exception()) + QStringLiteral("\n"));
        roles.clear();
    }
    co_return roles;
}

// Raises on a failed request or an answer that is not a list; getRoles catches both. The reference
// is resolved first, because the roles are filtered by the organisation's UUID.
QCoro::Task<QList<Role>> SupabaseRolePermissionService::fetchRoles(QString organizationReference) {
    auto resolving = resolveOrganizationUuid(organizationReference);
    const QString orgUuid = co_await resolving;
    auto query = liveRolesWhere(_gateway, QStringLiteral("organization_id"), orgUuid);
    query.order(QStringLiteral("name"), false, false);
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    const Json rows = requireRowList(response.data, QStringLiteral("roles"));
    appLog(QStringLiteral("[getRoles] orgUuid=%1 rawRows=%2").arg(orgUuid).arg(rows.size()));
    QList<Role> roles;
    for (const auto &row : rows) {
        // The default covers a missing key only. A key that is present but null stays null, hence
        // the is_array() test before counting.
        const Json raw = row.value("permissions", Json::array());
        appLog(QStringLiteral("[getRoles] role=%1 rawPerms=%2 rawPermsData=%3")
                   .arg(roleTextOf(row, "name"))
                   .arg(raw.is_array() ? raw.size() : 0)
                   .arg(QString::fromStdString(raw.dump())));
        // The raw count is logged before this step and the parsed count after it. rawPerms=3 with
        // parsedPermissions=2 means that roleFromRow skipped one link without a permission object.
        Role role = roleFromRow(row);
        appLog(QStringLiteral("[getRoles] role=%1 parsedPermissions=%2 keys=[%3]")
                   .arg(role.name)
                   .arg(role.permissions.size())
                   .arg(keysOf(role).join(QStringLiteral(", "))));
        roles.push_back(role);
    }
    co_return roles;
}

// Unlike getRoles, this raises its errors. single() demands exactly one row, so an unknown or
// deleted role is an error too, and updateRole and deleteRole then stop before handing a write to
// the gateway.
QCoro::Task<Role> SupabaseRolePermissionService::getRole(QString roleId) {
    auto query = liveRolesWhere(_gateway, QStringLiteral("id"), roleId);
    query.single();
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    co_return roleFromRow(response.data);
}

// Follows the same rule as getRoles: a failure is logged and answered with an empty list.
QCoro::Task<QList<Permission>> SupabaseRolePermissionService::getAllPermissions() {
    QList<Permission> permissions;
    try {
        auto fetching = fetchAllPermissions();
        permissions = co_await fetching;
    } catch (...) {
        appLog(QStringLiteral("[getAllPermissions] ERROR: ") + errorText(std::current_exception()));
        permissions.clear();
    }
    co_return permissions;
}

// Reads the live rights by name and raises when the answer is not a list. There is no filter by
// organisation, so the list is the same catalogue for each of them.
QCoro::Task<QList<Permission>> SupabaseRolePermissionService::fetchAllPermissions() {
    auto query = liveRows(_gateway.rest(), QStringLiteral("permissions")).order(QStringLiteral("name"), false, false);
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    QList<Permission> permissions;
    for (const auto &row : requireRowList(response.data, QStringLiteral("permissions"))) {
        permissions.push_back(Permission::fromJson(row));
    }
    co_return permissions;
}

// Prepares three things that share one id and one time: the payload, the optimistic role and the
// direct write. Whichever of them is used, the role keeps its identity. The organisation stays as
// the caller wrote it and is resolved only in createRoleDirect, so preparing the write needs no
// request.
QCoro::Task<Role> SupabaseRolePermissionService::createRole(std::optional<QString> description, QString name,
                                                            QString organizationReference, QStringList permissionIds,
                                                            std::optional<QString> roleId, SessionScopePtr scope) {
    // A given id is kept, so a caller repeating an earlier creation reaches the same role. An
    // absent or empty one is replaced by a new UUID without braces.
    const QString id = roleId && !roleId->isEmpty() ? *roleId : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Timestamp now = _clock.now();
    const outbox::payloads::CreateRole payload = outbox::payloads::CreateRole{
        {}, id, organizationReference, name, description, Json(permissionIds), now.toIso8601()};
    // Carries no rights: only their ids are known here, while a Role holds whole Permission
    // objects. The role read back by createRoleDirect has them.
    Role optimistic;
    optimistic.id = id;
    optimistic.organizationId = organizationReference;
    optimistic.name = name;
    optimistic.description = description;
    optimistic.createdAt = now;
    optimistic.updatedAt = now;
    // Everything but the service itself is captured by value, so the write does not depend on this
    // method's arguments. The service must outlive the running task.
    std::function<QCoro::Task<Role>()> direct = [this, id, organizationReference, name, description, permissionIds,
                                                 scope]() {
        return createRoleDirect(id, organizationReference, name, description, permissionIds, scope);
    };
    std::function<Role()> optimisticResult = [optimistic]() { return optimistic; };
    // Puts the optimistic role in the cache. createRoleDirect does the same with the stored role,
    // so each way of finishing has its own cache entry to write.
    std::function<void()> followUp = [this, organizationReference, optimistic]() {
        patchCache(organizationReference, optimistic);
    };
    auto writing = _gateway.writeWithOutboxFallback<Role>(payload, direct, optimisticResult, followUp, scope);
    Role role = co_await writing;
    co_return role;
}

// Resolves the organisation, creates role and rights in one call, then reads the role back. A
// failure in any of these steps raises before the cache and the audit log are touched.
QCoro::Task<Role> SupabaseRolePermissionService::createRoleDirect(QString roleId, QString organizationReference,
                                                                  QString name, std::optional<QString> description,
                                                                  QStringList permissionIds, SessionScopePtr scope) {
    auto resolving = resolveOrganizationUuid(organizationReference);
    const QString orgUuid = co_await resolving;
    // One transaction on the backend: a refused right leaves no role behind, and a replay of a
    // creation that reached the backend before finds its role and adds nothing.
    auto create = _gateway.rest(scope).rpc(QStringLiteral("create_role_with_permissions"),
                                           Json{{"p_role_id", roleId},
                                                {"p_organization_id", orgUuid},
                                                {"p_name", name},
                                                {"p_description", description},
                                                {"p_permission_ids", permissionIds}});
    auto creating = create.execute();
    co_await creating;
    // The answer of the procedure is not used. Reading the role back supplies what the arguments
    // lack, such as the full rights behind the permission ids.
    auto reading = getRole(roleId);
    Role role = co_await reading;
    // The cache is addressed by the reference the caller used, while the audit entry below carries
    // the resolved UUID.
    patchCache(organizationReference, role);
    _gateway.logAuditAsync(QStringLiteral("role_created"), QStringLiteral("role"), roleId, QStringLiteral("role"),
                           orgUuid, std::nullopt, Json{{"permission_count", permissionIds.size()}});
    co_return role;
}

// Reads the role first, because the optimistic result is the current role with the changes laid
// over it. An error in that read ends the call before a write is handed over.
QCoro::Task<Role> SupabaseRolePermissionService::updateRole(std::optional<QString> description,
                                                            std::optional<QString> name,
                                                            std::optional<QStringList> permissionIds, QString roleId,
                                                            SessionScopePtr scope) {
    auto reading = getRole(roleId);
    const Role current = co_await reading;
    // An absent list and an empty list stay different: no value becomes null, an empty list
    // becomes [], and two ids become a list of two. Merging the first two would lose whether the
    // caller named any rights at all.
    const outbox::payloads::UpdateRole payload = outbox::payloads::UpdateRole{
        {}, roleId, name, description, permissionIds ? Json(*permissionIds) : Json(nullptr)};
    // Only name, description and time are changed. New permission ids are left out, so the
    // optimistic role still shows the rights it had when it was read.
    Role::Changes changes;
    changes.name = name;
    changes.description = description;
    changes.updatedAt = _clock.now();
    const Role optimistic = current.copyWith(changes);
    std::function<QCoro::Task<Role>()> direct = [this, current, name, description, permissionIds, scope]() {
        return updateRoleDirect(current, name, description, permissionIds, scope);
    };
    std::function<Role()> optimisticResult = [optimistic]() { return optimistic; };
    // Uses the organisation id from the role that was read, since the caller passes none.
    std::function<void()> followUp = [this, optimistic]() { patchCache(optimistic.organizationId, optimistic); };
    auto writing = _gateway.writeWithOutboxFallback<Role>(payload, direct, optimisticResult, followUp, scope);
    Role role = co_await writing;
    co_return role;
}

// Takes the role as read by updateRole, of which it needs only the id. Values that were not given
// are sent as null, with the same difference between null and [] for the rights as in the payload.
QCoro::Task<Role> SupabaseRolePermissionService::updateRoleDirect(Role current, std::optional<QString> name,
                                                                  std::optional<QString> description,
                                                                  std::optional<QStringList> permissionIds,
                                                                  SessionScopePtr scope) {
    // One transaction on the backend: the name and the rights change together or not at all.
    auto update =
        _gateway.rest(scope).rpc(QStringLiteral("update_role_with_permissions"),
                                 Json{{"p_role_id", current.id},
                                      {"p_name", name ? Json(*name) : Json(nullptr)},
                                      {"p_description", description ? Json(*description) : Json(nullptr)},
                                      {"p_permission_ids", permissionIds ? Json(*permissionIds) : Json(nullptr)}});
    auto updating = update.execute();
    co_await updating;
    // Reads the stored state again, so the returned and cached role shows the new rights and not
    // the earlier copy in current.
    auto reading = getRole(current.id);
    Role role = co_await reading;
    patchCache(role.organizationId, role);
    // The entry records which parts were given, not their values: a call with only a name gives
    // true, false, false.
    _gateway.logAuditAsync(QStringLiteral("role_updated"), QStringLiteral("role"), role.id, QStringLiteral("role"),
                           role.organizationId, std::nullopt,
                           Json{{"updated_name", name.has_value()},
                                {"updated_description", description.has_value()},
                                {"permissions_updated", permissionIds.has_value()}});
    co_return role;
}

// The role is read before it is deleted, because the organisation id is needed afterwards for the
// cache and the audit entry, when the row can no longer be read as live.
QCoro::Task<void> SupabaseRolePermissionService::deleteRole(QString roleId, SessionScopePtr scope) {
    auto reading = getRole(roleId);
    const Role current = co_await reading;
    const outbox::payloads::RoleRef payload{{}, roleId};
    std::function<QCoro::Task<void>()> direct = [this, current, scope]() { return deleteRoleDirect(current, scope); };
    // Removes the cached role by the ids saved in current, so it needs no further read.
    std::function<void()> followUp = [this, current]() { removeFromCache(current.organizationId, current.id); };
    auto writing = _gateway.writeWithOutboxFallback<void>(payload, direct, {}, followUp, scope);
    co_await writing;
}

// The order matters: the audit entry and the cache removal come after verifiedDelete, so an error
// there leaves the role in the cache and writes no entry.
QCoro::Task<void> SupabaseRolePermissionService::deleteRoleDirect(Role current, SessionScopePtr scope) {
    auto remove = _gateway.rest(scope).from(QStringLiteral("roles")).delete_().eq(QStringLiteral("id"), current.id);
    auto removing =
        _gateway.verifiedDelete(remove, QStringLiteral("roles"), current.id, QStringLiteral("Role delete"), scope);
    co_await removing;
    _gateway.logAuditAsync(QStringLiteral("role_deleted"), QStringLiteral("role"), current.id, QStringLiteral("role"),
                           current.organizationId);
    removeFromCache(current.organizationId, current.id);
}

// Hands the assignment to the gateway with its payload. No optimistic result and no follow-up are
// passed, because the write returns nothing and the role cache is not changed here.
QCoro::Task<void> SupabaseRolePermissionService::assignRoleToMember(std::optional<QString> assignedBy, QString memberId,
                                                                    QString roleId, SessionScopePtr scope) {
    const outbox::payloads::AssignRoleToMember payload{{}, memberId, roleId, assignedBy};
    SupabaseService *gateway = &_gateway;
    // This lambda is itself a coroutine. Its captures live in the closure and not in the coroutine
    // frame, so the closure must exist until the task has finished.
    std::function<QCoro::Task<void>()> direct = [gateway, assignedBy, memberId, roleId, scope]() -> QCoro::Task<void> {
        const Json row{{"member_id", memberId}, {"role_id", roleId}, {"assigned_by", assignedBy}};
        // A replayed assignment that reached the backend before adds nothing.
        auto query = gateway->rest(scope)
                         .from(QStringLiteral("member_roles"))
                         .upsert(row, QStringLiteral("member_id,role_id"), true);
        auto running = query.execute();
        co_await running;
        // Reached only when the upsert raised nothing. An assignment has no single id here, so the
        // entry is named by the pair: member "m1" and role "r1" give "m1:r1".
        gateway->logAuditAsync(QStringLiteral("role_assigned_to_member"), QStringLiteral("role"),
                               memberId + QLatin1Char(':') + roleId, QStringLiteral("member_role"), std::nullopt,
                               assignedBy, Json{{"member_id", memberId}, {"role_id", roleId}});
    };
    auto writing = _gateway.writeWithOutboxFallback<void>(payload, direct, {}, {}, scope);
    co_await writing;
}

// Built like assignRoleToMember. The rows in the delete's answer are not examined, so removing an
// assignment that is already gone also succeeds and a replay does no harm.
QCoro::Task<void> SupabaseRolePermissionService::removeRoleFromMember(QString memberId, QString roleId,
                                                                      SessionScopePtr scope) {
    const outbox::payloads::RemoveRoleFromMember payload{{}, memberId, roleId};
    SupabaseService *gateway = &_gateway;
    // A coroutine lambda again: the closure with its captures has to outlive the task it returns.
    std::function<QCoro::Task<void>()> direct = [gateway, memberId, roleId, scope]() -> QCoro::Task<void> {
        // Both columns are given, so the member's other roles and the role's other members stay
        // untouched.
        auto removing = deleteMatching(gateway->rest(scope), QStringLiteral("member_roles"),
                                       {{QStringLiteral("member_id"), memberId}, {QStringLiteral("role_id"), roleId}});
        co_await removing;
        gateway->logAuditAsync(QStringLiteral("role_removed_from_member"), QStringLiteral("role"),
                               memberId + QLatin1Char(':') + roleId, QStringLiteral("member_role"), std::nullopt,
                               std::nullopt, Json{{"member_id", memberId}, {"role_id", roleId}});
    };
    auto writing = _gateway.writeWithOutboxFallback<void>(payload, direct, {}, {}, scope);
    co_await writing;
}

// Gives a member exactly one role, directly and without the outbox. It reads the live assignments,
// then inserts when there is none or changes the one found, and finally checks the row the backend
// returns. With more than one assignment it refuses, since it could not tell which to replace.
QCoro::Task<void> SupabaseRolePermissionService::setLegacyMemberRole(std::optional<QString> assignedBy,
                                                                     QString memberId, QString roleId,
                                                                     SessionScopePtr scope) {
    auto query = liveRowsWhere(_gateway.rest(scope), QStringLiteral("member_roles"), QStringLiteral("role_id"),
                               QStringLiteral("member_id"), memberId);
    auto running = query.execute();
    const supabase::PostgrestResponse existing = co_await running;
    const Json rows = requireRowList(existing.data, QStringLiteral("member_roles"));
    if (rows.size() > 1) {
        throw StateError(QStringLiteral("Member has multiple legacy roles; manual review required"));
    }
    // The wanted role is already there, so nothing is written, and assigned_by keeps its earlier
    // value.
    if (rows.size() == 1 && roleTextOf(rows[0], "role_id") == roleId) {
        co_return;
    }
    supabase::PostgrestQuery write = _gateway.rest(scope).from(QStringLiteral("member_roles"));
    if (rows.empty()) {
        write.insert(Json{{"member_id", memberId}, {"role_id", roleId}, {"assigned_by", assignedBy}});
    } else {
        // Filters by the old role as well as the member. If this read found "r1" and another
        // device has since set "r2", the update matches no row, and the check at the end raises
        // instead of overwriting that change.
        write.update(Json{{"role_id", roleId}, {"assigned_by", assignedBy}})
            .eq(QStringLiteral("member_id"), memberId)
            .eq(QStringLiteral("role_id"), roleTextOf(rows[0], "role_id"));
    }
    // Asks for the written rows in the answer; the check below depends on them.
    write.select(QStringLiteral("role_id"));
    auto writing = write.execute();
    const supabase::PostgrestResponse written = co_await writing;
    // Exactly one row with the wanted role counts as success. An update that matched nothing
    // returns an empty list and is refused here, although the request itself did not fail.
    if (!written.data.is_array() || written.data.size() != 1 || roleTextOf(written.data[0], "role_id") != roleId) {
        throw FormatException(QStringLiteral("Role assignment was not confirmed"));
    }
}

// Sets role and game scope in one remote call and trusts the result only after comparing it with
// the request. Both a wrong mode and a differing answer raise; the first does so before anything
// is sent.
QCoro::Task<MemberRoleGameScope>
SupabaseRolePermissionService::setMemberRoleAndGameScope(QSet<QString> gameIds, QString memberId, QString roleId,
                                                         QString scopeMode, SessionScopePtr sessionScope) {
    if (scopeMode != QLatin1String("all") && scopeMode != QLatin1String("selected")) {
        throw ArgumentError(QStringLiteral("Invalid argument (scopeMode): ") + scopeMode);
    }
    // Stays empty for "all", so any gameIds passed with that mode are not sent. For "selected" the
    // ids are sorted, because a QSet has no fixed order and the same selection should give the
    // same request: g2 and g1 are sent as g1, g2.
    QStringList sorted;
    if (scopeMode == QLatin1String("selected")) {
        sorted = QStringList(gameIds.begin(), gameIds.end());
        std::sort(sorted.begin(), sorted.end());
    }
    auto call = _gateway.rest(sessionScope)
                    .rpc(QStringLiteral("set_member_role_and_game_scope"), Json{{"p_member_id", memberId},
                                                                                {"p_role_id", roleId},
                                                                                {"p_scope_mode", scopeMode},
                                                                                {"p_game_ids", sorted}});
    auto running = call.execute();
    const supabase::PostgrestResponse response = co_await running;
    const MemberRoleGameScope scope = MemberRoleGameScope::fromJson(response.data);
    // An answer without a role fails as well, since an empty optional never equals one that holds
    // roleId.
    bool same =
        scope.memberId == memberId && scope.roleId == std::optional<QString>(roleId) && scope.scopeMode == scopeMode;
    // Compared as sets, so the order of the returned ids does not matter: g2, g1 matches g1, g2,
    // while a missing or extra id does not. For "all" the returned ids are not compared.
    if (same && scopeMode == QLatin1String("selected")) {
        same = QSet<QString>(scope.gameIds.begin(), scope.gameIds.end()) == gameIds;
    }
    if (!same) {
        throw FormatException(QStringLiteral("Server returned a different member game scope"));
    }
    co_return scope;
}

// Asks the backend for the member's scope and falls back to the plain role table only when the
// procedure does not exist there. Other failures reach the caller, so a network error is not taken
// for a member without a scope.
QCoro::Task<MemberRoleGameScope> SupabaseRolePermissionService::getMemberRoleGameScope(QString memberId) {
    std::exception_ptr failure;
    try {
        auto call = _gateway.rest().rpc(QStringLiteral("get_member_role_game_scope"), Json{{"p_member_id", memberId}});
        auto running = call.execute();
        const supabase::PostgrestResponse response = co_await running;
        co_return MemberRoleGameScope::fromJson(response.data);
    } catch (const supabase::BackendException &error) {
        // Both codes say that the function was not found, one from PostgREST and one from
        // PostgreSQL. Leaving the handler normally lets the fallback run after it, where co_await
        // is allowed.
        if (error.code() != QLatin1String("PGRST202") && error.code() != QLatin1String("42883")) {
            throw;
        }
    }
    // A backend without game scopes: the member's one legacy role applies to every game.
    auto query = liveRowsWhere(_gateway.rest(), QStringLiteral("member_roles"), QStringLiteral("role_id"),
                               QStringLiteral("member_id"), memberId)
                     .limit(1)
                     .maybeSingle();
    auto running = query.execute();
    const supabase::PostgrestResponse legacy = co_await running;
    // A member without an assignment gives an empty text, which is passed on as no role instead of
    // a role with an empty id.
    const QString roleId = roleTextOf(legacy.data, "role_id");
    co_return MemberRoleGameScope::legacyAll(memberId,
                                             roleId.isEmpty() ? std::nullopt : std::optional<QString>(roleId));
}

// Asks whether the member may do "createUnit", the one right checked here. A missing permission
// service or any error answers false, so a caller never gets a grant that was not confirmed.
QCoro::Task<bool> SupabaseRolePermissionService::memberHasPermission(QString memberId) {
    if (!_permissions) {
        co_return false;
    }
    try {
        auto checking = _permissions->mayDo(memberId, QStringLiteral("createUnit"));
        const bool granted = co_await checking;
        co_return granted;
    } catch (...) {
        co_return false;
    }
}

} // namespace quorvel
