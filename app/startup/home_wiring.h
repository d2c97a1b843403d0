#pragma once

#include "screens/auth/sign_in_context.h"
#include "screens/home/app_menu_drawer.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;
class HomeNavigation;
class HomeScreen;
class SessionPages;

// The home screen over the composition root: its reads and writes, and the screens its entries
// open. openOwnAccount opens the signed-in member's own account over the given page; without
// showAccountEntries (inside the home frame, whose drawer has them) the body shows no account entries.
// openDrawer opens the navigation drawer over a screen the dashboard opened (the game workspace);
// drawer (optional) is the context the settings hub and its screens open their drawer with.
HomeScreen *makeHomeScreen(
    AppServices &services, BackendServices &backend, SessionPages &screens,
    std::function<void(QWidget *page)> openOwnAccount, const SignInTarget &target, bool showAccountEntries,
    std::function<void(QWidget *host, const QString &organizationId, const QString &memberId)> openDrawer = {},
    std::optional<home::AppMenuDrawerContext> drawer = std::nullopt);

// The home's routes without its screen, for the pages of a stack that holds no home (after the
// set-up tutorial's end); the caller keeps it as long as the pages it opens.
std::unique_ptr<HomeNavigation> makeHomeNavigation(
    AppServices &services, BackendServices &backend, SessionPages &screens,
    std::function<void(QWidget *page)> openOwnAccount, const SignInTarget &target,
    std::function<void(QWidget *host, const QString &organizationId, const QString &memberId)> openDrawer,
    std::optional<home::AppMenuDrawerContext> drawer);

// The navigation of the home screen in from's window (its routes, such as a game's management);
// none without one.
HomeNavigation *homeNavigationOf(QWidget *from);

} // namespace quorvel
