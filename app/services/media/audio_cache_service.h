#pragma once

#include "services/media/media_cache_support.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

class SupabaseService;

// Downloads from one bucket of the backend's storage.
class StorageBucketSource final : public MediaDownloadSource {
public:
    StorageBucketSource(SupabaseService &gateway, QString bucket) : _gateway(gateway), _bucket(std::move(bucket)) {}
    QCoro::Task<QByteArray> downloadBytes(QString path) override;

private:
    SupabaseService &_gateway;
    QString _bucket;
};

// Recordings of game log entries on disk, laid out as the photo cache is, under
// <cache root>/audio_cache/<viewer>/<game>/, with the same account and purge guards.
class AudioCacheService {
public:
    static inline const QString kBucket = QStringLiteral("audio");

    AudioCacheService(std::shared_ptr<MediaDownloadSource> audio, MediaCacheEnvironment environment);
    // Downloads from the bucket "audio".
    AudioCacheService(SupabaseService &gateway, MediaCacheEnvironment environment);

    // The local cache file of the recording, downloaded first when missing. Without a signed-in
    // account it throws at once.
    QCoro::Task<QString> getAudioFile(QString storagePath);
    // The cache file when the signed-in account has it, else none; throws without an account.
    std::optional<QString> getCachedFile(const QString &storagePath) const;
    // Loads the recording unless it is on disk; never fails.
    QCoro::Task<void> preCacheAudio(QString storagePath);
    // Downloads the recording again and overwrites its cache file.
    QCoro::Task<void> refreshCachedAudio(QString storagePath);
    bool isCached(const QString &storagePath) const;

    // The second segment of "game_logs/<game>/…", else the first; an argument error unless it is
    // a plain id.
    static QString gameSegment(const QString &storagePath);
    QString cacheDir(const QString &viewerId, const QString &storagePath) const;
    int pendingLoads() const { return _pending.size(); }

private:
    static QCoro::Task<QString> loadWithCache(std::shared_ptr<MediaDownloadSource> audio,
                                              MediaCacheEnvironment environment, QString viewer, QString storagePath);
    static std::optional<QString> _getCachedFile(const MediaCacheEnvironment &environment, const QString &viewer,
                                                 const QString &storagePath);
    static QString saveToDisk(const MediaCacheEnvironment &environment, const QString &viewer,
                              const QString &storagePath, const QByteArray &bytes, const MediaCachePurges::Stamp &stamp,
                              const QString &changedMessage);
    QString requireViewer() const;

    std::shared_ptr<MediaDownloadSource> _audio;
    MediaCacheEnvironment _environment;
    PendingLoads<QString> _pending;
};

} // namespace quorvel
