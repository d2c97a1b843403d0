#pragma once

// The local database in a folder and the outbox over it, opened as the application opens them;
// the fixtures and benchmarks of the local services build them through these two.

#include "platform/preferences_store.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_queue_service.h"
#include "utils/clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::test {

// The account files of the preferences' "auth_user_id" live in folder; clock stamps the rows.
inline std::unique_ptr<LocalDatabaseService> openLocalDatabase(PreferencesStore &prefs, const QString &folder,
                                                               Clock &clock) {
    LocalDatabaseService::Options options;
    options.folder = folder;
    options.clock = &clock;
    return std::make_unique<LocalDatabaseService>(prefs, options);
}

// The outbox whose operations belong to the account viewer names.
inline std::unique_ptr<OfflineQueueService> openOutbox(LocalDatabaseService &localDb, PreferencesStore &prefs,
                                                       Clock &clock, std::function<std::optional<QString>()> viewer,
                                                       std::shared_ptr<AsyncLock> writeChain = nullptr) {
    OfflineQueueService::Dependencies deps;
    deps.localDb = &localDb;
    deps.preferences = &prefs;
    deps.clock = &clock;
    deps.currentViewerId = std::move(viewer);
    deps.writeChain = std::move(writeChain);
    return std::make_unique<OfflineQueueService>(std::move(deps));
}

} // namespace quorvel::test
