/*
 * Keeps one game's photo entries current and decodes their thumbnails. The watch delivers the
 * cached files, which are matched with the handed-in entries and announced by changed; a backend
 * refresh returns no files itself, as they arrive through the watch. Each thumbnail load is a
 * coroutine that takes its photo id from the loading set to the pictures or the failed ids. A
 * lifetime token and a watch generation turn away callbacks that come too late.
 */
#include "screens/media/game_photo_gallery_state.h"

#include "screens/media/photo_decoding.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <utility>

namespace quorvel {

namespace {

const QString kGalleryTag = QStringLiteral("GamePhotoGallery");

} // namespace

// The environment is kept by reference and must outlive this object.
GamePhotoGalleryState::GamePhotoGalleryState(GamePhotoEnvironment &env, PhotoGalleryInputs inputs, QObject *parent)
    : QObject(parent), _env(env), _inputs(std::move(inputs)), _cache(env.createPhotoCache()) {}

GamePhotoGalleryState::~GamePhotoGalleryState() {
    // Comes before the watch ends, so a callback made during its teardown already returns early.
    _lifetime.invalidate();
    _watch.reset();
}

void GamePhotoGalleryState::start() {
    watchGameFiles();
    fireAndForget(reload(), kGalleryTag, QStringLiteral("files refresh"));
}

void GamePhotoGalleryState::setInputs(PhotoGalleryInputs inputs) {
    // The comparisons need the old inputs and so precede the move.
    const bool otherSource = inputs.gameId != _inputs.gameId || inputs.organizationId != _inputs.organizationId;
    const bool otherLogs = !(inputs.logs == _inputs.logs);
    const bool otherNames = !(inputs.units == _inputs.units) || inputs.memberNames != _inputs.memberNames;
    _inputs = std::move(inputs);
    if (otherSource) {
        _files.clear();
        _photos.clear();
        _entries.clear();
        _loading = true;
        _received = false;
        // Shows the spinner before start, whose watch may deliver files at once and end the
        // loading.
        emit changed();
        start();
    } else if (otherLogs && _received) {
        // Entries that change before the first delivery are just stored; matching them now would
        // end the loading with an empty list.
        applyFiles();
    } else if (otherNames) {
        emit changed();
    }
}

void GamePhotoGalleryState::watchGameFiles() {
    // Raised before the old watch ends, so its last deliveries already count as outdated.
    const int generation = ++_watchGeneration;
    const LifetimeGuard::Token alive = _lifetime.token();
    _watch.reset();
    auto onFiles = [this, alive, generation](std::vector<GameFile> files) {
        // alive is asked first, as _watchGeneration can be read only while this object exists.
        if (!alive || generation != _watchGeneration) {
            return;
        }
        _files = std::move(files);
        _received = true;
        applyFiles();
    };
    auto onError = [this, alive, generation](std::exception_ptr error) {
        if (!alive || generation != _watchGeneration) {
            return;
        }
        appLog(QStringLiteral("[GamePhotoGallery] Cached files read failed: ") + errorText(error));
        readFailed();
    };
    _watch = _env.watchGameFiles(_inputs.gameId, _inputs.organizationId, std::move(onFiles), std::move(onError));
}

void GamePhotoGalleryState::readFailed() {
    // Later failures keep what is shown; a failing first read shows the empty list, not a spinner.
    if (!_received) {
        _loading = false;
        emit changed();
    }
}

QCoro::Task<void> GamePhotoGalleryState::reload() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto refreshing = _env.refreshGameFiles(_inputs.gameId, _inputs.organizationId);
        // After this await just the local token is read, no member, so the refresh may end after
        // this object is gone.
        co_await refreshing;
    } catch (...) {
        // The cached rows stay shown; the next mirror run brings the rest.
        if (alive) {
            appLog(QStringLiteral("[GamePhotoGallery] Files refresh failed: ") + errorText(std::current_exception()));
        }
    }
}

QCoro::Task<void> GamePhotoGalleryState::reloadWhileAlive(QPointer<GamePhotoGalleryState> gallery) {
    if (gallery) {
        auto reloading = gallery->reload();
        co_await reloading;
    }
}

void GamePhotoGalleryState::applyFiles() {
    _photos = groupPhotosByEntry(_files);
    _entries = entriesWithPhotos(_inputs.logs, _photos);
    _loading = false;
    emit changed();
}

std::vector<GameLog> GamePhotoGalleryState::filteredLogs(const QString &search) const {
    return filterGalleryEntries(_entries, search, _inputs);
}

void GamePhotoGalleryState::loadThumbnail(const GameFile &photo, qreal devicePixelRatio) {
    // Failed ids stay in their set as long as this object lives, so a failed photo is not tried
    // again.
    if (_thumbnails.contains(photo.id) || _thumbFailed.contains(photo.id) || _thumbLoads.contains(photo.id)) {
        return;
    }
    fireAndForget(runThumbnail(photo, devicePixelRatio), kGalleryTag, QStringLiteral("thumbnail"));
}

// Takes the photo by value: the caller's object may be gone after the first suspension, while the
// coroutine keeps its own copy.
QCoro::Task<void> GamePhotoGalleryState::runThumbnail(GameFile photo, qreal devicePixelRatio) {
    _thumbLoads.insert(photo.id);
    const LifetimeGuard::Token alive = _lifetime.token();
    const std::shared_ptr<GamePhotoSource> cache = _cache;
    try {
        auto loading = guarded(alive, cache->imageBytes(photo.id, photo.filePath));
        const QByteArray bytes = co_await loading;
        auto decoding = guarded(
            alive, decodeRoundedCoverInBackground(bytes, QSize(kThumbnailSize, kThumbnailSize), devicePixelRatio, 8));
        const QImage image = co_await decoding;
        QPixmap picture = QPixmap::fromImage(image);
        picture.setDevicePixelRatio(image.devicePixelRatio());
        // An empty picture counts as a failure, so the card shows the error icon instead of
        // waiting on.
        if (picture.isNull()) {
            _thumbFailed.insert(photo.id);
        } else {
            _thumbnails.insert(photo.id, picture);
        }
    } catch (...) {
        // Once the gallery is gone, no member may be touched and no signal sent.
        if (!alive) {
            co_return;
        }
        _thumbFailed.insert(photo.id);
    }
    // Must precede the signal: the screen's slot asks loadingThumbnails, and this id would still
    // hold back the next cards.
    _thumbLoads.remove(photo.id);
    emit thumbnailFinished(photo.id);
}

} // namespace quorvel
