/*
 * Serves recordings from disk and downloads those that are missing. A storage path is mapped to a
 * file below the signed-in viewer's folder for that game; getAudioFile registers the load under
 * viewer and path, and loadWithCache answers from disk or downloads and passes the bytes to
 * saveToDisk. The viewer and a purge stamp are taken before the download and compared after it, so
 * bytes fetched for one account or before a purge are not written afterwards. The loading steps
 * are static and work on copies, so they need no living service.
 */
#include "services/media/audio_cache_service.h"

#include "services/core/service_errors.h"
#include "services/supabase/supabase_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QFileInfo>

namespace quorvel {

namespace {

// The file name comes from the whole storage path, not just its last segment. A path without a
// valid game segment throws here.
QString audioFile(const MediaCacheEnvironment &environment, const QString &viewer, const QString &storagePath) {
    return media_cache::folderPath(environment, media_cache::kAudioFolder, viewer,
                                   AudioCacheService::gameSegment(storagePath)) +
           QLatin1Char('/') + media_cache::safeKey(storagePath);
}

} // namespace

QCoro::Task<QByteArray> StorageBucketSource::downloadBytes(QString path) {
    auto bucket = _gateway.storage().from(_bucket);
    auto downloading = bucket.download(path);
    co_return co_await downloading;
}

AudioCacheService::AudioCacheService(std::shared_ptr<MediaDownloadSource> audio, MediaCacheEnvironment environment)
    : _audio(std::move(audio)), _environment(std::move(environment)) {}

AudioCacheService::AudioCacheService(SupabaseService &gateway, MediaCacheEnvironment environment)
    : AudioCacheService(std::make_shared<StorageBucketSource>(gateway, kBucket), std::move(environment)) {}

// "game_logs/g1/a.m4a" and "g1/a.m4a" both give "g1", while "game_logs" alone gives itself. The
// result becomes a folder name, hence the check for a plain segment.
QString AudioCacheService::gameSegment(const QString &storagePath) {
    const QStringList segments = storagePath.split(QLatin1Char('/'));
    const QString game =
        segments.size() >= 2 && segments.first() == QLatin1String("game_logs") ? segments.at(1) : segments.first();
    if (!media_cache::isPlainSegment(game)) {
        throw ArgumentError(QStringLiteral("Invalid game audio path"), QStringLiteral("storagePath"));
    }
    return game;
}

QString AudioCacheService::cacheDir(const QString &viewerId, const QString &storagePath) const {
    const QString folder =
        media_cache::folderPath(_environment, media_cache::kAudioFolder, viewerId, gameSegment(storagePath));
    // Asking for the folder also creates it.
    media_cache::ensureFolder(folder);
    return folder;
}

QString AudioCacheService::requireViewer() const {
    const QString viewer = media_cache::currentViewer(_environment);
    if (viewer.isEmpty()) {
        throw StateError(QStringLiteral("Audio cache requires an authenticated user"));
    }
    return viewer;
}

std::optional<QString> AudioCacheService::_getCachedFile(const MediaCacheEnvironment &environment,
                                                         const QString &viewer, const QString &storagePath) {
    try {
        const QString file = audioFile(environment, viewer, storagePath);
        // The account is read again here, so a file is not handed out for a viewer who is no
        // longer signed in. Exceptions, also those for an invalid path, are logged and count as a
        // miss.
        if (QFileInfo::exists(file) && media_cache::currentViewer(environment) == viewer) {
            return file;
        }
    } catch (...) {
        appLog(QStringLiteral("[AudioCache] Disk read error: ") + errorText(std::current_exception()));
    }
    return std::nullopt;
}

std::optional<QString> AudioCacheService::getCachedFile(const QString &storagePath) const {
    return _getCachedFile(_environment, requireViewer(), storagePath);
}

bool AudioCacheService::isCached(const QString &storagePath) const {
    const QString viewer = media_cache::currentViewer(_environment);
    // The empty viewer is tested here instead of through requireViewer, so without an account the
    // answer is false and not an exception.
    return !viewer.isEmpty() && _getCachedFile(_environment, viewer, storagePath).has_value();
}

// This is a plain function, not a coroutine, so a missing account or an invalid path throws at the
// call itself and not when the task is awaited.
QCoro::Task<QString> AudioCacheService::getAudioFile(QString storagePath) {
    const QString viewer = requireViewer();
    // Called only for its exception; the segment is not used.
    gameSegment(storagePath);
    std::shared_ptr<MediaDownloadSource> audio = _audio;
    MediaCacheEnvironment environment = _environment;
    // The key contains the viewer, so loads of the same recording for two accounts stay apart.
    return _pending.join(viewer + QLatin1Char(':') + storagePath, [audio, environment, viewer, storagePath] {
        return loadWithCache(audio, environment, viewer, storagePath);
    });
}

QCoro::Task<QString> AudioCacheService::loadWithCache(std::shared_ptr<MediaDownloadSource> audio,
                                                      MediaCacheEnvironment environment, QString viewer,
                                                      QString storagePath) {
    // The stamp must be taken before the download: one taken afterwards would already include a
    // purge that happened meanwhile, and the file would reappear in the cleared cache.
    const MediaCachePurges::Stamp stamp = media_cache::stampFor(environment, gameSegment(storagePath));
    if (const auto cached = _getCachedFile(environment, viewer, storagePath)) {
        co_return *cached;
    }
    auto downloading = audio->downloadBytes(storagePath);
    const QByteArray bytes = co_await downloading;
    if (media_cache::currentViewer(environment) != viewer) {
        throw StateError(QStringLiteral("Active account changed during audio download"));
    }
    co_return saveToDisk(environment, viewer, storagePath, bytes, stamp,
                         QStringLiteral("Active account changed during audio cache write"));
}

// Nothing here suspends, so no other coroutine of this thread can run between the two checks and
// the write. The caller supplies the message for a changed account.
QString AudioCacheService::saveToDisk(const MediaCacheEnvironment &environment, const QString &viewer,
                                      const QString &storagePath, const QByteArray &bytes,
                                      const MediaCachePurges::Stamp &stamp, const QString &changedMessage) {
    if (media_cache::currentViewer(environment) != viewer) {
        throw StateError(changedMessage);
    }
    if (!media_cache::stampHolds(environment, stamp)) {
        throw StateError(QStringLiteral("Audio cache cleared during audio download"));
    }
    const QString file = audioFile(environment, viewer, storagePath);
    // The game's folder may not exist yet, as with its first recording.
    media_cache::ensureFolder(QFileInfo(file).path());
    media_cache::writeFlushed(file, bytes);
    return file;
}

QCoro::Task<void> AudioCacheService::preCacheAudio(QString storagePath) {
    try {
        // The look-up stands inside the try because it throws without an account, and pre-caching
        // must not fail.
        if (getCachedFile(storagePath)) {
            co_return;
        }
        auto loading = getAudioFile(storagePath);
        co_await loading;
    } catch (...) {
        appLog(QStringLiteral("[AudioCache] Pre-cache failed for ") + storagePath + QStringLiteral(": ") +
               errorText(std::current_exception()));
    }
}

// Neither the disk nor the pending loads are consulted, so each call downloads. The existing file
// stays as it is until the new bytes have arrived and passed the checks; a failed download leaves
// it in place.
QCoro::Task<void> AudioCacheService::refreshCachedAudio(QString storagePath) {
    const QString viewer = requireViewer();
    const MediaCachePurges::Stamp stamp = media_cache::stampFor(_environment, gameSegment(storagePath));
    std::shared_ptr<MediaDownloadSource> audio = _audio;
    // A copy, because the code after the wait uses only locals and static functions, not the
    // service.
    const MediaCacheEnvironment environment = _environment;
    auto downloading = audio->downloadBytes(storagePath);
    const QByteArray bytes = co_await downloading;
    if (media_cache::currentViewer(environment) != viewer) {
        throw StateError(QStringLiteral("Active account changed during audio refresh"));
    }
    saveToDisk(environment, viewer, storagePath, bytes, stamp,
               QStringLiteral("Active account changed during audio refresh"));
}

} // namespace quorvel
