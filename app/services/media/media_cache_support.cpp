/*
 * Holds the file and path helpers that the media caches build on. A cache asks currentViewer who
 * is signed in, builds its folder with folderPath, names the file with safeKey and goes through
 * readWhole or writeFlushed. Failures surface as exceptions, so callers choose whether to log them
 * or pass them on.
 */
#include "services/media/media_cache_support.h"

#include "services/core/service_errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace quorvel::media_cache {

bool isPlainSegment(const QString &segment) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(segment).hasMatch();
}

QString safeKey(const QString &path) {
    QByteArray lowBytes;
    lowBytes.reserve(path.size());
    // Takes one byte per UTF-16 unit, so U+0161 contributes 0x61. Files on disk are found by this
    // key alone, so a changed formula would no longer find those already stored.
    for (const QChar unit : path) {
        lowBytes.append(static_cast<char>(unit.unicode() & 0xFF));
    }
    return QString::fromLatin1(QCryptographicHash::hash(lowBytes, QCryptographicHash::Sha256).toHex());
}

QString currentViewer(const MediaCacheEnvironment &environment) {
    // Empty text fails isPlainSegment, so folderPath throws when nobody is signed in.
    return environment.viewerId ? environment.viewerId().value_or(QString()).trimmed() : QString();
}

bool stampHolds(const MediaCacheEnvironment &environment, const MediaCachePurges::Stamp &stamp) {
    return !environment.purges || environment.purges->holds(stamp);
}

MediaCachePurges::Stamp stampFor(const MediaCacheEnvironment &environment, const QString &gameId) {
    return environment.purges ? environment.purges->stamp(gameId) : MediaCachePurges::Stamp{0, 0, gameId};
}

void writeFlushed(const QString &filePath, const QByteArray &bytes) {
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        // Read before close, which can reset the error text. The partial file is then removed,
        // since a cache that only tests for existence would take it for a complete one.
        const QString reason = file.errorString();
        file.close();
        QFile::remove(filePath);
        throw StateError(QStringLiteral("Cannot write the media cache file: ") + reason);
    }
}

QByteArray readWhole(const QString &filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw StateError(QStringLiteral("Cannot read the media cache file: ") + file.errorString());
    }
    return file.readAll();
}

QString folderPath(const MediaCacheEnvironment &environment, const char *cache, const QString &viewer,
                   const QString &game) {
    // Both values enter the path unescaped, so "..", "a/b" and empty text have to fail here.
    if (!isPlainSegment(viewer) || !isPlainSegment(game)) {
        throw ArgumentError(QStringLiteral("Invalid media cache folder"));
    }
    return environment.cacheRoot + QLatin1Char('/') + QLatin1String(cache) + QLatin1Char('/') + viewer +
           QLatin1Char('/') + game;
}

void ensureFolder(const QString &folder) {
    if (!QDir().mkpath(folder)) {
        throw StateError(QStringLiteral("Cannot create the media cache folder ") + folder);
    }
}

void removeTree(const QString &path) {
    const QFileInfo info(path);
    bool removed = true;
    // The link test comes first because isDir and exists look at the target: a link to a folder
    // would count as that folder, and a dangling link as missing.
    if (info.isSymLink()) {
        removed = QFile::remove(path);
    } else if (info.isDir()) {
        // Qt removes links inside as links; the folder itself is no link, checked above.
        removed = QDir(path).removeRecursively();
    } else if (info.exists()) {
        removed = QFile::remove(path);
    }
    if (!removed) {
        throw StateError(QStringLiteral("Could not delete ") + path);
    }
}

} // namespace quorvel::media_cache
