#pragma once

#include "utils/clock.h"
#include "utils/json_utils.h"

#include <QString>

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

} // namespace quorvel
