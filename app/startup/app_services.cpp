#include "startup/app_services.h"

#include "config/backend_build_config.h"
#include "services/connectivity_service.h"
#include "services/maintenance_mode_service.h"
#include "services/media/game_media_prefetch_targets.h"
#include "services/media/media_cache_privacy_service.h"
#include "services/realtime_adapters.h"
#include "services/service_errors.h"
#include "startup/beta_wiring.h"
#include "startup/protocol_export_wiring.h"
#include "theme/accent_manager.h"
#include "utils/fire_and_forget.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"

#include <QStandardPaths>

namespace quorvel {

namespace {

AppServices *g_current = nullptr;

QCoro::Task<void> clearCachedGameMedia(MediaCacheEnvironment environment, PreferencesStore &preferences,
                                       QString gameId) {
    MediaCachePrivacyService privacy(std::move(environment), preferences);
    co_await privacy.clearCachedMediaForGame(std::move(gameId));
}

// The refresh areas a list screen names.
std::optional<DataRefreshArea> dataRefreshAreaFromName(const QString &name) {
    using A = DataRefreshArea;
    static const std::pair<const char *, A> names[] = {
        {"organization", A::organization}, {"members", A::members}, {"permissions", A::permissions},
        {"seasons", A::seasons},           {"games", A::games},     {"units", A::units},
        {"stadium", A::stadium},           {"todos", A::todos},     {"files", A::files},
        {"gameDetail", A::gameDetail}};
    for (const auto &[text, area] : names) {
        if (name == QLatin1String(text)) {
            return area;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> memberOrganizationUuidOf(SupabaseOrganizationMemberService *organizations,
                                                             QString reference) {
    auto reading = organizations->getOrganization(reference);
    const Organization organization = co_await reading;
    co_return organization.id.isEmpty() ? std::nullopt : std::optional<QString>(organization.id);
}

QCoro::Task<Json> readMaintenanceRow(SupabaseService *gateway) {
    auto query = gateway->client().from(QStringLiteral("app_maintenance_state"));
    query.select(QStringLiteral("*")).eq(QStringLiteral("id"), 1).maybeSingle();
    auto execution = query.execute();
    auto response = co_await execution;
    Json row = response.data;
    co_return row;
}

QCoro::Task<Json> verifyMaintenanceBypass(SupabaseService *gateway, QString code, QString clientId) {
    Json params = Json::object();
    params["p_code"] = code;
    params["p_client_id"] = clientId;
    auto query = gateway->client().rpc(QStringLiteral("verify_maintenance_bypass"), params);
    auto execution = query.execute();
    auto response = co_await execution;
    Json answer = response.data;
    co_return answer;
}

} // namespace

// ---- CachedCatalogueCollaborators ----

QCoro::Task<Organization> CachedCatalogueCollaborators::getOrganization(QString organizationKey) {
    auto reading = _organizations.getOrganization(organizationKey);
    co_return co_await reading;
}

QCoro::Task<Organization> CachedCatalogueCollaborators::getOrganizationByUuid(QString organizationUuid) {
    auto reading = _organizations.getOrganizationByUuid(organizationUuid);
    co_return co_await reading;
}

QCoro::Task<void> CachedCatalogueCollaborators::upsertCompetitionInCache(QString organizationId,
                                                                         Competition competition) {
    auto patching = _lists.upsertCompetitionInCache(organizationId, competition);
    co_await patching;
}

QCoro::Task<void> CachedCatalogueCollaborators::removeCompetitionFromCache(QString organizationId,
                                                                           QString competitionId) {
    auto patching = _lists.removeCompetitionFromCache(organizationId, competitionId);
    co_await patching;
}

QCoro::Task<void> CachedCatalogueCollaborators::updateCompetitionNameInCache(QString organizationId,
                                                                             QString competitionId, QString name) {
    auto patching = _lists.updateCompetitionNameInCache(organizationId, competitionId, name);
    co_await patching;
}

QCoro::Task<void> CachedCatalogueCollaborators::setCachedList(QString key, Json list) {
    _cache.setData(key, list);
    co_return;
}

QCoro::Task<std::optional<Json>> CachedCatalogueCollaborators::getCachedList(QString key) {
    co_return _cache.getData(key);
}

// ---- OperationGroups ----

OperationGroups::OperationGroups(SupabaseService &gateway, PreferencesStore &preferences, CacheService &cache,
                                 Clock &clock, PermissionService *permissions)
    // Over the gateway, so that a group's storage and function calls under a session scope carry it.
    : objectStorage(gateway), serverFunctions(gateway), auth(gateway, {}, &clock), organizations([&] {
          SupabaseOrganizationMemberService::Dependencies deps;
          deps.gateway = &gateway;
          deps.preferences = &preferences;
          deps.clock = &clock;
          deps.invokeFunction = [this](QString name, Json body, SessionScopePtr scope) {
              return auth.invokeEdgeFunction(name, body, scope);
          };
          return deps;
      }()),
      cachedLists(cache, SupabaseCacheService::Sources{
                             [this](QString organizationId) { return catalogue.getCompetitions(organizationId); },
                             [this](QString organizationId) { return catalogue.getUnits(organizationId); },
                             [this](QString organizationId) { return roles.getRoles(organizationId); }}),
      roles([&] {
          SupabaseRolePermissionService::Dependencies deps;
          deps.gateway = &gateway;
          deps.cache = &cachedLists;
          deps.permissions = permissions;
          deps.clock = &clock;
          return deps;
      }()),
      catalogueCollaborators(organizations, cachedLists, cache), catalogue(gateway, catalogueCollaborators, &clock),
      games(
          gateway, [this](QString key) { return organizations.getOrganization(key); }, &clock),
      gameLogs(gateway, games, nullptr, &clock), gameLogAudio(gateway, nullptr, &clock),
      gamePhases(gateway, games, gameLogs, &clock), gamedayMutations(gateway), gameTasks(gateway, &preferences),
      twoLegTies(gateway, [this](QString reference) { return memberOrganizationUuidOf(&organizations, reference); }),
      gameChat(gateway, GameChatOperations::Dependencies{&clock, nullptr, nullptr}),
      legalDocuments(gateway, &objectStorage, &clock),
      legalConsents(
          gateway,
          [this](QString languageCode) { return legalDocuments.getCurrentLegalDocumentVersions(languageCode); },
          &clock),
      organizationLogos(gateway, objectStorage, &clock), stadiumPositions(gateway, &objectStorage, &clock),
      stadiumMaps(gateway, &objectStorage, &clock), system(gateway, &serverFunctions, &clock) {}

// ---- AppServices ----

AppServices::AppServices() : AppServices(Options{}) {}

AppServices::AppServices(Options options)
    : _options(std::move(options)), _clock(_options.clock ? *_options.clock : Clock::system()) {
    if (g_current) {
        throw StateError(QStringLiteral("The application's services are already built."));
    }
    const QString preferencesPath =
        _options.preferencesPath.isEmpty() ? PreferencesStore::defaultFilePath() : _options.preferencesPath;
    _preferences = std::make_unique<PreferencesStore>(preferencesPath);
    _secureStore = std::make_unique<WatchedSecureStore>(_options.secureStore ? std::move(_options.secureStore)
                                                                             : std::make_unique<KeychainSecureStore>());
    PreferencesStore *preferences = _preferences.get();
    const auto opener = [preferences]() -> PreferencesStore & { return *preferences; };
    _logManager = std::make_unique<LogManager>(opener, &_clock);
    _localization = std::make_unique<LocalizationService>(opener);
    _displaySettings = std::make_unique<DisplaySettingsService>(opener);
    _deepLinks = std::make_unique<DeepLinkService>();
    _cache = std::make_unique<CacheService>(*_preferences, _clock);
    _enhancedCache = std::make_unique<EnhancedCacheService>(*_preferences, _clock);
    _background = std::make_unique<widgets::AppBackgroundService>(*_preferences);
    _filePicker = _options.filePicker ? std::move(_options.filePicker) : std::make_unique<QtFilePicker>();
    _safeFilePicker = std::make_unique<widgets::SafeFilePicker>(*_filePicker, _clock);
    _dataRefresh = std::make_unique<GlobalDataRefresh>();
    _pdfShare = std::make_unique<DesktopPdfShare>([](const char *key) { return widgets::kitText(key); });
    _protocolPdfShare = std::make_unique<DesktopProtocolPdfShare>(*_pdfShare);
    _outboxMediaFolders = OutboxMediaFolders::standard();
    _organizationBranding = std::make_unique<OrganizationBrandingCache>(
        *_preferences,
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/organization_branding"),
        _clock);
    AccountsServices::Options accounts;
    accounts.gateway = [this]() -> SupabaseService * { return _backend ? &_backend->gateway() : nullptr; };
    accounts.preferences = _preferences.get();
    accounts.secureStore = _secureStore.get();
    accounts.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    accounts.systemAdminEmail = QStringLiteral(QUORVEL_BUILD_SYSTEM_ADMIN_EMAIL);
    accounts.clock = &_clock;
    accounts.clearSavedAccent = [this] { theme::AccentManager::clearSavedAccent(_preferences.get()); };
    accounts.branding = _organizationBranding.get();
    accounts.mediaPurges = &_mediaPurges;
    _accounts = std::make_unique<AccountsServices>(std::move(accounts));
    buildPermissions();

    g_current = this;
    PreferencesStore::setInstance(_preferences.get());
    SecureStore::setInstance(_secureStore.get());
    LogManager::setInstance(_logManager.get());
    LocalizationService::setInstance(_localization.get());
    DisplaySettingsService::setInstance(_displaySettings.get());
    DeepLinkService::setInstance(_deepLinks.get());
    widgets::AppBackgroundService::setInstance(_background.get());
    widgets::SafeFilePicker::setInstance(_safeFilePicker.get());
    GlobalDataRefresh::setInstance(_dataRefresh.get());
    AuditLogService::setInstance(&_accounts->audit());

    // List screens refresh live while their organisation is the active scope's.
    GlobalDataRefresh *dataRefresh = _dataRefresh.get();
    widgets::ListRefreshHook listRefresh;
    listRefresh.scopeOrganizationId = [dataRefresh]() -> std::optional<QString> {
        const auto scope = dataRefresh->scope();
        return scope ? std::optional<QString>(scope->organizationId) : std::nullopt;
    };
    listRefresh.wrap = [dataRefresh](QWidget *body, const widgets::ListRefreshRequest &request) -> QWidget * {
        const auto scope = dataRefresh->scope();
        if (!scope) {
            return nullptr;
        }
        DataRefreshAreas areas;
        for (const QString &name : request.refreshAreas) {
            if (const auto area = dataRefreshAreaFromName(name)) {
                areas.insert(*area);
            }
        }
        return GlobalDataRefreshBoundary::wrap(scope->organizationId, std::nullopt, areas, request.onRefresh, body,
                                               request.notifyOnly, request.manualRefresh);
    };
    widgets::BaseListScreen::setRefreshHook(std::move(listRefresh));
}

AppServices::~AppServices() {
    // The network stops before anything is freed: the requests it aborts resume their callers at
    // once, while every object they reach still exists. What those callers await after that finds
    // its object gone and ends.
    if (_backend) {
        _backend->stopNetwork();
    }
    // The backend part first: its services still reach the device-level ones while they stop.
    _organizationBranding->setNetwork(std::nullopt);
    _protocolExport.reset();
    _logoResolver.reset();
    _activityEnvironment.reset();
    _coreSync.reset();
    _coreDataSource.reset();
    if (_backend) {
        _backend->setReturnToForegroundListener({});
    }
    _syncCoordinator.reset();
    _coordinatorMedia.reset();
    _coordinatorDownload.reset();
    _deviceCaches.reset();
    _coordinatorMirror.reset();
    _coordinatorHost.reset();
    OfflineSyncWorkerService::setInstance(nullptr);
    setOfflineWriteWake(nullptr);
    _syncWorker.reset();
    _dispatcher.reset();
    _syncFollowUps.reset();
    _mediaUploads.reset();
    _pushNotifications.reset();
    _memberInvitations.reset();
    _inviteCodes.reset();
    _guestAccessBackend.reset();
    _privateGameReads.reset();
    _readConnectivity.reset();
    _freeDiskSpace.reset();
    _mediaPrefetchTargets.reset();
    _offlineData.reset();
    _offlineStorage.reset();
    _offlineLocalData.reset();
    _offlineDownloadBackend.reset();
    _signedInSession.reset();
    _localFirstReads.reset();
    _localFirstRemote.reset();
    _organizationMirror.reset();
    MaintenanceModeService::setInstance(nullptr);
    _maintenance.reset();
    _maintenanceFeed.reset();
    _dataRefresh->setCoordinator(nullptr);
    _offlineConflicts.reset();
    _serverGames.reset();
    _beta.reset();
    _operations.reset();
    SupabaseService::setInstance(nullptr);
    ConnectivityService::setInstance(nullptr);
    LocalDatabaseService::setInstance(nullptr);
    GatewayCore::setInstance(nullptr);
    _backend.reset();

    AudioTranscriptionService::setInstance(nullptr);
    _transcription.reset();
    AuditLogService::setInstance(nullptr);
    _accounts.reset();
    widgets::BaseListScreen::setRefreshHook({});
    GlobalDataRefresh::setInstance(nullptr);
    widgets::SafeFilePicker::setInstance(nullptr);
    widgets::AppBackgroundService::setInstance(nullptr);
    DeepLinkService::setInstance(nullptr);
    DisplaySettingsService::setInstance(nullptr);
    LocalizationService::setInstance(nullptr);
    LogManager::setInstance(nullptr);
    SecureStore::setInstance(nullptr);
    PreferencesStore::setInstance(nullptr);
    g_current = nullptr;
}

AppServices *AppServices::current() {
    return g_current;
}

void AppServices::connectBackend(QUrl url, QString anonKey) {
    if (_backend) {
        return;
    }
    GatewayCore::Options backend = std::move(_options.backend);
    backend.url = std::move(url);
    backend.anonKey = std::move(anonKey);
    backend.preferences = _preferences.get();
    backend.secureStore = _secureStore.get();
    backend.clock = &_clock;
    backend.auditLog = &_accounts->audit();
    _backend = std::make_unique<GatewayCore>(std::move(backend));
    GatewayCore *core = _backend.get();
    _transcription = std::make_unique<AudioTranscriptionService>(core->gateway());
    AudioTranscriptionService::setInstance(_transcription.get());
    _operations =
        std::make_unique<OperationGroups>(core->gateway(), *_preferences, *_cache, _clock, _permissions.get());
    if (OfflineQueueService *queue = core->offlineQueue()) {
        _serverGames = std::make_unique<SupabaseServerGameReader>(core->gateway());
        _offlineConflicts = std::make_unique<OfflineConflictService>(core->localDatabase(), *queue, *_serverGames);
    }
    _dataRefresh->setCoordinator(core->dataRefresh());
    _beta = makeBetaServices(core->gateway(), *_preferences, _clock);

    // The feed follows the backend client's realtime connection.
    _maintenanceFeed = std::make_unique<SupabaseMaintenanceChangeFeed>(
        [core]() -> supabase::RealtimeClient * { return &core->client().realtime(); });
    MaintenanceModeService::Dependencies deps;
    SupabaseService *gateway = &core->gateway();
    ConnectivityService *connectivity = &core->connectivity();
    deps.readState = [gateway] { return readMaintenanceRow(gateway); };
    deps.verifyBypass = [gateway](QString code, QString clientId) {
        return verifyMaintenanceBypass(gateway, code, clientId);
    };
    deps.canUseNetwork = [connectivity] {
        return !connectivity->appOfflineModeFeature() && connectivity->state() == AppConnectivityState::online;
    };
    deps.addConnectivityListener = [connectivity](std::function<void()> listener) -> std::function<void()> {
        auto connection = QObject::connect(connectivity, &ConnectivityService::changed, connectivity, listener);
        return [connection] { QObject::disconnect(connection); };
    };
    deps.changeFeed = _maintenanceFeed.get();
    PreferencesStore *preferences = _preferences.get();
    deps.preferences = [preferences]() -> PreferencesStore & { return *preferences; };
    deps.clock = &_clock;
    _maintenance = std::make_unique<MaintenanceModeService>(std::move(deps));
    _organizationMirror = std::make_unique<OrganizationMirrorService>(core->gateway(), core->localDatabase(), _clock);
    buildRepositoryReads(*core, core->client().url());
    // The offline copy comes before the coordinator, whose downloads and prefetch it runs.
    _signedInSession = std::make_unique<GatewaySignedInSession>(core->gateway());
    _offlineDownloadBackend = std::make_unique<GatewayOfflineDownloadBackend>(
        core->gateway(), core->localDatabase(), _operations->organizations, _clock, _mirrorProgress.get());
    _offlineLocalData = std::make_unique<LocalDatabaseOfflineData>(core->localDatabase());
    _offlineStorage = std::make_unique<SupabaseObjectStorage>(core->gateway());
    OfflineDataService::Dependencies offline;
    offline.backend = _offlineDownloadBackend.get();
    offline.local = _offlineLocalData.get();
    offline.storage = _offlineStorage.get();
    offline.http = core->gateway().http();
    offline.folders = OfflineFolders::standard();
    offline.clock = &_clock;
    _offlineData = std::make_unique<OfflineDataService>(std::move(offline));
    _mediaPrefetchTargets = std::make_unique<GameMediaPrefetchTargets>(core->gateway(), mediaCacheEnvironment(),
                                                                       _organizationBranding.get());
    _freeDiskSpace = std::make_unique<QtFreeDiskSpace>();
    _readConnectivity = std::make_unique<ConnectivityReadState>(core->connectivity());
    if (OfflineQueueService *queue = core->offlineQueue()) {
        buildSyncWorker(*core, *queue);
        buildSyncCoordinator(*core, *queue);
        OperationGroups &groups = *_operations;
        _localFirstRemote = std::make_unique<OperationGroupsRemote>(OperationGroupsRemote::Groups{
            &groups.games, &groups.gameLogs, &groups.gameTasks, &groups.gameChat, &groups.twoLegTies,
            &groups.organizations, &groups.catalogue, &groups.stadiumPositions, &groups.roles});
        LocalFirstReadService::Dependencies reads;
        reads.localDb = &core->localDatabase();
        reads.outbox = queue;
        reads.remote = _localFirstRemote.get();
        reads.preferences = _preferences.get();
        reads.connectivity = connectivity;
        reads.clock = &_clock;
        reads.sessionUserId = [gateway] { return gateway->currentAuthUserId(); };
        _localFirstReads = std::make_unique<LocalFirstReadService>(std::move(reads));
    }

    PrivateGameReadCache::Dependencies privateReads;
    privateReads.state = &_privateReadState;
    privateReads.session = _signedInSession.get();
    privateReads.preferences = _preferences.get();
    privateReads.localDb = &core->localDatabase();
    privateReads.connectivity = _readConnectivity.get();
    privateReads.clock = &_clock;
    _privateGameReads = std::make_unique<PrivateGameReadCache>(privateReads);
    buildGuestAccess(*core);

    // No club logos yet (club branding is not built).
    ProtocolExportServices::Dependencies protocolExport;
    protocolExport.gateway = gateway;
    protocolExport.share = _protocolPdfShare.get();
    protocolExport.preferences = _preferences.get();
    protocolExport.audit = &_accounts->audit();
    protocolExport.clock = &_clock;
    _protocolExport = std::make_unique<ProtocolExportServices>(std::move(protocolExport));

    GatewayCore::setInstance(core);
    SupabaseService::setInstance(gateway);
    ConnectivityService::setInstance(connectivity);
    LocalDatabaseService::setInstance(&core->localDatabase());
    MaintenanceModeService::setInstance(_maintenance.get());
}

ProtocolExportServices &AppServices::protocolExport() {
    backend();
    return *_protocolExport;
}

GatewayCore &AppServices::backend() {
    if (!_backend) {
        throw StateError(QStringLiteral("The backend client is not initialized."));
    }
    return *_backend;
}

void AppServices::buildPermissions() {
    _permissionBackend = std::make_unique<AccountsPermissionBackend>(_accounts->backend());
    // Snapshots go to the local database once the backend part built it, to the preferences before.
    _permissionSnapshots = std::make_unique<PermissionSnapshotService>(
        [this]() -> LocalDatabaseService * { return _backend ? &_backend->localDatabase() : nullptr; }, *_preferences,
        _clock);
    EffectivePermissionService::Dependencies deps;
    deps.backend = _permissionBackend.get();
    deps.preferences = _preferences.get();
    deps.snapshots = _permissionSnapshots.get();
    deps.lease = &_offlineWriteLease;
    deps.clock = &_clock;
    deps.mayRefresh = [this] {
        if (!_backend) {
            return false;
        }
        const ConnectivityService &connectivity = _backend->connectivity();
        return !connectivity.appOfflineModeFeature() && connectivity.backendReachable();
    };
    deps.realtime = [this]() -> RealtimeChannelSource * { return _backend ? _backend->realtime() : nullptr; };
    _permissions = std::make_unique<EffectivePermissionService>(deps);
    _accounts->neighbours().setPermissions(_permissions.get());

    _guestPermissionBackend = std::make_unique<AccountsGuestPermissionBackend>(_accounts->backend());
    GameGuestPermissionService::Dependencies guests;
    guests.backend = _guestPermissionBackend.get();
    guests.preferences = _preferences.get();
    guests.snapshots = _permissionSnapshots.get();
    guests.clock = &_clock;
    guests.readsAllowed = [this] { return _backend && _backend->connectivity().allowsInteractiveReads(); };
    guests.authenticationRequired = [this] { return _backend && _backend->connectivity().authenticationRequired(); };
    // A revoked access takes the game's photos and recordings off the device for every account.
    guests.clearGameMedia = [this](QString gameId) {
        return clearCachedGameMedia(mediaCacheEnvironment(), preferences(), std::move(gameId));
    };
    _guestPermissions = std::make_unique<GameGuestPermissionService>(guests);
}

void AppServices::buildGuestAccess(GatewayCore &core) {
    _guestAccessBackend = std::make_unique<SupabaseGuestAccessBackend>(core.gateway());
    PrivateGameReadCache *reads = _privateGameReads.get();
    PrivateListReads lists;
    lists.load = [reads](QString listKey, QString memberId, PrivateListReads::Remote remote) {
        return reads->load(std::move(listKey), std::move(memberId), std::move(remote));
    };
    lists.captureInvalidation = [reads](std::optional<QString> memberId) {
        return reads->captureMutationInvalidation(std::move(memberId));
    };
    ConnectivityService *connectivity = &core.connectivity();
    const auto online = [connectivity] { return connectivity->allowsInteractiveReads(); };

    GameInviteCodeService::Dependencies codes;
    codes.backend = _guestAccessBackend.get();
    codes.preferences = _preferences.get();
    codes.lists = lists;
    codes.online = online;
    codes.guestPermissions = _guestPermissions.get();
    codes.snapshots = _permissionSnapshots.get();
    codes.clearGameMedia = [this](QString gameId) {
        return clearCachedGameMedia(mediaCacheEnvironment(), preferences(), std::move(gameId));
    };
    codes.clock = &_clock;
    _inviteCodes = std::make_unique<GameInviteCodeService>(std::move(codes));

    GameMemberInvitationService::Dependencies invitations;
    invitations.backend = _guestAccessBackend.get();
    invitations.lists = std::move(lists);
    invitations.online = online;
    invitations.clock = &_clock;
    _memberInvitations = std::make_unique<GameMemberInvitationService>(std::move(invitations));
}

GameInviteCodeService &AppServices::gameInviteCodes() {
    backend();
    return *_inviteCodes;
}

GameMemberInvitationService &AppServices::gameMemberInvitations() {
    backend();
    return *_memberInvitations;
}

LocalDatabaseService &AppServices::localDatabase() {
    return backend().localDatabase();
}

OperationGroups &AppServices::operations() {
    backend();
    return *_operations;
}

BetaService &AppServices::beta() {
    backend();
    return _beta->service;
}

MaintenanceModeService &AppServices::maintenance() {
    backend();
    return *_maintenance;
}

OfflineQueueService &AppServices::offlineQueue() {
    OfflineQueueService *queue = backend().offlineQueue();
    if (!queue) {
        throw StateError(QStringLiteral("The outbox is not available."));
    }
    return *queue;
}

OfflineConflictService &AppServices::offlineConflicts() {
    offlineQueue();
    return *_offlineConflicts;
}

void AppServices::buildSyncWorker(GatewayCore &core, OfflineQueueService &queue) {
    OperationGroups &ops = *_operations;
    _pushNotifications = std::make_unique<NotificationPushService>(core.gateway());
    MediaUploadExecutors::Dependencies media;
    media.gateway = &core.gateway();
    media.gameLogs = &ops.gameLogs;
    media.gameLogAudio = &ops.gameLogAudio;
    media.localDb = &core.localDatabase();
    media.queue = &queue;
    media.transcription = _transcription.get();
    media.photoCache = mediaCacheEnvironment();
    _mediaUploads = std::make_unique<MediaUploadExecutors>(media);
    SyncOperationTargets targets{
        core.gateway(),       ops.games,     ops.gameLogs,         ops.gameLogAudio, ops.gamePhases,
        ops.gamedayMutations, ops.gameTasks, ops.twoLegTies,       ops.gameChat,     ops.catalogue,
        ops.organizations,    ops.roles,     ops.stadiumPositions, ops.stadiumMaps};
    _syncFollowUps = std::make_unique<LocalDatabaseFollowUps>(core.localDatabase());
    _dispatcher =
        std::make_unique<OutboxOperationDispatcher>(targets, *_pushNotifications, *_mediaUploads, _syncFollowUps.get());
    OfflineSyncWorkerService::Dependencies deps;
    deps.queue = &queue;
    deps.conflicts = _offlineConflicts.get();
    deps.gateway = &core.gateway();
    deps.connectivity = &core.connectivity();
    deps.localDb = &core.localDatabase();
    deps.preferences = _preferences.get();
    deps.dispatcher = _dispatcher.get();
    deps.dataRefresh = _dataRefresh.get();
    deps.followUps = _syncFollowUps.get();
    AuthService *auth = &_accounts->auth();
    deps.ensureUsableSession = [auth] { return auth->ensureUsableSession(); };
    deps.mediaFolders = _outboxMediaFolders;
    deps.clock = &_clock;
    _syncWorker = std::make_unique<OfflineSyncWorkerService>(std::move(deps));
    OfflineSyncWorkerService::setInstance(_syncWorker.get());
    setOfflineWriteWake(_syncWorker.get());
}

void AppServices::buildSyncCoordinator(GatewayCore &core, OfflineQueueService &queue) {
    _coordinatorHost = std::make_unique<GatewaySyncCoordinatorHost>(core.connectivity(), core.gateway(),
                                                                    _accounts->auth(), *_preferences);
    _coordinatorMirror =
        std::make_unique<OrganizationSyncMirrorBackend>(*_organizationMirror, core.gateway(), _mirrorProgress.get());
    _deviceCaches =
        std::make_unique<OrganizationDeviceCacheCleanup>(*_preferences, _unitIcons.get(), _organizationBranding.get());
    OfflineSyncCoordinatorService::Dependencies deps;
    deps.host = _coordinatorHost.get();
    deps.localDb = &core.localDatabase();
    deps.queue = &queue;
    deps.drain = _syncWorker.get();
    deps.mirror = _coordinatorMirror.get();
    deps.caches = _deviceCaches.get();
    _coordinatorDownload =
        std::make_unique<OfflineDataBulkDownload>(*_offlineData, *_offlineLocalData, _stadiumMaps.get());
    _coordinatorMedia =
        std::make_unique<MediaPrefetchCaches>([this] { return newMediaPrefetch(); }, *_offlineLocalData);
    deps.bulk = _coordinatorDownload.get();
    deps.media = _coordinatorMedia.get();
    deps.clock = &_clock;
    _syncCoordinator = std::make_unique<OfflineSyncCoordinatorService>(deps);
    // A return to the foreground may find the backend changed meanwhile. When the resume's own
    // connectivity check has closed the gate, this call is a no-op and the gate's reopening starts
    // the run instead, so one return brings one refresh.
    OfflineSyncCoordinatorService *coordinator = _syncCoordinator.get();
    core.setReturnToForegroundListener([coordinator] {
        fireAndForget(coordinator->refreshNow(), QStringLiteral("OfflineSyncCoordinator"),
                      QStringLiteral("return to the foreground"));
    });
    _coreDataSource = std::make_unique<GatewayGameCoreDataSource>(_operations->gameLogs, _operations->gameTasks,
                                                                  _operations->gameChat);
    _coreSync = std::make_unique<OfflineCoreSyncService>(*_coreDataSource, core.localDatabase(), queue);

    _activityEnvironment = std::make_unique<AppOfflineActivityEnvironment>(
        core.connectivity(), queue, core.localDatabase(), *_syncWorker, _outboxMediaFolders);
}

OfflineSyncCoordinatorService &AppServices::syncCoordinator() {
    offlineQueue();
    return *_syncCoordinator;
}

OfflineActivityEnvironment &AppServices::offlineActivity() {
    offlineQueue();
    return *_activityEnvironment;
}

OfflineCoreSyncService &AppServices::coreDataRefresh() {
    offlineQueue();
    return *_coreSync;
}

OfflineSyncWorkerService &AppServices::syncWorker() {
    offlineQueue();
    return *_syncWorker;
}

OrganizationMirrorService &AppServices::organizationMirror() {
    backend();
    return *_organizationMirror;
}

OfflineDataService &AppServices::offlineData() {
    backend();
    return *_offlineData;
}

PrivateGameReadCache &AppServices::privateGameReads() {
    backend();
    return *_privateGameReads;
}

std::unique_ptr<OfflineMediaPrefetchService> AppServices::newMediaPrefetch() {
    GatewayCore &core = backend();
    OfflineMediaPrefetchService::Dependencies deps;
    deps.localDb = &core.localDatabase();
    deps.targets = _mediaPrefetchTargets.get();
    deps.preferences = _preferences.get();
    deps.session = _signedInSession.get();
    deps.diskSpace = _freeDiskSpace.get();
    deps.cacheDirectory = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    deps.clock = &_clock;
    deps.purges = &_mediaPurges;
    return std::make_unique<OfflineMediaPrefetchService>(deps);
}

OfflineWriteContext AppServices::offlineWriteContext() {
    SupabaseService *gateway = &backend().gateway();
    OfflineWriteContext context;
    context.localDb = &backend().localDatabase();
    context.currentUserId = [gateway] { return gateway->currentAuthUserId(); };
    context.lease = &_offlineWriteLease;
    context.wake = &_offlineWriteWake;
    context.clock = &_clock;
    return context;
}

void AppServices::buildRepositoryReads(GatewayCore &core, const QUrl &backendUrl) {
    _repositoryReads = std::make_unique<ConnectivityReadGate>(core.connectivity());
    _stadiumCache =
        std::make_unique<StadiumCacheService>(*_preferences, *_enhancedCache,
                                              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                                  QStringLiteral("/offline_assets/stadium_maps"),
                                              _clock);
    _stadiumMapRemote = std::make_unique<GatewayStadiumMapRemote>(_operations->stadiumMaps);
    OfflineStadiumMapRepository::Dependencies maps;
    maps.write = offlineWriteContext();
    maps.remote = _stadiumMapRemote.get();
    maps.connectivity = _repositoryReads.get();
    maps.cache = _stadiumCache.get();
    maps.http = core.gateway().http();
    maps.backendUrl = backendUrl;
    _stadiumMaps = std::make_unique<OfflineStadiumMapRepository>(std::move(maps));
    _layoutSource = std::make_unique<RadioPartnerLayoutService>(core.gateway(), _operations->organizations);
    _layoutCatalogue =
        std::make_unique<OfflineLayoutCatalogue>(offlineWriteContext(), *_layoutSource, *_repositoryReads);
    _gameUnits = std::make_unique<OfflineGameUnitRepository>(offlineWriteContext(), _layoutCatalogue.get());
    _iconStorage = std::make_unique<SupabaseObjectStorage>(core.gateway());
    SupabaseService *gateway = &core.gateway();
    _unitIcons = std::make_unique<UnitIconCache>(
        *_iconStorage, [gateway] { return gateway->currentAuthUserId(); },
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/unit_icon_cache"));
    _logoResolver = std::make_unique<GatewayOrganizationLogoResolver>(_operations->stadiumMaps);
    _organizationBranding->setNetwork(
        OrganizationBrandingCache::Network{_logoResolver.get(), core.gateway().http(), backendUrl});
}

StadiumCacheService &AppServices::stadiumCache() {
    backend();
    return *_stadiumCache;
}

OfflineStadiumMapRepository &AppServices::stadiumMapRepository() {
    backend();
    return *_stadiumMaps;
}

UnitIconCache &AppServices::unitIcons() {
    backend();
    return *_unitIcons;
}

OfflineLayoutCatalogue &AppServices::layoutCatalogue() {
    backend();
    return *_layoutCatalogue;
}

OfflineGameUnitRepository &AppServices::gameUnitRepository() {
    backend();
    return *_gameUnits;
}

MediaCacheEnvironment AppServices::mediaCacheEnvironment() {
    SupabaseService *gateway = &backend().gateway();
    return MediaCacheEnvironment{QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
                                 [gateway] { return gateway->currentAuthUserId(); }, &_mediaPurges};
}

LocalFirstReadService &AppServices::localFirstReads() {
    offlineQueue();
    return *_localFirstReads;
}

} // namespace quorvel
