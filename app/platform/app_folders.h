#pragma once

#include <QString>

namespace quorvel {

// The application's own documents folder (offline copies, queued photos, cached icons and
// logos). It lies inside the application data folder, apart from the user's documents, where
// the save dialogs open.
QString applicationDocumentsFolder();

// The user's documents folder, where earlier versions kept those files; still cleaned up.
QString userDocumentsFolder();

// The disk cache of the map tiles ("map_tiles" in the cache location); empty without one.
QString mapTileCacheFolder();

} // namespace quorvel
