#pragma once

#include "screens/auth/sign_in_context.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;
class HomeNavigation;
class HomeScreen;
class SignInWiring;
namespace home {
struct AppMenuDrawerContext;
}

// The home screen over the composition root: its reads and writes, and the screens its entries
// open. openOwnAccount opens the signed-in member's own account over the given page; without
// showAccountEntries (inside the home frame, whose drawer has them) the body shows no account entries.
// openDrawer opens the navigation drawer over a screen the dashboard opened (the game workspace).
HomeScreen *makeHomeScreen(
    AppServices &services, BackendServices &backend, SignInWiring &screens,
    std::function<void(QWidget *page)> openOwnAccount, const SignInTarget &target, bool showAccountEntries,
    std::function<void(QWidget *host, const QString &organizationId, const QString &memberId)> openDrawer = {});

// The navigation of the home screen in from's window (its routes, such as a game's management);
// none without one.
HomeNavigation *homeNavigationOf(QWidget *from);

// The settings hub's stand-in (the hub is not built), with its entries to the dashboard shortcuts
// and, for those who manage them, the beta features; drawer (optional) is what the beta screens'
// menu opens.
QWidget *makeSettingsStandin(AppServices &services, BackendServices &backend, const QString &destination,
                             const QString &organizationId, const std::optional<QString> &memberId,
                             const home::AppMenuDrawerContext *drawer = nullptr);

} // namespace quorvel
