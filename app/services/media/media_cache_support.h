#pragma once

#include "utils/shared_task.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// Counts the removals of cached media, of everything and per game. A load takes a stamp when it
// starts and writes only while the stamp still holds, so a download that was in flight during a
// removal cannot bring the removed files back.
class MediaCachePurges {
public:
    struct Stamp {
        quint64 all = 0;
        quint64 game = 0;
        QString gameId;
    };

    Stamp stamp(const QString &gameId) const { return {_all, _games.value(gameId), gameId}; }
    bool holds(const Stamp &stamp) const { return stamp.all == _all && stamp.game == _games.value(stamp.gameId); }
    void purgedAll() { ++_all; }
    void purgedGame(const QString &gameId) { ++_games[gameId]; }

private:
    quint64 _all = 0;
    QHash<QString, quint64> _games;
};

// What every media cache of the process shares: the folder that holds the caches, the signed-in
// backend user (read anew at every check) and the record of removals.
struct MediaCacheEnvironment {
    QString cacheRoot;
    std::function<std::optional<QString>()> viewerId;
    MediaCachePurges *purges = nullptr;
};

// Where a cache downloads a stored object's bytes from (one bucket of the backend's storage).
class MediaDownloadSource {
public:
    virtual ~MediaDownloadSource() = default;
    virtual QCoro::Task<QByteArray> downloadBytes(QString path) = 0;
};

namespace media_cache {

inline constexpr auto kPhotoFolder = "photo_cache";
inline constexpr auto kAudioFolder = "audio_cache";
inline constexpr auto kSmallMediaFolder = "small_media_cache";

// A game id or viewer id that may name a folder: letters, digits, "_" and "-" only.
bool isPlainSegment(const QString &segment);
// Hex SHA-256 of the path's UTF-16 code units, each taken as its low byte.
QString safeKey(const QString &path);
// The signed-in user, trimmed; empty text without one.
QString currentViewer(const MediaCacheEnvironment &environment);
// Whether the stamp still holds (always without a purge record).
bool stampHolds(const MediaCacheEnvironment &environment, const MediaCachePurges::Stamp &stamp);
MediaCachePurges::Stamp stampFor(const MediaCacheEnvironment &environment, const QString &gameId);
// Writes the bytes and flushes them to disk; a StateError when that fails.
void writeFlushed(const QString &filePath, const QByteArray &bytes);
// Reads a whole file; a StateError when it cannot be read.
QByteArray readWhole(const QString &filePath);
// <cache root>/<cache>/<viewer>/<game>; an ArgumentError unless viewer and game are plain ids.
QString folderPath(const MediaCacheEnvironment &environment, const char *cache, const QString &viewer,
                   const QString &game);
// Creates the folder with its parents; a StateError when that fails.
void ensureFolder(const QString &folder);
// Removes path: a link as the link itself, a folder with everything in it without following any
// link inside, a file as a file. A missing path is no error; a failed removal throws.
void removeTree(const QString &path);

} // namespace media_cache

// The loads of one cache that are in progress, by key: a request for a key that is loading joins
// that load, and a load leaves the map when it completes, whatever its outcome. The map is shared
// with the loads, so a load may outlive the cache that started it.
template <typename T> class PendingLoads {
public:
    QCoro::Task<T> join(const QString &key, std::function<QCoro::Task<T>()> start) {
        if (const auto found = _loads->constFind(key); found != _loads->constEnd()) {
            return found->result();
        }
        SharedTask<T> load(tracked(_loads, key, start()), key);
        if (!load.isDone()) {
            _loads->insert(key, load);
        }
        return load.result();
    }

    int size() const { return int(_loads->size()); }

private:
    using Map = QHash<QString, SharedTask<T>>;

    static QCoro::Task<T> tracked(std::shared_ptr<Map> loads, QString key, QCoro::Task<T> work) {
        try {
            T value = co_await work;
            loads->remove(key);
            co_return value;
        } catch (...) {
            loads->remove(key);
            throw;
        }
    }

    std::shared_ptr<Map> _loads = std::make_shared<Map>();
};

} // namespace quorvel
