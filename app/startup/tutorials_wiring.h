#pragma once

#include "screens/home/app_menu_drawer.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;

// The tutorials list over the composition root: the feature overview, and the club's set-up on
// the real dashboard. drawer (optional) is what its menu button opens and what carries the way to
// the dashboard; the screen owns what it was given.
QWidget *makeTutorialsScreen(AppServices &services, BackendServices &backend,
                             std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                             std::optional<QString> memberId);

// The set-up tutorial's last page; "Return to app" leaves the tutorials list as the only page.
QWidget *makeSetupTutorialCompletionScreen(AppServices &services, BackendServices &backend,
                                           std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                           std::optional<QString> memberId);

} // namespace quorvel
