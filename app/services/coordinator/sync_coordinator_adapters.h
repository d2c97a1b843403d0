#pragma once

#include "services/branding/organization_branding_cache.h"
#include "services/coordinator/offline_sync_coordinator_service.h"
#include "services/offline_data/offline_data_service.h"
#include "services/offline_data/offline_media_prefetch_service.h"
#include "services/organization/device_branding_caches.h"
#include "services/repositories/stadium_map_repository.h"
#include "services/repositories/unit_catalogue_icon_cache.h"

#include <supabase/auth.h>

#include <functional>
#include <memory>

namespace quorvel {

class AuthService;
class ConnectivityService;
class MirrorProgressBoard;
class PreferencesStore;
class SupabaseService;

// The coordinator's view of the running application: the connectivity service, the backend
// client's session and its auth-state stream, and the stored organisation.
class GatewaySyncCoordinatorHost final : public SyncCoordinatorHost {
public:
    GatewaySyncCoordinatorHost(ConnectivityService &connectivity, SupabaseService &gateway, AuthService &auth);
    ~GatewaySyncCoordinatorHost() override;

    bool allowsBackgroundSync() const override;
    bool allowsBulkTransfers() const override;
    void listen(ConnectivityListener onConnectivity, AuthListener onAuth) override;
    QCoro::Task<bool> ensureUsableSession() override;
    std::optional<Session> currentSession() const override;
    QString restOrigin() const override;
    std::optional<QString> storedOrganizationId() const override;

private:
    ConnectivityService &_connectivity;
    SupabaseService &_gateway;
    AuthService &_auth;
    QMetaObject::Connection _connectivityConnection;
    std::unique_ptr<supabase::AuthSubscription> _authSubscription;
};

// The organisation mirror and the backend procedure "get_offline_sync_manifest".
class OrganizationSyncMirrorBackend final : public SyncMirrorBackend {
public:
    OrganizationSyncMirrorBackend(OrganizationMirrorService &mirror, SupabaseService &gateway,
                                  MirrorProgressBoard *progress = nullptr)
        : _mirror(mirror), _gateway(gateway), _progress(progress) {}

    QCoro::Task<QStringList> readableOrganizationIds() override;
    QCoro::Task<GameVisibility> inspectGameVisibility(QString organizationId, QString viewerId) override;
    QCoro::Task<void> mirrorOrganization(QString organizationId, QString viewerId, bool forceFullGameScope) override;
    QCoro::Task<Json> loadManifest(QString organizationId) override;

private:
    OrganizationMirrorService &_mirror;
    SupabaseService &_gateway;
    MirrorProgressBoard *_progress;
};

// The avatar, logo and unit icon files of an organisation whose access ended.
class OrganizationDeviceCacheCleanup final : public OrganizationDeviceCaches {
public:
    // branding: the logo cache to forget in (memory and disk); without it only the disk copy goes.
    explicit OrganizationDeviceCacheCleanup(PreferencesStore &preferences, UnitIconCache *icons = nullptr,
                                            OrganizationBrandingCache *branding = nullptr,
                                            StadiumCacheService *stadiumMaps = nullptr)
        : _avatars(preferences), _branding(preferences), _icons(icons), _logos(branding), _stadiumMaps(stadiumMaps) {}

    QCoro::Task<void> clearMemberAvatar(QString memberId) override;
    QCoro::Task<void> removeOrganizationBranding(QString organizationKey) override;
    QCoro::Task<void> clearUnitIcons(QStringList iconUrls, QString organizationKey, QString viewerId) override;
    QCoro::Task<void> clearStadiumMaps(QString organizationKey) override;

private:
    MemberAvatarCache _avatars;
    OrganizationBrandingStore _branding;
    UnitIconCache *_icons = nullptr;
    OrganizationBrandingCache *_logos = nullptr;
    StadiumCacheService *_stadiumMaps = nullptr;
};

// The organisation's backend uuid: the id itself when it is one, else the local copy's look-up of
// the club's text id (the stored organisation may be either); the id itself when nothing is known.
QCoro::Task<QString> organizationUuidOf(OfflineLocalData &local, QString organizationId);

// The full offline download of the offline data service, and the stadium map images through the
// map repository (none without one).
class OfflineDataBulkDownload final : public OfflineBulkDownload {
public:
    OfflineDataBulkDownload(OfflineDataService &offline, OfflineLocalData &local,
                            OfflineStadiumMapRepository *maps = nullptr)
        : _offline(offline), _local(local), _maps(maps) {}

    QCoro::Task<void> downloadCompleteDatabaseDump(QString organizationId, bool forceFullGameScope) override;
    QCoro::Task<void> prefetchStadiumMaps(QString organizationId) override;

private:
    OfflineDataService &_offline;
    OfflineLocalData &_local;
    OfflineStadiumMapRepository *_maps = nullptr;
};

// The media prefetch, a new service for each call as each run is its own.
class MediaPrefetchCaches final : public OfflineMediaCaches {
public:
    using Factory = std::function<std::unique_ptr<OfflineMediaPrefetchService>()>;
    MediaPrefetchCaches(Factory newPrefetch, OfflineLocalData &local)
        : _newPrefetch(std::move(newPrefetch)), _local(local) {}

    QCoro::Task<void> purgeRevokedGameCaches(QString viewerId) override;
    QCoro::Task<void> prefetch(QString organizationId, QString viewerId, bool wifi) override;

private:
    Factory _newPrefetch;
    OfflineLocalData &_local;
};

} // namespace quorvel
