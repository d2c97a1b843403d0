#include "startup/gateway_core.h"

#include "platform/secure_store.h"
#include "services/service_errors.h"
#include "services/supabase_environment_service.h"
#include "services/supabase_realtime_channel_source.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "widgets/connectivity_banner.h"

#include <QGuiApplication>

namespace quorvel {

namespace {

std::unique_ptr<GatewayCore> &processCore() {
    static std::unique_ptr<GatewayCore> core;
    return core;
}

// The backend client's session lives in the platform's secure store. A keychain that cannot be
// reached costs the session's persistence, not the sign-in: the session stays in memory and the
// failure is logged.
class SecureSessionStore final : public supabase::SessionStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        try {
            auto reading = SecureStore::instance().read(key);
            std::optional<QString> value = co_await reading;
            co_return value;
        } catch (...) {
            appLog(QStringLiteral("[GatewayCore] Stored session unreadable: ") + errorText(std::current_exception()));
        }
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString key, QString value) override {
        try {
            auto writing = SecureStore::instance().write(key, value);
            co_await writing;
        } catch (...) {
            appLog(QStringLiteral("[GatewayCore] Session not stored: ") + errorText(std::current_exception()));
        }
    }
    QCoro::Task<void> remove(QString key) override {
        try {
            auto removing = SecureStore::instance().remove(key);
            co_await removing;
        } catch (...) {
            appLog(QStringLiteral("[GatewayCore] Stored session not removed: ") + errorText(std::current_exception()));
        }
    }
};

QCoro::Task<void> callHealthCheck(supabase::SupabaseClient *client) {
    auto query = client->rpc(QStringLiteral("app_healthcheck"));
    auto running = query.execute();
    co_await running;
}

QCoro::Task<BackendConfig> resolveEnvironmentConfig() {
    SupabaseEnvironmentService service;
    auto resolving = service.resolveConfig();
    const SupabaseEnvironmentConfig config = co_await resolving;
    co_return BackendConfig{QUrl(config.url), config.anonKey};
}

std::optional<AppLifecycleState> toolkitLifecycle() {
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        return lifecycleFromQt(QGuiApplication::applicationState());
    }
    return std::nullopt;
}

AuthChangeEvent rootEventOf(const supabase::AuthState &state) {
    AuthChangeEvent event;
    switch (state.event) {
    case supabase::AuthChangeEvent::InitialSession:
        event.type = AuthChangeEventType::initialSession;
        break;
    case supabase::AuthChangeEvent::SignedIn:
        event.type = AuthChangeEventType::signedIn;
        break;
    case supabase::AuthChangeEvent::SignedOut:
        event.type = AuthChangeEventType::signedOut;
        break;
    case supabase::AuthChangeEvent::PasswordRecovery:
        event.type = AuthChangeEventType::passwordRecovery;
        break;
    case supabase::AuthChangeEvent::TokenRefreshed:
        event.type = AuthChangeEventType::tokenRefreshed;
        break;
    case supabase::AuthChangeEvent::UserUpdated:
        event.type = AuthChangeEventType::userUpdated;
        break;
    }
    if (state.session) {
        const QString userId = state.session->userId();
        if (!userId.isEmpty()) {
            event.sessionUserId = userId;
        }
    }
    return event;
}

QCoro::Task<std::optional<QString>> noOrganization() {
    co_return std::nullopt;
}

QCoro::Task<void> startConnectivity() {
    GatewayCore *core = GatewayCore::instance();
    if (!core) {
        throw StateError(QStringLiteral("The backend client is not initialized."));
    }
    auto starting = core->connectivity().init();
    co_await starting;
}

} // namespace

GatewayCore::RealtimeSourceFactory GatewayCore::defaultRealtimeSource() {
    return [](supabase::SupabaseClient &client) -> std::unique_ptr<RealtimeChannelSource> {
        return std::make_unique<SupabaseRealtimeChannelSource>(client.realtime());
    };
}

