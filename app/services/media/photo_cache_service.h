#pragma once

#include "services/media/media_cache_support.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include <memory>

namespace quorvel {

class SupabaseService;

// Game photos on disk, one folder per signed-in account and game under
// <cache root>/photo_cache/<viewer>/<game>/, each file named by the SHA-256 of its object path.
// Every operation is bound to the account signed in when it began: after a switch it fails or
// stores nothing, and nothing is stored once the cache was cleared meanwhile. Requests for one
// photo while it loads share that load.
class PhotoCacheService {
public:
    PhotoCacheService(std::shared_ptr<MediaDownloadSource> files, MediaCacheEnvironment environment);
    // Downloads through a game file service of its own.
    PhotoCacheService(SupabaseService &gateway, MediaCacheEnvironment environment);

    // The photo's bytes, from disk when cached, else downloaded and stored. Without a signed-in
    // account it throws at once, before any load starts.
    QCoro::Task<QByteArray> getImageBytes(QString fileId, QString filePath);
    // Loads the photo unless it is on disk; never fails.
    QCoro::Task<void> preCacheImage(QString fileId, QString filePath);
    // Downloads the object again and overwrites its cache file.
    QCoro::Task<void> refreshCachedImage(QString filePath);
    // Stores the bytes just uploaded, so the uploader never downloads its own photo.
    QCoro::Task<void> cacheUploadedBytes(QString filePath, QByteArray bytes);
    // Whether the signed-in account's cache holds the object's file; false without an account or
    // for a path that names no game.
    bool isCached(const QString &filePath) const;

    static QString safeKey(const QString &filePath) { return media_cache::safeKey(filePath); }
    // The folder of a photo path's game, created when missing; an argument error when its first
    // segment is no plain id.
    QString cacheDir(const QString &viewerId, const QString &filePath) const;
    int pendingLoads() const { return _pending.size(); }

private:
    static QCoro::Task<QByteArray> loadWithCache(std::shared_ptr<MediaDownloadSource> files,
                                                 MediaCacheEnvironment environment, QString viewer, QString filePath);
    static void saveToDisk(const MediaCacheEnvironment &environment, const QString &viewer, const QString &filePath,
                           const QByteArray &bytes, const MediaCachePurges::Stamp &stamp);
    QString requireViewer() const;

    std::shared_ptr<MediaDownloadSource> _files;
    MediaCacheEnvironment _environment;
    PendingLoads<QByteArray> _pending;
};

} // namespace quorvel
