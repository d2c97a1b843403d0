/*
 * Merges a game's cached file rows with the photos still queued in the outbox into one gallery
 * list, loads photo bytes, and brings the cache up to date from the backend. Watching and
 * refreshing meet only in the local database: a refresh hands no rows to its caller, it writes
 * them to the entity cache. The queued id prefix ties the list to the bytes: queuedPhotoRows puts
 * it on, and CachedPhotos reads it to choose between a file on this device and the photo cache.
 */
#include "startup/game_photo_wiring.h"

#include "screens/media/game_photo_gallery_rules.h"
#include "services/core/service_errors.h"
#include "services/local_db/entity_cache_store.h"
#include "services/media/game_file_service.h"
#include "services/media/media_cache_support.h"
#include "services/media/photo_cache_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/repositories/offline_game_media_repository.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace quorvel {

namespace photo_wiring {

// Owns the two streams for as long as the gallery keeps its watch. The members are not read here;
// they are held only for their lifetime, and dropping the watch destroys both together.
class HeldFilesWatch final : public GamePhotoWatch {
public:
    HeldFilesWatch(WatchStream<std::vector<Json>> files, WatchStream<std::vector<Json>> queued)
        : _files(std::move(files)), _queued(std::move(queued)) {}

private:
    WatchStream<std::vector<Json>> _files;
    WatchStream<std::vector<Json>> _queued;
};

// The rows of the last delivery of each stream; the gallery is told both together, once the
// cached rows have come.
struct HeldRows {
    std::optional<std::vector<Json>> files;
    std::vector<Json> queued;
};

class CachedPhotos final : public GamePhotoSource {
public:
    CachedPhotos(SupabaseService &gateway, MediaCacheEnvironment environment)
        : _cache(gateway, std::move(environment)) {}

    QCoro::Task<QByteArray> imageBytes(QString fileId, QString filePath) override {
        // The id decides what filePath means. With an id such as "queued_17" it is a path on this
        // device and is opened directly; with any other id it goes to the photo cache together
        // with that id.
        if (fileId.startsWith(kQueuedFilePrefix)) {
            // Still on this device: the outbox's own copy.
            QFile file(filePath);
            // Throwing keeps a lost file apart from an empty one: the caller meets the error when
            // it awaits the task instead of receiving empty bytes.
            if (!file.open(QIODevice::ReadOnly)) {
                throw StateError(QStringLiteral("Queued photo unreadable"), QStringLiteral("photo_unreadable"));
            }
            co_return file.readAll();
        }
        auto loading = _cache.getImageBytes(fileId, filePath);
        co_return co_await loading;
    }

private:
    PhotoCacheService _cache;
};

// Turns upload operations into rows shaped like the cached ones, in the order of the operations,
// so that both kinds can go through galleryFilesFromRows in one list.
std::vector<Json> queuedPhotoRows(const std::vector<Json> &operations, const QString &gameId) {
    std::vector<Json> rows;
    for (const Json &operation : operations) {
        if (!outbox::isType(outbox::textOf(operation, "type").value_or(QString()), OperationType::uploadGameFile)) {
            continue;
        }
        const Json &payload = outbox::payloadOf(operation);
        const std::optional<QString> id = outbox::textOf(operation, "id");
        const std::optional<QString> path = outbox::textOf(payload, "path");
        const std::optional<QString> logId = outbox::textOf(payload, "gameLogId");
        // An operation without an id, path or log id cannot make a usable row and is left out. A
        // missing gameId compares unequal to the wanted game, so it is left out as well.
        if (!id || !path || !logId || outbox::textOf(payload, "gameId") != gameId) {
            continue;
        }
        const QString fileType = outbox::textOf(payload, "fileType").value_or(QString());
        // Operation "17" becomes the row "queued_17". A file type that is missing and one that is
        // empty both become "photo". Without a creation time the row takes the current time, so it
        // gets a new one at each reading.
        rows.push_back(Json{
            {"id", kQueuedFilePrefix + *id},
            {"game_id", gameId},
            {"game_log_id", *logId},
            {"file_path", *path},
            {"file_type", fileType.isEmpty() ? QStringLiteral("photo") : fileType},
            {"original_filename", outbox::textOf(payload, "originalFilename").value_or(QString())},
            {"created_at", outbox::textOf(operation, "createdAt").value_or(Timestamp::nowUtc().toIso8601())},
        });
    }
    return rows;
}

} // namespace photo_wiring

