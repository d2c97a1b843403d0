#pragma once

#include "models/game_file.h"
#include "screens/media/game_photo_environment.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QPixmap>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <vector>

namespace quorvel {

// The photos of one protocol entry, decoded page-wide from the gallery's cache.
class GamePhotoDetailState : public QObject {
    Q_OBJECT

public:
    GamePhotoDetailState(std::vector<GameFile> photos, std::shared_ptr<GamePhotoSource> cache,
                         QObject *parent = nullptr);
    ~GamePhotoDetailState() override;

    const std::vector<GameFile> &photos() const { return _photos; }
    const std::shared_ptr<GamePhotoSource> &cache() const { return _cache; }
    // Every photo, each announced by photoLoaded as it arrives.
    void loadPhotos();

signals:
    // A null picture: the photo could not be had.
    void photoLoaded(int index, const QPixmap &picture);

private:
    QCoro::Task<void> loadPhoto(int index);

    std::vector<GameFile> _photos;
    std::shared_ptr<GamePhotoSource> _cache;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
