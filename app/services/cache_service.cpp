/*
 * Keeps JSON arrays as text in the preferences, each beside a second entry with its write time in
 * milliseconds. getData() needs both entries and treats a missing, expired or unreadable one as
 * absent, whereas setData() throws when storing fails.
 */
#include "services/cache_service.h"

#include "platform/preferences_store.h"

namespace quorvel {

CacheService::CacheService(PreferencesStore &preferences, Clock &clock) : _preferences(preferences), _clock(clock) {}

void CacheService::setData(const QString &key, const Json &list) {
    // Anything but an array is stored as an empty one, so {"a":1} reads back as [].
    const Json value = list.is_array() ? list : Json::array();
    const bool stored = _preferences.setString(key, QString::fromStdString(value.dump()));
    const bool stamped =
        _preferences.setInt(key + QStringLiteral("_timestamp"), _clock.now().microsSinceEpoch() / 1000);
    if (!stored || !stamped) {
        throw AppException(QStringLiteral("The cache entry ") + key + QStringLiteral(" could not be stored."));
    }
}

std::optional<Json> CacheService::getData(const QString &key) const {
    try {
        const auto stamp = _preferences.getInt(key + QStringLiteral("_timestamp"));
        if (!stamp) {
            return std::nullopt;
        }
        // The clock's microseconds are cut to milliseconds to match the stamp; an age of exactly
        // maxAgeMillis still counts as fresh.
        const qint64 age = _clock.now().microsSinceEpoch() / 1000 - *stamp;
        if (age > maxAgeMillis) {
            return std::nullopt;
        }
        const auto text = _preferences.getString(key);
        if (!text) {
            return std::nullopt;
        }
        Json decoded = Json::parse(text->toStdString(), nullptr, false);
        if (decoded.is_discarded() || !decoded.is_array()) {
            return std::nullopt;
        }
        return decoded;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace quorvel
