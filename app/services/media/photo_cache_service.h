#pragma once

#include "services/media/game_file_service.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// Game photos on disk, one folder per signed-in account and game under
// <cache root>/photo_cache/<viewer>/<game>/, each file named by the SHA-256 of its object path.
// Every write is bound to the account signed in when it began: after a switch nothing is stored
// for the new account.
class PhotoCacheService {
public:
    using ViewerId = std::function<std::optional<QString>()>;

    PhotoCacheService(GameFileService &files, ViewerId viewerId, QString cacheRoot);

    // Stores the bytes just uploaded, so the uploader never downloads its own photo.
    QCoro::Task<void> cacheUploadedBytes(QString filePath, QByteArray bytes);
    // Downloads the object again and overwrites its cache file.
    QCoro::Task<void> refreshCachedImage(QString filePath);
    // Whether the signed-in account's cache holds the object's file; false without an account or
    // for a path that names no game.
    bool isCached(const QString &filePath) const;

    // Hex SHA-256 of the path's UTF-16 code units, each taken as its low byte.
    static QString safeKey(const QString &filePath);
    // The folder of a photo path's game; an argument error when its first segment is no plain id.
    QString cacheDir(const QString &viewerId, const QString &filePath) const;

private:
    QString requireViewer() const;
    bool isViewer(const QString &viewerId) const;
    static void writeFile(const QString &folder, const QString &filePath, const QByteArray &bytes);

    GameFileService &_files;
    ViewerId _viewerId;
    QString _cacheRoot;
};

} // namespace quorvel
