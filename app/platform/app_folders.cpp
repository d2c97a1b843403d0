#include "platform/app_folders.h"

#include <QStandardPaths>

namespace quorvel {

QString applicationDocumentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/documents");
}

QString userDocumentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace quorvel
