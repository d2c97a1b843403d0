#include "startup/game_photo_wiring.h"

#include "services/media/media_cache_support.h"
#include "services/media/photo_cache_service.h"
#include "services/repositories/offline_game_media_repository.h"
#include "services/service_errors.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "utils/errors.h"

#include <QDir>

namespace quorvel {

namespace photo_wiring {

class HeldFilesWatch final : public GamePhotoWatch {
public:
    explicit HeldFilesWatch(WatchStream<std::vector<Json>> watch) : _watch(std::move(watch)) {}

private:
    WatchStream<std::vector<Json>> _watch;
};

class CachedPhotos final : public GamePhotoSource {
public:
    CachedPhotos(SupabaseService &gateway, MediaCacheEnvironment environment)
        : _cache(gateway, std::move(environment)) {}

    QCoro::Task<QByteArray> imageBytes(QString fileId, QString filePath) override {
        auto loading = _cache.getImageBytes(fileId, filePath);
        co_return co_await loading;
    }

private:
    PhotoCacheService _cache;
};

} // namespace photo_wiring

AppGamePhotoEnvironment::AppGamePhotoEnvironment(AppServices &services, BackendServices &backend)
    : _services(services), _backend(backend) {}

std::unique_ptr<GamePhotoWatch>
AppGamePhotoEnvironment::watchGameFiles(QString gameId, QString organizationId,
                                        std::function<void(std::vector<Json>)> onRows,
                                        std::function<void(std::exception_ptr)> onError) {
    OfflineGameMediaRepository media = _backend.offlineGameMedia();
    auto stream = media.watchGameFiles(gameId, organizationId);
    stream.listen([onRows](const std::vector<Json> &rows) { onRows(rows); },
                  [onError](std::exception_ptr error) { onError(error); });
    return std::make_unique<photo_wiring::HeldFilesWatch>(std::move(stream));
}

std::shared_ptr<GamePhotoSource> AppGamePhotoEnvironment::createPhotoCache() {
    return std::make_shared<photo_wiring::CachedPhotos>(_backend.core().gateway(), _backend.mediaCacheEnvironment());
}

QString AppGamePhotoEnvironment::temporaryFolder() const {
    return QDir::tempPath();
}

ShareTarget &AppGamePhotoEnvironment::shareTarget() {
    return _share;
}

} // namespace quorvel
