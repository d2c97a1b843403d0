#pragma once

#include "platform/file_picker.h"
#include "platform/pdf_share.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "screens/activity/offline_activity_environment.h"
#include "services/accounts/accounts_services.h"
#include "services/auth_facade.h"
#include "services/branding/organization_branding_cache.h"
#include "services/cache_service.h"
#include "services/coordinator/offline_core_sync_service.h"
#include "services/coordinator/sync_coordinator_adapters.h"
#include "services/deep_link_service.h"
#include "services/display_settings_service.h"
#include "services/export/protocol_export_services.h"
#include "services/global_data_refresh.h"
#include "services/localization_service.h"
#include "services/log_manager.h"
#include "services/media/audio_transcription_service.h"
#include "services/media/media_cache_support.h"
#include "services/mirror/local_first_read_service.h"
#include "services/mirror/local_first_remote.h"
#include "services/mirror/mirror_progress_board.h"
#include "services/mirror/organization_mirror_service.h"
#include "services/offline_data/offline_data_service.h"
#include "services/offline_data/offline_media_prefetch_service.h"
#include "services/offline_data/private_game_read_cache.h"
#include "services/outbox/offline_conflict_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/outbox_media_cleanup.h"
#include "services/outbox/photo_upload_operation.h"
#include "services/permissions/effective_permission_service.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/planning/game_invite_code_service.h"
#include "services/planning/game_member_invitation_service.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/offline_game_media_repository.h"
#include "services/repositories/offline_game_repository.h"
#include "services/repositories/offline_unit_repositories.h"
#include "services/repositories/offline_write_context.h"
#include "services/repositories/stadium_map_repository.h"
#include "services/repositories/unit_catalogue_icon_cache.h"
#include "services/repositories/unit_layout_catalogue.h"
#include "services/supabase/cached_catalogue_lists.h"
#include "services/supabase/catalogue_operations.h"
#include "services/supabase/game_chat_operations.h"
#include "services/supabase/game_log_audio_operations.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/game_phase_operations.h"
#include "services/supabase/game_task_operations.h"
#include "services/supabase/gameday_mutation_operations.h"
#include "services/supabase/legal_consent_operations.h"
#include "services/supabase/legal_document_operations.h"
#include "services/supabase/organization_logo_operations.h"
#include "services/supabase/organization_member_operations.h"
#include "services/supabase/role_permission_operations.h"
#include "services/supabase/stadium_map_operations.h"
#include "services/supabase/stadium_position_operations.h"
#include "services/supabase/storage_adapters.h"
#include "services/supabase/system_operations.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "services/sync/media_upload_executors.h"
#include "services/sync/notification_push_service.h"
#include "services/sync/offline_sync_worker_service.h"
#include "services/sync/outbox_operation_dispatcher.h"
#include "startup/gateway_core.h"
#include "utils/clock.h"
#include "widgets/app_background.h"
#include "widgets/safe_file_picker.h"

#include <QStandardPaths>

#include <memory>

namespace quorvel {

class MaintenanceModeService;
class SupabaseMaintenanceChangeFeed;
class BetaService;
struct BetaServices;

// The catalogue's writes patch the cached lists; its organisation look-ups go to the
// organisation group.
class CachedCatalogueCollaborators final : public CatalogueCollaborators {
public:
    CachedCatalogueCollaborators(SupabaseOrganizationMemberService &organizations, SupabaseCacheService &lists,
                                 CacheService &cache)
        : _organizations(organizations), _lists(lists), _cache(cache) {}

