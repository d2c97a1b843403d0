#pragma once

#include "platform/preferences_store.h"
#include "services/core/service_errors.h"

#include <optional>

namespace quorvel {

// The one game whose game day is locked on this device ("locked_game_id"), shared by every
// account; an empty value counts as none.
class GameLockStore {
public:
    static inline const QString kKey = QStringLiteral("locked_game_id");

    explicit GameLockStore(PreferencesStore &preferences) : _preferences(preferences) {}

    // None for a missing, empty or wrongly typed value.
    std::optional<QString> lockedGameId() const;
    bool isLocked(const QString &gameId) const;
    // Replaces any other game's lock; throws StateError when the store cannot be written.
    void lock(const QString &gameId);
    // Removes the lock whatever game it named.
    void unlock();

private:
    PreferencesStore &_preferences;
};

// ---- definitions ----

inline std::optional<QString> GameLockStore::lockedGameId() const {
    try {
        const std::optional<QString> value = _preferences.getString(kKey);
        if (value && !value->trimmed().isEmpty()) {
            return value->trimmed();
        }
    } catch (const PreferenceTypeError &) {
    }
    return std::nullopt;
}

inline bool GameLockStore::isLocked(const QString &gameId) const {
    return !gameId.isEmpty() && lockedGameId() == gameId;
}

inline void GameLockStore::lock(const QString &gameId) {
    if (!_preferences.setString(kKey, gameId)) {
        throw StateError(QStringLiteral("The game lock could not be saved"), QStringLiteral("game_lock_not_saved"));
    }
}

inline void GameLockStore::unlock() {
    if (!_preferences.remove(kKey)) {
        throw StateError(QStringLiteral("The game lock could not be removed"), QStringLiteral("game_lock_not_saved"));
    }
}

} // namespace quorvel
