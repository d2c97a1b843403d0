#pragma once

#include "startup/menu_screen_factory.h"

namespace quorvel {

// The tutorials list over the composition root: the feature overview, and the club's set-up on
// the real dashboard. drawer (optional) is what its menu button opens and what carries the way to
// the dashboard; the screen owns what it was given.
MenuScreenFactory makeTutorialsScreen;

// The set-up tutorial's last page; "Return to app" leaves the tutorials list as the only page.
MenuScreenFactory makeSetupTutorialCompletionScreen;

// Both by name (TutorialsRoute, SetupTutorialCompletionRoute).
void registerTutorialsRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend);

} // namespace quorvel
