#pragma once

#include "startup/menu_screen_factory.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

// The club data screen over the composition root; drawer (optional) is what its menu button opens.
MenuScreenFactory makeOrganizationSettingsScreen;

// The offline data screen of the club.
QWidget *makeOfflineModeScreen(AppServices &services, BackendServices &backend,
                               std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                               QString organizationUuid, std::optional<QString> memberId);

// The trademark and logo notices of the published club brands; their website links open in the
// browser.
QWidget *makeClubBrandNoticesScreen(AppServices &services);

// The three by name (ClubDataRoute, OfflineModeRoute, ClubBrandNoticesRoute).
void registerClubDataRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend);

} // namespace quorvel
