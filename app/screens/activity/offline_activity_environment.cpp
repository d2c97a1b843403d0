/*
 * Gives the offline queue sheet live connectivity readings, change notices and a way to start the
 * sync worker.
 */
#include "screens/activity/offline_activity_environment.h"

#include "services/connectivity/connectivity_service.h"
#include "services/sync/offline_sync_worker_service.h"

namespace quorvel {

OfflineActivityEnvironment::Connection AppOfflineActivityEnvironment::connection() const {
    return Connection{_connectivity.appOfflineModeFeature(), _connectivity.isOnline(), _connectivity.isRestricted()};
}

std::function<void()> AppOfflineActivityEnvironment::listen(std::function<void()> listener) {
    // The service is also the context object, so the connection ends with it even if the returned
    // function is not run.
    auto connection = QObject::connect(&_connectivity, &ConnectivityService::changed, &_connectivity, listener);
    return [connection] { QObject::disconnect(connection); };
}

QCoro::Task<void> AppOfflineActivityEnvironment::processNow() {
    auto draining = _worker.processNow();
    co_await draining;
}

} // namespace quorvel
