#pragma once

#include "services/local_db/local_database_service.h"
#include "utils/clock.h"
#include "utils/timestamp.h"

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

class ConnectivityService;

// What an offline repository needs of the sync worker: a drain started after a local write,
// never awaited, so the worker's failures never reach the screen that wrote.
class OfflineWriteWake {
public:
    virtual ~OfflineWriteWake() = default;
    virtual void requestDrain() = 0;
};

// Forwards to the worker once it registered, so repositories built before keep reaching it.
class OfflineWriteWakeRelay final : public OfflineWriteWake {
public:
    void setTarget(OfflineWriteWake *target) { _target = target; }
    void requestDrain() override {
        if (_target) {
            _target->requestDrain();
        }
    }

private:
    OfflineWriteWake *_target = nullptr;
};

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

} // namespace quorvel
