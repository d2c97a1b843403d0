/*
 * Builds the network-backed half of the application on top of the longer-lived device services and
 * hands references to it out to callers. The constructor creates the gateway core first, then runs
 * the build steps in dependency order, since later steps take raw pointers to objects made by
 * earlier ones. Whatever needs the outbox exists only when the core offers an offline queue, and
 * the accessors for those parts throw otherwise. Hooks placed in device services are paired with
 * callbacks that take them out again. Destruction stops the network, then waits for database work,
 * before the members go away.
 */
#include "startup/backend_services.h"

#include "platform/app_folders.h"
#include "platform/preferences_store.h"
#include "platform/radio_recorder.h"
#include "platform/secure_store.h"
#include "screens/activity/offline_activity_environment.h"
#include "services/accounts/accounts_services.h"
#include "services/accounts/auth_facade.h"
#include "services/accounts/auth_service.h"
#include "services/branding/club_branding_service.h"
#include "services/branding/organization_branding_cache.h"
#include "services/connectivity/connectivity_service.h"
#include "services/coordinator/offline_core_sync_service.h"
#include "services/coordinator/sync_coordinator_adapters.h"
#include "services/core/service_errors.h"
#include "services/export/protocol_export_services.h"
#include "services/export/protocol_pdf_service.h"
#include "services/maintenance/maintenance_bypass_check.h"
#include "services/maintenance/maintenance_mode_service.h"
#include "services/media/audio_transcription_service.h"
#include "services/media/game_media_prefetch_targets.h"
#include "services/media/media_cache_privacy_service.h"
#include "services/media/media_cache_support.h"
#include "services/mirror/local_first_read_service.h"
#include "services/mirror/local_first_remote.h"
#include "services/mirror/mirror_progress_board.h"
#include "services/mirror/organization_mirror_service.h"
#include "services/notifications/member_notification_service.h"
#include "services/offline_data/cache_service.h"
#include "services/offline_data/offline_data_service.h"
#include "services/offline_data/offline_media_prefetch_service.h"
#include "services/offline_data/private_game_read_cache.h"
#include "services/outbox/offline_conflict_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/offline_write_wake.h"
#include "services/outbox/outbox_media_cleanup.h"
#include "services/outbox/photo_upload_operation.h"
#include "services/permissions/effective_permission_service.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/planning/game_invite_code_service.h"
#include "services/planning/game_member_invitation_service.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/offline_game_media_repository.h"
#include "services/repositories/offline_game_repository.h"
#include "services/repositories/offline_unit_repositories.h"
#include "services/repositories/offline_write_context.h"
#include "services/repositories/stadium_map_repository.h"
#include "services/repositories/unit_catalogue_icon_cache.h"
#include "services/repositories/unit_layout_catalogue.h"
#include "services/supabase/realtime_adapters.h"
#include "services/supabase/storage_adapters.h"
#include "services/sync/global_data_refresh.h"
#include "services/sync/media_upload_executors.h"
#include "services/sync/notification_push_service.h"
#include "services/sync/offline_sync_worker_service.h"
#include "services/sync/outbox_operation_dispatcher.h"
#include "startup/beta_services.h"
#include "startup/gateway_core.h"
#include "startup/live_location_wiring.h"
#include "startup/operation_groups.h"
#include "utils/clock.h"
#include "utils/fire_and_forget.h"
#include "widgets/unit_icon.h"

#include <QStandardPaths>
#include <QTimer>

#include <chrono>

