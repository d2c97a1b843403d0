#pragma once

#include "screens/core/app_navigator.h"
#include "screens/core/settings_routes.h"
#include "screens/home/app_menu_drawer.h"

#include <QString>
#include <QWidget>

#include <concepts>
#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;

// A page the club menu and the dashboard open, made over the composition root: drawer (optional)
// is what its menu button opens, organizationId and memberId are the page's organisation
// reference and member. The pages are declared through this one type so that they all take the
// same arguments and the openers can pass them alike.
using MenuScreenFactory = QWidget *(AppServices &services, BackendServices &backend,
                                    std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                    std::optional<QString> memberId);

// Registers make as the page of Route, a route of the menu pages' arguments.
template <std::derived_from<MenuPageArguments> Route>
void addMenuRoute(AppNavigator &navigator, AppServices &services, BackendServices &backend, MenuScreenFactory *make) {
    navigator.addRoute<Route>([&services, &backend, make](const Route &route) {
        return make(services, backend, route.drawer, route.organizationId, route.memberId);
    });
}

} // namespace quorvel
