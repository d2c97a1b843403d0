#pragma once

#include "screens/beta/beta_environment.h"
#include "startup/beta_services.h"
#include "startup/menu_screen_factory.h"

#include <memory>
#include <optional>

namespace quorvel {

// What the beta screens reach of the running application; drawer (optional) is what their menu
// button opens.
std::shared_ptr<beta::BetaScreenEnvironment>
makeBetaScreenEnvironment(AppServices &services, BackendServices &backend,
                          std::optional<home::AppMenuDrawerContext> drawer);

// The launcher of the club's switched-on beta features.
MenuScreenFactory makeBetaFeaturesScreen;

// The beta settings by name (BetaSettingsRoute).
void registerBetaRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend);

} // namespace quorvel