namespace quorvel {

namespace {

// The protocol PDF's club logos: the published brands' public addresses, and the holding club's
// own logo as its screens show it.
class ClubBrandingPdfLogos final : public PublishedClubLogos {
public:
    using ReadOrganization = std::function<QCoro::Task<std::optional<Organization>>(QString organizationId)>;
    // Holds references to both services, so they must outlive this object. The read function may
    // be empty, in which case ownClubLogo answers with no logo.
    ClubBrandingPdfLogos(ClubBrandingService &clubs, OrganizationBrandingCache &branding, ReadOrganization read)
        : _clubs(clubs), _branding(branding), _read(std::move(read)) {}
    QCoro::Task<void> initialize() override {
        auto initializing = _clubs.initialize();
        co_await initializing;
    }
    std::optional<QUrl> logoUrlFor(const QString &clubName) const override { return _clubs.logoUrlFor(clubName); }
    // Finds the holding club's logo in three steps: read the organisation, check that it really is
    // the named club, then load its logo through the branding cache. A missing reader, empty id,
    // unknown organisation, different name or blank logo reference each end in nullopt, so the
    // caller has to cope with a PDF without this logo.
    QCoro::Task<std::optional<QImage>> ownClubLogo(QString organizationId, QString clubName) override {
        if (!_read || organizationId.isEmpty()) {
            co_return std::nullopt;
        }
        auto reading = _read(organizationId);
        const std::optional<Organization> organization = co_await reading;
        // Names are compared in normalised form, so spellings that normalise alike count as the
        // same club. The last test matters when both names normalise to an empty string: they
        // would be equal, and a nameless club would be given the organisation's logo.
        if (!organization ||
            GermanClubDirectoryService::normalizedName(organization->name) !=
                GermanClubDirectoryService::normalizedName(clubName) ||
            GermanClubDirectoryService::normalizedName(clubName).isEmpty()) {
            co_return std::nullopt;
        }
        // An absent logo and one made of blanks are treated alike: both become an empty string
        // here and stop before the cache is asked to load anything.
        const QString reference = organization->logoUrl.value_or(QString()).trimmed();
        if (reference.isEmpty()) {
            co_return std::nullopt;
        }
        // The cache key prefers id and falls back to organizationId: with an empty id and
        // organizationId "org-7" the key is "org-7". The load and the lookup below must use the
        // same key, or the logo just loaded would not be found.
        const QString key = organization->id.isEmpty() ? organization->organizationId : organization->id;
        auto loading = _branding.ensureLoaded(key, reference);
        co_await loading;
        // The load itself returns nothing, so its outcome is read back from the cache under the
        // same key.
        co_return _branding.providerFor(key);
    }

private:
    ClubBrandingService &_clubs;
    OrganizationBrandingCache &_branding;
    ReadOrganization _read;
};

} // namespace

namespace {

// Reads the single row with id 1. maybeSingle accepts that no row matches instead of treating it
// as an error, so the caller must be ready for a null value. The query and its execution are named
// locals and therefore stay alive in the coroutine frame while the request is pending.
QCoro::Task<Json> readMaintenanceRow(SupabaseService *gateway) {
    auto query = gateway->client().from(QStringLiteral("app_maintenance_state"));
    query.select(QStringLiteral("*")).eq(QStringLiteral("id"), 1).maybeSingle();
    auto execution = query.execute();
    auto response = co_await execution;
    Json row = response.data;
    co_return row;
}

} // namespace

// The order of the steps below is part of the contract. Repository reads come before the offline
// copy, which takes the unit icon cache; the offline copy and the mirror come before the sync
// coordinator, which dereferences both; the sync worker comes before the coordinator that drains
// through it; private reads come before guest access, which captures them. Moving a step up can
// store a null pointer that shows itself only much later.
BackendServices::BackendServices(GatewayOptions options, Device device) : _device(device) {
    // A session store supplied by the caller is kept, and the secure store is the default. Clock,
    // audit log and write lease are different: the lines below overwrite whatever the options
    // carried, so that the core shares the device's instances with the other services built here.
    if (!options.sessionStore) {
        options.sessionStore = secureSessionStore(_device.secureStore);
    }
    options.clock = &_device.clock;
    options.auditLog = &_device.accounts.audit();
    options.writeLease = &_device.writeLease;
    _core = std::make_unique<GatewayCore>(_device.preferences, std::move(options));
    GatewayCore &core = *_core;
    _transcription = std::make_unique<AudioTranscriptionService>(core.gateway());
    _transcriptionInstance.set(*_transcription);
    _operations = std::make_unique<OperationGroups>(core.gateway(), _device.preferences, _device.accounts.session(),
                                                    _device.cache, _device.clock, &_device.permissions);
    // Conflict handling depends on the queue, so without one both members stay null. The same
    // condition guards the sync build steps further down, which is why buildSyncWorker can pass
    // the conflict service on without a check.
    if (OfflineQueueService *queue = core.offlineQueue()) {
        _serverGames = std::make_unique<SupabaseServerGameReader>(core.gateway());
        _offlineConflicts = std::make_unique<OfflineConflictService>(core.localDatabase(), *queue, *_serverGames);
    }
    GlobalDataRefresh &dataRefresh = _device.dataRefresh;
    // The device's refresh object outlives this one and now points into the core. The callback
    // stored on the next line resets that pointer to null, so a refresh after teardown does not
    // reach a destroyed coordinator.
    dataRefresh.setCoordinator(core.dataRefresh());
    _dataRefreshCoordinator.set([&dataRefresh] { dataRefresh.setCoordinator(nullptr); });
    _beta = makeBetaServices(core.gateway(), _device.preferences, _device.accounts.session(), _device.clock);
    buildMaintenance();
    _organizationMirror =
        std::make_unique<OrganizationMirrorService>(core.gateway(), core.localDatabase(), _device.clock);
    buildRepositoryReads();
    buildOfflineCopy();
    // Worker, coordinator and local-first reads are built together or not at all. Without a queue
    // their members stay null, and requireOutbox turns access to them into an exception.
    if (OfflineQueueService *queue = core.offlineQueue()) {
        buildSyncWorker(*queue);
        buildSyncCoordinator(*queue);
        buildLocalFirstReads(*queue);
    }
    buildPrivateReads();
    buildGuestAccess();

    ProtocolExportServices::Dependencies protocolExport;
    // Null when the device has no club branding service, because buildRepositoryReads creates the
    // logo source only in that case. It has to run before this line.
    protocolExport.clubLogos = _clubLogosForPdf.get();
    protocolExport.gateway = &core.gateway();
    protocolExport.share = &_device.protocolPdfShare;
    protocolExport.preferences = &_device.preferences;
    protocolExport.audit = &_device.accounts.audit();
    protocolExport.clock = &_device.clock;
    _protocolExport = std::make_unique<ProtocolExportServices>(std::move(protocolExport));
    buildMemberNotifications();
    _liveLocation = std::make_unique<LiveLocationServices>(
        LiveLocationServices::Dependencies{core.gateway(), core.localDatabase(), core.connectivity(),
                                           _device.preferences, _device.accounts.session(), _device.clock});
    buildRadioProtocol();

    // Published after the build steps, so code that reaches the gateway through this instance
    // finds the services around it already built.
    _gatewayInstance.set(core.gateway());
    // The requests it aborts resume their callers at once, while every object they reach still
    // exists; what those callers await after that finds its object gone and ends.
    _stopNetwork.set([&core] { core.stopNetwork(); });
}

BackendServices::~BackendServices() {
    // Requests end first; then database work already started finishes and resumes its callers
    // while every service they reach still exists. Without this, an answer from the database
    // worker could resume a sync or mirror run into freed services.
    _core->stopNetwork();
    // The wait is bounded: after five seconds at most teardown goes on, so stuck database work
    // cannot hold up closing the application for good. It follows stopNetwork because aborted
    // requests resume callers that may still start database work.
    _core->localDatabase().settle(std::chrono::seconds(5));
    // The icon cache is a process-wide pointer. It is cleared only while it still refers to this
    // object's cache; if another instance has installed its own meanwhile, that one must stay in
    // place.
    if (widgets::UnitIconHelper::cache() == _unitIcons.get()) {
        widgets::UnitIconHelper::installCache(nullptr);
    }
}

// Three places outside this object receive the same raw pointer: the static instance, the core's
// lifecycle listener and the account neighbours. A new place that keeps the pointer needs a
// matching reset in the hook at the end.
void BackendServices::buildMemberNotifications() {
    GatewayCore &core = *_core;
    _memberNotificationBackend =
        std::make_unique<GatewayMemberNotificationBackend>(core.gateway(), core.connectivity(), _device.clock);
    _memberNotifications = std::make_unique<MemberNotificationService>(
        *_memberNotificationBackend, _device.preferences, _device.accounts.session(), _device.clock, core.realtime());
    MemberNotificationService *notifications = _memberNotifications.get();
    MemberNotificationService::setInstance(notifications);
    // The periodic re-count follows the application into the background and back; a sign-out or
    // account switch resets the count.
    core.setLifecycleListener([notifications](AppLifecycleState state) { notifications->setLifecycleState(state); });
    DesktopAccountNeighbours &neighbours = _device.accounts.neighbours();
    neighbours.setMemberNotifications(notifications);
    // Undoes the three registrations made above. The captured pointer is compared rather than
    // assumed, so a service registered later by someone else is not removed along with this one.
    _memberNotificationHooks.set([&core, &neighbours, notifications] {
        core.setLifecycleListener({});
        neighbours.setMemberNotifications(nullptr);
        if (MemberNotificationService::current() == notifications) {
            MemberNotificationService::setInstance(nullptr);
        }
    });
}

// Wires the recorder to the database folder and worker, the backend client and two questions it
// asks at run time: may it use the network, and who is signed in. Connectivity and sign-in changes
// are then forwarded to it as plain notifications, after which it can ask those questions again.
void BackendServices::buildRadioProtocol() {
    GatewayCore &core = *_core;
    _radioRemote = std::make_unique<RadioProtocolRepository>(core.client(), _device.clock);
    ConnectivityService *connectivity = &core.connectivity();
    PreferencesStore *preferences = &_device.preferences;
    supabase::SupabaseClient *client = &core.client();
    // One folder serves both the local store and the recording service, so the two agree on where
    // the recordings lie. Changing it for one of them alone would separate the stored entries from
    // their files.
    const QString folder = core.localDatabase().folder();
    // The environment is filled by position, so the entries must stay in the order in which its
    // fields are declared. The recorder and the local store are handed over with ownership, while
    // the remote and the clock are borrowed from this object and the device.
    RadioProtocolRecordingService::Environment radio{
        makeRadioRecorder(_device.clock),
        std::make_unique<RadioProtocolLocalStore>(core.localDatabase().worker(), folder, _device.clock),
        *_radioRemote,
        _device.clock,
        folder,
        [connectivity, preferences] {
            // A preference that was never written counts as offline mode switched off. So with no
            // stored value and a working connection the answer is true, and with the preference
            // set to true it is false even while the device is online. It is read afresh on each
            // call, so a switch takes effect without rebuilding the service.
            return !preferences->getBool(ConnectivityService::offlineModeKey).value_or(false) &&
                   connectivity->isOnline();
        },
        [client] {
            // Signed out is reported as an empty user id, not as an error. The session is looked
            // up at call time, so the answer follows an account switch.
            const auto session = client->auth().currentSession();
            return session ? session->userId() : QString();
        }};
    _radioRecording = std::make_unique<RadioProtocolRecordingService>(std::move(radio));
    _radioRecordingInstance.set(*_radioRecording);
    RadioProtocolRecordingService *recording = _radioRecording.get();
    // The connection handle is kept as a member so that it can be cut explicitly. Using the
    // recording service as context also ends the connection when that service is destroyed.
    _radioConnectivity = QObject::connect(connectivity, &ConnectivityService::changed, recording,
                                          [recording] { recording->onConnectivityChanged(); });
    // Every road out of an account passes here, the server's end of a session included.
    QObject::connect(&client->auth(), &supabase::AuthClient::authStateChanged, recording,
                     [recording] { recording->onAccountChanged(); });
    // Covers the account that is already signed in, for which no change signal may arrive. The
    // zero timer postpones the call until the event loop runs, so it does not happen inside the
    // constructor, and Qt drops it if the recording service is destroyed first.
    QTimer::singleShot(0, recording, [recording] { recording->onAccountChanged(); });
}

// Supplies the maintenance service with functions instead of the services themselves: reading the
// state row, checking a bypass code, asking about the network and subscribing to connectivity. The
// lambdas capture raw pointers into the core, so the core must outlive the maintenance service.
void BackendServices::buildMaintenance() {
    GatewayCore *core = _core.get();
    // The feed follows the backend client's realtime connection.
    _maintenanceFeed = std::make_unique<SupabaseMaintenanceChangeFeed>(
        [core]() -> supabase::RealtimeClient * { return &core->client().realtime(); });
    MaintenanceModeService::Dependencies deps;
    SupabaseService *gateway = &core->gateway();
    ConnectivityService *connectivity = &core->connectivity();
    deps.readState = [gateway] { return readMaintenanceRow(gateway); };
    deps.verifyBypass = [gateway](QString code, QString clientId) {
        return verifyMaintenanceBypass(*gateway, std::move(code), std::move(clientId));
    };
    // Two conditions must both hold: the app's own offline mode is off and the state is exactly
    // online. Any other connectivity state, even one that is not plainly offline, counts as no
    // network here.
    deps.canUseNetwork = [connectivity] {
        return !connectivity->appOfflineModeFeature() && connectivity->state() == AppConnectivityState::online;
    };
    // Turns a Qt signal into a subscribe function that returns its own unsubscribe function. The
    // returned function holds a copy of the connection handle, so it stays usable after this
    // lambda has returned; disconnecting a second time does no harm.
    deps.addConnectivityListener = [connectivity](std::function<void()> listener) -> std::function<void()> {
        auto connection = QObject::connect(connectivity, &ConnectivityService::changed, connectivity, listener);
        return [connection] { QObject::disconnect(connection); };
    };
    deps.changeFeed = _maintenanceFeed.get();
    deps.clock = &_device.clock;
    _maintenance = std::make_unique<MaintenanceModeService>(_device.preferences, std::move(deps));
}

// Runs early because later steps borrow from it: the unit icons go to the media prefetch and the
// cache cleanup, the stadium maps and their cache to the sync coordinator. It also installs
// network access in the device's branding services, and each of those installations stores its own
// reset.
void BackendServices::buildRepositoryReads() {
    GatewayCore &core = *_core;
    const QUrl backendUrl = core.client().url();
    _repositoryReads = std::make_unique<ConnectivityReadGate>(core.connectivity());
    _stadiumCache =
        std::make_unique<StadiumCacheService>(_device.preferences, _device.enhancedCache,
                                              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                                  QStringLiteral("/offline_assets/stadium_maps"),
                                              _device.clock);
    _stadiumMapRemote = std::make_unique<GatewayStadiumMapRemote>(_operations->stadiumMaps);
    OfflineStadiumMapRepository::Dependencies maps;
    // offlineWriteContext needs just the core and the device, so it may be called here although
    // most members are still null.
    maps.write = offlineWriteContext();
    maps.remote = _stadiumMapRemote.get();
    maps.connectivity = _repositoryReads.get();
    maps.cache = _stadiumCache.get();
    maps.http = core.gateway().http();
    maps.backendUrl = backendUrl;
    _stadiumMaps = std::make_unique<OfflineStadiumMapRepository>(std::move(maps));
    _layoutSource = std::make_unique<RadioPartnerLayoutService>(core.gateway(), _operations->organizations);
    // The layout catalogue has to exist before the game unit repository below, which receives a
    // raw pointer to it.
    _layoutCatalogue =
        std::make_unique<OfflineLayoutCatalogue>(offlineWriteContext(), *_layoutSource, *_repositoryReads);
    _gameUnits = std::make_unique<OfflineGameUnitRepository>(offlineWriteContext(), _layoutCatalogue.get());
    _iconStorage = std::make_unique<SupabaseObjectStorage>(core.gateway());
    SupabaseService *gateway = &core.gateway();
    // The cache asks for the user id through a function, so after an account switch it sees the
    // new user without being rebuilt.
    _unitIcons = std::make_unique<UnitIconCache>(
        *_iconStorage, [gateway] { return gateway->currentAuthUserId(); },
        applicationDocumentsFolder() + QStringLiteral("/unit_icon_cache"));
    // Every screen that shows a unit draws its uploaded icon through this cache.
    widgets::UnitIconHelper::installCache(_unitIcons.get());
    _logoResolver = std::make_unique<GatewayOrganizationLogoResolver>(_operations->stadiumMaps);
    OrganizationBrandingCache &branding = _device.branding;
    // The branding cache belongs to the device and outlives the logo resolver and the HTTP access
    // it gets here. The callback on the next line takes the network away again, which leaves the
    // cache without pointers into this object.
    branding.setNetwork(OrganizationBrandingCache::Network{_logoResolver.get(), core.gateway().http(), backendUrl});
    _brandingNetwork.set([&branding] { branding.setNetwork(std::nullopt); });
    // Club branding is optional on the device. Without it neither the publication source nor the
    // PDF logo source is created, and both members stay null.
    if (ClubBrandingService *clubs = _device.clubBranding) {
        _clubBrandSource = std::make_unique<GatewayClubBrandPublicationSource>(core.gateway());
        clubs->setSource(_clubBrandSource.get(), core.gateway().http());
        _clubBrandNetwork.set([clubs] { clubs->setSource(nullptr, nullptr); });
        _clubLogosForPdf = std::make_unique<ClubBrandingPdfLogos>(
            *clubs, branding, [this](QString organizationId) -> QCoro::Task<std::optional<Organization>> {
                // This lambda captures the object and looks the member up when called, because
                // local-first reads are built in a later step. Capturing the pointer here would
                // store null for good. Without an outbox the member remains null, and the PDF goes
                // without the club's own logo.
                if (!_localFirstReads) {
                    co_return std::nullopt;
                }
                auto reading = _localFirstReads->getOrganizationLocalFirst(std::move(organizationId));
                co_return co_await reading;
            });
    }
}

// Gathers what a full download to the device needs: the backend, local data, storage, folders and
// the media targets. It also creates the signed-in session and the read connectivity, which
// buildPrivateReads and newMediaPrefetch use later.
void BackendServices::buildOfflineCopy() {
    GatewayCore &core = *_core;
    _signedInSession = std::make_unique<GatewaySignedInSession>(core.gateway());
    _offlineDownloadBackend = std::make_unique<GatewayOfflineDownloadBackend>(
        core.gateway(), core.localDatabase(), _operations->organizations, _device.clock, &_device.mirrorProgress);
    if (ClubBrandingService *clubs = _device.clubBranding) {
        _offlineDownloadBackend->setPublishedLogoPrefetch([clubs] { return clubs->prefetchPublishedLogos(); });
    }
    _offlineLocalData = std::make_unique<LocalDatabaseOfflineData>(core.localDatabase());
    _offlineStorage = std::make_unique<SupabaseObjectStorage>(core.gateway());
    OfflineDataService::Dependencies offline;
    offline.backend = _offlineDownloadBackend.get();
    offline.local = _offlineLocalData.get();
    offline.storage = _offlineStorage.get();
    offline.http = core.gateway().http();
    offline.folders = OfflineFolders::standard();
    offline.clock = &_device.clock;
    _offlineData = std::make_unique<OfflineDataService>(std::move(offline));
    // Takes the unit icon cache as a raw pointer, so buildRepositoryReads must already have run;
    // otherwise the targets would keep a null pointer.
    _mediaPrefetchTargets = std::make_unique<GameMediaPrefetchTargets>(core.gateway(), mediaCacheEnvironment(),
                                                                       &_device.branding, _unitIcons.get());
    _freeDiskSpace = std::make_unique<QtFreeDiskSpace>();
    _readConnectivity = std::make_unique<ConnectivityReadState>(core.connectivity());
}

// Builds the chain that empties the outbox: the worker takes operations from the queue, the
// dispatcher routes them to the operation groups, and the upload executors handle media. The
// follow-ups object is shared by dispatcher and worker, so both work on the same one.
void BackendServices::buildSyncWorker(OfflineQueueService &queue) {
    GatewayCore &core = *_core;
    OperationGroups &ops = *_operations;
    MediaUploadExecutors::Dependencies media;
    media.gateway = &core.gateway();
    media.gameLogs = &ops.gameLogs;
    media.gameLogAudio = &ops.gameLogAudio;
    media.localDb = &core.localDatabase();
    media.queue = &queue;
    media.transcription = _transcription.get();
    media.photoCache = mediaCacheEnvironment();
    _mediaUploads = std::make_unique<MediaUploadExecutors>(media);
    // Filled by position, so this order must match the declaration of SyncOperationTargets. A new
    // operation group has to be added at the same place in both.
    SyncOperationTargets targets{
        core.gateway(),       ops.games,     ops.gameLogs,         ops.gameLogAudio, ops.gamePhases,
        ops.gamedayMutations, ops.gameTasks, ops.twoLegTies,       ops.gameChat,     ops.catalogue,
        ops.organizations,    ops.roles,     ops.stadiumPositions, ops.stadiumMaps};
    _syncFollowUps = std::make_unique<LocalDatabaseFollowUps>(core.localDatabase());
    _dispatcher = std::make_unique<OutboxOperationDispatcher>(targets, ops.pushNotifications, *_mediaUploads,
                                                              _syncFollowUps.get(), &_syncNotices);
    OfflineSyncWorkerService::Dependencies deps;
    deps.queue = &queue;
    deps.conflicts = _offlineConflicts.get();
    deps.gateway = &core.gateway();
    deps.connectivity = &core.connectivity();
    deps.localDb = &core.localDatabase();
    deps.preferences = &_device.preferences;
    deps.account = &_device.accounts.session();
    deps.dispatcher = _dispatcher.get();
    deps.dataRefresh = &_device.dataRefresh;
    deps.followUps = _syncFollowUps.get();
    AuthService *auth = &_device.accounts.auth();
    // The account's auth service is captured directly. It belongs to the device, so the pointer
    // stays valid for as long as the worker lives.
    deps.ensureUsableSession = [auth] { return auth->ensureUsableSession(); };
    deps.mediaFolders = _device.outboxMediaFolders;
    deps.clock = &_device.clock;
    _syncWorker = std::make_unique<OfflineSyncWorkerService>(std::move(deps));
    // Offline writes wake the worker; until now a write woke nothing.
    OfflineWriteWakeRelay &wake = _device.writeWake;
    // Set once the worker is complete, because from here on a local write can reach it. The relay
    // belongs to the device and outlives the worker, hence the stored callback that clears the
    // target.
    wake.setTarget(_syncWorker.get());
    _writeWake.set([&wake] { wake.setTarget(nullptr); });
}

// The coordinator borrows everything it works with through raw pointers: the worker as its drain,
// the mirror, the device caches, the bulk download and the media prefetch. These must all be built
// before it and stay alive as long as it does.
void BackendServices::buildSyncCoordinator(OfflineQueueService &queue) {
    GatewayCore &core = *_core;
    _coordinatorHost =
        std::make_unique<GatewaySyncCoordinatorHost>(core.connectivity(), core.gateway(), _device.accounts.auth());
    _coordinatorMirror =
        std::make_unique<OrganizationSyncMirrorBackend>(*_organizationMirror, core.gateway(), &_device.mirrorProgress);
    _deviceCaches = std::make_unique<OrganizationDeviceCacheCleanup>(_device.preferences, _unitIcons.get(),
                                                                     &_device.branding, _stadiumCache.get());
    OfflineSyncCoordinatorService::Dependencies deps;
    deps.host = _coordinatorHost.get();
    deps.localDb = &core.localDatabase();
    deps.queue = &queue;
    deps.drain = _syncWorker.get();
    deps.mirror = _coordinatorMirror.get();
    deps.caches = _deviceCaches.get();
    _coordinatorDownload =
        std::make_unique<OfflineDataBulkDownload>(*_offlineData, *_offlineLocalData, _stadiumMaps.get());
    // Passes a factory instead of a finished prefetch service, so a new one can be made whenever
    // it is needed. The lambda captures this object and therefore must not be called after its
    // destruction.
    _coordinatorMedia =
        std::make_unique<MediaPrefetchCaches>([this] { return newMediaPrefetch(); }, *_offlineLocalData);
    deps.bulk = _coordinatorDownload.get();
    deps.media = _coordinatorMedia.get();
    deps.clock = &_device.clock;
    _syncCoordinator = std::make_unique<OfflineSyncCoordinatorService>(deps);
    // A return to the foreground may find the backend changed meanwhile. When the resume's own
    // connectivity check has closed the gate, this call is a no-op and the gate's reopening starts
    // the run instead, so one return brings one refresh.
    OfflineSyncCoordinatorService *coordinator = _syncCoordinator.get();
    // The core keeps a listener with a raw pointer to the coordinator, and the callback stored
    // below replaces it with an empty one. The refresh is started without waiting, since a
    // listener has no one to await it.
    core.setReturnToForegroundListener([coordinator] {
        fireAndForget(coordinator->refreshNow(), QStringLiteral("OfflineSyncCoordinator"),
                      QStringLiteral("return to the foreground"));
    });
    _returnToForeground.set([&core] { core.setReturnToForegroundListener({}); });
    _coreDataSource = std::make_unique<GatewayGameCoreDataSource>(_operations->gameLogs, _operations->gameTasks,
                                                                  _operations->gameChat);
    _coreSync = std::make_unique<OfflineCoreSyncService>(*_coreDataSource, core.localDatabase(), queue);

    _activityEnvironment = std::make_unique<AppOfflineActivityEnvironment>(
        core.connectivity(), queue, core.localDatabase(), *_syncWorker, _device.outboxMediaFolders);
}

// Joins local database, outbox and remote groups into reads that answer locally first. Building it
// also gives the PDF logo reader from buildRepositoryReads something to read from.
void BackendServices::buildLocalFirstReads(OfflineQueueService &queue) {
    GatewayCore &core = *_core;
    OperationGroups &groups = *_operations;
    // The groups are given by position, so the list must follow the field order of
    // OperationGroupsRemote::Groups.
    _localFirstRemote = std::make_unique<OperationGroupsRemote>(OperationGroupsRemote::Groups{
        &groups.games, &groups.gameLogs, &groups.gameTasks, &groups.gameChat, &groups.twoLegTies, &groups.organizations,
        &groups.catalogue, &groups.stadiumPositions, &groups.roles});
    SupabaseService *gateway = &core.gateway();
    LocalFirstReadService::Dependencies reads;
    reads.localDb = &core.localDatabase();
    reads.outbox = &queue;
    reads.remote = _localFirstRemote.get();
    reads.preferences = &_device.preferences;
    reads.account = &_device.accounts.session();
    reads.connectivity = &core.connectivity();
    reads.clock = &_device.clock;
    reads.sessionUserId = [gateway] { return gateway->currentAuthUserId(); };
    _localFirstReads = std::make_unique<LocalFirstReadService>(std::move(reads));
}

// Depends on buildOfflineCopy, which creates the session and the read connectivity passed here.
// The state object is a separate member and must live at least as long as the cache that points to
// it.
void BackendServices::buildPrivateReads() {
    _privateReadState = std::make_unique<PrivateGameReadCacheState>();
    PrivateGameReadCache::Dependencies privateReads;
    privateReads.state = _privateReadState.get();
    privateReads.session = _signedInSession.get();
    privateReads.preferences = &_device.preferences;
    privateReads.account = &_device.accounts.session();
    privateReads.localDb = &_core->localDatabase();
    privateReads.connectivity = _readConnectivity.get();
    privateReads.clock = &_device.clock;
    _privateGameReads = std::make_unique<PrivateGameReadCache>(privateReads);
}

// Invite codes and member invitations share one backend, one pair of list functions and one online
// check. Both list functions forward to the private read cache through a captured raw pointer, so
// that cache has to be built before and must outlive both services.
void BackendServices::buildGuestAccess() {
    GatewayCore &core = *_core;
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
    // Asks whether interactive reads are allowed, a question the connectivity service answers
    // itself, rather than comparing its state as the maintenance check does.
    const auto online = [connectivity] { return connectivity->allowsInteractiveReads(); };

    GameInviteCodeService::Dependencies codes;
    codes.backend = _guestAccessBackend.get();
    codes.preferences = &_device.preferences;
    // Copied here and moved into the invitations below. The order matters: moving at this point
    // would leave the second service with empty functions.
    codes.lists = lists;
    codes.online = online;
    codes.guestPermissions = &_device.guestPermissions;
    codes.snapshots = &_device.permissionSnapshots;
    codes.clearGameMedia = [this](QString gameId) { return clearCachedGameMedia(std::move(gameId)); };
    codes.clock = &_device.clock;
    _inviteCodes = std::make_unique<GameInviteCodeService>(std::move(codes));

    GameMemberInvitationService::Dependencies invitations;
    invitations.backend = _guestAccessBackend.get();
    invitations.lists = std::move(lists);
    invitations.online = online;
    invitations.clock = &_device.clock;
    _memberInvitations = std::make_unique<GameMemberInvitationService>(std::move(invitations));
}

SupabaseService &BackendServices::gateway() {
    return _core->gateway();
}

LocalDatabaseService &BackendServices::localDatabase() {
    return _core->localDatabase();
}

BetaService &BackendServices::beta() {
    return _beta->service;
}

// Guards the accessors below that dereference outbox-dependent members. Without a queue those
// members are null, so the exception replaces a null dereference. A new accessor for a part built
// under the queue condition must call this first.
void BackendServices::requireOutbox() const {
    if (!_core->offlineQueue()) {
        throw StateError(QStringLiteral("The outbox is not available."));
    }
}

OfflineQueueService &BackendServices::offlineQueue() {
    requireOutbox();
    return *_core->offlineQueue();
}

OfflineConflictService &BackendServices::offlineConflicts() {
    requireOutbox();
    return *_offlineConflicts;
}

// Needs no outbox check, because the notices are a plain member that exists with or without a
// queue.
SyncNotices &BackendServices::syncNotices() {
    return _syncNotices;
}

OfflineSyncWorkerService &BackendServices::syncWorker() {
    requireOutbox();
    return *_syncWorker;
}

OfflineSyncCoordinatorService &BackendServices::syncCoordinator() {
    requireOutbox();
    return *_syncCoordinator;
}

OfflineCoreSyncService &BackendServices::coreDataRefresh() {
    requireOutbox();
    return *_coreSync;
}

OfflineActivityEnvironment &BackendServices::offlineActivity() {
    requireOutbox();
    return *_activityEnvironment;
}

LocalFirstReadService &BackendServices::localFirstReads() {
    requireOutbox();
    return *_localFirstReads;
}

// Makes a new service on each call and gives it to the caller. Its dependencies remain borrowed
// from this object and the device, so the result must not outlive them.
std::unique_ptr<OfflineMediaPrefetchService> BackendServices::newMediaPrefetch() {
    OfflineMediaPrefetchService::Dependencies deps;
    deps.localDb = &_core->localDatabase();
    deps.targets = _mediaPrefetchTargets.get();
    deps.preferences = &_device.preferences;
    deps.session = _signedInSession.get();
    deps.diskSpace = _freeDiskSpace.get();
    // The same location as in mediaCacheEnvironment, so the prefetch and the per-game cleanup work
    // on one directory. Change both together.
    deps.cacheDirectory = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    deps.clock = &_device.clock;
    deps.purges = &_device.mediaPurges;
    return std::make_unique<OfflineMediaPrefetchService>(deps);
}

// Bundles borrowed pointers for a local write: database, write lease, wake relay and clock. The
// user is asked for through a function, so a context kept for a while still reports whoever is
// signed in when it is used. Repositories built from it must not outlive this object.
OfflineWriteContext BackendServices::offlineWriteContext() {
    SupabaseService *gateway = &_core->gateway();
    OfflineWriteContext context;
    context.localDb = &_core->localDatabase();
    context.currentUserId = [gateway] { return gateway->currentAuthUserId(); };
    context.lease = &_device.writeLease;
    context.wake = &_device.writeWake;
    context.clock = &_device.clock;
    return context;
}

// Like the other repository accessors below, returns a new object by value, so callers own their
// copy while the services behind the context stay shared.
OfflineGameRepository BackendServices::offlineGames() {
    return OfflineGameRepository(offlineWriteContext());
}

OfflineGameMediaRepository BackendServices::offlineGameMedia() {
    return OfflineGameMediaRepository(offlineWriteContext());
}

OfflineCatalogRepository BackendServices::offlineCatalog() {
    return OfflineCatalogRepository(offlineWriteContext());
}

OfflineStadiumRepository BackendServices::offlineStadium() {
    return OfflineStadiumRepository(offlineWriteContext());
}

OfflinePositionCheckinRepository BackendServices::offlineCheckins() {
    return OfflinePositionCheckinRepository(offlineWriteContext());
}

OfflineDismissedGameRepository BackendServices::offlineDismissedGames() {
    return OfflineDismissedGameRepository(offlineWriteContext());
}

// Unlike the repositories above, this goes through offlineQueue and so throws StateError when
// there is no outbox.
PhotoUploadOperation BackendServices::photoUploads() {
    return PhotoUploadOperation(offlineWriteContext(), offlineQueue(), applicationDocumentsFolder());
}

// The privacy service is a local of the coroutine, so it stays alive until the cleanup has
// finished. The game id is taken by value for the same reason: the caller's string may be gone by
// the time the coroutine resumes.
QCoro::Task<void> BackendServices::clearCachedGameMedia(QString gameId) {
    MediaCachePrivacyService privacy(mediaCacheEnvironment(), _device.preferences);
    co_await privacy.clearCachedMediaForGame(std::move(gameId));
}

// The user id is a function evaluated on use, so long-lived holders such as the media uploads and
// the prefetch targets follow an account switch. The purge record is the device's, shared with
// newMediaPrefetch.
MediaCacheEnvironment BackendServices::mediaCacheEnvironment() {
    SupabaseService *gateway = &_core->gateway();
    return MediaCacheEnvironment{QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
                                 [gateway] { return gateway->currentAuthUserId(); }, &_device.mediaPurges};
}

} // namespace quorvel
