#pragma once

#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "services/connectivity/connectivity_service.h"
#include "services/core/app_lifecycle_state.h"
#include "services/gameday/game_live_changes.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/outbox_queue.h"
#include "services/supabase/session_scoped_http_client.h"
#include "services/supabase/supabase_service.h"
#include "services/sync/global_data_refresh.h"
#include "startup/gateway_options.h"
#include "utils/clock.h"

#include <supabase/client.h>

#include <qcoro/qcorotask.h>

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The backend gateway's objects: the one backend client over the session-scoped transport, the
// connectivity service with its health check, the gateway object and, with a realtime source,
// the data refresh coordinator. The composition root builds it once the backend's address is
// known; it lives as long as the root.
class GatewayCore {
public:
    using Options = GatewayOptions;
    using RealtimeSourceFactory = quorvel::RealtimeSourceFactory;

    // The preferences outlive the core; options.sessionStore is required (StateError without).
    GatewayCore(PreferencesStore &preferences, Options options);
    ~GatewayCore();
    GatewayCore(const GatewayCore &) = delete;
    GatewayCore &operator=(const GatewayCore &) = delete;

    supabase::SupabaseClient &client() { return *_client; }
    ConnectivityService &connectivity() { return *_connectivity; }
    SupabaseService &gateway() { return *_gateway; }
    LocalDatabaseService &localDatabase() { return *_localDatabase; }
    const std::shared_ptr<SessionScopedHttpClient> &scopedHttp() const { return _scopedHttp; }
    const std::shared_ptr<OutboxQueue> &outbox() const { return _outbox; }
    // The outbox over the local database, or null when the options replaced it.
    OfflineQueueService *offlineQueue() const { return _offlineQueue.get(); }
    // The backend client's realtime channels, or null without a realtime source.
    RealtimeChannelSource *realtime() const { return _realtime.get(); }
    // The coordinator over the realtime source, or null without one.
    const std::shared_ptr<DataRefreshCoordinator> &dataRefresh() const { return _dataRefresh; }
    // The open game screens' live changes over the realtime source.
    GameLiveChanges &gameLiveChanges() { return *_gameLive; }

    // Ends every request in flight and the realtime connection, and refuses later requests: their
    // callers resume at once with a transport error. The composition root calls it first on quit.
    void stopNetwork();

    // Restores the stored session and starts the auth-state stream.
    QCoro::Task<void> initialize();

    // The organisation of the member whose "auth_user_id" is authUserId, or none.
    QCoro::Task<std::optional<QString>> memberOrganizationIdByAuthId(QString authUserId);

    // The application's lifecycle changed (the QGuiApplication connection calls this too).
    void setLifecycleState(AppLifecycleState state);
    // Called when the lifecycle goes from any other state to resumed; one listener, replaced by
    // each call (empty: none).
    void setReturnToForegroundListener(std::function<void()> listener) { _onReturnToForeground = std::move(listener); }
    // Called with every lifecycle change; one listener, replaced by each call (empty: none).
    void setLifecycleListener(std::function<void(AppLifecycleState)> listener) { _onLifecycle = std::move(listener); }

private:
    Options _options;
    Clock &_clock;
    AppLifecycleState _lifecycle = AppLifecycleState::resumed;
    std::function<void()> _onReturnToForeground;
    std::function<void(AppLifecycleState)> _onLifecycle;
    std::shared_ptr<SessionScopedHttpClient> _scopedHttp;
    std::unique_ptr<supabase::SupabaseClient> _client;
    std::unique_ptr<NetworkReachability> _reachability;
    std::unique_ptr<ConnectivityService> _connectivity;
    std::unique_ptr<LocalDatabaseService> _localDatabase;
    std::shared_ptr<OfflineQueueService> _offlineQueue;
    std::shared_ptr<OutboxQueue> _outbox;
    std::unique_ptr<SupabaseService> _gateway;
    std::unique_ptr<RealtimeChannelSource> _realtime;
    std::unique_ptr<GameLiveChanges> _gameLive;
    QMetaObject::Connection _liveLinkConnection;
    std::shared_ptr<DataRefreshCoordinator> _dataRefresh;
    QMetaObject::Connection _lifecycleConnection;
};

// The backend client's session in the platform's secure store, which outlives it. A keychain
// that cannot be reached costs the session's persistence, not the sign-in.
// How long a sign-in waits for its session to reach the keychain.
inline constexpr std::chrono::milliseconds kSessionWriteWait{3000};
std::shared_ptr<supabase::SessionStore> secureSessionStore(SecureStore &store, Clock &clock = Clock::system());

// The status bar around one page: the process-wide connectivity service and outbox queue, and
// the application's lifecycle.
QWidget *wrapInConnectivityStatusBar(QWidget *page, GatewayCore *core);

} // namespace quorvel
