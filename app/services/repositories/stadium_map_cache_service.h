#pragma once

#include "services/offline_data/cache_service.h"
#include "utils/async_lock.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>

#include <memory>
#include <optional>

namespace quorvel {

class PreferencesStore;

// An image read from the device's map cache.
struct CachedImage {
    QByteArray bytes;
};

// The device's copy of each stadium map, per map scope (the organisation id for a home map, the
// organisation id + "_away_" + the game id for an away map): the image bytes as a file, the
// resolved display address and the positions' normalised coordinates. Nothing here throws.
class StadiumCacheService {
public:
    static constexpr qint64 kCoordinatesMaxAgeSeconds = 86400;
    static constexpr std::chrono::seconds kMapUrlMaxAge{604800};
    static constexpr std::chrono::seconds kMapImageValidity{604800};

    // mapFolder: where the image files lie (the support folder's "offline_assets/stadium_maps").
    StadiumCacheService(PreferencesStore &preferences, EnhancedCacheService &timed, QString mapFolder,
                        Clock &clock = Clock::system());
    StadiumCacheService(const StadiumCacheService &) = delete;
    StadiumCacheService &operator=(const StadiumCacheService &) = delete;

    static QString homeScope(const QString &organizationId);
    static QString awayScope(const QString &organizationId, const QString &gameId);
    // The scope as a file name: every character outside A-Z, a-z, 0-9, "_" and "-" becomes "_".
    static QString safeId(const QString &scope);
    QString mapFile(const QString &scope) const;

    // Replaces the scope's image; image writes of one scope complete in the order they were asked.
    QCoro::Task<bool> cacheMapImage(QString scope, QByteArray bytes, std::optional<QString> sourcePath = std::nullopt);
    // A signed address's token (its query) is not kept: it is a bearer credential for an hour.
    bool cacheMapUrl(const QString &scope, const QString &url);
    // The stored address while at most 7 days old (exactly 7 days still counts); else none.
    std::optional<QString> getCachedMapUrl(const QString &scope) const;
    // The scope's image, whatever its age (the validity only decides what the log calls it);
    // with requiredSourcePath, none unless the image came from exactly that reference. An image
    // still in the older Base64 preference moves into the file on this read. None on any failure.
    QCoro::Task<std::optional<CachedImage>>
    getCachedMapImage(QString scope, std::chrono::milliseconds customValidity = kMapImageValidity,
                      std::optional<QString> requiredSourcePath = std::nullopt);
    // Removes the image, its keys and the scope's timed entries; a failure reaches the caller.
    QCoro::Task<void> clearStadiumCache(QString scope);
    // The scopes of an organisation's home map and its away maps that hold anything on the device.
    QStringList organizationScopes(const QString &organizationId) const;
    // Position id -> {"x", "y"}, replacing what was stored.
    bool cacheCoordinates(const QString &scope, const Json &coordinates);
    // The stored coordinates, stale after a day or without a time stamp; no data when nothing
    // readable is stored.
    CacheResult getCachedCoordinates(const QString &scope) const;

private:
    class MapLock;
    // Queues behind every earlier image operation of the scope; the lock is held while the
    // returned object lives.
    QCoro::Task<std::unique_ptr<MapLock>> withMapLock(QString scope);
    std::optional<CachedImage> readMapImage(const QString &scope, std::chrono::milliseconds validity,
                                            const std::optional<QString> &requiredSourcePath);
    void clearScope(const QString &scope);
    void writeImageFile(const QString &scope, const QByteArray &bytes);
    bool writeMapImage(const QString &scope, const QByteArray &bytes, const std::optional<QString> &sourcePath);

    PreferencesStore &_preferences;
    EnhancedCacheService &_timed;
    QString _mapFolder;
    Clock &_clock;
    // One lock per scope while an image operation of it is queued or running.
    QHash<QString, std::shared_ptr<AsyncLock>> _mapOperations;
};

} // namespace quorvel
