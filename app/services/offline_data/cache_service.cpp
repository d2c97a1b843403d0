/*
 * Keeps JSON values and confirmed role scopes as text in the preferences store, so lists and
 * access answers can be read without the backend. The two list caches write a value and then its
 * time in milliseconds under a sibling key; on reading, the age is the clock's time minus that
 * stamp. One drops what is too old, the other returns it marked as stale. The scope cache has no
 * stamp and checks the stored member instead. Failures while reading come back as a missing entry
 * rather than as an exception.
 */
#include "services/offline_data/cache_service.h"

#include "platform/preferences_store.h"

#include <algorithm>

namespace quorvel {

namespace {

// The single place that forms the stamp's key, shared by both caches: "units" is stamped under
// "units_timestamp". Changing the suffix would leave existing entries without a stamp.
QString stampKey(const QString &key) {
    return key + QStringLiteral("_timestamp");
}

// The clock counts microseconds while the stamps and age limits are in milliseconds, hence the
// division.
qint64 nowMillis(const Clock &clock) {
    return clock.now().microsSinceEpoch() / 1000;
}

} // namespace

// ---- CacheService ----

CacheService::CacheService(PreferencesStore &preferences, Clock &clock) : _preferences(preferences), _clock(clock) {}

void CacheService::setData(const QString &key, const Json &list) {
    // Anything but an array is stored as an empty list, because getData accepts arrays only.
    const Json value = list.is_array() ? list : Json::array();
    const bool stored = _preferences.setString(key, QString::fromStdString(value.dump()));
    const bool stamped = _preferences.setInt(stampKey(key), nowMillis(_clock));
    // Both writes are attempted before the check, so after the exception one of the two entries
    // may already hold its new content.
    if (!stored || !stamped) {
        throw AppException(QStringLiteral("The cache entry ") + key + QStringLiteral(" could not be stored."));
    }
}

std::optional<Json> CacheService::getData(const QString &key) const {
    try {
        const auto stamp = _preferences.getInt(stampKey(key));
        if (!stamp) {
            return std::nullopt;
        }
        const qint64 age = nowMillis(_clock) - *stamp;
        // An age of exactly 600000 ms still counts as fresh; 600001 ms does not.
        if (age > maxAgeMillis) {
            return std::nullopt;
        }
        const auto text = _preferences.getString(key);
        if (!text) {
            return std::nullopt;
        }
        // With exceptions switched off, broken text gives a discarded value, which the next check
        // turns into "none".
        Json decoded = Json::parse(text->toStdString(), nullptr, false);
        if (decoded.is_discarded() || !decoded.is_array()) {
            return std::nullopt;
        }
        return decoded;
    } catch (...) {
        return std::nullopt;
    }
}

// ---- EnhancedCacheService ----

EnhancedCacheService::EnhancedCacheService(PreferencesStore &preferences, Clock &clock)
    : _preferences(preferences), _clock(clock) {}

bool EnhancedCacheService::setData(const QString &key, const Json &value) {
    try {
        // Encoding first: a value that cannot be encoded leaves the entry as it was.
        const std::string encoded = value.dump();
        const bool stored = _preferences.setString(key, QString::fromStdString(encoded));
        const bool stamped = _preferences.setInt(stampKey(key), nowMillis(_clock));
        return stored && stamped;
    } catch (...) {
        return false;
    }
}

// Separates "nothing readable" (exists false, no data) from "readable but old" (exists true,
// isStale true), so a caller can still show old data while offline. The stored value may be any
// JSON kind, not just a list.
CacheResult EnhancedCacheService::getDataWithStaleness(const QString &key, std::chrono::milliseconds maxAge) const {
    try {
        const auto text = _preferences.getString(key);
        if (!text) {
            return {};
        }
        Json decoded = Json::parse(text->toStdString(), nullptr, false);
        if (decoded.is_discarded()) {
            return {};
        }
        std::optional<qint64> stamp;
        // A stamp of the wrong type is treated like a missing one: the value is still returned,
        // marked as stale. Without this inner catch the outer one would throw the readable value
        // away.
        try {
            stamp = _preferences.getInt(stampKey(key));
        } catch (const PreferenceTypeError &) {
            stamp.reset();
        }
        CacheResult result;
        result.data = std::move(decoded);
        result.exists = true;
        result.isStale = !stamp || nowMillis(_clock) - *stamp > maxAge.count();
        return result;
    } catch (...) {
        return {};
    }
}

std::optional<Json> EnhancedCacheService::getData(const QString &key) const {
    CacheResult result = getDataWithStaleness(key, defaultMaxAge);
    // A missing entry is not marked as stale, so it passes this test and returns its empty data
    // below; either way the caller gets none.
    if (result.isStale) {
        return std::nullopt;
    }
    return std::move(result.data);
}

void EnhancedCacheService::clear(const QString &key) {
    // Value and stamp go together; a stamp left behind would have no value to describe.
    _preferences.remove(key);
    _preferences.remove(stampKey(key));
}

// ---- MemberGameScopeCache ----

MemberGameScopeCache::MemberGameScopeCache(PreferencesStore &preferences) : _preferences(preferences) {}

// The order is viewer, organisation, member. read takes the member before the organisation, so
// take care when passing its arguments on, as the three types are the same and the compiler will
// not notice a swap.
QString MemberGameScopeCache::keyFor(const QString &viewerId, const QString &organizationId, const QString &memberId) {
    return QStringLiteral("verified_member_game_scope_") + viewerId + QLatin1Char('_') + organizationId +
           QLatin1Char('_') + memberId;
}

void MemberGameScopeCache::save(const QString &viewerId, const QString &organizationId,
                                const MemberRoleGameScope &scope) {
    if (viewerId.isEmpty() || organizationId.isEmpty() || scope.memberId.isEmpty()) {
        return;
    }
    QStringList gameIds = scope.gameIds;
    // Sorting a copy makes the stored text independent of the order in which the ids arrived:
    // {"b", "a"} and {"a", "b"} are written alike, and the caller's scope stays untouched.
    std::sort(gameIds.begin(), gameIds.end());
    Json ids = Json::array();
    for (const QString &id : gameIds) {
        ids.push_back(id.toStdString());
    }
    Json json = Json::object();
    json["member_id"] = scope.memberId.toStdString();
    // A scope without a role is written as an explicit null, so the key is present in either case.
    json["role_id"] = scope.roleId ? Json(scope.roleId->toStdString()) : Json(nullptr);
    json["scope_mode"] = scope.scopeMode.toStdString();
    json["game_ids"] = std::move(ids);
    json["selected_enabled"] = scope.selectedEnabled;
    json["supported"] = scope.supported;
    const QString key = keyFor(viewerId, organizationId, scope.memberId);
    if (!_preferences.setString(key, QString::fromStdString(json.dump()))) {
        throw AppException(QStringLiteral("The game scope ") + key + QStringLiteral(" could not be stored."));
    }
}

std::optional<MemberRoleGameScope> MemberGameScopeCache::read(const QString &viewerId, const QString &memberId,
                                                              const QString &organizationId) const {
    if (viewerId.isEmpty() || memberId.isEmpty() || organizationId.isEmpty()) {
        return std::nullopt;
    }
    try {
        const auto text = _preferences.getString(keyFor(viewerId, organizationId, memberId));
        if (!text) {
            return std::nullopt;
        }
        const Json decoded = Json::parse(text->toStdString(), nullptr, false);
        // This also covers text that failed to parse, since a discarded value is not an object.
        if (!decoded.is_object()) {
            return std::nullopt;
        }
        MemberRoleGameScope scope = MemberRoleGameScope::fromJson(decoded);
        // The entry must name the member it was asked for; otherwise one member's scope could
        // answer for another.
        if (scope.memberId != memberId) {
            return std::nullopt;
        }
        return scope;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace quorvel
