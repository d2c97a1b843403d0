#pragma once

#include "screens/core/my_app.h"

namespace quorvel {

class DeepLinkCoordinator;
class MaintenanceModeService;

// Fills the root component's hooks for the start screens, the e-mail verification wait, the
// maintenance gate, deep and recovery links and the remote sign-out. Hooks already set are kept.
void installShellStartHooks(MyAppHooks &hooks);

// The link handling of the running root component (null before it was created).
DeepLinkCoordinator *activeDeepLinkCoordinator();

// Builds the process-wide maintenance service over the backend gateway once it exists; the
// change feed is the realtime source's, given by whoever wires the realtime client.
MaintenanceModeService *ensureMaintenanceModeService(class MaintenanceChangeFeed *changeFeed = nullptr);

} // namespace quorvel
