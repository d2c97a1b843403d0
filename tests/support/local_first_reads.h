#pragma once

// The local-first reads over a local copy and its outbox, wired as the application wires them;
// the fixtures and benchmarks of the reads build them through this.

#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "services/connectivity/connectivity_service.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/mirror/local_first_remote.h"
#include "services/outbox/offline_queue_service.h"
#include "utils/clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::test {

// The reads for the session's user; without a connectivity service they never go online.
inline std::unique_ptr<LocalFirstReadService> openLocalFirstReads(LocalDatabaseService &localDb,
                                                                  OfflineQueueService &outbox, LocalFirstRemote &remote,
                                                                  AccountSession &account, Clock &clock,
                                                                  std::function<std::optional<QString>()> sessionUserId,
                                                                  ConnectivityService *connectivity = nullptr) {
    LocalFirstReadService::Dependencies deps;
    deps.localDb = &localDb;
    deps.outbox = &outbox;
    deps.remote = &remote;
    deps.preferences = &account.preferences();
    deps.account = &account;
    deps.connectivity = connectivity;
    deps.clock = &clock;
    deps.sessionUserId = std::move(sessionUserId);
    return std::make_unique<LocalFirstReadService>(std::move(deps));
}

} // namespace quorvel::test
