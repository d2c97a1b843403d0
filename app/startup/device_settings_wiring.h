#pragma once

#include "screens/home/app_menu_drawer.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;

// The settings screens of the member's notifications and of the device (display, background,
// app help) over the composition root; each screen owns what it was given. drawer (optional) is
// what their menu button opens.
QWidget *makeNotificationSettingsScreen(AppServices &services, BackendServices &backend,
                                        std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                        std::optional<QString> memberId);
QWidget *makeDisplaySettingsScreen(AppServices &services, BackendServices &backend,
                                   std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                   std::optional<QString> memberId);
QWidget *makeAppBackgroundSelectionScreen(AppServices &services, BackendServices &backend);
QWidget *makeAppHelpScreen(AppServices &services, BackendServices &backend,
                           std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                           std::optional<QString> memberId);

} // namespace quorvel
