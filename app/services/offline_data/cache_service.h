#pragma once

#include "models/role.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <QString>

#include <chrono>
#include <optional>

namespace quorvel {

class PreferencesStore;

// The small read cache of the local-first lists: a JSON list stored as text in the preferences,
// with the time it was written under the key followed by "_timestamp".
class CacheService {
public:
    static constexpr qint64 maxAgeMillis = 600 * 1000;

    explicit CacheService(PreferencesStore &preferences, Clock &clock = Clock::system());

    // Throws when the preferences store cannot be written.
    void setData(const QString &key, const Json &list);
    // The stored list while at most 10 minutes old; none when missing, older, unreadable or not a
    // list. Never throws.
    std::optional<Json> getData(const QString &key) const;

private:
    PreferencesStore &_preferences;
    Clock &_clock;
};

// What a long-lived cache entry holds and how old it is.
struct CacheResult {
    std::optional<Json> data; // none when nothing readable was found
    bool isStale = false;     // older than asked for, or without a time stamp
    bool exists = false;      // a readable value was found
};

// Long-lived entries in the same two preference entries as CacheService (value, "_timestamp"),
// so either reads what the other wrote; the caller decides what a stale value is worth.
class EnhancedCacheService {
public:
    static constexpr std::chrono::seconds defaultMaxAge{604800};

    explicit EnhancedCacheService(PreferencesStore &preferences, Clock &clock = Clock::system());

    // False on any failure (a value that cannot be encoded stores nothing); never throws.
    bool setData(const QString &key, const Json &value);
    CacheResult getDataWithStaleness(const QString &key, std::chrono::milliseconds maxAge) const;
    // The value while at most 7 days old and stamped; else none.
    std::optional<Json> getData(const QString &key) const;
    void clear(const QString &key);

private:
    PreferencesStore &_preferences;
    Clock &_clock;
};

// The last game scope of a member's role that the backend confirmed, per viewer, organisation
// and member, so that whether a role covers a game can be answered offline.
class MemberGameScopeCache {
public:
    explicit MemberGameScopeCache(PreferencesStore &preferences);

    static QString keyFor(const QString &viewerId, const QString &organizationId, const QString &memberId);

    // Stores nothing without viewer, organisation or the scope's member; throws when the
    // preferences store cannot be written.
    void save(const QString &viewerId, const QString &organizationId, const MemberRoleGameScope &scope);
    // None for a missing, unreadable or foreign entry.
    std::optional<MemberRoleGameScope> read(const QString &viewerId, const QString &memberId,
                                            const QString &organizationId) const;

private:
    PreferencesStore &_preferences;
};

} // namespace quorvel
