#pragma once

#include "services/connectivity/network_reachability.h"
#include "services/core/app_lifecycle_state.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace supabase {
class AuthClient;
class AuthSubscription;
} // namespace supabase

namespace quorvel {

class PreferencesStore;
template <typename T> class Completion;

enum class AppConnectivityState { online, restricted, offline, authenticationRequired };
QString appConnectivityStateName(AppConnectivityState state);

// The application's one judgement of whether the backend can be used: the platform's reachability,
// a periodic health check of the backend and the device-local offline mode.
class ConnectivityService : public QObject {
    Q_OBJECT
public:
    using HealthCheck = std::function<QCoro::Task<void>()>;
    using RandomMillis = std::function<int(int maxInclusive)>;

    static constexpr std::chrono::milliseconds healthCheckLimit{3000};
    static constexpr std::chrono::milliseconds reachableInterval{60000};
    static constexpr std::chrono::milliseconds lostNetworkDelay{15000};
    static constexpr int jitterMaxMillis = 5000;
    static constexpr qint64 gracePeriodMillis = 2000;
    static constexpr qint64 slowPingMillis = 3000;
    static constexpr qint64 bulkTransferMaxPingMillis = 1500;
    static inline const QString offlineModeKey = QStringLiteral("app_offline_mode_enabled");
    // Whether the user turned the device's offline mode on; a stored value of another type is none.
    static bool offlineModeChosen(PreferencesStore &preferences);

    struct Dependencies {
        HealthCheck healthCheck; // calls "app_healthcheck"
        NetworkReachability *reachability = nullptr;
        PreferencesStore *preferences = nullptr; // none: offline mode off
        supabase::AuthClient *auth = nullptr;    // none: no auth events
        Clock *clock = nullptr;                  // default: Clock::system()
        RandomMillis random;                     // default: uniform
        AppLifecycleState initialLifecycle = AppLifecycleState::resumed;
    };

    explicit ConnectivityService(Dependencies deps, QObject *parent = nullptr);
    ~ConnectivityService() override;

    QCoro::Task<void> init();

    AppConnectivityState state() const;
    bool isOnline() const { return _isOnline; }
    bool isRestricted() const { return _isRestricted; }
    bool backendReachable() const { return _backendReachable; }
    // The last health check failed (the backend did not answer, or answered with an error).
    // Cleared when the network changes, until the next check.
    bool backendCheckFailed() const { return !_backendReachable && _lastCheckFailed; }
    bool authenticationRequired() const { return _authenticationRequired; }
    bool appOfflineModeFeature() const { return _appOfflineModeFeature; }
    std::optional<qint64> lastPingDurationMs() const { return _lastPingDurationMs; }
    // Online, or online with only the session to renew: nothing restricts the connection itself.
    bool unrestricted() const;
    bool allowsInteractiveReads() const;
    bool allowsBackgroundSync() const;
    bool allowsBulkTransfers() const;

    void markAuthenticationRequired();
    void markAuthenticated();

    static std::chrono::milliseconds retryDelayForAttempt(int attempt);
    void setLifecycleState(AppLifecycleState state);
    QString toString() const;

    // Runs one health check now (the scheduled ones call this too).
    QCoro::Task<void> checkBackend();
    // The backend's live connection (the realtime socket) was lost or came back: a check runs now
    // instead of at the next interval, so that an outage and the recovery show within seconds.
    void backendLinkChanged(bool connected);
    bool hasPendingCheck() const { return _pingTimer != 0; }

signals:
    void changed();

private:
    QCoro::Task<void> runInit();
    void checkConnectivity();
    void onConnectivityChanged(bool connected);
    void scheduleCheck(std::chrono::milliseconds delay);
    void cancelCheck();
    std::chrono::milliseconds nextCheckDelay() const;
    void applySnapshot(bool reachable, bool online, bool restricted, std::optional<qint64> duration);
    void teardown();

    Dependencies _deps;
    Clock &_clock;
    bool _isOnline = false;
    bool _isRestricted = false;
    bool _backendReachable = false;
    bool _authenticationRequired = false;
    bool _appOfflineModeFeature = false;
    std::optional<qint64> _lastPingDurationMs;
    int _consecutiveSuccesses = 0;
    int _consecutiveSlowPings = 0;
    int _failedPingAttempts = 0;
    bool _lastCheckFailed = false;
    bool _hasNetworkConnection = false;
    bool _isForeground = true;
    bool _pingInFlight = false;
    bool _checkAgain = false; // a link change during a check asks for one more at once
    Clock::TimerId _pingTimer = 0;
    bool _initialized = false;
    std::shared_ptr<Completion<void>> _initFuture;
    std::optional<qint64> _initializedAt;
    QMetaObject::Connection _reachabilityConnection;
    std::unique_ptr<supabase::AuthSubscription> _authSubscription;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
