/*
 * Builds the backend gateway's objects in dependency order and takes them down from the dependants
 * to what they stand on. The constructor makes the transport and client first, then connectivity,
 * the local database, the outbox and the gateway over them, and last the realtime parts, which
 * stay absent without a source. Many of these objects hold raw pointers or callbacks into one
 * another, so the order of construction and of the destructor's resets matters. Lifecycle changes
 * from Qt pass through setLifecycleState() to the connectivity service and then to the listeners.
 * initialize() restores the session and has to be awaited separately, since the constructor starts
 * no restore itself.
 */
#include "startup/gateway_core.h"

#include "platform/secure_store.h"
#include "screens/core/main_window.h"
#include "services/core/qt_lifecycle.h"
#include "services/core/service_errors.h"
#include "services/local_db/entity_cache_store.h"
#include "services/supabase/supabase_environment_service.h"
#include "services/supabase/supabase_realtime_channel_source.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/time_limit.h"
#include "widgets/connectivity_banner.h"

#include <QGuiApplication>

namespace quorvel {

namespace {

// The backend client's session lives in the platform's secure store. A keychain that cannot be
// reached costs the session's persistence, not the sign-in: the session stays in memory and the
// failure is logged. A keychain that asks the user first (a new keyring's password prompt) holds
// the sign-in no longer than kSessionWriteWait; the write goes on behind it.
class SecureSessionStore final : public supabase::SessionStore {
public:
    SecureSessionStore(SecureStore &store, Clock &clock) : _store(store), _clock(clock) {}

    // A failed read gives the same answer as a missing entry, no value, so the client starts
    // without a session instead of failing. Unlike write(), it waits for the store without a limit
    // of its own.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        try {
            // The await has to stay inside the try: an error from the store's task surfaces at
            // co_await, and a task handed on unawaited would carry it past this catch.
            auto reading = _store.read(key);
            std::optional<QString> value = co_await reading;
            co_return value;
        } catch (...) {
            appLog(QStringLiteral("[GatewayCore] Stored session unreadable: ") + errorText(std::current_exception()));
        }
        co_return std::nullopt;
    }
    // Completes normally whether or not the value was stored, so a finished write is no proof that
    // a later read finds the session.
    QCoro::Task<void> write(QString key, QString value) override {
        try {
            auto writing = withTimeLimit(_store.write(key, value), kSessionWriteWait, _clock,
                                         QStringLiteral("[GatewayCore] session write"));
            co_await writing;
        } catch (...) {
            appLog(QStringLiteral("[GatewayCore] Session not stored: ") + errorText(std::current_exception()));
        }
    }
    // A failure is logged and swallowed, so a caller that removes the session carries on although
    // the old entry may still be in the store.
    QCoro::Task<void> remove(QString key) override {
        try {
            auto removing = _store.remove(key);
            co_await removing;
        } catch (...) {
            appLog(QStringLiteral("[GatewayCore] Stored session not removed: ") + errorText(std::current_exception()));
        }
    }

private:
    SecureStore &_store;
    Clock &_clock;
};

// The response is dropped on purpose: a probe that completes counts as an answer, and a failure
// reaches the awaiting caller as the exception thrown by the query.
QCoro::Task<void> callHealthCheck(supabase::SupabaseClient *client) {
    auto query = client->rpc(QStringLiteral("app_healthcheck"));
    auto running = query.execute();
    co_await running;
}

QCoro::Task<BackendConfig> resolveEnvironmentConfig(PreferencesStore &preferences) {
    // The service is a local of the coroutine, so it lives in the coroutine's frame until the
    // awaited resolution has finished with it.
    SupabaseEnvironmentService service(preferences);
    auto resolving = service.resolveConfig();
    const SupabaseEnvironmentConfig config = co_await resolving;
    co_return BackendConfig{QUrl(config.url), config.anonKey};
}

