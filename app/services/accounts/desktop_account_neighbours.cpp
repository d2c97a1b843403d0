/*
 * Carries out the side effects of an identity change by passing each to its owner: permissions,
 * media caches, accent, notifications, branding or the backend. The permission service and the
 * notification service arrive later through setters and are held as plain pointers, so both are
 * tested for null on each use. Without its collaborator a call finishes quietly, except that
 * clearing permissions then falls back to deleting the stored preferences directly.
 */
#include "services/accounts/desktop_account_neighbours.h"

#include "services/media/media_cache_privacy_service.h"
#include "services/notifications/member_notification_service.h"

namespace quorvel {

DesktopAccountNeighbours::DesktopAccountNeighbours(AccountsBackend &backend, PreferencesStore &prefs,
                                                   QString cacheFolder, std::function<void()> clearAccent,
                                                   OrganizationBrandingCache *branding, MediaCachePurges *mediaPurges)
    : _backend(backend), _prefs(prefs), _cacheFolder(std::move(cacheFolder)), _clearAccent(std::move(clearAccent)),
      _branding(branding), _mediaPurges(mediaPurges) {}

QCoro::Task<void> DesktopAccountNeighbours::initializePermissionsForMember(QString memberId, QString organizationId,
                                                                           QString memberNumber, bool forceRefresh) {
    if (_permissions) {
        auto loading = _permissions->initializeForMember(memberId, forceRefresh, memberNumber, organizationId);
        co_await loading;
    }
}

QCoro::Task<bool> DesktopAccountNeighbours::isAccountActive(QString memberId) {
    auto asking = _backend.rpc(QStringLiteral("is_account_active"), Json{{"p_member_id", memberId}});
    const Json answer = co_await asking;
    // Only a JSON true counts as active: null, a number or the text "true" gives false. Errors are
    // not caught here and reach the awaiting caller.
    co_return answer.is_boolean() && answer.get<bool>();
}

void DesktopAccountNeighbours::removeByPrefix(const QString &prefix) {
    for (const QString &key : _prefs.keys()) {
        if (key.startsWith(prefix)) {
            _prefs.remove(key);
        }
    }
}

QCoro::Task<void> DesktopAccountNeighbours::clearAllPermissionCache() {
    if (_permissions) {
        auto clearing = _permissions->clearAllPermissionCache();
        co_await clearing;
        co_return;
    }
    // The prefix match removes the bare key as well as longer ones that begin with it.
    removeByPrefix(QStringLiteral("user_permissions"));
}

QCoro::Task<void> DesktopAccountNeighbours::clearAllCachedMedia() {
    // The service is a local of this coroutine, so it stays alive until the awaited clearing has
    // finished.
    MediaCachePrivacyService privacy(MediaCacheEnvironment{_cacheFolder, {}, _mediaPurges}, _prefs);
    auto clearing = privacy.clearAllCachedMedia();
    co_await clearing;
}

QCoro::Task<void> DesktopAccountNeighbours::resetMemberNotifications() {
    if (_notifications) {
        _notifications->resetForIdentityChange();
    }
    // Nothing is awaited here; this statement is what makes the function a coroutine that yields a
    // task.
    co_return;
}

void DesktopAccountNeighbours::clearSavedAccent() {
    if (_clearAccent) {
        _clearAccent();
    }
}

QCoro::Task<void> DesktopAccountNeighbours::removeOrganizationBranding(QString organizationKey) {
    if (_branding) {
        auto removing = _branding->remove(organizationKey);
        co_await removing;
    }
}

} // namespace quorvel
