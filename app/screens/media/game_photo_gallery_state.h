#pragma once

#include "models/game_file.h"
#include "models/game_log.h"
#include "screens/media/game_photo_environment.h"
#include "screens/media/game_photo_gallery_rules.h"
#include "utils/lifetime_guard.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <exception>
#include <memory>
#include <vector>

namespace quorvel {

// One game's photo entries from the device's cached files: the watch, the backend refresh, the
// entries that have photos and the thumbnails decoded for the cards.
class GamePhotoGalleryState : public QObject {
    Q_OBJECT

public:
    static constexpr int kThumbnailSize = 80;

    GamePhotoGalleryState(GamePhotoEnvironment &env, PhotoGalleryInputs inputs, QObject *parent = nullptr);
    ~GamePhotoGalleryState() override;

    // Watches the game's cached files and asks the backend for them once.
    void start();
    // Another game or organisation watches anew; other entries are applied to the files held.
    void setInputs(PhotoGalleryInputs inputs);
    // Asks for the game's files from the backend (online); the watched cache then shows them.
    QCoro::Task<void> reload();
    // The reload of a gallery held by value: the pass may outlive both the gallery and whoever
    // started it.
    static QCoro::Task<void> reloadWhileAlive(QPointer<GamePhotoGalleryState> gallery);

    GamePhotoEnvironment &environment() const { return _env; }
    const PhotoGalleryInputs &inputs() const { return _inputs; }
    bool loading() const { return _loading; }
    bool received() const { return _received; }
    const std::vector<GameLog> &entries() const { return _entries; }
    const PhotosByEntry &photosByEntry() const { return _photos; }
    std::vector<GameLog> filteredLogs(const QString &search) const;
    const std::shared_ptr<GamePhotoSource> &photoCache() const { return _cache; }

    // Starts decoding the photo's thumbnail at the screen's pixel ratio unless it is done or on
    // its way.
    void loadThumbnail(const GameFile &photo, qreal devicePixelRatio);
    bool hasThumbnail(const QString &fileId) const { return _thumbnails.contains(fileId); }
    QPixmap thumbnail(const QString &fileId) const { return _thumbnails.value(fileId); }
    bool thumbnailFailed(const QString &fileId) const { return _thumbFailed.contains(fileId); }
    bool thumbnailLoading(const QString &fileId) const { return _thumbLoads.contains(fileId); }
    bool loadingThumbnails() const { return !_thumbLoads.isEmpty(); }

signals:
    // The entries, the names or the loading changed: the cards are built anew.
    void changed();
    // A thumbnail arrived or failed.
    void thumbnailFinished(const QString &fileId);

private:
    void watchGameFiles();
    void applyFiles();
    void readFailed();
    QCoro::Task<void> runThumbnail(GameFile photo, qreal devicePixelRatio);

    GamePhotoEnvironment &_env;
    PhotoGalleryInputs _inputs;
    std::shared_ptr<GamePhotoSource> _cache;
    std::vector<GameFile> _files;
    int _watchGeneration = 0;
    bool _loading = true;
    bool _received = false;
    PhotosByEntry _photos;
    std::vector<GameLog> _entries;
    std::unique_ptr<GamePhotoWatch> _watch;
    QHash<QString, QPixmap> _thumbnails;
    QSet<QString> _thumbFailed;
    QSet<QString> _thumbLoads;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
