#pragma once

#include "services/connectivity/network_reachability.h"

namespace quorvel::test {

// A device that is always on the network, so what the application sees follows the backend alone.
class AlwaysConnected final : public NetworkReachability {
public:
    bool isConnected() const override { return true; }
};

} // namespace quorvel::test
