#pragma once

#include "startup/menu_screen_factory.h"

#include <QWidget>

namespace quorvel {

// The settings screens of the member's notifications and of the device (display, background,
// app help) over the composition root; each screen owns what it was given. drawer (optional) is
// what their menu button opens.
MenuScreenFactory makeNotificationSettingsScreen;
MenuScreenFactory makeDisplaySettingsScreen;
QWidget *makeAppBackgroundSelectionScreen(AppServices &services, BackendServices &backend);
MenuScreenFactory makeAppHelpScreen;

// The four by name (NotificationSettingsRoute, DisplaySettingsRoute, AppHelpRoute, AppBackgroundRoute).
void registerDeviceSettingsRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend);

} // namespace quorvel
