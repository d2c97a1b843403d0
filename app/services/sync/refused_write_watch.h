/*
 * Connects a callback to the worker's signal for refused writes and disconnects it when the object
 * dies, so holding the object keeps the subscription. Watch must have a virtual destructor, which
 * this one overrides.
 */
#pragma once

#include "services/sync/offline_sync_worker_service.h"

#include <QObject>

#include <functional>
#include <memory>

namespace quorvel {

// A screen's subscription to the worker's refusals; it ends with the watch.
template <class Watch> class RefusedWriteWatch final : public Watch {
public:
    RefusedWriteWatch(OfflineSyncWorkerService &worker, std::function<void(const RefusedWrite &)> onRefused)
        : _connection(QObject::connect(
              &worker, &OfflineSyncWorkerService::writeRefused, &worker,
              [onRefused = std::move(onRefused)](const RefusedWrite &refused) { onRefused(refused); })) {}
    ~RefusedWriteWatch() override { QObject::disconnect(_connection); }
    // A copy would share the connection, and its destructor would cut off the original too.
    RefusedWriteWatch(const RefusedWriteWatch &) = delete;
    RefusedWriteWatch &operator=(const RefusedWriteWatch &) = delete;

private:
    QMetaObject::Connection _connection;
};

} // namespace quorvel
