/*
 * Keeps stadium maps on the device under a scope string: image bytes in one file per scope, their
 * time and source in preferences, and the display address and coordinates in the timed cache.
 * Reading, writing and clearing an image first wait for the scope's lock, then run a synchronous
 * helper while holding it, so these steps never interleave within a scope. Address and coordinate
 * calls take no lock. Failed image reads and writes are logged and become an empty result or
 * false, while a failed clear throws to whoever awaits it. The scope listing rebuilds scopes from
 * preference keys and file names.
 */
#include "services/repositories/stadium_map_cache_service.h"

#include "platform/preferences_store.h"
#include "services/offline_data/offline_paths.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

namespace quorvel {

namespace {

// This key itself held the image as Base64 in the older form. With "_timestamp" or "_source_path"
// appended it names the details of the current image.
QString imageKey(const QString &scope) {
    return QStringLiteral("stadium_map_") + scope;
}
QString mapUrlKey(const QString &scope) {
    return QStringLiteral("stadium_map_url_") + scope;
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

// An empty game id gives the prefix shared by the organisation's away scopes, which
// organizationScopes relies on.
QString StadiumCacheService::awayScope(const QString &organizationId, const QString &gameId) {
    return organizationId + QStringLiteral("_away_") + gameId;
}

QString StadiumCacheService::safeId(const QString &scope) {
    return offline_paths::folderKey(scope);
}

QString StadiumCacheService::mapFile(const QString &scope) const {
    return _mapFolder + QLatin1Char('/') + safeId(scope) + QStringLiteral(".img");
}

// Holds a scope's image lock; on release the scope's entry goes once nobody else queues on it.
class StadiumCacheService::MapLock {
public:
    MapLock(StadiumCacheService &owner, QString scope, std::shared_ptr<AsyncLock> lock, AsyncLock::Guard guard)
        : _owner(owner), _scope(std::move(scope)), _lock(std::move(lock)), _guard(std::move(guard)) {}
    MapLock(const MapLock &) = delete;
    MapLock &operator=(const MapLock &) = delete;
    ~MapLock() {
        // The release has to come before the test, because this object's own hold would make the
        // lock count as locked and the entry would stay in the map.
        _guard.release();
        // Comparing the pointers makes sure that only this lock's entry is removed, not a newer
        // lock stored under the same scope.
        if (!_lock->isLocked() && _owner._mapOperations.value(_scope) == _lock) {
            _owner._mapOperations.remove(_scope);
        }
    }

private:
    StadiumCacheService &_owner;
    QString _scope;
    // Shared ownership keeps the lock alive after its map entry is gone. It is declared before the
    // guard because members are destroyed in reverse order, so the guard goes first.
    std::shared_ptr<AsyncLock> _lock;
    AsyncLock::Guard _guard;
};

// Nothing suspends between the lookup and the insert, so a second call for the scope finds the
// same lock and queues on it. The local copy of the pointer keeps the lock alive during the wait.
QCoro::Task<std::unique_ptr<StadiumCacheService::MapLock>> StadiumCacheService::withMapLock(QString scope) {
    std::shared_ptr<AsyncLock> lock = _mapOperations.value(scope);
    if (!lock) {
        lock = std::make_shared<AsyncLock>();
        _mapOperations.insert(scope, lock);
    }
    AsyncLock::Guard guard = co_await lock->lock();
    co_return std::make_unique<MapLock>(*this, std::move(scope), lock, std::move(guard));
}

QCoro::Task<bool> StadiumCacheService::cacheMapImage(QString scope, QByteArray bytes,
                                                     std::optional<QString> sourcePath) {
    auto locking = withMapLock(scope);
    // The lock has to stay in a named variable: a temporary would be destroyed at the end of the
    // statement and release the scope before the write.
    const std::unique_ptr<MapLock> held = co_await locking;
    co_return writeMapImage(scope, bytes, sourcePath);
}

QCoro::Task<std::optional<CachedImage>>
StadiumCacheService::getCachedMapImage(QString scope, std::chrono::milliseconds customValidity,
                                       std::optional<QString> requiredSourcePath) {
    // A read needs the lock as well, since it may move an older Base64 image into the file.
    auto locking = withMapLock(scope);
    const std::unique_ptr<MapLock> held = co_await locking;
    co_return readMapImage(scope, customValidity, requiredSourcePath);
}

std::optional<CachedImage> StadiumCacheService::readMapImage(const QString &scope, std::chrono::milliseconds validity,
                                                             const std::optional<QString> &requiredSourcePath) {
    const QString key = imageKey(scope);
    try {
        // A missing source entry never equals a required path, so an image stored without a source
        // is refused here.
        if (requiredSourcePath && _preferences.getString(key + QStringLiteral("_source_path")) != *requiredSourcePath) {
            return std::nullopt;
        }
        const std::optional<qint64> written = _preferences.getInt(key + QStringLiteral("_timestamp"));
        const std::optional<QString> older = _preferences.getString(key);
        CachedImage image;
        QFile file(mapFile(scope));
        // The file wins over an older Base64 value; that value is read only when no file exists.
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly)) {
                throw AppException(file.errorString());
            }
            image.bytes = file.readAll();
        } else if (older) {
            // The abort option is needed because the default decoding skips invalid characters and
            // would return damaged bytes as an image.
            const auto decoded =
                QByteArray::fromBase64Encoding(older->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                throw AppException(QStringLiteral("the stored map image is not Base64"));
            }
            image.bytes = *decoded;
            // The file is written before the preference is removed, so a failed write leaves the
            // Base64 copy for a later read.
            writeImageFile(scope, image.bytes);
            _preferences.remove(key);
        } else {
            return std::nullopt;
        }
        // Stored times are milliseconds, hence the division of the clock's microseconds by 1000.
        // An image without a time counts as stale, but it is returned all the same.
        const bool stale = !written || _clock.now().microsSinceEpoch() / 1000 - *written > validity.count();
        appLog(QStringLiteral("[StadiumCache] Retrieved cached map for org %1 (%2 bytes, stale: %3)")
                   .arg(scope)
                   .arg(image.bytes.size())
                   .arg(stale ? QStringLiteral("true") : QStringLiteral("false")));
        return image;
    } catch (...) {
        // Any exception turns into a miss, so a caller cannot tell a broken cache from an empty
        // one except by the log.
        appLog(QStringLiteral("[StadiumCache] Error retrieving cached map: ") + errorText(std::current_exception()));
        return std::nullopt;
    }
}

