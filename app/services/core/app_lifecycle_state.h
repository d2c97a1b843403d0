#pragma once

namespace quorvel {

// The application's lifecycle as the root component reports it.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

} // namespace quorvel
