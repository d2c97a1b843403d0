#pragma once

#include "screens/home/app_menu_drawer.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;

// The stadium screen's "Dashboard" panel for the signed-in organisation, over the backend
// gateway; none without a signed-in organisation.
QWidget *makeStadiumDashboardPanel(AppServices &services, BackendServices &backend);

// "Stadium" for the organisation: its positions (written offline), their instruction PDFs and
// QR check-in links, the map tab and the dashboard. With a drawer the header offers it, the
// stadium entry marked.
QWidget *makeStadiumSettingsScreen(AppServices &services, BackendServices &backend,
                                   std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                   std::optional<QString> memberId);

// The position scanner's page for the signed-in member; with a drawer the header offers it, the
// game overview marked.
QWidget *makePositionQrScannerScreen(AppServices &services, std::optional<home::AppMenuDrawerContext> drawer);

} // namespace quorvel