QCoro::Task<void> StadiumCacheService::clearStadiumCache(QString scope) {
    auto locking = withMapLock(scope);
    const std::unique_ptr<MapLock> held = co_await locking;
    clearScope(scope);
}

// Call only while holding the scope's lock. The first preference or file that cannot be removed
// ends the work with an exception, and the entries after it stay stored.
void StadiumCacheService::clearScope(const QString &scope) {
    const QString key = imageKey(scope);
    for (const QString &name : {key, key + QStringLiteral("_timestamp"), key + QStringLiteral("_source_path")}) {
        if (!_preferences.remove(name)) {
            throw AppException(QStringLiteral("cannot remove ") + name);
        }
    }
    QFile file(mapFile(scope));
    if (file.exists() && !file.remove()) {
        throw AppException(file.errorString());
    }
    for (const QString &entry :
         {mapUrlKey(scope), QStringLiteral("stadium_positions_") + scope, coordinatesKey(scope)}) {
        _timed.clear(entry);
    }
    appLog(QStringLiteral("[StadiumCache] Cleared all stadium cache for org ") + scope);
}

QStringList StadiumCacheService::organizationScopes(const QString &organizationId) const {
    // An empty id would otherwise match an empty scope and anything beginning with "_away_".
    if (organizationId.isEmpty()) {
        return {};
    }
    const QString away = awayScope(organizationId, QString());
    // The home scope must match in full and away scopes must start with the id plus "_away_", so
    // organisation "12" does not pick up scope "123".
    const auto belongs = [&](const QString &scope) { return scope == organizationId || scope.startsWith(away); };
    QStringList scopes;
    const auto add = [&](const QString &scope) {
        if (belongs(scope) && !scopes.contains(scope)) {
            scopes << scope;
        }
    };
    // Longer prefixes first: "stadium_map_" also starts the address keys.
    static const QStringList prefixes{QStringLiteral("stadium_map_url_"), QStringLiteral("stadium_coordinates_"),
                                      QStringLiteral("stadium_positions_"), QStringLiteral("stadium_map_")};
    for (const QString &key : _preferences.keys()) {
        // The first matching prefix decides. The key "stadium_map_url_o1_timestamp" loses
        // "stadium_map_url_" and then "_timestamp", which leaves "o1"; with the short prefix tried
        // first it would come out as "url_o1".
        for (const QString &prefix : prefixes) {
            if (!key.startsWith(prefix)) {
                continue;
            }
            QString scope = key.mid(prefix.size());
            if (scope.endsWith(QLatin1String("_timestamp"))) {
                // 10 is the length of "_timestamp", as 12 below is that of "_source_path".
                scope.chop(10);
            } else if (prefix == QLatin1String("stadium_map_") && scope.endsWith(QLatin1String("_source_path"))) {
                scope.chop(12);
            }
            add(scope);
            break;
        }
    }
    // An image file whose keys are gone still goes; scopes of uuids keep their form as file names.
    const QDir folder(_mapFolder);
    for (const QString &name : folder.entryList({QStringLiteral("*.img")}, QDir::Files)) {
        // Cuts off the 4 characters of ".img".
        const QString scope = name.chopped(4);
        if (scope == safeId(organizationId) || scope.startsWith(safeId(away))) {
            // The home file maps back to the id as the caller gave it, because replaced characters
            // cannot be recovered from the file name.
            add(scope == safeId(organizationId) ? organizationId : scope);
        }
    }
    return scopes;
}

