#pragma once

#include "services/sync/sync_notices.h"
#include "startup/gateway_options.h"
#include "startup/scoped_registration.h"

#include <memory>

namespace quorvel {

class AccountsServices;
class AppOfflineActivityEnvironment;
class AudioTranscriptionService;
class CacheService;
class ConnectivityReadGate;
class ConnectivityReadState;
class EnhancedCacheService;
class GameGuestPermissionService;
class GameInviteCodeService;
class GameMemberInvitationService;
class GatewayCore;
class GatewayGameCoreDataSource;
class GatewayOfflineDownloadBackend;
class GatewayOrganizationLogoResolver;
class GatewaySignedInSession;
class GatewayStadiumMapRemote;
class GatewaySyncCoordinatorHost;
class GlobalDataRefresh;
class LocalDatabaseFollowUps;
class LocalDatabaseOfflineData;
class LocalDatabaseService;
class LocalFirstReadService;
class MaintenanceModeService;
class MediaCachePurges;
class MediaPrefetchCaches;
class MediaPrefetchTargets;
class MediaUploadExecutors;
class MemberNotificationService;
class GatewayMemberNotificationBackend;
class MirrorProgressBoard;
class NotificationPushService;
class OfflineActivityEnvironment;
class OfflineCatalogRepository;
class OfflineConflictService;
class OfflineCoreSyncService;
class OfflineDataBulkDownload;
class OfflineDataService;
class OfflineDismissedGameRepository;
class OfflineGameMediaRepository;
class OfflineGameRepository;
class OfflineGameUnitRepository;
class OfflineLayoutCatalogue;
class OfflineMediaPrefetchService;
class OfflinePositionCheckinRepository;
class OfflineQueueService;
class OfflineStadiumMapRepository;
class OfflineStadiumRepository;
class OfflineSyncCoordinatorService;
class OfflineSyncWorkerService;
class OfflineWriteLease;
class OfflineWriteWakeRelay;
class OperationGroupsRemote;
class OrganizationBrandingCache;
class OrganizationDeviceCacheCleanup;
class OrganizationMirrorService;
class OrganizationSyncMirrorBackend;
class OutboxMediaFolders;
class OutboxOperationDispatcher;
class PermissionService;
class PermissionSnapshotService;
class PhotoUploadOperation;
class PreferencesStore;
class PrivateGameReadCache;
class ProtocolExportServices;
class ProtocolPdfShare;
class QtFreeDiskSpace;
class RadioPartnerLayoutService;
class SecureStore;
class StadiumCacheService;
class SupabaseGuestAccessBackend;
class SupabaseMaintenanceChangeFeed;
class SupabaseObjectStorage;
class SupabaseServerGameReader;
class SupabaseService;
class UnitIconCache;
struct BetaServices;
struct MediaCacheEnvironment;
struct OfflineWriteContext;
struct OperationGroups;
struct PrivateGameReadCacheState;
class BetaService;
class ClubBrandingService;
class GatewayClubBrandPublicationSource;
class LiveLocationServices;
class PublishedClubLogos;
class RadioProtocolRecordingService;
class RadioProtocolRepository;

// The composition root's backend part: everything that needs the backend's address, built in
// one go once it is known, its members declared in the order they are built. Destruction runs
// backwards: the network stops first, while every caller its aborted requests resume into still
// exists, and the gateway core goes last.
class BackendServices {
public:
    // What the backend part reaches of the device-level part of the root, which outlives it.
    struct Device {
        PreferencesStore &preferences;
        SecureStore &secureStore;
        Clock &clock;
        CacheService &cache;
        EnhancedCacheService &enhancedCache;
        GlobalDataRefresh &dataRefresh;
        AccountsServices &accounts;
        PermissionService &permissions;
        PermissionSnapshotService &permissionSnapshots;
        GameGuestPermissionService &guestPermissions;
        OrganizationBrandingCache &branding;
        MirrorProgressBoard &mirrorProgress;
        MediaCachePurges &mediaPurges;
        const OutboxMediaFolders &outboxMediaFolders;
        OfflineWriteLease &writeLease;
        OfflineWriteWakeRelay &writeWake;
        ProtocolPdfShare &protocolPdfShare;
        // The published club brands; none leaves badges and the PDF without club logos.
        ClubBrandingService *clubBranding = nullptr;
    };

    BackendServices(GatewayOptions options, Device device);
    ~BackendServices();
    BackendServices(const BackendServices &) = delete;
    BackendServices &operator=(const BackendServices &) = delete;

