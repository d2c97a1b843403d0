/*
 * Tracks the photo on screen, loads it with its two neighbours and shares the current one as a
 * file. showPage marks pages in _requested and starts loadPage, which reports through pageLoaded;
 * shareCurrent fetches the bytes itself, writes them and passes the path on. Both coroutines hold
 * a token of _lifetime, which the destructor invalidates.
 */
#include "screens/media/photo_viewer_state.h"

#include "screens/media/photo_decoding.h"
#include "utils/fire_and_forget.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QDir>
#include <QIODevice>
#include <QPointer>
#include <QSaveFile>
#include <QSize>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace quorvel {

PhotoViewerState::PhotoViewerState(ShareTarget &share, QString temporaryFolder, std::vector<GameFile> photos,
                                   int startIndex, std::shared_ptr<GamePhotoSource> cache, QObject *parent)
    : QObject(parent), _shareTarget(share), _temporaryFolder(std::move(temporaryFolder)), _photos(std::move(photos)),
      _cache(std::move(cache)) {
    _requested = QList<bool>(qsizetype(_photos.size()), false);
    // Without photos the upper bound would be -1, below the lower one, which std::clamp does not
    // allow; it is raised to 0. Nothing loads until showPage is called.
    _currentIndex = std::clamp(startIndex, 0, std::max(0, int(_photos.size()) - 1));
}

PhotoViewerState::~PhotoViewerState() {
    _lifetime.invalidate();
}

bool PhotoViewerState::showPage(int index) {
    if (_photos.empty() || index < 0 || index >= int(_photos.size())) {
        return false;
    }
    _currentIndex = index;
    // The page itself comes first, then its neighbours. On page 0 of three this requests 0 and 1
    // and skips -1.
    for (int near : {index, index + 1, index - 1}) {
        if (near >= 0 && near < int(_photos.size()) && !_requested[near]) {
            // Set before the load starts and not cleared afterwards, so swiping back does not load
            // a page twice, even one that failed.
            _requested[near] = true;
            fireAndForget(loadPage(near), QStringLiteral("GamePhotoDetail"), QStringLiteral("viewer page"));
        }
    }
    return true;
}

QCoro::Task<void> PhotoViewerState::loadPage(int index) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto loading = guarded(alive, loadFittedPhoto(_cache, _photos[size_t(index)], QSize(2560, 2560)));
    const QPixmap picture = co_await loading;
    emit pageLoaded(index, picture);
}

QCoro::Task<void> PhotoViewerState::shareCurrent(QRect anchor, QWidget *window) {
    if (_photos.empty()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // A copy, so paging during the load does not change which photo is shared.
    const GameFile photo = _photos[size_t(_currentIndex)];
    const std::shared_ptr<GamePhotoSource> cache = _cache;
    // The window may close while the photo loads.
    const QPointer<QWidget> host(window);
    try {
        auto loading = guarded(alive, cache->imageBytes(photo.id, photo.filePath));
        const QByteArray bytes = co_await loading;
        // Never the backend's name as it stands: it becomes a path on this device.
        const QString name = sanitizedShareFileName(photo.originalFilename, photo.id);
        const QString path = QDir(_temporaryFolder).filePath(name);
        QSaveFile file(path);
        // QSaveFile puts the file in place only on commit, so a failed write leaves no half photo
        // at path.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            throw ShareFailed(QStringLiteral("write_failed"), QStringLiteral("The photo could not be written"));
        }
        auto sharing = _shareTarget.shareFile(path, anchor, host);
        co_await sharing;
    } catch (...) {
        if (alive) {
            emit shareFailed(std::current_exception());
        }
    }
}

} // namespace quorvel
