#pragma once

#include "models/app_maintenance_state.h"
#include "platform/preferences_store.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// Changes of the table "app_maintenance_state" (inserts, updates, deletes), from the realtime
// channel "app_maintenance_state". Closing the returned subscription removes the channel.
class MaintenanceChangeFeed {
public:
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };
    virtual ~MaintenanceChangeFeed() = default;
    virtual std::unique_ptr<Subscription> open(std::function<void()> onChange) = 0;
};

// The service-wide maintenance state as this application knows it: read from the backend's row,
// kept current by the change feed and a 15 s poll, and the administrator's unlock of this run.
class MaintenanceModeService : public QObject {
    Q_OBJECT

public:
    static inline const QString clientIdKey = QStringLiteral("maintenance_client_id");
    static inline const QString channelName = QStringLiteral("app_maintenance_state");
    static constexpr std::chrono::milliseconds pollInterval{15000};
    static constexpr std::chrono::milliseconds readLimit{8000};

    struct Dependencies {
        // The row of "app_maintenance_state" with id 1; null when there is none.
        std::function<QCoro::Task<Json>()> readState;
        // "verify_maintenance_bypass" with p_code and p_client_id; its answer.
        std::function<QCoro::Task<Json>(QString code, QString clientId)> verifyBypass;
        // Offline mode off and the connection online.
        std::function<bool()> canUseNetwork;
        // Registers a listener of connectivity changes; returns its removal.
        std::function<std::function<void()>(std::function<void()>)> addConnectivityListener;
        MaintenanceChangeFeed *changeFeed = nullptr;
        Clock *clock = nullptr;
    };

    // The preferences keep this device's client id.
    MaintenanceModeService(PreferencesStore &preferences, Dependencies deps, QObject *parent = nullptr);
    ~MaintenanceModeService() override;

    QCoro::Task<void> start();
    void stop();
    QCoro::Task<void> refresh();
    // On success this run is unlocked; any failure reads as a result that is neither a success nor
    // locked.
    QCoro::Task<MaintenanceBypassResult> verifyBypassCode(QString code);
    // The administrator who switches maintenance on from this run stays in: holdOpenWhileSwitchingOn
    // before the switch-on is saved keeps the notice away (at most a minute) until
    // unlockAfterSwitchingOn unlocks this run with the code just set, even when the switch-on is
    // read after the unlock. False when the code did not unlock; releaseHold ends a hold whose
    // save failed.
    void holdOpenWhileSwitchingOn();
    void releaseHold();
    QCoro::Task<bool> unlockAfterSwitchingOn(QString code);

    const AppMaintenanceState &state() const { return _state; }
    bool isReady() const { return _isReady; }
    bool isBypassed() const { return _isBypassed; }
    bool isStarted() const { return _started; }
    bool channelOpen() const { return _channel != nullptr; }
    // The maintenance notice replaces the application.
    bool blocksApplication() const { return _isReady && _state.enabled && !_isBypassed && !held(); }
    std::optional<QString> clientId() const { return _clientId; }

    // The client id of this installation: the time in microseconds since the epoch, base 36.
    static QString newClientId(const Timestamp &now);

signals:
    void changed();

private:
    bool canUseNetwork() const { return _deps.canUseNetwork && _deps.canUseNetwork(); }
    void ensureClientId();
    void subscribeChannel();
    void removeChannel();
    void schedulePoll();
    void onConnectivityChanged();
    void applyState(const AppMaintenanceState &state);
    bool held() const { return _holdUntil && _clock.now() < *_holdUntil; }

    Dependencies _deps;
    PreferencesStore &_preferences;
    Clock &_clock;
    AppMaintenanceState _state;
    bool _isReady = false;
    bool _started = false;
    bool _refreshing = false;
    bool _isBypassed = false;
    // An unlock made before this service read the switch-on: it holds for that switch-on if the
    // read comes within a minute.
    std::optional<Timestamp> _unlockAwaitingOn;
    std::optional<Timestamp> _holdUntil;
    Clock::TimerId _pollTimer = 0;
    std::unique_ptr<MaintenanceChangeFeed::Subscription> _channel;
    std::optional<QString> _clientId;
    std::function<void()> _connectivityRemove;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