GatewayCore::GatewayCore(Options options)
    : _options(std::move(options)), _clock(_options.clock ? *_options.clock : Clock::system()) {
    auto plain = _options.http ? _options.http : std::make_shared<supabase::QtHttpClient>();
    _scopedHttp = std::make_shared<SessionScopedHttpClient>(plain);

    supabase::ClientOptions clientOptions;
    clientOptions.url = _options.url;
    clientOptions.anonKey = _options.anonKey;
    clientOptions.http = _scopedHttp;
    clientOptions.sessionStore = _options.sessionStore ? _options.sessionStore : std::make_shared<SecureSessionStore>();
    clientOptions.clock = _options.libraryClock ? _options.libraryClock : &_clock;
    clientOptions.autoRefreshToken = _options.autoRefreshToken;
    clientOptions.timeout = _options.requestTimeout;
    _client = std::make_unique<supabase::SupabaseClient>(clientOptions);

    _reachability =
        _options.reachability ? std::move(_options.reachability) : std::make_unique<QtNetworkReachability>();
    const AppLifecycleState lifecycle =
        _options.lifecycle.value_or(toolkitLifecycle().value_or(AppLifecycleState::resumed));
    ConnectivityService::Dependencies connectivity;
    auto *client = _client.get();
    connectivity.healthCheck = [client] { return callHealthCheck(client); };
    connectivity.reachability = _reachability.get();
    connectivity.preferences = _options.preferences ? &_options.preferences() : &PreferencesStore::instance();
    connectivity.auth = &_client->auth();
    connectivity.clock = &_clock;
    connectivity.initialLifecycle = lifecycle;
    PreferencesStore *preferences = connectivity.preferences;
    _connectivity = std::make_unique<ConnectivityService>(std::move(connectivity));

    LocalDatabaseService::Options localDatabase;
    localDatabase.preferences = preferences;
    localDatabase.folder = _options.localDatabaseFolder;
    localDatabase.clock = &_clock;
    _localDatabase = std::make_unique<LocalDatabaseService>(std::move(localDatabase));

    _outbox = _options.outbox;
    SupabaseService::Dependencies gateway;
    gateway.localDb = _localDatabase.get();
    gateway.client = _client.get();
    gateway.scopedHttp = _scopedHttp;
    gateway.connectivity = _connectivity.get();
    gateway.offlineQueue = _outbox;
    gateway.clock = &_clock;
    gateway.resolveConfig = _options.resolveConfig
                                ? _options.resolveConfig
                                : ResilientRpcExecutor::ConfigResolver([] { return resolveEnvironmentConfig(); });
    _gateway = std::make_unique<SupabaseService>(std::move(gateway));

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

    // Only a change of the mapped state reaches the service: focus moving between windows
    // (active and inactive both count as resumed) must not start a probe each time.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        auto last = std::make_shared<AppLifecycleState>(lifecycle);
        _lifecycleConnection = QObject::connect(app, &QGuiApplication::applicationStateChanged, _connectivity.get(),
                                                [this, last](Qt::ApplicationState state) {
                                                    const AppLifecycleState mapped = lifecycleFromQt(state);
                                                    if (mapped != *last) {
                                                        *last = mapped;
                                                        didChangeAppLifecycleState(mapped);
                                                    }
                                                });
    }
}

GatewayCore::~GatewayCore() {
    QObject::disconnect(_lifecycleConnection);
    if (GlobalDataRefresh::instance().coordinator() == _dataRefresh.get() && _dataRefresh) {
        GlobalDataRefresh::instance().setCoordinator(nullptr);
    }
    if (ConnectivityService::instance() == _connectivity.get()) {
        ConnectivityService::setInstance(nullptr);
    }
    try {
        if (&SupabaseService::instance() == _gateway.get()) {
            SupabaseService::setInstance(nullptr);
        }
    } catch (...) {
        // No process-wide gateway was installed.
    }
    _dataRefresh.reset();
    _realtime.reset();
    _gateway.reset();
    if (LocalDatabaseService::instanceOrNull() == _localDatabase.get()) {
        LocalDatabaseService::setInstance(nullptr);
    }
    _localDatabase.reset();
    _connectivity.reset();
    _reachability.reset();
    _client->close();
}

GatewayCore *GatewayCore::instance() {
    return processCore().get();
}

QCoro::Task<void> GatewayCore::initializeProcessWide(Options options) {
    if (!processCore()) {
        // A host that ends the event loop without calling shutdown still drops the core while the
        // application object exists, not among the static destructors after it.
        static const bool routineAdded = [] {
            qAddPostRoutine(&GatewayCore::shutdown);
            return true;
        }();
        Q_UNUSED(routineAdded);
        processCore() = std::make_unique<GatewayCore>(std::move(options));
        GatewayCore *core = processCore().get();
        SupabaseService::setInstance(&core->gateway());
        ConnectivityService::setInstance(&core->connectivity());
        LocalDatabaseService::setInstance(&core->localDatabase());
        GlobalDataRefresh::instance().setCoordinator(core->dataRefresh());
    }
    auto initializing = processCore()->initialize();
    co_await initializing;
}

void GatewayCore::shutdown() {
    processCore().reset();
}

QCoro::Task<void> GatewayCore::initialize() {
    auto restoring = _client->initialize();
    co_await restoring;
}

QCoro::Task<std::optional<QString>> GatewayCore::memberOrganizationIdByAuthId(QString authUserId) {
    auto query = _client->from(QStringLiteral("members"))
                     .select(QStringLiteral("organization_id"))
                     .eq(QStringLiteral("auth_user_id"), authUserId)
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .limit(1);
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    if (!response.data.is_array() || response.data.empty() || !response.data[0].is_object()) {
        co_return std::nullopt;
    }
    const Json &row = response.data[0];
    if (!row.contains("organization_id") || !row["organization_id"].is_string()) {
        co_return std::nullopt;
    }
    co_return QString::fromStdString(row["organization_id"].get<std::string>());
}

