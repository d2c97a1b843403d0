/*
 * Deletes cached photos and recordings from disk, together with the preference keys that describe
 * them. Both public methods first raise a counter in the shared purge record, then delete files
 * through removeTree, then drop the keys and the prefetch checkpoints. A deletion that fails
 * throws, so the steps after it do not run, but the raised counter stays and still stops older
 * loads from storing.
 */
#include "services/media/media_cache_privacy_service.h"

#include "platform/preferences_store.h"
#include "services/offline_data/offline_media_prefetch_service.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

namespace {
const QString kGameFilesPrefix = QStringLiteral("media_cache_game_files_");
const QString kAudiosPrefix = QStringLiteral("media_cache_audios_");
} // namespace

void MediaCachePrivacyService::removeKeysStartingWith(const QString &prefix) {
    for (const QString &key : _preferences.keys()) {
        if (key.startsWith(prefix)) {
            _preferences.remove(key);
        }
    }
}

// Handles two layouts below one cache folder: files directly in it whose names carry the game id,
// and <viewer>/<game> folders. For game "42" it removes "42_a" and "game_logs_42_a" but not
// "421_a", because the prefix ends in an underscore.
void MediaCachePrivacyService::clearGameIn(const char *cache, const QString &gameId) {
    const QString root = _environment.cacheRoot + QLatin1Char('/') + QLatin1String(cache);
    const QFileInfo rootInfo(root);
    if (rootInfo.isSymLink()) {
        // Not a folder this application made: drop the link, never look behind it.
        media_cache::removeTree(root);
        return;
    }
    if (!rootInfo.isDir()) {
        return;
    }
    const QString filePrefix = gameId + QLatin1Char('_');
    const QString logFilePrefix = QStringLiteral("game_logs_") + gameId + QLatin1Char('_');
    const auto entries =
        QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (entry.isSymLink() || entry.isFile()) {
            if (name.startsWith(filePrefix) || name.startsWith(logFilePrefix)) {
                media_cache::removeTree(entry.filePath());
            }
        } else if (entry.isDir()) {
            // Goes through each viewer's folder, so the game disappears for every account that
            // cached it.
            const QString game = entry.filePath() + QLatin1Char('/') + gameId;
            if (QFileInfo(game).isSymLink() || QFileInfo(game).isDir()) {
                media_cache::removeTree(game);
            }
        }
    }
}

QCoro::Task<void> MediaCachePrivacyService::clearCachedMediaForGame(QString gameId) {
    // The id becomes a path segment and a name prefix. An empty one would make the path below end
    // at the viewer's folder and remove all of its games.
    if (!media_cache::isPlainSegment(gameId)) {
        co_return;
    }
    if (_environment.purges) {
        _environment.purges->purgedGame(gameId);
    }
    if (!_environment.cacheRoot.isEmpty()) {
        clearGameIn(media_cache::kPhotoFolder, gameId);
        clearGameIn(media_cache::kAudioFolder, gameId);
    }
    _preferences.remove(kGameFilesPrefix + gameId);
    // Matches the bare prefix, so all audio keys go, whichever game was asked for.
    removeKeysStartingWith(kAudiosPrefix);
    OfflineMediaPrefetchService::purgeCheckpoints(_preferences);
}

QCoro::Task<void> MediaCachePrivacyService::clearAllCachedMedia() {
    if (_environment.purges) {
        _environment.purges->purgedAll();
    }
    for (const char *cache : {media_cache::kPhotoFolder, media_cache::kAudioFolder, media_cache::kSmallMediaFolder}) {
        // With an empty root the path would start at the top of the file system, for example
        // "/photo_cache".
        if (!_environment.cacheRoot.isEmpty()) {
            media_cache::removeTree(_environment.cacheRoot + QLatin1Char('/') + QLatin1String(cache));
        }
    }
    removeKeysStartingWith(kGameFilesPrefix);
    removeKeysStartingWith(kAudiosPrefix);
    OfflineMediaPrefetchService::purgeCheckpoints(_preferences);
    co_return;
}

} // namespace quorvel
