#include "services/accounts/desktop_account_neighbours.h"

#include "services/offline_data/offline_media_prefetch_service.h"

#include <QDir>

namespace quorvel {

DesktopAccountNeighbours::DesktopAccountNeighbours(AccountsBackend &backend, PreferencesStore &prefs,
                                                   QString cacheFolder, std::function<void()> clearAccent,
                                                   OrganizationBrandingCache *branding)
    : _backend(backend), _prefs(prefs), _cacheFolder(std::move(cacheFolder)), _clearAccent(std::move(clearAccent)),
      _branding(branding) {}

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
    removeByPrefix(QStringLiteral("user_permissions"));
}

QCoro::Task<void> DesktopAccountNeighbours::clearAllCachedMedia() {
    // The prefetch's record of what it stored goes first: should a folder stay, its files are
    // fetched again rather than trusted.
    OfflineMediaPrefetchService::purgeCheckpoints(_prefs);
    if (!_cacheFolder.isEmpty()) {
        for (const char *folder : {"photo_cache", "audio_cache", "small_media_cache"}) {
            QDir dir(QDir(_cacheFolder).filePath(QString::fromLatin1(folder)));
            if (dir.exists() && !dir.removeRecursively()) {
                throw AppException(QStringLiteral("Cache folder %1 could not be deleted").arg(dir.path()));
            }
        }
    }
    removeByPrefix(QStringLiteral("media_cache_game_files_"));
    removeByPrefix(QStringLiteral("media_cache_audios_"));
    co_return;
}

QCoro::Task<void> DesktopAccountNeighbours::resetMemberNotifications() {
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
