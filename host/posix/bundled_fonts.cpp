/*
 * Registers a folder's font files with Qt one at a time and counts those it accepted.
 */
#include "bundled_fonts.h"

#include <QDir>
#include <QFontDatabase>

namespace quorvel::host {

int addBundledFonts(const QString &folder) {
    const QDir dir(folder);
    int loaded = 0;
    for (const QString &name : dir.entryList({QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files)) {
        // Qt returns -1 for a file it cannot load; 0 is a valid id.
        if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0) {
            ++loaded;
        }
    }
    return loaded;
}

} // namespace quorvel::host
