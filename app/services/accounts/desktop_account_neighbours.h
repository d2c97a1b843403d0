#pragma once

#include "platform/preferences_store.h"
#include "services/accounts/account_neighbours.h"
#include "services/accounts/accounts_backend.h"
#include "services/branding/organization_branding_cache.h"

#include <functional>

namespace quorvel {

// The neighbours as far as this build has them: the active check through the backend, the
// permission and media caches that exist on disk and in the preferences, the saved accent.
// Permission loading and notification state have no subsystem yet, so those calls complete
// without doing anything; organisation logos are forgotten in the branding cache when given.
class DesktopAccountNeighbours final : public AccountNeighbours {
public:
    DesktopAccountNeighbours(AccountsBackend &backend, PreferencesStore &prefs, QString cacheFolder,
                             std::function<void()> clearAccent = {}, OrganizationBrandingCache *branding = nullptr);

    QCoro::Task<void> initializePermissionsForMember(QString memberId, QString organizationId, QString memberNumber,
                                                     bool forceRefresh) override;
    QCoro::Task<bool> isAccountActive(QString memberId) override;
    QCoro::Task<void> clearAllPermissionCache() override;
    QCoro::Task<void> clearAllCachedMedia() override;
    QCoro::Task<void> resetMemberNotifications() override;
    void clearSavedAccent() override;
    QCoro::Task<void> removeOrganizationBranding(QString organizationKey) override;

private:
    void removeByPrefix(const QString &prefix);

    AccountsBackend &_backend;
    PreferencesStore &_prefs;
    QString _cacheFolder;
    std::function<void()> _clearAccent;
    OrganizationBrandingCache *_branding;
};

} // namespace quorvel