// The cast fails when there is no application object or just a QCoreApplication without a GUI. The
// state is then unknown, and the constructor falls back to resumed.
std::optional<AppLifecycleState> toolkitLifecycle() {
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        return lifecycleFromQt(QGuiApplication::applicationState());
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<supabase::SessionStore> secureSessionStore(SecureStore &store, Clock &clock) {
    return std::make_shared<SecureSessionStore>(store, clock);
}

RealtimeSourceFactory defaultRealtimeSource() {
    return [](supabase::SupabaseClient &client) -> std::unique_ptr<RealtimeChannelSource> {
        return std::make_unique<SupabaseRealtimeChannelSource>(client.realtime());
    };
}

// The order of the blocks follows the pointers they pass on: each object is handed addresses of
// objects that already exist. Moving a block up would pass a null pointer to a service that keeps
// it.
GatewayCore::GatewayCore(PreferencesStore &preferences, Options options)
    : _options(std::move(options)), _clock(_options.clock ? *_options.clock : Clock::system()) {
    // Checked before anything is built, so a missing store ends the construction with no client or
    // connection to take down.
    if (!_options.sessionStore) {
        throw StateError(QStringLiteral("The backend client needs a session store."));
    }
    auto plain = _options.http ? _options.http : std::make_shared<supabase::QtHttpClient>();
    // One wrapper goes to both the client and the gateway, so the two work on the same session
    // scope. A second wrapper for the gateway would be one the client's requests do not pass
    // through.
    _scopedHttp = std::make_shared<SessionScopedHttpClient>(plain);

    supabase::ClientOptions clientOptions;
    clientOptions.url = _options.url;
    clientOptions.anonKey = _options.anonKey;
    clientOptions.http = _scopedHttp;
    clientOptions.sessionStore = _options.sessionStore;
    clientOptions.clock = _options.libraryClock ? _options.libraryClock : &_clock;
    clientOptions.autoRefreshToken = _options.autoRefreshToken;
    clientOptions.timeout = _options.requestTimeout;
    // A dead link is noticed within two heartbeats, a returning backend within one reconnect wait.
    clientOptions.realtimeHeartbeat = std::chrono::milliseconds(3000);
    clientOptions.realtimeReconnectAfter = {std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
                                            std::chrono::milliseconds(3000)};
    _client = std::make_unique<supabase::SupabaseClient>(clientOptions);

    // The replacement is moved out of the options, so _options.reachability is null from here on
    // and the object is reached through _reachability.
    _reachability =
        _options.reachability ? std::move(_options.reachability) : std::make_unique<QtNetworkReachability>();
    // An explicit option wins, then Qt's present state, then resumed. With no option and no GUI
    // application, for example, the service starts as resumed.
    const AppLifecycleState lifecycle =
        _options.lifecycle.value_or(toolkitLifecycle().value_or(AppLifecycleState::resumed));
    ConnectivityService::Dependencies connectivity;
    // The callbacks below keep this raw pointer. It stays valid for them because _client is not
    // reset in the destructor's body but goes with the members, after the services that hold the
    // callbacks.
    auto *client = _client.get();
    connectivity.healthCheck = [client] { return callHealthCheck(client); };
    connectivity.reachability = _reachability.get();
    connectivity.preferences = &preferences;
    connectivity.auth = &_client->auth();
    connectivity.clock = &_clock;
    connectivity.initialLifecycle = lifecycle;
    // The same starting state as the service's, so that the first setLifecycleState() compares
    // against what the service was told.
    _lifecycle = lifecycle;
    _connectivity = std::make_unique<ConnectivityService>(std::move(connectivity));
    // The realtime socket hears an outage and the backend's return first; the health check decides.
    ConnectivityService *judge = _connectivity.get();
    // The service is the connection's context, so Qt drops the connection with it and the captured
    // pointer is not used after its destruction.
    _liveLinkConnection = QObject::connect(&_client->realtime(), &supabase::RealtimeClient::connectionChanged, judge,
                                           [judge](bool connected) { judge->backendLinkChanged(connected); });

    LocalDatabaseService::Options localDatabase;
    localDatabase.folder = _options.localDatabaseFolder;
    localDatabase.clock = &_clock;
    _localDatabase = std::make_unique<LocalDatabaseService>(preferences, std::move(localDatabase));

    // With a replacement queue _offlineQueue stays null, while _outbox is set in both branches.
    // Code that works with either queue has to go through _outbox.
    if (_options.outbox) {
        _outbox = _options.outbox;
    } else {
        OfflineQueueService::Dependencies outbox;
        outbox.localDb = _localDatabase.get();
        outbox.preferences = &preferences;
        outbox.clock = &_clock;
        // The session is looked up at each call and not captured, so the queue sees the viewer
        // signed in at that moment, and none after a sign-out.
        outbox.currentViewerId = [client]() -> std::optional<QString> {
            const auto session = client->auth().currentSession();
            return session ? std::optional<QString>(session->userId()) : std::nullopt;
        };
        _offlineQueue = std::make_shared<OfflineQueueService>(std::move(outbox));
        _outbox = _offlineQueue;
    }
    SupabaseService::Dependencies gateway;
    gateway.localDb = &_localDatabase->entityCache();
    gateway.client = _client.get();
    gateway.scopedHttp = _scopedHttp;
    gateway.connectivity = _connectivity.get();
    gateway.offlineQueue = _outbox;
    gateway.auditLog = _options.auditLog;
    gateway.writeLease = _options.writeLease;
    gateway.clock = &_clock;
    // The default resolver keeps a reference to the preferences, one more reason why they have to
    // outlive the core.
    gateway.resolveConfig =
        _options.resolveConfig
            ? _options.resolveConfig
            : ResilientRpcExecutor::ConfigResolver([&preferences] { return resolveEnvironmentConfig(preferences); });
    _gateway = std::make_unique<SupabaseService>(std::move(gateway));

    // Two ways lead to no realtime: an empty factory, or a factory that returns null. Either
    // leaves _realtime null, and the coordinator is then not built.
    if (_options.realtimeSource) {
        _realtime = _options.realtimeSource(*_client);
    }
    if (_realtime) {
        auto transport =
            std::make_shared<SupabaseDataRefreshTransport>(*_realtime, [client]() -> std::optional<QString> {
                const auto session = client->auth().currentSession();
                return session ? std::optional<QString>(session->userId()) : std::nullopt;
            });
        _dataRefresh = std::make_shared<DataRefreshCoordinator>(std::move(transport), &_clock);
    }
    // The source is fetched through the callback at the time of use, so the object exists without
    // realtime too and gets null there.
    _gameLive = std::make_unique<GameLiveChanges>([this] { return _realtime.get(); }, _clock);

    // Only a change of the mapped state reaches the service: focus moving between windows
    // (active and inactive both count as resumed) must not start a probe each time.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Kept behind a shared pointer so that the value survives from one signal to the next
        // inside the lambda. It starts from the state given to the service, so a first signal with
        // that same state is ignored.
        auto last = std::make_shared<AppLifecycleState>(lifecycle);
        _lifecycleConnection = QObject::connect(app, &QGuiApplication::applicationStateChanged, _connectivity.get(),
                                                [this, last](Qt::ApplicationState state) {
                                                    const AppLifecycleState mapped = lifecycleFromQt(state);
                                                    if (mapped != *last) {
                                                        *last = mapped;
                                                        setLifecycleState(mapped);
                                                    }
                                                });
    }
}