    QCoro::Task<Organization> getOrganization(QString organizationKey) override;
    QCoro::Task<Organization> getOrganizationByUuid(QString organizationUuid) override;
    QCoro::Task<void> upsertCompetitionInCache(QString organizationId, Competition competition) override;
    QCoro::Task<void> removeCompetitionFromCache(QString organizationId, QString competitionId) override;
    QCoro::Task<void> updateCompetitionNameInCache(QString organizationId, QString competitionId,
                                                   QString name) override;
    QCoro::Task<void> setCachedList(QString key, Json list) override;
    QCoro::Task<std::optional<Json>> getCachedList(QString key) override;

private:
    SupabaseOrganizationMemberService &_organizations;
    SupabaseCacheService &_lists;
    CacheService &_cache;
};

// Every backend operation group over one gateway, built in the order they depend on each other.
struct OperationGroups {
    OperationGroups(SupabaseService &gateway, PreferencesStore &preferences, CacheService &cache, Clock &clock,
                    PermissionService *permissions = nullptr);
    OperationGroups(const OperationGroups &) = delete;
    OperationGroups &operator=(const OperationGroups &) = delete;

    SupabaseObjectStorage objectStorage;
    SupabaseServerFunctions serverFunctions;
    SupabaseAuthFacadeService auth;
    SupabaseOrganizationMemberService organizations;
    SupabaseCacheService cachedLists;
    SupabaseRolePermissionService roles;
    CachedCatalogueCollaborators catalogueCollaborators;
    SupabaseCatalogService catalogue;
    GameOperations games;
    GameLogOperations gameLogs;
    GameLogAudioOperations gameLogAudio;
    GamePhaseOperations gamePhases;
    GamedayMutationOperations gamedayMutations;
    GameTaskOperations gameTasks;
    TwoLegTieOperations twoLegTies;
    GameChatOperations gameChat;
    SupabaseOrganizationContentService legalDocuments;
    LegalConsentOperations legalConsents;
    OrganizationLogoOperations organizationLogos;
    SupabaseStadiumPositionService stadiumPositions;
    SupabaseStadiumMapService stadiumMaps;
    SupabaseSystemService system;
};

// The application's object graph, built once by start-up and owning every service in the order
// they depend on each other. The device-level services exist from construction; the backend part
// (client, connectivity, gateway, operation groups, data refresh, maintenance) once the backend's
// address is known. Where a service has a process-wide instance(), it is this root's object.
// A subsystem this build does not have yet is absent here and listed in README.
class AppServices {
public:
    struct Options {
        QString preferencesPath;                  // default: the standard application data file
        std::unique_ptr<SecureStore> secureStore; // default: the platform keychain
        std::unique_ptr<FilePicker> filePicker;   // default: the Qt file dialog
        Clock *clock = nullptr;                   // default: Clock::system()
        // What the backend part is built with besides its address; tests replace these.
        GatewayCore::Options backend;
    };

    AppServices();
    explicit AppServices(Options options);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    // The root of the running application, or null.
    static AppServices *current();

    Clock &clock() { return _clock; }
    PreferencesStore &preferences() { return *_preferences; }
    WatchedSecureStore &secureStore() { return *_secureStore; }
    LogManager &logManager() { return *_logManager; }
    LocalizationService &localization() { return *_localization; }
    DisplaySettingsService &displaySettings() { return *_displaySettings; }
    DeepLinkService &deepLinks() { return *_deepLinks; }
    CacheService &cache() { return *_cache; }
    EnhancedCacheService &enhancedCache() { return *_enhancedCache; }
    widgets::AppBackgroundService &background() { return *_background; }
    widgets::SafeFilePicker &filePicker() { return *_safeFilePicker; }
    GlobalDataRefresh &dataRefresh() { return *_dataRefresh; }
    // Sign-in, saved accounts and this device's registration; they reach the gateway once the
    // backend part exists.
    AccountsServices &accounts() { return *_accounts; }
    // The own organisations' logos in memory and on disk; downloads once the backend part exists.
    OrganizationBrandingCache &organizationBranding() { return *_organizationBranding; }
    // The signed-in member's effective permissions and the device's stored snapshots of them; the
    // sign-in activates the member, sign-out and the account switch clear them.
    EffectivePermissionService &permissions() { return *_permissions; }
    PermissionSnapshotService &permissionSnapshots() { return *_permissionSnapshots; }
    // The signed-in member's guest rights in single games (from the backend, else the snapshot).
    GameGuestPermissionService &guestPermissions() { return *_guestPermissions; }

