#pragma once

// The connectivity service as the local-service tests run it: its inputs are the test's own.

#include "platform/preferences_store.h"
#include "services/connectivity/connectivity_service.h"
#include "services/connectivity/network_reachability.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace quorvel::test {

// The backend check always answers and the retry waits have no jitter, so the state follows
// reachability and the offline mode stored in prefs alone (a test switches the mode first).
inline std::unique_ptr<ConnectivityService> steadyConnectivity(Clock &clock, NetworkReachability &reachability,
                                                               PreferencesStore &prefs) {
    ConnectivityService::Dependencies deps;
    deps.clock = &clock;
    deps.reachability = &reachability;
    deps.preferences = &prefs;
    deps.random = [](int) { return 0; };
    deps.healthCheck = []() -> QCoro::Task<void> { co_return; };
    return std::make_unique<ConnectivityService>(deps);
}

} // namespace quorvel::test
