#pragma once

// "live-activity-register": a device registers or removes the push token of one of its live
// activities. The owner is the caller's session, never a body field; the row rules of
// public.live_activity_tokens decide the rest.

#include "functions_registry.h"

namespace quorvel::gateway {

void addLiveActivityFunctions(FunctionRegistry &registry);

} // namespace quorvel::gateway
