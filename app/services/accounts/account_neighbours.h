#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

namespace quorvel {

// What sign-in, identity clearing and the saved accounts ask of the permissions, media cache,
// notifications, accent and branding subsystems.
class AccountNeighbours {
public:
    virtual ~AccountNeighbours() = default;

    // Loads the member's permissions and starts their live updates; the sign-in uses no result.
    virtual QCoro::Task<void> initializePermissionsForMember(QString memberId, QString organizationId,
                                                             QString memberNumber, bool forceRefresh) = 0;
    // Whether the member still holds an access permission.
    virtual QCoro::Task<bool> isAccountActive(QString memberId) = 0;
    // Forgets the active member's permissions and every cached permission; never fails.
    virtual QCoro::Task<void> clearAllPermissionCache() = 0;
    // Deletes the cached photos, audio and small media of the previous account.
    virtual QCoro::Task<void> clearAllCachedMedia() = 0;
    // Stops the member's notification listening and sets the unread count to 0.
    virtual QCoro::Task<void> resetMemberNotifications() = 0;
    virtual void clearSavedAccent() = 0;
    // Forgets the stored branding (logo) of an organisation key.
    virtual QCoro::Task<void> removeOrganizationBranding(QString organizationKey) = 0;
};

} // namespace quorvel