    GatewayCore &core() { return *_core; }
    SupabaseService &gateway();
    LocalDatabaseService &localDatabase();
    AudioTranscriptionService &transcription() { return *_transcription; }
    OperationGroups &operations() { return *_operations; }
    BetaService &beta();
    MaintenanceModeService &maintenance() { return *_maintenance; }
    OrganizationMirrorService &organizationMirror() { return *_organizationMirror; }
    StadiumCacheService &stadiumCache() { return *_stadiumCache; }
    OfflineStadiumMapRepository &stadiumMapRepository() { return *_stadiumMaps; }
    OfflineLayoutCatalogue &layoutCatalogue() { return *_layoutCatalogue; }
    // The organisation's layouts written to the backend: create, rename, mark, delete, place.
    RadioPartnerLayoutService &layoutService() { return *_layoutSource; }
    OfflineGameUnitRepository &gameUnitRepository() { return *_gameUnits; }
    UnitIconCache &unitIcons() { return *_unitIcons; }
    OfflineDataService &offlineData() { return *_offlineData; }
    PrivateGameReadCache &privateGameReads() { return *_privateGameReads; }
    GameInviteCodeService &gameInviteCodes() { return *_inviteCodes; }
    GameMemberInvitationService &gameMemberInvitations() { return *_memberInvitations; }
    ProtocolExportServices &protocolExport() { return *_protocolExport; }
    // The signed-in member's notification inbox and unread count.
    MemberNotificationService &memberNotifications() { return *_memberNotifications; }
    // The device position, the member's own live-location share and the games' live positions.
    LiveLocationServices &liveLocation() { return *_liveLocation; }
    // The one radio recording of the process and its upload to the backend (the radio log).
    RadioProtocolRecordingService &radioRecording() { return *_radioRecording; }
    RadioProtocolRepository &radioRepository() { return *_radioRemote; }

    // The outbox and what runs over it; these throw StateError when the options replaced the
    // outbox.
    OfflineQueueService &offlineQueue();
    OfflineConflictService &offlineConflicts();
    OfflineSyncWorkerService &syncWorker();
    // What sending queued operations tells the open screens.
    SyncNotices &syncNotices();
    OfflineSyncCoordinatorService &syncCoordinator();
    OfflineCoreSyncService &coreDataRefresh();
    OfflineActivityEnvironment &offlineActivity();
    LocalFirstReadService &localFirstReads();

    std::unique_ptr<OfflineMediaPrefetchService> newMediaPrefetch();
    // What the offline repositories are built with: the local database, the signed-in user, the
    // offline-write lease and the worker's wake.
    OfflineWriteContext offlineWriteContext();
    // The offline repositories of games, game media, the catalogue, stadium positions, check-ins
    // and dashboard dismissals. They hold no state, so each screen takes its own.
    OfflineGameRepository offlineGames();
    OfflineGameMediaRepository offlineGameMedia();
    OfflineCatalogRepository offlineCatalog();
    OfflineStadiumRepository offlineStadium();
    OfflinePositionCheckinRepository offlineCheckins();
    OfflineDismissedGameRepository offlineDismissedGames();
    // What every photo and audio cache of the process is built with: the cache folder, the
    // signed-in user and the record of purges.
    MediaCacheEnvironment mediaCacheEnvironment();
    // The queued photo uploads of game log entries; each writer takes its own. Throws StateError
    // when the options replaced the outbox.
    PhotoUploadOperation photoUploads();
    // Takes one game's photos and recordings off the device for every account.
    QCoro::Task<void> clearCachedGameMedia(QString gameId);

private:
    void buildMaintenance();
    void buildRepositoryReads();
    void buildOfflineCopy();
    void buildSyncWorker(OfflineQueueService &queue);
    void buildSyncCoordinator(OfflineQueueService &queue);
    void buildLocalFirstReads(OfflineQueueService &queue);
    void buildPrivateReads();
    void buildGuestAccess();
    void buildMemberNotifications();
    void buildRadioProtocol();
    void requireOutbox() const;

