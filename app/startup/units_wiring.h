#pragma once

#include "screens/home/app_menu_drawer.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;

// "Funkpartner" for the organisation: its units, written offline, with their editor. With a
// drawer the header offers it, the club settings entry marked.
QWidget *makeUnitsScreen(AppServices &services, BackendServices &backend,
                         std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                         std::optional<QString> memberId);

// "Funkpartnerlayouts" for the organisation, with the wizard that creates and edits them. With a
// drawer (and a member) the header offers it, the stadium entry marked.
QWidget *makeRadioPartnerLayoutsScreen(AppServices &services, BackendServices &backend,
                                       std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                       std::optional<QString> memberId);

} // namespace quorvel
