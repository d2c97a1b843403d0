#pragma once

#include "screens/home/app_menu_drawer.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;
class PreferencesStore;
struct PickedLogo;

// The club data screen over the composition root; drawer (optional) is what its menu button opens.
QWidget *makeOrganizationSettingsScreen(AppServices &services, BackendServices &backend,
                                        std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                        std::optional<QString> memberId);

// The offline data screen of the club.
QWidget *makeOfflineModeScreen(AppServices &services, BackendServices &backend,
                               std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                               QString organizationUuid, std::optional<QString> memberId);

// The club's UUID for the offline screen: the route itself when it is one, else the stored UUID
// when the route names the active club, else the route.
QString offlineOrganizationUuid(PreferencesStore &preferences, const QString &organizationId);

// The trademark and logo notices of the published club brands; their website links open in the
// browser.
QWidget *makeClubBrandNoticesScreen(AppServices &services);

// A picked image scaled to fit 512 x 512 and encoded again (quality 85) in its own format, JPEG
// for anything but PNG; none when the bytes are no image.
std::optional<PickedLogo> reencodeLogo(const QByteArray &bytes, const QString &fileName, const QString &path);

} // namespace quorvel
