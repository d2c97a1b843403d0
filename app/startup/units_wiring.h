#pragma once

#include "startup/menu_screen_factory.h"

namespace quorvel {

// "Funkpartner" for the organisation: its units, written offline, with their editor. With a
// drawer the header offers it, the club settings entry marked.
MenuScreenFactory makeUnitsScreen;

// "Funkpartnerlayouts" for the organisation, with the wizard that creates and edits them. With a
// drawer (and a member) the header offers it, the stadium entry marked.
MenuScreenFactory makeRadioPartnerLayoutsScreen;

// Both by name (UnitsSettingsRoute, RadioPartnerLayoutsRoute).
void registerUnitsRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend);

} // namespace quorvel
