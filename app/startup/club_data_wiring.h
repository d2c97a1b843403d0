#pragma once

#include "screens/home/app_menu_drawer.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;

// The club data screen over the composition root; drawer (optional) is what its menu button opens.
QWidget *makeOrganizationSettingsScreen(AppServices &services, BackendServices &backend,
                                        std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                        std::optional<QString> memberId);

// The offline data screen of the club.
QWidget *makeOfflineModeScreen(AppServices &services, BackendServices &backend,
                               std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                               QString organizationUuid, std::optional<QString> memberId);

// The trademark and logo notices of the published club brands; their website links open in the
// browser.
QWidget *makeClubBrandNoticesScreen(AppServices &services);

} // namespace quorvel
