#include "startup/game_photo_wiring.h"

#include "services/local_db/entity_cache_store.h"
#include "services/media/game_file_service.h"
#include "services/media/media_cache_support.h"
#include "services/media/photo_cache_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/repositories/offline_game_media_repository.h"
#include "services/service_errors.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "utils/errors.h"

#include <QDir>
#include <QHash>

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

AppGamePhotoEnvironment::AppGamePhotoEnvironment(AppServices &services, BackendServices &backend,
                                                 std::function<bool()> canReachBackend)
    : _services(services), _backend(backend), _canReachBackend(std::move(canReachBackend)) {}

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

QCoro::Task<void> AppGamePhotoEnvironment::refreshGameFiles(QString gameId, QString organizationId) {
    if (!_canReachBackend || !_canReachBackend()) {
        co_return;
    }
    // Only locals after the first wait: the environment goes with its screen.
    BackendServices &backend = _backend;
    OfflineWriteContext context = backend.offlineWriteContext();
    const std::optional<QString> signedIn = context.currentUserId ? context.currentUserId() : std::nullopt;
    if (!signedIn || signedIn->isEmpty() || !context.localDb) {
        co_return;
    }
    const QString viewer = context.viewerId();
    GameFileService files(backend.core().gateway());
    auto fetching = files.getFilesWithGameLogs(gameId);
    std::vector<Json> rows = co_await fetching;
    // A file deleted here but not yet on the backend stays deleted.
    EntityPageOptions options;
    auto pendingReading = backend.offlineQueue().getPending();
    const std::vector<Json> pending = co_await pendingReading;
    for (const Json &operation : pending) {
        if (outbox::isType(outbox::textOf(operation, "type").value_or(QString()), OperationType::deleteGameFile)) {
            if (const auto fileId = outbox::textOf(outbox::payloadOf(operation), "fileId")) {
                options.protectedEntityIds.insert(*fileId);
            }
        }
    }
    // Another account signed in meanwhile: the answer is not this viewer's to keep.
    if (context.currentUserId() != signedIn) {
        co_return;
    }
    // Only what changed is written: an unchanged answer leaves the gallery's cards as they are.
    auto cachedReading =
        context.localDb->entityCache().readCachedEntities(organizationId, GameFileService::kTable, viewer);
    const std::vector<Json> cached = co_await cachedReading;
    QHash<QString, std::string> held;
    for (const Json &row : cached) {
        held.insert(outbox::textOf(row, "id").value_or(QString()), row.dump());
    }
    std::erase_if(rows, [&held](const Json &row) {
        const auto found = held.constFind(outbox::textOf(row, "id").value_or(QString()));
        return found != held.constEnd() && *found == row.dump();
    });
    if (rows.empty()) {
        co_return;
    }
    auto caching = context.localDb->entityCache().replaceEntityPage(organizationId, false, std::move(rows),
                                                                    GameFileService::kTable, viewer, options);
    co_await caching;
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
