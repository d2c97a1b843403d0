#pragma once

#include "startup/menu_screen_factory.h"

#include <QWidget>

#include <optional>

namespace quorvel {

// The stadium screen's "Dashboard" panel for the signed-in organisation, over the backend
// gateway; none without a signed-in organisation.
QWidget *makeStadiumDashboardPanel(AppServices &services, BackendServices &backend);

// "Stadium" for the organisation: its positions (written offline), their instruction PDFs and
// QR check-in links, the map tab and the dashboard. With a drawer the header offers it, the
// stadium entry marked.
MenuScreenFactory makeStadiumSettingsScreen;

// The position scanner's page for the signed-in member; with a drawer the header offers it, the
// game overview marked.
QWidget *makePositionQrScannerScreen(AppServices &services, std::optional<home::AppMenuDrawerContext> drawer);

} // namespace quorvel
