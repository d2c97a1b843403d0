/*
 * Adapts the running services to the interface the offline queue sheet works through. The services
 * are held by reference and must outlive this object, which hands them on without owning them;
 * only the media folders are stored by value.
 */
#pragma once

#include "screens/activity/offline_queue_details_sheet.h"

namespace quorvel {

class ConnectivityService;
class OfflineSyncWorkerService;

// The sheet's view of the running application: the connectivity service, the outbox, the local
// database and the sync worker.
class AppOfflineActivityEnvironment final : public OfflineActivityEnvironment {
public:
    AppOfflineActivityEnvironment(ConnectivityService &connectivity, OfflineQueueService &queue,
                                  LocalDatabaseService &localDb, OfflineSyncWorkerService &worker,
                                  OutboxMediaFolders mediaFolders)
        : _connectivity(connectivity), _queue(queue), _localDb(localDb), _worker(worker),
          _mediaFolders(std::move(mediaFolders)) {}

    Connection connection() const override;
    // The returned function ends the subscription. The caller must run it before anything the
    // listener captured is destroyed, because the connection itself lasts as long as the
    // connectivity service.
    std::function<void()> listen(std::function<void()> listener) override;
    OfflineQueueService &queue() override { return _queue; }
    LocalDatabaseService &localDatabase() override { return _localDb; }
    const OutboxMediaFolders &mediaFolders() const override { return _mediaFolders; }
    QCoro::Task<void> processNow() override;

private:
    ConnectivityService &_connectivity;
    OfflineQueueService &_queue;
    LocalDatabaseService &_localDb;
    OfflineSyncWorkerService &_worker;
    OutboxMediaFolders _mediaFolders;
};

} // namespace quorvel
