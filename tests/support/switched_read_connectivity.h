#pragma once

// The connectivity the offline-first reads ask, as the repository and service tests switch it:
// the network and the offline mode are the test's own.

#include "services/repositories/offline_write_context.h"

namespace quorvel::test {

struct SwitchedReadConnectivity final : OfflineReadConnectivity {
    bool network = true;
    bool offline = false;
    bool offlineMode() const override { return offline; }
    bool networkPresent() const override { return network; }
    bool allowsInteractiveReads() const override { return network && !offline; }
};

} // namespace quorvel::test