// Throws on failure and leaves the previous image in place: QSaveFile writes to a temporary file
// and replaces the target only on commit. A short write counts as a failure too.
void StadiumCacheService::writeImageFile(const QString &scope, const QByteArray &bytes) {
    if (!QDir().mkpath(_mapFolder)) {
        throw AppException(QStringLiteral("cannot create ") + _mapFolder);
    }
    QSaveFile file(mapFile(scope));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw AppException(file.errorString());
    }
}

// Expects the scope's lock to be held. The time is recorded only after the file has been
// committed, so a failed file write leaves the old time beside the old image.
bool StadiumCacheService::writeMapImage(const QString &scope, const QByteArray &bytes,
                                        const std::optional<QString> &sourcePath) {
    const QString key = imageKey(scope);
    try {
        // The source goes first, so a failed write leaves an image that no source-bound reader takes.
        _preferences.remove(key + QStringLiteral("_source_path"));
        writeImageFile(scope, bytes);
        // The older Base64 copy goes only once the file holds the new image.
        _preferences.remove(key);
        _preferences.setInt(key + QStringLiteral("_timestamp"), _clock.now().microsSinceEpoch() / 1000);
        // An empty source path is treated like none, so readers that require a source will miss
        // this image.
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
    QUrl address(url);
    // A null string removes the query together with its question mark, and the next line does the
    // same for the fragment.
    address.setQuery(QString());
    address.setFragment(QString());
    const QString kept = address.isValid() ? address.toString() : url;
    return _timed.setData(mapUrlKey(scope), Json(kept.toStdString()));
}

std::optional<QString> StadiumCacheService::getCachedMapUrl(const QString &scope) const {
    const CacheResult read = _timed.getDataWithStaleness(mapUrlKey(scope), kMapUrlMaxAge);
    // A stale address is withheld altogether, unlike coordinates, which are handed out with their
    // stale mark.
    if (!read.exists || read.isStale || !read.data || !read.data->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(read.data->get<std::string>());
}

bool StadiumCacheService::cacheCoordinates(const QString &scope, const Json &coordinates) {
    // Only the outer shape is checked here; the entry of each position is checked on reading.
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
    // Staleness is no reason to refuse: old coordinates are returned with isStale set, and the
    // caller decides.
    if (!read.exists || !read.data || !read.data->is_object()) {
        return {};
    }
    for (const auto &[positionId, value] : read.data->items()) {
        // One malformed position rejects the whole set, so a caller never receives part of a map's
        // positions.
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