// After the network has stopped, the two connections are cut so that no signal reaches a
// half-dismantled core. Users then go before what they use: the coordinator and the live changes
// before the realtime source, the gateway before the outbox and database, connectivity before the
// reachability it points to. For the shared pointers a reset gives up the core's share, and
// another holder can keep the object alive.
GatewayCore::~GatewayCore() {
    // Requests still in flight end first, while everything their callers resume into still exists.
    stopNetwork();
    QObject::disconnect(_lifecycleConnection);
    QObject::disconnect(_liveLinkConnection);
    _dataRefresh.reset();
    _gameLive.reset();
    _realtime.reset();
    _gateway.reset();
    _outbox.reset();
    _offlineQueue.reset();
    _localDatabase.reset();
    _connectivity.reset();
    _reachability.reset();
}

// Runs a second time from the destructor when the composition root has already called it on quit.
// The client object itself stays in place, so references from client() remain valid.
void GatewayCore::stopNetwork() {
    _client->close();
}

QCoro::Task<void> GatewayCore::initialize() {
    auto restoring = _client->initialize();
    co_await restoring;
}

// No matching row, a row without the field and a field that is null or not text all give none. A
// failed request is different: nothing is caught here, so its exception reaches the caller.
QCoro::Task<std::optional<QString>> GatewayCore::memberOrganizationIdByAuthId(QString authUserId) {
    auto query = _client->from(QStringLiteral("members"))
                     .select(QStringLiteral("organization_id"))
                     .eq(QStringLiteral("auth_user_id"), authUserId)
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .limit(1);
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    // The tests build on each other: the size is asked of an array, and the first element is
    // looked at once there is one. An empty array ends at the second test.
    if (!response.data.is_array() || response.data.empty() || !response.data[0].is_object()) {
        co_return std::nullopt;
    }
    const Json &row = response.data[0];
    if (!row.contains("organization_id") || !row["organization_id"].is_string()) {
        co_return std::nullopt;
    }
    co_return QString::fromStdString(row["organization_id"].get<std::string>());
}

void GatewayCore::setLifecycleState(AppLifecycleState state) {
    // Has to be worked out before _lifecycle is overwritten. Paused to resumed gives true; resumed
    // to resumed gives false, so a repeated call does not announce a return.
    const bool returned = state == AppLifecycleState::resumed && _lifecycle != AppLifecycleState::resumed;
    _lifecycle = state;
    // The connectivity service hears the state before both listeners, so a listener that asks it
    // for something finds it already told about the change.
    _connectivity->setLifecycleState(state);
    if (_onLifecycle) {
        _onLifecycle(state);
    }
    if (returned && _onReturnToForeground) {
        _onReturnToForeground();
    }
}

// A null core is allowed: the bar then gets neither a connectivity service nor an outbox.
QWidget *wrapInConnectivityStatusBar(QWidget *page, GatewayCore *core) {
    auto *bar =
        new GlobalConnectivityStatusBar(core ? &core->connectivity() : nullptr, core ? core->outbox() : nullptr, page);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Focus moving between windows maps to the same state and must not reload the bar.
        auto last = std::make_shared<AppLifecycleState>(lifecycleFromQt(QGuiApplication::applicationState()));
        // The bar is the connection's context, so the connection ends with the bar and the
        // captured pointer does not outlive it.
        QObject::connect(app, &QGuiApplication::applicationStateChanged, bar, [bar, last](Qt::ApplicationState state) {
            const AppLifecycleState mapped = lifecycleFromQt(state);
            if (mapped != *last) {
                *last = mapped;
                bar->setLifecycleState(mapped);
            }
        });
        // The signal reports later changes alone, so the state at the time of building is handed
        // over once here.
        bar->setLifecycleState(*last);
    }
    return bar;
}

} // namespace quorvel
