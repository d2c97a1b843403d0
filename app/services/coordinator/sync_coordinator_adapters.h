#pragma once

#include "services/coordinator/offline_sync_coordinator_service.h"
#include "services/organization/device_branding_caches.h"
#include "services/repositories/unit_catalogue_icon_cache.h"

#include <supabase/auth.h>

#include <memory>

namespace quorvel {

class AuthService;
class ConnectivityService;
class PreferencesStore;
class SupabaseService;

// The coordinator's view of the running application: the connectivity service, the backend
// client's session and its auth-state stream, and the stored organisation.
class GatewaySyncCoordinatorHost final : public SyncCoordinatorHost {
public:
    GatewaySyncCoordinatorHost(ConnectivityService &connectivity, SupabaseService &gateway, AuthService &auth,
                               PreferencesStore &preferences);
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
    PreferencesStore &_preferences;
    QMetaObject::Connection _connectivityConnection;
    std::unique_ptr<supabase::AuthSubscription> _authSubscription;
};

// The organisation mirror and the backend procedure "get_offline_sync_manifest".
class OrganizationSyncMirrorBackend final : public SyncMirrorBackend {
public:
    OrganizationSyncMirrorBackend(OrganizationMirrorService &mirror, SupabaseService &gateway)
        : _mirror(mirror), _gateway(gateway) {}

    QCoro::Task<QStringList> readableOrganizationIds() override;
    QCoro::Task<GameVisibility> inspectGameVisibility(QString organizationId, QString viewerId) override;
    QCoro::Task<void> mirrorOrganization(QString organizationId, QString viewerId, bool forceFullGameScope) override;
    QCoro::Task<Json> loadManifest(QString organizationId) override;

private:
    OrganizationMirrorService &_mirror;
    SupabaseService &_gateway;
};

// The avatar, logo and unit icon files of an organisation whose access ended.
class OrganizationDeviceCacheCleanup final : public OrganizationDeviceCaches {
public:
    explicit OrganizationDeviceCacheCleanup(PreferencesStore &preferences, UnitIconCache *icons = nullptr)
        : _avatars(preferences), _branding(preferences), _icons(icons) {}

    QCoro::Task<void> clearMemberAvatar(QString memberId) override;
    QCoro::Task<void> removeOrganizationBranding(QString organizationKey) override;
    QCoro::Task<void> clearUnitIcons(QStringList iconUrls, QString organizationKey, QString viewerId) override;

private:
    MemberAvatarCache _avatars;
    OrganizationBrandingStore _branding;
    UnitIconCache *_icons = nullptr;
};

} // namespace quorvel
