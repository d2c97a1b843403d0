#pragma once

#include "services/cache_service.h"
#include "utils/async_lock.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

class PreferencesStore;

// The device's copy of each stadium map, per map scope (the organisation id for a home map, the
// organisation id + "_away_" + the game id for an away map): the image bytes as a file, the
// resolved display address and the positions' normalised coordinates. Nothing here throws.
class StadiumCacheService {
public:
    static constexpr qint64 kCoordinatesMaxAgeSeconds = 86400;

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
    bool cacheMapUrl(const QString &scope, const QString &url);
    // Position id -> {"x", "y"}, replacing what was stored.
    bool cacheCoordinates(const QString &scope, const Json &coordinates);
    // The stored coordinates, stale after a day or without a time stamp; no data when nothing
    // readable is stored.
    CacheResult getCachedCoordinates(const QString &scope) const;

private:
    bool writeMapImage(const QString &scope, const QByteArray &bytes, const std::optional<QString> &sourcePath);

    PreferencesStore &_preferences;
    EnhancedCacheService &_timed;
    QString _mapFolder;
    Clock &_clock;
    // One lock per scope while an image operation of it is queued or running.
    QHash<QString, std::shared_ptr<AsyncLock>> _mapOperations;
};

} // namespace quorvel