    Device _device;
    std::unique_ptr<GatewayCore> _core;
    std::unique_ptr<AudioTranscriptionService> _transcription;
    InstanceRegistration<AudioTranscriptionService> _transcriptionInstance;
    std::unique_ptr<OperationGroups> _operations;
    std::unique_ptr<SupabaseServerGameReader> _serverGames;
    std::unique_ptr<OfflineConflictService> _offlineConflicts;
    ScopedUndo _dataRefreshCoordinator;
    std::unique_ptr<BetaServices> _beta;
    std::unique_ptr<SupabaseMaintenanceChangeFeed> _maintenanceFeed;
    std::unique_ptr<MaintenanceModeService> _maintenance;
    std::unique_ptr<OrganizationMirrorService> _organizationMirror;
    // Repositories with local-first reads: stadium maps and the layout catalogue; the unit icons.
    std::unique_ptr<ConnectivityReadGate> _repositoryReads;
    std::unique_ptr<StadiumCacheService> _stadiumCache;
    std::unique_ptr<GatewayStadiumMapRemote> _stadiumMapRemote;
    std::unique_ptr<OfflineStadiumMapRepository> _stadiumMaps;
    std::unique_ptr<RadioPartnerLayoutService> _layoutSource;
    std::unique_ptr<OfflineLayoutCatalogue> _layoutCatalogue;
    std::unique_ptr<OfflineGameUnitRepository> _gameUnits;
    std::unique_ptr<SupabaseObjectStorage> _iconStorage;
    std::unique_ptr<UnitIconCache> _unitIcons;
    // What the logo cache resolves its references with while the backend part lives.
    std::unique_ptr<GatewayOrganizationLogoResolver> _logoResolver;
    ScopedUndo _brandingNetwork;
    // The published club brands' table and bucket, and their logos for the protocol PDF.
    std::unique_ptr<GatewayClubBrandPublicationSource> _clubBrandSource;
    ScopedUndo _clubBrandNetwork;
    std::unique_ptr<PublishedClubLogos> _clubLogosForPdf;
    // The offline copy comes before the coordinator, whose downloads and prefetch it runs.
    std::unique_ptr<GatewaySignedInSession> _signedInSession;
    std::unique_ptr<GatewayOfflineDownloadBackend> _offlineDownloadBackend;
    std::unique_ptr<LocalDatabaseOfflineData> _offlineLocalData;
    std::unique_ptr<SupabaseObjectStorage> _offlineStorage;
    std::unique_ptr<OfflineDataService> _offlineData;
    std::unique_ptr<MediaPrefetchTargets> _mediaPrefetchTargets;
    std::unique_ptr<QtFreeDiskSpace> _freeDiskSpace;
    std::unique_ptr<ConnectivityReadState> _readConnectivity;
    // The sync worker and what it sends through, built with the outbox.
    std::unique_ptr<MediaUploadExecutors> _mediaUploads;
    std::unique_ptr<LocalDatabaseFollowUps> _syncFollowUps;
    SyncNotices _syncNotices; // before the dispatcher, which holds it
    std::unique_ptr<OutboxOperationDispatcher> _dispatcher;
    std::unique_ptr<OfflineSyncWorkerService> _syncWorker;
    ScopedUndo _writeWake;
    // The sync coordinator and its view of the application, built after the worker.
    std::unique_ptr<GatewaySyncCoordinatorHost> _coordinatorHost;
    std::unique_ptr<OrganizationSyncMirrorBackend> _coordinatorMirror;
    std::unique_ptr<OrganizationDeviceCacheCleanup> _deviceCaches;
    std::unique_ptr<OfflineDataBulkDownload> _coordinatorDownload;
    std::unique_ptr<MediaPrefetchCaches> _coordinatorMedia;
    std::unique_ptr<OfflineSyncCoordinatorService> _syncCoordinator;
    ScopedUndo _returnToForeground;
    std::unique_ptr<GatewayGameCoreDataSource> _coreDataSource;
    std::unique_ptr<OfflineCoreSyncService> _coreSync;
    // What a tap on the connectivity banner opens.
    std::unique_ptr<AppOfflineActivityEnvironment> _activityEnvironment;
    std::unique_ptr<OperationGroupsRemote> _localFirstRemote;
    std::unique_ptr<LocalFirstReadService> _localFirstReads;
    // Private accounts' list snapshots and their guest access to single games.
    std::unique_ptr<PrivateGameReadCacheState> _privateReadState;
    std::unique_ptr<PrivateGameReadCache> _privateGameReads;
    std::unique_ptr<SupabaseGuestAccessBackend> _guestAccessBackend;
    std::unique_ptr<GameInviteCodeService> _inviteCodes;
    std::unique_ptr<GameMemberInvitationService> _memberInvitations;
    std::unique_ptr<ProtocolExportServices> _protocolExport;
    std::unique_ptr<GatewayMemberNotificationBackend> _memberNotificationBackend;
    std::unique_ptr<MemberNotificationService> _memberNotifications;
    ScopedUndo _memberNotificationHooks;
    std::unique_ptr<LiveLocationServices> _liveLocation;
    std::unique_ptr<RadioProtocolRepository> _radioRemote;
    std::unique_ptr<RadioProtocolRecordingService> _radioRecording;
    InstanceRegistration<RadioProtocolRecordingService> _radioRecordingInstance;
    QMetaObject::Connection _radioConnectivity;
    InstanceRegistration<SupabaseService> _gatewayInstance;
    // Last, so that it goes first.
    ScopedUndo _stopNetwork;
};

} // namespace quorvel
