#include "startup/beta_services.h"

namespace quorvel {

BetaServices::BetaServices(SupabaseService &gateway, PreferencesStore &preferences, Clock &clock)
    : backend(gateway), service(backend, preferences, clock) {}

BetaServices::~BetaServices() = default;

std::unique_ptr<BetaServices> makeBetaServices(SupabaseService &gateway, PreferencesStore &preferences, Clock &clock) {
    return std::make_unique<BetaServices>(gateway, preferences, clock);
}

} // namespace quorvel