void GatewayCore::didChangeAppLifecycleState(AppLifecycleState state) {
    _connectivity->didChangeAppLifecycleState(state);
}

StartupSteps withGatewayStartupSteps(StartupSteps steps) {
    if (!steps.initBackendClient) {
        Clock *clock = steps.clock;
        steps.initBackendClient = [clock](QString url, QString anonKey) {
            GatewayCore::Options options;
            options.url = QUrl(url);
            options.anonKey = anonKey;
            options.clock = clock;
            return GatewayCore::initializeProcessWide(std::move(options));
        };
    }
    if (!steps.initConnectivity) {
        steps.initConnectivity = [] { return startConnectivity(); };
    }
    return steps;
}

QWidget *wrapInConnectivityStatusBar(QWidget *page, GatewayCore *core) {
    auto *bar =
        new GlobalConnectivityStatusBar(core ? &core->connectivity() : nullptr, core ? core->outbox() : nullptr, page);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::applicationStateChanged, bar, [bar](Qt::ApplicationState state) {
            bar->didChangeAppLifecycleState(lifecycleFromQt(state));
        });
        bar->didChangeAppLifecycleState(lifecycleFromQt(QGuiApplication::applicationState()));
    }
    return bar;
}

MyAppHooks withGatewayHooks(MyAppHooks hooks) {
    if (!hooks.connectivityStatusBar) {
        hooks.connectivityStatusBar = [](QWidget *page) {
            return wrapInConnectivityStatusBar(page, GatewayCore::instance());
        };
    }
    if (!hooks.subscribeAuthState) {
        hooks.subscribeAuthState = [](std::function<void(AuthChangeEvent)> listener) -> std::function<void()> {
            GatewayCore *core = GatewayCore::instance();
            if (!core) {
                return {};
            }
            auto subscription = std::make_shared<supabase::AuthSubscription>(core->client().auth().onAuthStateChange(
                [listener](const supabase::AuthState &state) { listener(rootEventOf(state)); }));
            return [subscription] { subscription->unsubscribe(); };
        };
    }
    if (!hooks.currentSessionUserId) {
        hooks.currentSessionUserId = []() -> std::optional<QString> {
            GatewayCore *core = GatewayCore::instance();
            return core ? core->gateway().currentAuthUserId() : std::nullopt;
        };
    }
    if (!hooks.addConnectivityListener) {
        hooks.addConnectivityListener = [](std::function<void()> listener) -> std::function<void()> {
            GatewayCore *core = GatewayCore::instance();
            if (!core) {
                return {};
            }
            const auto connection =
                QObject::connect(&core->connectivity(), &ConnectivityService::changed, &core->connectivity(), listener);
            return [connection] { QObject::disconnect(connection); };
        };
    }
    if (!hooks.allowsInteractiveReads) {
        hooks.allowsInteractiveReads = [] {
            GatewayCore *core = GatewayCore::instance();
            return core && core->connectivity().allowsInteractiveReads();
        };
    }
    if (!hooks.connectivityIsOnline) {
        // The root treats restricted and authentication required like offline here.
        hooks.connectivityIsOnline = [] {
            GatewayCore *core = GatewayCore::instance();
            return core && core->connectivity().state() == AppConnectivityState::online;
        };
    }
    if (!hooks.memberOrganizationIdByAuthId) {
        hooks.memberOrganizationIdByAuthId = [](QString authUserId) {
            GatewayCore *core = GatewayCore::instance();
            return core ? core->memberOrganizationIdByAuthId(authUserId) : noOrganization();
        };
    }
    if (!hooks.dataRefreshActivateConfirmed) {
        hooks.dataRefreshActivateConfirmed = [](QString userId, QString organizationId) {
            return GlobalDataRefresh::instance().activateConfirmed(userId, organizationId);
        };
    }
    if (!hooks.dataRefreshDeactivate) {
        hooks.dataRefreshDeactivate = [] { return GlobalDataRefresh::instance().deactivate(); };
    }
    if (!hooks.dataRefreshReconnect) {
        hooks.dataRefreshReconnect = [] { return GlobalDataRefresh::instance().reconnect(); };
    }
    if (!hooks.dataRefreshActiveScopeUserId) {
        hooks.dataRefreshActiveScopeUserId = []() -> std::optional<QString> {
            const auto scope = GlobalDataRefresh::instance().scope();
            return scope ? std::optional<QString>(scope->userId) : std::nullopt;
        };
    }
    return hooks;
}

} // namespace quorvel
