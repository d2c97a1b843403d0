#pragma once

#include "screens/beta/beta_screen_states.h"
#include "services/beta/beta_service.h"
#include "services/beta/supabase_beta_backend.h"
#include "startup/menu_screen_factory.h"

#include <memory>
#include <optional>

namespace quorvel {

// The beta service of the composition root over the gateway.
struct BetaServices {
    BetaServices(SupabaseService &gateway, PreferencesStore &preferences, Clock &clock);
    ~BetaServices();
    BetaServices(const BetaServices &) = delete;
    BetaServices &operator=(const BetaServices &) = delete;

    SupabaseBetaBackend backend;
    BetaService service;
};

std::unique_ptr<BetaServices> makeBetaServices(SupabaseService &gateway, PreferencesStore &preferences, Clock &clock);

// What the beta screens reach of the running application; drawer (optional) is what their menu
// button opens.
std::shared_ptr<beta::BetaScreenEnvironment>
makeBetaScreenEnvironment(AppServices &services, BackendServices &backend,
                          std::optional<home::AppMenuDrawerContext> drawer);

// The launcher of the club's switched-on beta features.
MenuScreenFactory makeBetaFeaturesScreen;

} // namespace quorvel
