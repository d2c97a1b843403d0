/*
 * Loads and deletes the roles of one organisation and keeps the search and expansion state shown
 * with them. loadData puts the mirror's lists in place first and then replaces them with the
 * backend's answer, so the same fields can be set twice in one load. deleteRole performs its write
 * and then runs loadData to bring the list up to date. Each change to the shared fields is
 * announced through changed(), and the outcome of a deletion through notice(). Both coroutines
 * take a lifetime token before they first suspend, because the object may be destroyed while they
 * wait.
 */
#include "screens/settings/role_management_state.h"
#include "screens/settings/started_reads.h"
#include "services/core/service_errors.h"

#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/time_limit.h"
#include "widgets/kit_environment.h"

#include <supabase/errors.h>

#include <algorithm>

namespace quorvel::roles {

namespace {

QStringList roleKeysOf(const Role &role) {
    QStringList keys;
    for (const Permission &permission : role.permissions) {
        keys.push_back(permission.key);
    }
    return keys;
}

} // namespace

QString roleText(const char *key) {
    return widgets::kitText(key);
}

// Rethrows the held exception so that the catch clauses can sort it by type, as an exception_ptr
// cannot be inspected directly. A null pointer, a StateError with another code and any other type
// all end at the generic text.
QString roleErrorText(std::exception_ptr error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const supabase::TransportException &) {
        return roleText("rolesNetworkError");
    } catch (const StateError &stale) {
        // The lease's refusal says what to do: go online so the permissions are confirmed.
        if (stale.code() == kOfflineWriteLeaseExpiredCode) {
            return stale.message();
        }
    } catch (...) {
    }
    return roleText("rolesGenericError");
}

// ---------------------------------------------------------------------------------------------

RoleManagementState::RoleManagementState(std::shared_ptr<RoleDirectory> directory, QString organizationId,
                                         QObject *parent)
    : QObject(parent), _directory(std::move(directory)), _organizationId(std::move(organizationId)) {}

// The text is kept as typed and is applied when visible() is called, so a new query starts no
// read. Setting the same query again emits nothing.
void RoleManagementState::setQuery(const QString &query) {
    if (query != _query) {
        _query = query;
        emit changed();
    }
}

void RoleManagementState::toggleExpanded(const QString &roleId) {
    // QSet::remove reports whether the id was present, so this one call collapses an expanded role
    // and also detects a collapsed one.
    if (!_expanded.remove(roleId)) {
        _expanded.insert(roleId);
    }
    emit changed();
}

