/*
 * Serves game photos from a per-account disk cache and downloads those that are missing.
 * getImageBytes joins requests for the same photo into one load, which tries the disk, then the
 * download source, then stores the result. Each download remembers the viewer and a purge stamp
 * from before it began and compares both after the wait, because a sign-out or a cache removal may
 * happen in between. Prefetch and upload paths write to the same files, so the next read finds
 * their bytes.
 */
#include "services/media/photo_cache_service.h"

#include "services/core/service_errors.h"
#include "services/media/game_file_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QFileInfo>

namespace quorvel {

namespace {

// The first path segment is the game id: "g1/a.jpg" gives "g1". It later names a folder, so a path
// starting with "/" or "../" is refused.
QString photoGame(const QString &filePath) {
    const QString game = filePath.section(QLatin1Char('/'), 0, 0);
    if (!media_cache::isPlainSegment(game)) {
        throw ArgumentError(QStringLiteral("Invalid game media path"), QStringLiteral("filePath"));
    }
    return game;
}

QString photoFile(const MediaCacheEnvironment &environment, const QString &viewer, const QString &filePath) {
    return media_cache::folderPath(environment, media_cache::kPhotoFolder, viewer, photoGame(filePath)) +
           QLatin1Char('/') + media_cache::safeKey(filePath);
}

} // namespace

PhotoCacheService::PhotoCacheService(std::shared_ptr<MediaDownloadSource> files, MediaCacheEnvironment environment)
    : _files(std::move(files)), _environment(std::move(environment)) {}

PhotoCacheService::PhotoCacheService(SupabaseService &gateway, MediaCacheEnvironment environment)
    : PhotoCacheService(std::make_shared<GameFileService>(gateway), std::move(environment)) {}

// Creates the folder as a side effect, so code that only asks whether a photo is cached goes
// through photoFile instead.
QString PhotoCacheService::cacheDir(const QString &viewerId, const QString &filePath) const {
    const QString folder =
        media_cache::folderPath(_environment, media_cache::kPhotoFolder, viewerId, photoGame(filePath));
    media_cache::ensureFolder(folder);
    return folder;
}

bool PhotoCacheService::isCached(const QString &filePath) const {
    try {
        // With no one signed in the viewer is empty and folderPath throws the same ArgumentError
        // as for a bad path, so both cases end as false.
        return QFileInfo::exists(photoFile(_environment, media_cache::currentViewer(_environment), filePath));
    } catch (const ArgumentError &) {
        return false;
    }
}

QString PhotoCacheService::requireViewer() const {
    const QString viewer = media_cache::currentViewer(_environment);
    if (viewer.isEmpty()) {
        throw StateError(QStringLiteral("Photo cache requires an authenticated user"));
    }
    return viewer;
}

// Not a coroutine itself: the checks run in the caller, and a missing account or a bad path throws
// directly instead of through the returned task.
QCoro::Task<QByteArray> PhotoCacheService::getImageBytes(QString fileId, QString filePath) {
    const QString viewer = requireViewer();
    // Called only for its exception; the returned game id is not needed here.
    photoGame(filePath);
    // The viewer is part of the key, so after an account switch a request cannot join the previous
    // account's load. An example is "u1:f9:g1/a.jpg".
    const QString key = viewer + QLatin1Char(':') + fileId + QLatin1Char(':') + filePath;
    // The load gets its own copies and runs in a static function, so it does not reach back into
    // this object, which may be gone before the download ends.
    std::shared_ptr<MediaDownloadSource> files = _files;
    MediaCacheEnvironment environment = _environment;
    return _pending.join(
        key, [files, environment, viewer, filePath] { return loadWithCache(files, environment, viewer, filePath); });
}

QCoro::Task<QByteArray> PhotoCacheService::loadWithCache(std::shared_ptr<MediaDownloadSource> files,
                                                         MediaCacheEnvironment environment, QString viewer,
                                                         QString filePath) {
    // Taken before the disk is read and before any wait, so a removal at any later point makes the
    // stamp stale.
    const MediaCachePurges::Stamp stamp = media_cache::stampFor(environment, photoGame(filePath));
    try {
        const QString file = photoFile(environment, viewer, filePath);
        if (QFileInfo::exists(file)) {
            QByteArray bytes = media_cache::readWhole(file);
            if (media_cache::currentViewer(environment) != viewer) {
                throw StateError(QStringLiteral("Active account changed during photo cache read"));
            }
            co_return bytes;
        }
    } catch (...) {
        // A disk failure is not final: whatever was thrown above, the account check included, is
        // logged and the load goes on to the download.
        appLog(QStringLiteral("[PhotoCache] Disk read error: ") + errorText(std::current_exception()));
    }
    auto downloading = files->downloadBytes(filePath);
    QByteArray bytes = co_await downloading;
    // Checked before the bytes are returned as well as before they are stored, so one account's
    // download is not handed over once another has signed in.
    if (media_cache::currentViewer(environment) != viewer) {
        throw StateError(QStringLiteral("Active account changed during photo download"));
    }
    if (!media_cache::stampHolds(environment, stamp)) {
        throw StateError(QStringLiteral("Photo cache cleared during photo download"));
    }
    saveToDisk(environment, viewer, filePath, bytes, stamp);
    co_return bytes;
}

void PhotoCacheService::saveToDisk(const MediaCacheEnvironment &environment, const QString &viewer,
                                   const QString &filePath, const QByteArray &bytes,
                                   const MediaCachePurges::Stamp &stamp) {
    // Storing is best effort: the caller already has the bytes, so a full disk or an unwritable
    // folder costs only a log line and the photo is downloaded again next time.
    try {
        if (media_cache::currentViewer(environment) != viewer || !media_cache::stampHolds(environment, stamp)) {
            return;
        }
        const QString file = photoFile(environment, viewer, filePath);
        media_cache::ensureFolder(QFileInfo(file).path());
        media_cache::writeFlushed(file, bytes);
    } catch (...) {
        appLog(QStringLiteral("[PhotoCache] Disk write error: ") + errorText(std::current_exception()));
    }
}

// Everything that can throw sits inside the try, including the immediate throw of getImageBytes
// without an account, so awaiting this task does not fail.
QCoro::Task<void> PhotoCacheService::preCacheImage(QString fileId, QString filePath) {
    try {
        if (isCached(filePath)) {
            co_return;
        }
        auto loading = getImageBytes(fileId, filePath);
        co_await loading;
    } catch (...) {
        appLog(QStringLiteral("[PhotoCache] Pre-cache failed for ") + filePath + QStringLiteral(": ") +
               errorText(std::current_exception()));
    }
}

// Unlike getImageBytes, this ignores an existing file, does not join a pending load and passes
// download and write errors to the caller.
QCoro::Task<void> PhotoCacheService::refreshCachedImage(QString filePath) {
    const QString viewer = requireViewer();
    const MediaCachePurges::Stamp stamp = media_cache::stampFor(_environment, photoGame(filePath));
    std::shared_ptr<MediaDownloadSource> files = _files;
    // After the wait only local copies are used, not members of this object.
    const MediaCacheEnvironment environment = _environment;
    auto downloading = files->downloadBytes(filePath);
    const QByteArray bytes = co_await downloading;
    if (media_cache::currentViewer(environment) != viewer) {
        throw StateError(QStringLiteral("Active account changed during photo refresh"));
    }
    if (!media_cache::stampHolds(environment, stamp)) {
        throw StateError(QStringLiteral("Photo cache cleared during photo refresh"));
    }
    const QString file = photoFile(environment, viewer, filePath);
    media_cache::ensureFolder(QFileInfo(file).path());
    media_cache::writeFlushed(file, bytes);
}

QCoro::Task<void> PhotoCacheService::cacheUploadedBytes(QString filePath, QByteArray bytes) {
    const QString viewer = requireViewer();
    const QString folder = cacheDir(viewer, filePath);
    // Write errors reach the caller here, unlike in saveToDisk.
    if (media_cache::currentViewer(_environment) == viewer) {
        media_cache::writeFlushed(folder + QLatin1Char('/') + media_cache::safeKey(filePath), bytes);
    }
    co_return;
}

} // namespace quorvel