    // Builds the backend part for this address; later calls keep the first one.
    void connectBackend(QUrl url, QString anonKey);
    bool hasBackend() const { return _backend != nullptr; }
    // The backend part; throws StateError before connectBackend.
    GatewayCore &backend();
    OperationGroups &operations();
    // The local database with its local writes (the backend part's); throws StateError before
    // connectBackend.
    LocalDatabaseService &localDatabase();
    MaintenanceModeService &maintenance();
    // The clubs' beta flags, codes and requests; throws StateError before connectBackend.
    BetaService &beta();
    // The outbox over the local database and its conflicts; throw StateError before
    // connectBackend (or when the backend options replaced the outbox).
    OfflineQueueService &offlineQueue();
    OfflineConflictService &offlineConflicts();
    // Where the media files that wait for their upload lie; only these are deleted on upload.
    const OutboxMediaFolders &outboxMediaFolders() const { return _outboxMediaFolders; }
    // Copies an organisation's backend tables into the local database; the sync coordinator starts
    // its runs.
    OrganizationMirrorService &organizationMirror();
    // How far the running download of the club's copy is, whichever road runs it.
    MirrorProgressBoard &mirrorProgress() { return *_mirrorProgress; }
    // The outbox's sender: start-up starts it after connectivity monitoring; throws StateError
    // without the outbox.
    OfflineSyncWorkerService &syncWorker();
    // Refreshes the local copy of every readable organisation once the outbox drained; start-up
    // starts it right after the worker. Throws StateError without the outbox.
    OfflineSyncCoordinatorService &syncCoordinator();
    // What the offline activity sheet reads and does; a tap on the connectivity banner opens it.
    OfflineActivityEnvironment &offlineActivity();
    // Keeps one game's logs, tasks and chat current for the game-day screen.
    OfflineCoreSyncService &coreDataRefresh();
    // The organisation's full offline download and its offline files; the private account's list
    // snapshots; a new media prefetch for each run (the sync coordinator and the home dashboard
    // start them).
    OfflineDataService &offlineData();
    PrivateGameReadCache &privateGameReads();
    // Guest access of private accounts to single games: invite codes, redemption, leaving and
    // direct invitations; throw StateError before connectBackend.
    GameInviteCodeService &gameInviteCodes();
    GameMemberInvitationService &gameMemberInvitations();
    std::unique_ptr<OfflineMediaPrefetchService> newMediaPrefetch();
    // What the offline repositories are built with: the local database, the signed-in user, the
    // offline-write lease and the worker's wake; throws StateError before connectBackend.
    OfflineWriteContext offlineWriteContext();
    // The offline repositories of games, game media, the catalogue, stadium positions, check-ins
    // and dashboard dismissals. They hold no state, so each screen takes its own.
    OfflineGameRepository offlineGames() { return OfflineGameRepository(offlineWriteContext()); }
    OfflineGameMediaRepository offlineGameMedia() { return OfflineGameMediaRepository(offlineWriteContext()); }
    OfflineCatalogRepository offlineCatalog() { return OfflineCatalogRepository(offlineWriteContext()); }
    OfflineStadiumRepository offlineStadium() { return OfflineStadiumRepository(offlineWriteContext()); }
    OfflinePositionCheckinRepository offlineCheckins() {
        return OfflinePositionCheckinRepository(offlineWriteContext());
    }
    OfflineDismissedGameRepository offlineDismissedGames() {
        return OfflineDismissedGameRepository(offlineWriteContext());
    }
    OfflineWriteLease &offlineWriteLease() { return _offlineWriteLease; }
    // The sync worker registers itself here; until then a write wakes nothing.
    void setOfflineWriteWake(OfflineWriteWake *wake) { _offlineWriteWake.setTarget(wake); }
    // The screens' reads from the local copy with their background refresh; throws StateError
    // before connectBackend (or when the backend options replaced the outbox).
    LocalFirstReadService &localFirstReads();
    // The device's stadium map copies and the stadium maps read local-first and placed offline;
    // throw StateError before connectBackend.
    StadiumCacheService &stadiumCache();
    OfflineStadiumMapRepository &stadiumMapRepository();
    // The saved radio partner layouts read local-first, and the units deployed in games with them.
    OfflineLayoutCatalogue &layoutCatalogue();
    OfflineGameUnitRepository &gameUnitRepository();
    // The uploaded unit icons per account and organisation; the coordinator clears them.
    UnitIconCache &unitIcons();
    // The protocol PDF and the stored export settings; throws StateError before connectBackend.
    ProtocolExportServices &protocolExport();
    // The desktop's way of sharing a PDF held in memory (save or print).
    PdfDocumentShare &pdfShare() { return *_pdfShare; }
    // What every photo and audio cache of the process is built with: the cache folder, the
    // signed-in user and the record of purges; throws StateError before connectBackend.
    MediaCacheEnvironment mediaCacheEnvironment();
    // The queued photo uploads of game log entries; each writer takes its own.
    PhotoUploadOperation photoUploads() {
        return PhotoUploadOperation(offlineWriteContext(), offlineQueue(),
                                    QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    }

private:
    void buildPermissions();
    void buildGuestAccess(GatewayCore &core);
    void buildRepositoryReads(GatewayCore &core, const QUrl &backendUrl);

    void buildSyncWorker(GatewayCore &core, OfflineQueueService &queue);
    void buildSyncCoordinator(GatewayCore &core, OfflineQueueService &queue);

    Options _options;
    // First, so it outlives every download adapter that reports to it.
    std::unique_ptr<MirrorProgressBoard> _mirrorProgress = std::make_unique<MirrorProgressBoard>();
    Clock &_clock;
    std::unique_ptr<PreferencesStore> _preferences;
    std::unique_ptr<WatchedSecureStore> _secureStore;
    std::unique_ptr<LogManager> _logManager;
    std::unique_ptr<LocalizationService> _localization;
    std::unique_ptr<DisplaySettingsService> _displaySettings;
    std::unique_ptr<DeepLinkService> _deepLinks;
    std::unique_ptr<CacheService> _cache;
    std::unique_ptr<EnhancedCacheService> _enhancedCache;
    std::unique_ptr<widgets::AppBackgroundService> _background;
    std::unique_ptr<FilePicker> _filePicker;
    std::unique_ptr<widgets::SafeFilePicker> _safeFilePicker;
    std::unique_ptr<GlobalDataRefresh> _dataRefresh;
    std::unique_ptr<OrganizationBrandingCache> _organizationBranding;
    std::unique_ptr<AccountsServices> _accounts;

    OutboxMediaFolders _outboxMediaFolders;
    // Shared by every media cache and the sign-out purge, so a purge stops the loads in flight.
    MediaCachePurges _mediaPurges;
    std::unique_ptr<AudioTranscriptionService> _transcription;

    std::unique_ptr<GatewayCore> _backend;
    std::unique_ptr<OperationGroups> _operations;
    std::unique_ptr<BetaServices> _beta;
    std::unique_ptr<SupabaseServerGameReader> _serverGames;
    std::unique_ptr<OfflineConflictService> _offlineConflicts;
    std::unique_ptr<SupabaseMaintenanceChangeFeed> _maintenanceFeed;
    std::unique_ptr<MaintenanceModeService> _maintenance;
    std::unique_ptr<OrganizationMirrorService> _organizationMirror;
    // The sync worker and what it sends through, built with the outbox.
    std::unique_ptr<NotificationPushService> _pushNotifications;
    std::unique_ptr<MediaUploadExecutors> _mediaUploads;
    std::unique_ptr<LocalDatabaseFollowUps> _syncFollowUps;
    std::unique_ptr<OutboxOperationDispatcher> _dispatcher;
    std::unique_ptr<OfflineSyncWorkerService> _syncWorker;
    // The sync coordinator and its view of the application, built after the worker.
    std::unique_ptr<GatewaySyncCoordinatorHost> _coordinatorHost;
    std::unique_ptr<OrganizationSyncMirrorBackend> _coordinatorMirror;
    std::unique_ptr<OrganizationDeviceCacheCleanup> _deviceCaches;
    std::unique_ptr<OfflineDataBulkDownload> _coordinatorDownload;
    std::unique_ptr<MediaPrefetchCaches> _coordinatorMedia;
    std::unique_ptr<OfflineSyncCoordinatorService> _syncCoordinator;
    std::unique_ptr<GatewayGameCoreDataSource> _coreDataSource;
    std::unique_ptr<OfflineCoreSyncService> _coreSync;
    // What a tap on the connectivity banner opens.
    std::unique_ptr<AppOfflineActivityEnvironment> _activityEnvironment;

    // Offline copy, media prefetch and private reads, built after the mirror.
    std::unique_ptr<GatewaySignedInSession> _signedInSession;
    std::unique_ptr<GatewayOfflineDownloadBackend> _offlineDownloadBackend;
    std::unique_ptr<LocalDatabaseOfflineData> _offlineLocalData;
    std::unique_ptr<SupabaseObjectStorage> _offlineStorage;
    std::unique_ptr<OfflineDataService> _offlineData;
    std::unique_ptr<MediaPrefetchTargets> _mediaPrefetchTargets;
    std::unique_ptr<QtFreeDiskSpace> _freeDiskSpace;
    std::unique_ptr<ConnectivityReadState> _readConnectivity;
    PrivateGameReadCacheState _privateReadState;
    std::unique_ptr<PrivateGameReadCache> _privateGameReads;
    std::unique_ptr<SupabaseGuestAccessBackend> _guestAccessBackend;
    std::unique_ptr<GameInviteCodeService> _inviteCodes;
    std::unique_ptr<GameMemberInvitationService> _memberInvitations;
    OfflineWriteLease _offlineWriteLease{_clock};
    std::unique_ptr<AccountsPermissionBackend> _permissionBackend;
    std::unique_ptr<PermissionSnapshotService> _permissionSnapshots;
    std::unique_ptr<EffectivePermissionService> _permissions;
    std::unique_ptr<AccountsGuestPermissionBackend> _guestPermissionBackend;
    std::unique_ptr<GameGuestPermissionService> _guestPermissions;
    OfflineWriteWakeRelay _offlineWriteWake;
    std::unique_ptr<OperationGroupsRemote> _localFirstRemote;
    std::unique_ptr<LocalFirstReadService> _localFirstReads;
    // Repositories with local-first reads: stadium maps and the layout catalogue.
    std::unique_ptr<ConnectivityReadGate> _repositoryReads;
    std::unique_ptr<StadiumCacheService> _stadiumCache;
    std::unique_ptr<GatewayStadiumMapRemote> _stadiumMapRemote;
    std::unique_ptr<OfflineStadiumMapRepository> _stadiumMaps;
    std::unique_ptr<RadioPartnerLayoutService> _layoutSource;
    std::unique_ptr<OfflineLayoutCatalogue> _layoutCatalogue;
    std::unique_ptr<OfflineGameUnitRepository> _gameUnits;
    std::unique_ptr<SupabaseObjectStorage> _iconStorage;
    std::unique_ptr<UnitIconCache> _unitIcons;
    // What the logo cache resolves its references with.
    std::unique_ptr<GatewayOrganizationLogoResolver> _logoResolver;
    std::unique_ptr<PdfDocumentShare> _pdfShare;
    std::unique_ptr<ProtocolPdfShare> _protocolPdfShare;
    std::unique_ptr<ProtocolExportServices> _protocolExport;
};

} // namespace quorvel
