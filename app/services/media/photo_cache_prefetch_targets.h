#pragma once

#include "services/media/game_file_service.h"
#include "services/media/photo_cache_service.h"
#include "services/offline_data/offline_media_prefetch_service.h"

namespace quorvel {

// The prefetch refreshes game photos through the photo cache; the other caches are not in this
// build yet.
class PhotoCachePrefetchTargets final : public AbsentMediaPrefetchTargets {
public:
    PhotoCachePrefetchTargets(SupabaseService &gateway, QString cacheRoot)
        : _files(gateway), _photos(
                               _files, [&gateway] { return gateway.currentAuthUserId(); }, std::move(cacheRoot)) {}

    QCoro::Task<void> refreshCachedImage(QString path) override { return _photos.refreshCachedImage(std::move(path)); }

private:
    GameFileService _files;
    PhotoCacheService _photos;
};

} // namespace quorvel
