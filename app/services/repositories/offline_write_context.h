#pragma once

#include "services/local_db/entity_cache_store.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_write_wake.h"
#include "utils/clock.h"
#include "utils/timestamp.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

class ConnectivityService;

// The offline-write lease: writes made offline are allowed for 30 days after the backend last
// confirmed the member's permissions. Without a confirmation time every write passes.
class OfflineWriteLease {
public:
    static constexpr qint64 kLeaseSeconds = 2592000; // 30 days

    explicit OfflineWriteLease(Clock &clock) : _clock(clock) {}

    void setLastConfirmedAt(std::optional<Timestamp> time) { _lastConfirmedAt = time; }
    std::optional<Timestamp> lastConfirmedAt() const { return _lastConfirmedAt; }
    // Throws StateError once the lease ran out.
    void ensureOfflineMutationAllowed() const;

private:
    Clock &_clock;
    std::optional<Timestamp> _lastConfirmedAt;
};

// What the repositories' local-first reads ask of the connection before they go to the backend.
class OfflineReadConnectivity {
public:
    virtual ~OfflineReadConnectivity() = default;
    virtual bool offlineMode() const = 0;    // the user switched the app's offline mode on
    virtual bool networkPresent() const = 0; // connected, also when restricted or signed out
    virtual bool allowsInteractiveReads() const = 0;
};

class ConnectivityReadGate final : public OfflineReadConnectivity {
public:
    explicit ConnectivityReadGate(ConnectivityService &connectivity) : _connectivity(connectivity) {}
    bool offlineMode() const override;
    bool networkPresent() const override;
    bool allowsInteractiveReads() const override;

private:
    ConnectivityService &_connectivity;
};

// What every offline repository holds: the local database, the signed-in user, the lease, the
// worker's wake and the clock.
struct OfflineWriteContext {
    LocalDatabaseService *localDb = nullptr;
    std::function<std::optional<QString>()> currentUserId;
    const OfflineWriteLease *lease = nullptr;
    OfflineWriteWake *wake = nullptr;
    Clock *clock = nullptr;

    // The signed-in user's id, or "anonymous".
    QString viewerId() const;
    Timestamp nowUtc() const;
    void ensureAllowed() const;
    void wakeWorker() const;
    static QString newId();
};

// Cached rows compare ids as text; a missing or null value matches nothing.
bool cachedTextEquals(const Json &row, const char *key, const QString &value);
// The first cached row whose key equals value as text.
std::optional<Json> firstCachedRow(const std::vector<Json> &rows, const char *key, const QString &value);
// A cached row's integer under key (a number, or a text that reads as one).
std::optional<qint64> cachedInteger(const Json &row, const char *key);

namespace detail {
template <typename T>
QCoro::Task<T> readCachedRowsMapped(LocalDatabaseService *localDb, QString organizationId, QString tableName,
                                    QString viewerId, std::function<T(const std::vector<Json> &)> map) {
    auto reading = localDb->entityCache().readCachedEntities(organizationId, tableName, viewerId);
    const std::vector<Json> rows = co_await reading;
    co_return map(rows);
}
} // namespace detail

// The viewer's cached rows of one table of the organisation, now and after each change, every
// list passed through map. The viewer is fixed when the watch starts, as its change key is.
template <typename T>
WatchStream<T> watchCachedRows(const OfflineWriteContext &context, QString organizationId, QString tableName,
                               std::function<T(const std::vector<Json> &)> map) {
    LocalDatabaseService *localDb = context.localDb;
    const QString viewerId = context.viewerId();
    const QString key = EntityCacheStore::entityTableKey(viewerId, organizationId, tableName);
    return WatchStream<T>(localDb->changeEvents(), key, [localDb, organizationId, tableName, viewerId, map] {
        return detail::readCachedRowsMapped<T>(localDb, organizationId, tableName, viewerId, map);
    });
}

} // namespace quorvel
