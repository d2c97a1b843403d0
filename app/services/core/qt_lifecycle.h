#pragma once

#include "services/core/app_lifecycle_state.h"

#include <QtCore/qnamespace.h>

namespace quorvel {

// A window that is merely unfocused still counts as resumed, so that polling and probes go on
// while another window has the focus; only a hidden or suspended application pauses.
AppLifecycleState lifecycleFromQt(Qt::ApplicationState state);

} // namespace quorvel
