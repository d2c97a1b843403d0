#include "services/repositories/stadium_map_cache_service.h"

#include "platform/preferences_store.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QDir>
#include <QSaveFile>

namespace quorvel {

namespace {

QString imageKey(const QString &scope) {
    return QStringLiteral("stadium_map_") + scope;
}
QString coordinatesKey(const QString &scope) {
    return QStringLiteral("stadium_coordinates_") + scope;
}

} // namespace

StadiumCacheService::StadiumCacheService(PreferencesStore &preferences, EnhancedCacheService &timed, QString mapFolder,
                                         Clock &clock)
    : _preferences(preferences), _timed(timed), _mapFolder(std::move(mapFolder)), _clock(clock) {}

QString StadiumCacheService::homeScope(const QString &organizationId) {
    return organizationId;
}

QString StadiumCacheService::awayScope(const QString &organizationId, const QString &gameId) {
    return organizationId + QStringLiteral("_away_") + gameId;
}

QString StadiumCacheService::safeId(const QString &scope) {
    QString safe = scope;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        const bool kept =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!kept) {
            c = QLatin1Char('_');
        }
    }
    return safe;
}

QString StadiumCacheService::mapFile(const QString &scope) const {
    return _mapFolder + QLatin1Char('/') + safeId(scope) + QStringLiteral(".img");
}

QCoro::Task<bool> StadiumCacheService::cacheMapImage(QString scope, QByteArray bytes,
                                                     std::optional<QString> sourcePath) {
    std::shared_ptr<AsyncLock> lock = _mapOperations.value(scope);
    if (!lock) {
        lock = std::make_shared<AsyncLock>();
        _mapOperations.insert(scope, lock);
    }
    bool stored = false;
    {
        auto guard = co_await lock->lock();
        stored = writeMapImage(scope, bytes, sourcePath);
    }
    if (!lock->isLocked() && _mapOperations.value(scope) == lock) {
        _mapOperations.remove(scope);
    }
    co_return stored;
}

bool StadiumCacheService::writeMapImage(const QString &scope, const QByteArray &bytes,
                                        const std::optional<QString> &sourcePath) {
    const QString key = imageKey(scope);
    try {
        // The source goes first, so a failed write leaves an image that no source-bound reader takes.
        _preferences.remove(key + QStringLiteral("_source_path"));
        if (!QDir().mkpath(_mapFolder)) {
            throw AppException(QStringLiteral("cannot create ") + _mapFolder);
        }
        QSaveFile file(mapFile(scope));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            throw AppException(file.errorString());
        }
        _preferences.remove(key);
        _preferences.setInt(key + QStringLiteral("_timestamp"), _clock.now().microsSinceEpoch() / 1000);
        if (sourcePath && !sourcePath->isEmpty()) {
            _preferences.setString(key + QStringLiteral("_source_path"), *sourcePath);
        }
        appLog(QStringLiteral("[StadiumCache] Cached map image for org %1 (%2 bytes)").arg(scope).arg(bytes.size()));
        return true;
    } catch (...) {
        appLog(QStringLiteral("[StadiumCache] Error caching map image: ") + errorText(std::current_exception()));
        return false;
    }
}

bool StadiumCacheService::cacheMapUrl(const QString &scope, const QString &url) {
    return _timed.setData(QStringLiteral("stadium_map_url_") + scope, Json(url.toStdString()));
}

bool StadiumCacheService::cacheCoordinates(const QString &scope, const Json &coordinates) {
    if (!coordinates.is_object()) {
        appLog(QStringLiteral("[StadiumCache] Error caching coordinates: not an object"));
        return false;
    }
    _timed.setData(coordinatesKey(scope), coordinates);
    appLog(QStringLiteral("[StadiumCache] Cached coordinates for %1 positions").arg(coordinates.size()));
    return true;
}

CacheResult StadiumCacheService::getCachedCoordinates(const QString &scope) const {
    const CacheResult read =
        _timed.getDataWithStaleness(coordinatesKey(scope), std::chrono::seconds(kCoordinatesMaxAgeSeconds));
    if (!read.exists || !read.data || !read.data->is_object()) {
        return {};
    }
    for (const auto &[positionId, value] : read.data->items()) {
        if (!value.is_object()) {
            appLog(QStringLiteral("[StadiumCache] Error retrieving cached coordinates: position %1 is not an object")
                       .arg(QString::fromStdString(positionId)));
            return {};
        }
    }
    appLog(QStringLiteral("[StadiumCache] Retrieved %1 cached coordinates (stale: %2)")
               .arg(read.data->size())
               .arg(read.isStale ? QStringLiteral("true") : QStringLiteral("false")));
    return read;
}

} // namespace quorvel
