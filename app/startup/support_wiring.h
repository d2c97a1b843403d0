#pragma once

#include "screens/home/app_menu_drawer.h"

#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;

// "Contact & Support" for the page it was opened from: organizationId is that page's organisation
// reference, memberId its member; drawer (optional) is what its menu button opens.
QWidget *makeContactSupportScreen(AppServices &services, BackendServices &backend,
                                  std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                  std::optional<QString> memberId);

} // namespace quorvel
