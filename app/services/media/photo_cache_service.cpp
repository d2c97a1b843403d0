#include "services/media/photo_cache_service.h"

#include "services/service_errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace quorvel {

PhotoCacheService::PhotoCacheService(GameFileService &files, ViewerId viewerId, QString cacheRoot)
    : _files(files), _viewerId(std::move(viewerId)), _cacheRoot(std::move(cacheRoot)) {}

QString PhotoCacheService::safeKey(const QString &filePath) {
    QByteArray lowBytes;
    lowBytes.reserve(filePath.size());
    for (const QChar unit : filePath) {
        lowBytes.append(static_cast<char>(unit.unicode() & 0xFF));
    }
    return QString::fromLatin1(QCryptographicHash::hash(lowBytes, QCryptographicHash::Sha256).toHex());
}

QString PhotoCacheService::cacheDir(const QString &viewerId, const QString &filePath) const {
    static const QRegularExpression plainId(QStringLiteral("^[A-Za-z0-9_-]+$"));
    const QString game = filePath.section(QLatin1Char('/'), 0, 0);
    // The viewer id names a folder as well; a backend id never holds anything else.
    if (!plainId.match(game).hasMatch() || !plainId.match(viewerId).hasMatch()) {
        throw ArgumentError(QStringLiteral("Invalid game media path"));
    }
    const QString folder = _cacheRoot + QStringLiteral("/photo_cache/") + viewerId + QLatin1Char('/') + game;
    if (!QDir().mkpath(folder)) {
        throw StateError(QStringLiteral("Cannot create the photo cache folder"));
    }
    return folder;
}

bool PhotoCacheService::isCached(const QString &filePath) const {
    static const QRegularExpression plainId(QStringLiteral("^[A-Za-z0-9_-]+$"));
    const QString viewer = _viewerId().value_or(QString()).trimmed();
    const QString game = filePath.section(QLatin1Char('/'), 0, 0);
    if (!plainId.match(game).hasMatch() || !plainId.match(viewer).hasMatch()) {
        return false;
    }
    return QFileInfo::exists(_cacheRoot + QStringLiteral("/photo_cache/") + viewer + QLatin1Char('/') + game +
                             QLatin1Char('/') + safeKey(filePath));
}

QString PhotoCacheService::requireViewer() const {
    const QString viewer = _viewerId().value_or(QString()).trimmed();
    if (viewer.isEmpty()) {
        throw StateError(QStringLiteral("Photo cache requires an authenticated user"));
    }
    return viewer;
}

bool PhotoCacheService::isViewer(const QString &viewerId) const {
    return _viewerId().value_or(QString()).trimmed() == viewerId;
}

void PhotoCacheService::writeFile(const QString &folder, const QString &filePath, const QByteArray &bytes) {
    QSaveFile file(folder + QLatin1Char('/') + safeKey(filePath));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw StateError(QStringLiteral("Cannot write the photo cache file: ") + file.errorString());
    }
}

QCoro::Task<void> PhotoCacheService::cacheUploadedBytes(QString filePath, QByteArray bytes) {
    const QString viewer = requireViewer();
    const QString folder = cacheDir(viewer, filePath);
    if (isViewer(viewer)) {
        writeFile(folder, filePath, bytes);
    }
    co_return;
}

QCoro::Task<void> PhotoCacheService::refreshCachedImage(QString filePath) {
    const QString viewer = requireViewer();
    const QString folder = cacheDir(viewer, filePath);
    auto downloading = _files.downloadFileBytes(filePath);
    const QByteArray bytes = co_await downloading;
    if (!isViewer(viewer)) {
        throw StateError(QStringLiteral("Active account changed during photo refresh"));
    }
    writeFile(folder, filePath, bytes);
}

} // namespace quorvel
