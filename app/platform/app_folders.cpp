/*
 * Builds the paths of the application's folders from the platform's standard locations, without
 * creating them.
 */
#include "platform/app_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace quorvel {

QString applicationDocumentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/documents");
}

QString userDocumentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString mapTileCacheFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Joining onto an empty base would give a relative path in the working directory.
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("map_tiles"));
}

} // namespace quorvel
