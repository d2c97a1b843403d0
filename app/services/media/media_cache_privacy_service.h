#pragma once

#include "services/media/media_cache_support.h"

#include <qcoro/qcorotask.h>

#include <QString>

namespace quorvel {

class PreferencesStore;

// Removes cached game media from the device when a person may no longer see them: one game's
// photos and recordings for every account on the device, or all cached media at sign-out. Each
// removal is recorded first, so a load in flight stores nothing afterwards. Links are removed as
// links and never followed out of the cache.
class MediaCachePrivacyService {
public:
    MediaCachePrivacyService(MediaCacheEnvironment environment, PreferencesStore &preferences)
        : _environment(std::move(environment)), _preferences(preferences) {}

    // A game id that is no plain id removes nothing.
    QCoro::Task<void> clearCachedMediaForGame(QString gameId);
    QCoro::Task<void> clearAllCachedMedia();

private:
    void clearGameIn(const char *cache, const QString &gameId);
    void removeKeysStartingWith(const QString &prefix);

    MediaCacheEnvironment _environment;
    PreferencesStore &_preferences;
};

} // namespace quorvel
