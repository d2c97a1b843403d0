/*
 * Holds a beta backend and the service working through it as one object that cannot be copied.
 */
#pragma once

#include "services/beta/beta_service.h"
#include "services/beta/supabase_beta_backend.h"

#include <memory>

namespace quorvel {

// The beta service of the composition root over the gateway.
struct BetaServices {
    BetaServices(SupabaseService &gateway, PreferencesStore &preferences, const AccountSession &session, Clock &clock);
    ~BetaServices();
    BetaServices(const BetaServices &) = delete;
    BetaServices &operator=(const BetaServices &) = delete;

    // Declared before service, whose constructor takes it; in the other order the service would
    // receive a backend not yet built.
    SupabaseBetaBackend backend;
    BetaService service;
};

std::unique_ptr<BetaServices> makeBetaServices(SupabaseService &gateway, PreferencesStore &preferences,
                                               const AccountSession &session, Clock &clock);

} // namespace quorvel
