#pragma once

#include "platform/preferences_store.h"
#include "services/accounts/account_neighbours.h"
#include "services/accounts/accounts_backend.h"

#include <functional>

namespace quorvel {

// The neighbours as far as this build has them: the active check through the backend, the
// permission and media caches that exist on disk and in the preferences, the saved accent.
// Permission loading, notification state and organisation branding have no subsystem yet, so
// those calls complete without doing anything.
class DesktopAccountNeighbours final : public AccountNeighbours {
public:
    DesktopAccountNeighbours(AccountsBackend &backend, PreferencesStore &prefs, QString cacheFolder,
                             std::function<void()> clearAccent = {});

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
};

} // namespace quorvel
