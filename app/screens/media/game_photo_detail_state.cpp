/*
 * Starts one detached load per photo and reports each picture by its index through photoLoaded, in
 * whatever order the loads finish.
 */
#include "screens/media/game_photo_detail_state.h"

#include "screens/media/photo_decoding.h"
#include "utils/fire_and_forget.h"
#include "utils/lifetime_guard.h"

#include <QSize>
#include <QString>

#include <utility>

namespace quorvel {

GamePhotoDetailState::GamePhotoDetailState(std::vector<GameFile> photos, std::shared_ptr<GamePhotoSource> cache,
                                           QObject *parent)
    : QObject(parent), _photos(std::move(photos)), _cache(std::move(cache)) {}

GamePhotoDetailState::~GamePhotoDetailState() {
    // Ends the token that waiting loads hold, so they can tell this object is gone.
    _lifetime.invalidate();
}

void GamePhotoDetailState::loadPhotos() {
    for (int i = 0; i < int(_photos.size()); ++i) {
        fireAndForget(loadPhoto(i), QStringLiteral("GamePhotoDetail"), QStringLiteral("photo"));
    }
}

// The index must lie within _photos, as the access is unchecked; loadPhotos keeps to that.
QCoro::Task<void> GamePhotoDetailState::loadPhoto(int index) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto loading = guarded(alive, loadFittedPhoto(_cache, _photos[size_t(index)], QSize(1200, 1200)));
    const QPixmap picture = co_await loading;
    emit photoLoaded(index, picture);
}

} // namespace quorvel
