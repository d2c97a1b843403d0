#pragma once

#include "screens/settings/role_management_screen.h"

#include <memory>

namespace quorvel {

class AppServices;
class BackendServices;

// The role screens' reads and writes over the composition root: the organisation mirror, the
// role operations of the gateway (direct, or queued when the backend cannot be reached), and the
// connectivity state. Writes keep to the session that was signed in when the screen opened.
std::shared_ptr<roles::RoleDirectory> makeRoleDirectory(AppServices &services, BackendServices &backend);

// The role management screen of an organisation, with its drawer.
QWidget *makeRoleManagementScreen(AppServices &services, BackendServices &backend, home::AppMenuDrawerContext drawer,
                                  QString organizationId, std::optional<QString> memberId);

} // namespace quorvel