AppGamePhotoEnvironment::AppGamePhotoEnvironment(AppServices &services, BackendServices &backend,
                                                 std::function<bool()> canReachBackend)
    : _services(services), _backend(backend), _canReachBackend(std::move(canReachBackend)) {}

std::unique_ptr<GamePhotoWatch>
AppGamePhotoEnvironment::watchGameFiles(QString gameId, QString organizationId,
                                        std::function<void(std::vector<GameFile>)> onFiles,
                                        std::function<void(std::exception_ptr)> onError) {
    OfflineGameMediaRepository media = _backend.offlineGameMedia();
    auto files = media.watchGameFiles(gameId, organizationId);
    // A photo still in this device's outbox counts at once; once sent, its cached row replaces it.
    OfflineQueueService *queue = &_backend.offlineQueue();
    // The reading closure holds the queue and the game id but not this environment. It is a
    // coroutine that uses gameId after its wait, so the closure object has to live until a running
    // read is done.
    WatchStream<std::vector<Json>> queued(_backend.localDatabase().changeEvents(), QStringLiteral("outbox"),
                                          [queue, gameId]() -> QCoro::Task<std::vector<Json>> {
                                              auto reading = queue->getPending();
                                              const std::vector<Json> pending = co_await reading;
                                              co_return photo_wiring::queuedPhotoRows(pending, gameId);
                                          });
    // Shared by both listeners, so that a delivery from either stream is combined with the latest
    // rows of the other.
    auto held = std::make_shared<photo_wiring::HeldRows>();
    auto deliver = [held, onFiles, onError] {
        // Queued rows that come first are only stored. With two queued rows and then five cached
        // ones, the first delivery ends here and the second builds a list of seven. An empty
        // cached delivery still counts as having come, because the optional is then set.
        if (!held->files) {
            return;
        }
        std::vector<Json> rows = *held->files;
        rows.insert(rows.end(), held->queued.begin(), held->queued.end());
        std::vector<GameFile> files;
        try {
            files = galleryFilesFromRows(rows);
        } catch (...) {
            onError(std::current_exception());
            return;
        }
        // Called outside the try block, so that an exception from the gallery's own callback is
        // not reported to onError as unreadable rows.
        onFiles(std::move(files));
    };
    // The listeners capture the shared rows and the callbacks, never the streams themselves, which
    // are moved into the returned watch below.
    files.listen(
        [held, deliver](const std::vector<Json> &rows) {
            held->files = rows;
            deliver();
        },
        [onError](std::exception_ptr error) { onError(error); });
    queued.listen(
        [held, deliver](const std::vector<Json> &rows) {
            held->queued = rows;
            deliver();
        },
        // The outbox unreadable: the cached rows alone still show.
        [](std::exception_ptr error) {
            appLog(QStringLiteral("[GamePhotoGallery] Queued photos unreadable: ") + errorText(error));
        });
    return std::make_unique<photo_wiring::HeldFilesWatch>(std::move(files), std::move(queued));
}

QCoro::Task<void> AppGamePhotoEnvironment::refreshGameFiles(QString gameId, QString organizationId) {
    // An environment built without a reachability function counts as offline. Being offline is no
    // error here: the task just ends and the cache stays as it was.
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
    // Taken before the first wait and used for both the cache read and the write, so that the
    // comparison and the result belong to the same viewer.
    const QString viewer = context.viewerId();
    GameFileService files(backend.core().gateway());
    auto fetching = files.getFilesWithGameLogs(gameId);
    std::vector<Json> rows = co_await fetching;
    // A file deleted here but not yet on the backend stays deleted.
    EntityPageOptions options;
    // The outbox is read after the fetch has come back, so a deletion queued while the request was
    // running is protected too.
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
    // Rows are compared by their whole dumped text, so a change in any one field keeps the row. Of
    // ten fetched rows with one changed and two not yet cached, three remain to be written.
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

// Each call makes a separate source with its own PhotoCacheService.
std::shared_ptr<GamePhotoSource> AppGamePhotoEnvironment::createPhotoCache() {
    return std::make_shared<photo_wiring::CachedPhotos>(_backend.core().gateway(), _backend.mediaCacheEnvironment());
}

QString AppGamePhotoEnvironment::temporaryFolder() const {
    return QDir::tempPath();
}

// The reference is to a member, so it must not be used after this environment is gone.
ShareTarget &AppGamePhotoEnvironment::shareTarget() {
    return _share;
}

} // namespace quorvel
