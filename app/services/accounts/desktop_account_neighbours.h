#pragma once

#include "platform/preferences_store.h"
#include "services/accounts/account_neighbours.h"
#include "services/accounts/accounts_backend.h"
#include "services/branding/organization_branding_cache.h"
#include "services/media/media_cache_support.h"
#include "services/permissions/effective_permission_service.h"

#include <functional>

namespace quorvel {

class MemberNotificationService;

// The neighbours as far as this build has them: the member's permissions (loaded and cleared by
// the permission service once start-up gave it), the active check through the backend, the media
// caches on disk and in the preferences, the saved accent, the member's notification count (once
// start-up gave the inbox service); organisation logos are forgotten in the branding cache when
// given.
class DesktopAccountNeighbours final : public AccountNeighbours {
public:
    DesktopAccountNeighbours(AccountsBackend &backend, PreferencesStore &prefs, QString cacheFolder,
                             std::function<void()> clearAccent = {}, OrganizationBrandingCache *branding = nullptr,
                             MediaCachePurges *mediaPurges = nullptr);

    QCoro::Task<void> initializePermissionsForMember(QString memberId, QString organizationId, QString memberNumber,
                                                     bool forceRefresh) override;
    QCoro::Task<bool> isAccountActive(QString memberId) override;
    QCoro::Task<void> clearAllPermissionCache() override;
    QCoro::Task<void> clearAllCachedMedia() override;
    QCoro::Task<void> resetMemberNotifications() override;
    void clearSavedAccent() override;
    QCoro::Task<void> removeOrganizationBranding(QString organizationKey) override;

    void setPermissions(EffectivePermissionService *permissions) { _permissions = permissions; }
    void setMemberNotifications(MemberNotificationService *notifications) { _notifications = notifications; }

private:
    void removeByPrefix(const QString &prefix);

    AccountsBackend &_backend;
    PreferencesStore &_prefs;
    QString _cacheFolder;
    std::function<void()> _clearAccent;
    OrganizationBrandingCache *_branding;
    MediaCachePurges *_mediaPurges;
    EffectivePermissionService *_permissions = nullptr;
    MemberNotificationService *_notifications = nullptr;
};

} // namespace quorvel
