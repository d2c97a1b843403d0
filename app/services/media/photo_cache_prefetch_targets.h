#pragma once

#include "services/branding/organization_branding_cache.h"
#include "services/media/game_file_service.h"
#include "services/media/photo_cache_service.h"
#include "services/offline_data/offline_media_prefetch_service.h"

namespace quorvel {

// The prefetch refreshes game photos through the photo cache and the organisation logos through
// the logo cache; the other caches are not in this build yet.
class PhotoCachePrefetchTargets final : public AbsentMediaPrefetchTargets {
public:
    PhotoCachePrefetchTargets(SupabaseService &gateway, QString cacheRoot, OrganizationBrandingCache *logos = nullptr)
        : _files(gateway), _photos(
                               _files, [&gateway] { return gateway.currentAuthUserId(); }, std::move(cacheRoot)),
          _logos(logos) {}

    QCoro::Task<void> refreshCachedImage(QString path) override { return _photos.refreshCachedImage(std::move(path)); }
    bool hasCachedImage(QString path) override { return _photos.isCached(path); }
    QCoro::Task<void> loadOrganizationLogo(QString organizationKey, QString logoUrl) override {
        if (_logos) {
            auto loading = _logos->ensureLoaded(organizationKey, logoUrl);
            co_await loading;
        }
    }

private:
    GameFileService _files;
    PhotoCacheService _photos;
    OrganizationBrandingCache *_logos;
};

} // namespace quorvel
