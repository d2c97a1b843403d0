/*
 * Builds the beta backend over the gateway first and the beta service over that backend second,
 * then hands both out as one heap object owned by the caller.
 */
#include "startup/beta_services.h"

namespace quorvel {

BetaServices::BetaServices(SupabaseService &gateway, PreferencesStore &preferences, const AccountSession &session,
                           Clock &clock)
    : backend(gateway), service(backend, preferences, session, clock) {}

BetaServices::~BetaServices() = default;

std::unique_ptr<BetaServices> makeBetaServices(SupabaseService &gateway, PreferencesStore &preferences,
                                               const AccountSession &session, Clock &clock) {
    return std::make_unique<BetaServices>(gateway, preferences, session, clock);
}

} // namespace quorvel
