/*
 * Bridges the role screens' abstract directory to the application's services. List reads come in
 * two kinds, from the local mirror or from the gateway's role operations, and the caller picks
 * between them with the help of the connectivity state. Writes go to the gateway's role operations
 * together with a session scope that is fixed when the directory is built. The screen factory
 * builds one such directory per screen and hands it over inside the screen's context.
 */
#include "startup/roles_wiring.h"

#include "screens/auth/sign_in_context.h"
#include "widgets/form_kit.h"

#include "platform/preferences_store.h"
#include "services/connectivity/connectivity_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/supabase/role_permission_operations.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"
#include "utils/clock.h"
#include "utils/fire_and_forget.h"

#include <QPointer>
#include <QPushButton>

namespace quorvel {

namespace {

// Keeps plain references to both service containers, so they must outlive each directory and
// whatever shares ownership of it.
class GatewayRoleDirectory final : public roles::RoleDirectory {
public:
    GatewayRoleDirectory(AppServices &services, BackendServices &backend)
        : _services(services), _backend(backend), _scope(backend.core().gateway().scopeForCurrentSession()) {}

    // The mirror answers with a std::vector, while the interface wants a QList, so the rows are
    // copied over in the same order. An empty mirror gives an empty list.
    QCoro::Task<QList<Role>> mirroredRoles(QString organizationId) override {
        auto reading = _backend.localFirstReads().getRolesFromMirror(organizationId);
        const std::vector<Role> roles = co_await reading;
        co_return QList<Role>(roles.begin(), roles.end());
    }

    QCoro::Task<QList<Permission>> mirroredPermissions(QString organizationId) override {
        auto reading = _backend.localFirstReads().getPermissionsFromMirror(organizationId);
        const std::vector<Permission> permissions = co_await reading;
        co_return QList<Permission>(permissions.begin(), permissions.end());
    }

    bool isOnline() const override { return _backend.core().connectivity().state() == AppConnectivityState::online; }

    QCoro::Task<QList<Role>> fetchRoles(QString organizationId) override {
        return _backend.operations().roles.fetchRoles(organizationId);
    }

    QCoro::Task<QList<Permission>> fetchPermissions() override {
        return _backend.operations().roles.fetchAllPermissions();
    }

    QCoro::Task<Role> createRole(QString organizationId, QString name, QString description,
                                 QStringList permissionIds) override {
        // The gateway takes the description first.
        return _backend.operations().roles.createRole(std::optional<QString>(description), name, organizationId,
                                                      permissionIds, std::nullopt, _scope);
    }

    QCoro::Task<Role> updateRole(QString roleId, QString name, QString description,
                                 QStringList permissionIds) override {
        // Name, description and permissions are wrapped in optionals that always hold a value. An
        // empty description or permission list is therefore passed on as an empty value, not as an
        // absent one.
        return _backend.operations().roles.updateRole(std::optional<QString>(description), std::optional<QString>(name),
                                                      std::optional<QStringList>(permissionIds), roleId, _scope);
    }

    QCoro::Task<void> deleteRole(QString roleId) override {
        return _backend.operations().roles.deleteRole(roleId, _scope);
    }

    Clock &clock() override { return _services.clock(); }

private:
    AppServices &_services;
    BackendServices &_backend;
    // Set once in the constructor and reused by the create, update and delete calls. Fetching it
    // anew in each call would tie a write to whichever session is current at that moment.
    SessionScopePtr _scope;
};

} // namespace

std::shared_ptr<roles::RoleDirectory> makeRoleDirectory(AppServices &services, BackendServices &backend) {
    return std::make_shared<GatewayRoleDirectory>(services, backend);
}

QWidget *makeRoleManagementScreen(AppServices &services, BackendServices &backend, home::AppMenuDrawerContext drawer,
                                  QString organizationId, std::optional<QString> memberId) {
    roles::RoleScreenContext ctx{makeRoleDirectory(services, backend), drawer};
    // The context is moved into the screen and carries a shared pointer to the directory, so no
    // owner is left behind here.
    return new roles::RoleManagementScreen(std::move(ctx), std::move(organizationId), std::move(memberId));
}

} // namespace quorvel