QCoro::Task<void> RoleManagementState::loadData() {
    auto alive = _lifetime.token();
    appLog(QStringLiteral("[RoleMgmt._loadData] START orgId=") + _organizationId);
    _loading = true;
    _error.reset();
    emit changed();
    // QCoro tasks start running when called, so both mirror reads are under way before the first
    // is awaited.
    auto readingRoles = guarded(alive, _directory->mirroredRoles(_organizationId));
    auto readingPermissions = guarded(alive, _directory->mirroredPermissions(_organizationId));
    const QList<Role> mirroredRoles = co_await readingRoles;
    const QList<Permission> mirroredPermissions = co_await readingPermissions;
    // One non-empty list is enough to replace both, which keeps roles and permissions from the
    // same read together. When both are empty the previous lists stay, and loading remains set
    // until the backend part has ended.
    if (!mirroredRoles.isEmpty() || !mirroredPermissions.isEmpty()) {
        _roles = mirroredRoles;
        _permissions = mirroredPermissions;
        _storedCopy = false;
        _loading = false;
        emit changed();
    }
    try {
        if (_directory->isOnline()) {
            // Both reads run at once under one limit; a failure of either keeps what is shown.
            auto both = [](std::shared_ptr<RoleDirectory> directory,
                           QString organizationId) -> QCoro::Task<std::pair<QList<Role>, QList<Permission>>> {
                // The lambda captures nothing and takes its inputs by value, so they live in the
                // coroutine's frame for as long as the reads run.
                auto roles = directory->fetchRoles(organizationId);
                auto permissions = directory->fetchPermissions();
                // Both are awaited to their end, so neither is dropped while it runs.
                std::exception_ptr failure;
                QList<Role> fetchedRoles;
                QList<Permission> fetchedPermissions;
                co_await awaitStartedRead(roles, fetchedRoles, failure);
                co_await awaitStartedRead(permissions, fetchedPermissions, failure);
                if (failure) {
                    std::rethrow_exception(failure);
                }
                co_return std::make_pair(std::move(fetchedRoles), std::move(fetchedPermissions));
            };
            auto fetching = both(_directory, _organizationId);
            auto limited = guarded(alive, withTimeLimit(std::move(fetching), backendLimit, _directory->clock(),
                                                        QStringLiteral("RoleMgmt")));
            const auto fetched = co_await limited;
            appLog(QStringLiteral("[RoleMgmt._loadData] got %1 roles, %2 allPermissions")
                       .arg(fetched.first.size())
                       .arg(fetched.second.size()));
            for (const Role &role : fetched.first) {
                appLog(QStringLiteral("[RoleMgmt._loadData] role=%1 perms=%2 keys=%3")
                           .arg(role.name)
                           .arg(role.permissions.size())
                           .arg(roleKeysOf(role).join(QStringLiteral(","))));
            }
            // Reached only after both fetches succeeded, so the two lists change together. An
            // empty answer replaces the mirror's rows as well.
            _roles = fetched.first;
            _permissions = fetched.second;
            _storedCopy = false;
            _error.reset();
        } else if (holdsNothing()) {
            _error = roleText("rolesNetworkError");
        }
    } catch (...) {
        const auto failure = std::current_exception();
        // Once the object is gone its members must not be touched, so this check comes before the
        // rest of the handler.
        if (!alive) {
            co_return;
        }
        appLog(QStringLiteral("[RoleMgmt._loadData] backend read failed: ") + quorvel::errorText(failure));
        // With 4 mirrored roles on show, a failed fetch keeps them and sets only the stored-copy
        // flag; with both lists empty there is nothing to fall back on and the error text is set
        // instead.
        if (holdsNothing()) {
            _error = roleErrorText(failure);
        } else {
            _error.reset();
            _storedCopy = true;
        }
    }
    _loading = false;
    emit changed();
}

// The role is taken by value, so the coroutine owns a copy that outlives the caller's card or list
// entry while the deletion is awaited.
QCoro::Task<void> RoleManagementState::deleteRole(Role role) {
    auto alive = _lifetime.token();
    // A core role is turned away before the directory is called, and the task then finishes
    // normally with a notice instead of an exception.
    if (isCoreRole(role)) {
        appLog(QStringLiteral("[RoleManagement] delete blocked core role roleId=%1 name=%2").arg(role.id, role.name));
        emit notice(RoleNoticeKind::info, roleText("rolesNoAccess"));
        co_return;
    }
    appLog(QStringLiteral("[RoleManagement] deleting role roleId=%1 org=%2 name=%3")
               .arg(role.id, role.organizationId, role.name));
    std::exception_ptr failure;
    try {
        // The deletion goes on when the screen closes meanwhile; only its notice and reload end.
        auto deleting = guarded(alive, _directory->deleteRole(role.id));
        co_await deleting;
    } catch (const CancelledException &) {
        // Cancellation is passed on to the caller, so it does not show up as a failed deletion.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        appLog(QStringLiteral("[RoleManagement] delete failed roleId=%1 error=%2")
                   .arg(role.id, quorvel::errorText(failure)));
        emit notice(RoleNoticeKind::error, roleText("rolesDeleteFailed").arg(roleErrorText(failure)));
        co_return;
    }
    appLog(QStringLiteral("[RoleManagement] delete success roleId=") + role.id);
    emit notice(RoleNoticeKind::success, roleText("rolesDeleted"));
    // The role is not taken out of the list here; it disappears when the reload assigns new lists.
    auto reloading = loadData();
    co_await reloading;
}

} // namespace quorvel::roles
