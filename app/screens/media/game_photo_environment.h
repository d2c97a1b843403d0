#pragma once

#include "models/game_file.h"
#include "platform/share_target.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

// Ends a watch when it goes.
class GamePhotoWatch {
public:
    virtual ~GamePhotoWatch() = default;
};

// The photos of one account's cache: one pending load per photo, read from disk when there.
class GamePhotoSource {
public:
    virtual ~GamePhotoSource() = default;
    virtual QCoro::Task<QByteArray> imageBytes(QString fileId, QString filePath) = 0;
};

// What the photo gallery, the photo detail and the viewer work with: the device's cached
// "game_files" rows, a photo cache, the temporary folder and the platform's share target.
class GamePhotoEnvironment : public QObject {
    Q_OBJECT

public:
    // Calls onFiles with the cached files of the game now and after every change; onError when a
    // read fails or a row is no game file (one such row drops the whole list).
    virtual std::unique_ptr<GamePhotoWatch> watchGameFiles(QString gameId, QString organizationId,
                                                           std::function<void(std::vector<GameFile>)> onFiles,
                                                           std::function<void(std::exception_ptr)> onError) = 0;
    // Online, asks the backend for the game's files and stores them in the cache, so that photos
    // synced from another device show without waiting for the next mirror run; the watch then
    // delivers them. Offline it does nothing; a failure raises.
    virtual QCoro::Task<void> refreshGameFiles(QString gameId, QString organizationId) = 0;
    // A photo cache of its own for one gallery, handed on to its detail and viewer.
    virtual std::shared_ptr<GamePhotoSource> createPhotoCache() = 0;
    virtual QString temporaryFolder() const = 0;
    virtual ShareTarget &shareTarget() = 0;
};

} // namespace quorvel
