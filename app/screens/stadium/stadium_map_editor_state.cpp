/*
 * Keeps the state of one stadium map editor, home or away, and runs its actions as coroutines that
 * ask through the prompts object, write through the environment, then change members and emit
 * changed(). start() makes sure the positions are known, then loadMapData() shows cached data
 * first and lets the stored snapshot replace it. The dots in _placed are derived from the raw
 * points in _storedPoints and the filtered _positions, so a change to one has to be carried to the
 * others. Work that may outlive the editor holds its own share of the environment, and a lifetime
 * token guards member access after a wait.
 */
#include "screens/stadium/stadium_map_editor_state.h"

#include "services/repositories/stadium_map_cache_service.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "widgets/failure_text.h"
#include "widgets/geo_map_canvas.h"
#include "widgets/kit_environment.h"
#include "widgets/page_scaffold.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quorvel::stadium {

namespace {

QString mapEditorStateText(const char *key) {
    return widgets::kitText(key);
}

// The whole away map upload in one piece: once the image is stored, its row and cache follow
// even when the editor is gone.
QCoro::Task<QString> storeAwayMapImage(std::shared_ptr<StadiumMapEnvironment> env, QByteArray bytes, QString fileName,
                                       QString gameId, QString organizationId, QString scope) {
    auto uploading = env->uploadGameStadiumMap(bytes, fileName, gameId, organizationId);
    const QString path = co_await uploading;
    appLog(StadiumMapEditorState::kLogTag + QStringLiteral(" upload ok path=") + path + QStringLiteral(", saving map"));
    // The game's row is written only once the upload has returned a path, so a failed upload
    // leaves the row as it was.
    auto saving = env->saveGameStadiumMap(gameId, path, organizationId, {}, std::nullopt);
    co_await saving;
    // Caching follows the saved row: if saving throws, the cache still describes the previous map
    // instead of one that no row refers to.
    auto caching = env->cacheMapImage(scope, bytes, path);
    co_await caching;
    env->cacheMapUrl(scope, path);
    co_return path;
}

// Deleting a map in one piece: the reference goes first, so that a failure in between leaves an
// unused file rather than a row pointing at nothing.
QCoro::Task<void> removeStadiumMap(std::shared_ptr<StadiumMapEnvironment> env, bool away, std::optional<QString> gameId,
                                   QString organizationId, std::optional<QString> reference, QString scope) {
    if (away) {
        // Without a game id there is no row to delete, and the call only goes on to clear the
        // cache.
        if (gameId && !gameId->isEmpty()) {
            auto deleting = env->deleteGameStadiumMap(*gameId);
            co_await deleting;
        }
    } else if (reference && !reference->isEmpty()) {
        auto clearing = env->saveStadiumMapUrl(QString(), organizationId, std::nullopt, std::nullopt);
        co_await clearing;
        // The row no longer refers to the file at this point, so a storage failure is logged and
        // swallowed. Letting it out would skip the cache clearing below and report a failed
        // deletion for a map that is already detached.
        try {
            auto removing = env->deleteStadiumMap(*reference);
            co_await removing;
        } catch (...) {
            appLog(StadiumMapEditorState::kLogTag + QStringLiteral(" map file stays in storage: ") +
                   errorText(std::current_exception()));
        }
    }
    // Reached only when the deletion of the reference did not throw; after such a failure the
    // cached map stays available.
    auto clearingCache = env->clearCache(scope);
    co_await clearingCache;
}

} // namespace

// Reduces a storage path or a full URL to a key that stays the same when only the query changes,
// so that loadMapData can tell a new image from a newly signed address. A URL with the path
// /x/images/stadium_maps/a.png gives "stadium_maps/a.png", the same key as that bare storage path.
// Missing or blank input gives no key.
std::optional<QString> extractMapAssetKey(const std::optional<QString> &address) {
    if (!address) {
        return std::nullopt;
    }
    const QString text = address->trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (text.startsWith(QStringLiteral("stadium_maps/"))) {
        return text;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const qsizetype images = segments.indexOf(QStringLiteral("images"));
        // Something must follow "images": if it is the last segment or absent, the whole URL path
        // becomes the key, still without the query.
        if (images >= 0 && images + 1 < segments.size()) {
            return segments.mid(images + 1).join(QLatin1Char('/'));
        }
        return url.path();
    }
    // Text without a scheme is treated as a plain path, so "maps/a.png?v=2" becomes "maps/a.png".
    const qsizetype query = text.indexOf(QLatin1Char('?'));
    return query < 0 ? text : text.left(query);
}

StadiumMapEditorState::StadiumMapEditorState(std::shared_ptr<StadiumMapEnvironment> env,
                                             StadiumMapEditorPrompts &prompts, Options options, QObject *parent)
    : QObject(parent), _env(std::move(env)), _prompts(prompts), _options(std::move(options)) {
    // Reads the member, not the parameter, because the parameter has already been moved from. With
    // no positions given the list starts empty and start() fills it.
    _given = _options.positions.value_or(std::vector<StadiumLocation>{});
    filterPositions();
}

StadiumMapEditorState::~StadiumMapEditorState() {
    // Coroutines can still be suspended when the editor is destroyed; invalidating the guard lets
    // them see through their tokens that the members are gone.
    _lifetime.invalidate();
}

QString StadiumMapEditorState::cacheScope() const {
    if (!_options.isAwayMap) {
        return StadiumCacheService::homeScope(_options.organizationId);
    }
    // An away editor without a game id still gets a scope of its own under the word "missing", so
    // its entries do not mix with those of a game with a different id.
    const QString game = _options.gameId && !_options.gameId->isEmpty() ? *_options.gameId : QStringLiteral("missing");
    return StadiumCacheService::awayScope(_options.organizationId, game);
}

// Rebuilds _positions from _given by hiding just the opposite tag: an away map drops "home" and a
// home map drops "away". Positions with another tag or none appear on both. Changes belong in
// _given, since edits made directly to _positions are lost at the next call.
void StadiumMapEditorState::filterPositions() {
    const QString hidden = _options.isAwayMap ? QStringLiteral("home") : QStringLiteral("away");
    _positions.clear();
    for (const StadiumLocation &position : _given) {
        if (position.positionTag != hidden) {
            _positions.append(position);
        }
    }
}

void StadiumMapEditorState::setPositions(std::vector<StadiumLocation> positions) {
    _given = std::move(positions);
    filterPositions();
    // The dots are recomputed from the raw points, so a point whose position was unknown before
    // appears once the new list contains it. The copy keeps the argument separate from
    // _storedPoints, which normalizeCoordinates assigns to.
    _placed = normalizeCoordinates(Json(_storedPoints));
    for (auto it = _overrides.begin(); it != _overrides.end();) {
        // Both branches yield the next iterator: erase returns it, and advancing an erased
        // iterator would be invalid. Overrides of positions that left the list are dropped here.
        it = positionById(it.key()) ? std::next(it) : _overrides.erase(it);
    }
    emit changed();
}

std::optional<StadiumLocation> StadiumMapEditorState::positionById(const QString &id) const {
    for (const StadiumLocation &position : _positions) {
        if (position.id == id) {
            return position;
        }
    }
    return std::nullopt;
}

// Turns stored points into dots and, as a side effect, remembers the raw object for later calls.
// Input that is not an object gives no dots and leaves the remembered points alone. Coordinates
// are taken as they are, without clamping to the range 0 to 1.
QMap<QString, QPointF> StadiumMapEditorState::normalizeCoordinates(const Json &stored) {
    QMap<QString, QPointF> points;
    if (!stored.is_object()) {
        return points;
    }
    // Stored before filtering, so points of unknown or hidden positions survive and setPositions
    // can pick them up later.
    _storedPoints = stored;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const QString id = QString::fromStdString(it.key());
        const Json &value = it.value();
        // One malformed entry is skipped without losing the rest: from {"a": {"x": 0.5, "y":
        // 0.25}, "b": {"x": "1"}} only "a" becomes a dot, provided its position is in the filtered
        // list.
        if (!positionById(id) || !value.is_object() || !value.contains("x") || !value.contains("y") ||
            !value["x"].is_number() || !value["y"].is_number()) {
            continue;
        }
        points.insert(id, QPointF(value["x"].get<double>(), value["y"].get<double>()));
    }
    return points;
}

// Writes the shape that normalizeCoordinates reads back, an object of {"x", "y"} by position id.
// It covers the visible dots, not the further entries that _storedPoints may hold.
Json StadiumMapEditorState::placedJson() const {
    Json points = Json::object();
    for (auto it = _placed.begin(); it != _placed.end(); ++it) {
        points[it.key().toStdString()] = Json{{"x", it.value().x()}, {"y", it.value().y()}};
    }
    return points;
}

// Loads in two passes: cached data is shown at once, then the snapshot is read and laid over it.
// If the second pass fails, the cached view stays and the error is only logged; without a cache
// the error reaches the user. Positions must be set beforehand, because points without a known
// position yield no dots.
QCoro::Task<void> StadiumMapEditorState::loadMapData() {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString scope = cacheScope();
    appLog(kLogTag + QStringLiteral(" _loadMapData start org=") + _options.organizationId);
    _loading = true;
    emit changed();
    try {
        auto asking = guarded(alive, _env->mayEditMap(_options.isAwayMap, _options.gameId));
        // Asked before anything is shown, since tapMap, removePin, setUpMap and deleteMap refuse
        // to work while this is false.
        _mayEdit = co_await asking;
        auto readingImage = guarded(alive, _env->cachedMapImage(scope));
        const std::optional<QByteArray> cachedImage = co_await readingImage;
        const std::optional<Json> cachedPoints = _env->cachedCoordinates(scope);
        const std::optional<QString> cachedUrl = _env->cachedMapUrl(scope);
        // An empty image does not count as cache, but a stored set of points does, even one with
        // no entries: a map without dots is still a known state.
        const bool hadCache = (cachedImage && !cachedImage->isEmpty()) || cachedPoints.has_value();
        if (hadCache) {
            if (cachedImage && !cachedImage->isEmpty()) {
                _imageBytes = *cachedImage;
                _aspect = widgets::decodeImageAspect(_imageBytes);
            }
            if (cachedUrl) {
                _mapReference = cachedUrl;
                _assetKey = extractMapAssetKey(cachedUrl);
            }
            if (cachedPoints) {
                _placed = normalizeCoordinates(*cachedPoints);
            }
            // Ends the loading state here because the offline path below returns without touching
            // it again.
            _loading = false;
            emit changed();
        }

        OfflineStadiumMapSnapshot snapshot;
        std::optional<QString> display;
        try {
            auto reading =
                guarded(alive, _env->readForEditor(_options.isAwayMap, _options.gameId, _options.organizationId));
            snapshot = co_await reading;
            auto resolving = guarded(alive, _env->resolveImageRenderUrl(snapshot.imagePath));
            display = co_await resolving;
            // If no render address could be resolved, the cached one keeps the map from being
            // taken for removed further down.
            if (!display || display->isEmpty()) {
                display = cachedUrl;
            }
            _env->refreshMapAsset(snapshot);
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            appLog(kLogTag + QStringLiteral(" Background refresh failed (offline?): ") + errorText(error));
            // With nothing cached there is nothing to fall back on, so the error goes to the outer
            // handler, which ends loading and shows it.
            if (!hadCache) {
                throw;
            }
            appLog(kLogTag + QStringLiteral(" Using cached data (offline mode)"));
            co_return;
        }
        // Tells "there are no points" from "the points are not known". If three dots are cached
        // and the snapshot is empty and not marked complete, the three stay; if it is marked
        // complete, they are cleared and the empty set is cached.
        const bool authoritative = snapshot.coordinatesComplete || !snapshot.positions.empty();
        const std::optional<QString> newKey = extractMapAssetKey(display);
        // Both flags have to be taken before _assetKey is changed below, or the download decision
        // would compare the new key with itself.
        const bool hadKey = _assetKey.has_value();
        const bool keyChanged = newKey && _assetKey && *newKey != *_assetKey;
        _mapReference = display;
        // No address from either the snapshot or the cache means there is no map, so a cached
        // image must not stay on screen.
        if (!display || display->isEmpty()) {
            _imageBytes.clear();
            _aspect.reset();
            // Without an image the new key can be adopted at once. With one, the old key stays
            // until prefetchMapImage has replaced the bytes, so that key and image keep belonging
            // together.
            _assetKey.reset();
        } else if (_imageBytes.isEmpty()) {
            _assetKey = newKey;
        }
        // An incomplete, empty snapshot is still used when no points were cached, but it is not
        // written to the cache below.
        if (authoritative || !cachedPoints) {
            _placed = normalizeCoordinates(snapshot.positions);
        }
        // Rebuilt from scratch so that overrides deleted elsewhere disappear. A value that is not
        // a string is kept as an entry without a path, which effectiveInstruction treats like no
        // override.
        _overrides.clear();
        if (snapshot.instructionPdfOverrides.is_object()) {
            for (auto it = snapshot.instructionPdfOverrides.begin(); it != snapshot.instructionPdfOverrides.end();
                 ++it) {
                _overrides.insert(QString::fromStdString(it.key()),
                                  it.value().is_string()
                                      ? std::optional<QString>(QString::fromStdString(it.value().get<std::string>()))
                                      : std::nullopt);
            }
        }
        // Loading ends before the download: the map and its dots can be used while _imageLoading
        // reports the image separately.
        _loading = false;
        emit changed();
        if (authoritative) {
            _env->cacheCoordinates(scope, placedJson());
        }
        // Downloads when there is no image, when the image had no key to compare, or when the key
        // differs. An address that differs only in its signature keeps its key and causes no
        // download.
        if (display && !display->isEmpty() && (_imageBytes.isEmpty() || !hadKey || keyChanged)) {
            auto downloading = guarded(alive, prefetchMapImage(*display, newKey, snapshot.imagePath));
            co_await downloading;
        }
        // The storage path is logged, not the address: a signed address is a credential.
        appLog(kLogTag + QStringLiteral(" _loadMapData done key=") + _assetKey.value_or(QString()) +
               QStringLiteral(", image=") + QString::number(_imageBytes.size()) + QStringLiteral(", positions=") +
               QString::number(_placed.size()));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[ERROR] _loadMapData: ") + errorText(error));
        _loading = false;
        emit changed();
        showFailure("mapEdLoadFailed", error);
    }
}

// Fetches the image into the cache first and into the members second. A failed download is logged
// and not thrown, so the load that called it still completes and an earlier image remains in
// place.
QCoro::Task<void> StadiumMapEditorState::prefetchMapImage(QString address, std::optional<QString> key,
                                                          std::optional<QString> sourcePath) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString scope = cacheScope();
    // The download goes on into the device's cache when the editor closes meanwhile, so it holds
    // its own share of the environment rather than reaching through the screen.
    const std::shared_ptr<StadiumMapEnvironment> env = _env;
    appLog(kLogTag + QStringLiteral(" prefetch map ") + extractMapAssetKey(address).value_or(QString()));
    _imageLoading = true;
    emit changed();
    try {
        auto downloading = env->downloadMapImage(address);
        const QByteArray bytes = co_await downloading;
        auto caching = env->cacheMapImage(scope, bytes, sourcePath);
        co_await caching;
        // The cache write above needs no editor, but the lines below write members, so the check
        // has to stand between them.
        throwIfGone(alive);
        _aspect = widgets::decodeImageAspect(bytes);
        _imageBytes = bytes;
        _assetKey = key ? key : extractMapAssetKey(address);
        appLog(kLogTag + QStringLiteral(" prefetch ok (") + QString::number(bytes.size()) +
               QStringLiteral(" bytes) - cached"));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(kLogTag + QStringLiteral(" prefetch error: ") + errorText(std::current_exception()));
    }
    // Also reached after a swallowed download error, when the editor may already be gone; the
    // members may be touched only if the token still holds.
    if (alive) {
        _imageLoading = false;
        emit changed();
    }
}

QCoro::Task<void> StadiumMapEditorState::tapMap(double x, double y) {
    // Non-finite values have to be turned away here, because std::clamp would let a NaN through to
    // the stored point.
    if (_busy || _saving || !std::isfinite(x) || !std::isfinite(y)) {
        co_return;
    }
    if (!_mayEdit) {
        tell(NoticeKind::error, mapEditorStateText("mapEdNoRight"));
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // Points are fractions of the image, so a click slightly outside lands on the edge: x = 1.04
    // becomes 1.0.
    const QPointF point(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
    _pending = point;
    emit changed();
    if (_positions.isEmpty()) {
        tell(NoticeKind::error, mapEditorStateText("mapEdNoPositionsAvailable"));
        co_return;
    }
    auto choosing = guarded(alive, _prompts.choosePosition(_positions));
    const std::optional<StadiumLocation> chosen = co_await choosing;
    // The list may have been replaced while the sheet was open, so the choice is looked up again
    // by id. A position that has vanished is handled like a cancelled choice, and the pending
    // marker goes.
    const std::optional<StadiumLocation> position = chosen ? positionById(chosen->id) : std::nullopt;
    if (!position) {
        _pending.reset();
        emit changed();
        co_return;
    }
    auto saving = guarded(alive, savePosition(*position, point));
    co_await saving;
}

// Writes to the environment first and changes the dots only after that succeeded, so a failed save
// does not leave a dot that was not stored. _saving blocks further taps and removals in the
// meantime.
QCoro::Task<void> StadiumMapEditorState::savePosition(StadiumLocation position, QPointF point) {
    const LifetimeGuard::Token alive = _lifetime.token();
    appLog(kLogTag + QStringLiteral(" save position start pos=") + position.id + QStringLiteral(" x=") +
           QString::number(point.x()) + QStringLiteral(" y=") + QString::number(point.y()));
    _saving = true;
    emit changed();
    try {
        // The game id is passed for away maps only; a home point belongs to the organization, even
        // if the options carry a game.
        auto writing =
            guarded(alive, _env->saveCoordinate(_options.isAwayMap, _options.organizationId, position.id, point.x(),
                                                point.y(), _options.isAwayMap ? _options.gameId : std::nullopt));
        co_await writing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[ERROR] _savePosition: ") + errorText(error));
        // The plus marker stays, so the user can choose again.
        _saving = false;
        emit changed();
        showFailure("mapEdSaveFailed", error);
        co_return;
    }
    _placed.insert(position.id, point);
    // The raw points must follow the dot, otherwise the next setPositions would rebuild _placed
    // without it.
    _storedPoints[position.id.toStdString()] = Json{{"x", point.x()}, {"y", point.y()}};
    _pending.reset();
    _saving = false;
    emit changed();
    _env->cacheCoordinates(cacheScope(), placedJson());
    appLog(kLogTag + QStringLiteral(" save position done"));
    tell(NoticeKind::success, mapEditorStateText("mapEdPlaced").arg(position.name));
}

QCoro::Task<void> StadiumMapEditorState::removePin(QString positionId) {
    // This is a copy, so the name for the closing notice is still there if the list changes during
    // the waits.
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position || _busy || _saving) {
        co_return;
    }
    if (!_mayEdit) {
        tell(NoticeKind::error, mapEditorStateText("mapEdNoRight"));
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.confirm(mapEditorStateText("mapEdRemovePinTitle"),
                                                  mapEditorStateText("mapEdRemovePinMessage").arg(position->name),
                                                  mapEditorStateText("mapEdRemove")));
    if (!co_await asking) {
        co_return;
    }
    _saving = true;
    emit changed();
    auto deleting =
        guardedFailure(alive, _env->deleteCoordinate(_options.isAwayMap, _options.organizationId, positionId,
                                                     _options.isAwayMap ? _options.gameId : std::nullopt));
    if (const std::exception_ptr failure = co_await deleting) {
        _saving = false;
        emit changed();
        showFailure("mapEdDeleteFailed", failure);
        co_return;
    }
    _placed.remove(positionId);
    // Removed from the raw points as well, or the next setPositions would bring the dot back.
    _storedPoints.erase(positionId.toStdString());
    _saving = false;
    emit changed();
    _env->cacheCoordinates(cacheScope(), placedJson());
    tell(NoticeKind::success, mapEditorStateText("mapEdRemoved").arg(position->name));
}

QCoro::Task<void> StadiumMapEditorState::openPosition(QString positionId) {
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position) {
        co_return;
    }
    if (_options.isAwayMap) {
        auto showing = showAwayOptions(positionId);
        co_await showing;
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto editing = guarded(alive, _prompts.editPosition(*position));
    const std::optional<StadiumLocation> saved = co_await editing;
    if (!saved) {
        co_return;
    }
    // The edit goes into _given, the source of the filtered list; filterPositions then carries it
    // over.
    for (StadiumLocation &entry : _given) {
        if (entry.id == saved->id) {
            entry = *saved;
        }
    }
    filterPositions();
    // Editing can change the tag: a position retagged "away" leaves the home map, and its dot has
    // to go with it.
    if (!positionById(saved->id)) {
        _placed.remove(saved->id);
    }
    emit changed();
}

// Leads to a new map in one of two ways: an away upload runs right here, while the other sources
// open a setup page. Either way the map is reloaded only if something was saved.
QCoro::Task<void> StadiumMapEditorState::setUpMap() {
    if (_busy) {
        co_return;
    }
    if (!_mayEdit) {
        tell(NoticeKind::error, mapEditorStateText("mapEdNoRight"));
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto choosing = guarded(alive, _prompts.chooseSource());
    const std::optional<QString> source = co_await choosing;
    if (!source) {
        co_return;
    }
    bool done = false;
    if (*source == QStringLiteral("upload") && _options.isAwayMap) {
        auto uploading = guarded(alive, pickAndUploadAwayMap());
        done = co_await uploading;
    } else {
        const StadiumMapEditorPrompts::OpenedSetup opened = _prompts.openSetup(*source);
        auto waiting = guarded(alive, widgets::pageClosed(opened.page));
        co_await waiting;
        // The result can be read only after the page has closed; a page left without saving, or
        // one without a result, counts as not done.
        done = opened.saved && *opened.saved;
    }
    if (!done) {
        co_return;
    }
    // Cache, bytes and key are dropped together so that loadMapData finds nothing to reuse and
    // downloads the image, even if the new one is stored under the same path.
    auto clearing = guarded(alive, _env->clearCache(cacheScope()));
    co_await clearing;
    _imageBytes.clear();
    _assetKey.reset();
    auto loading = guarded(alive, loadMapData());
    co_await loading;
    tell(NoticeKind::success, mapEditorStateText("mapEdUploaded"));
}

QCoro::Task<bool> StadiumMapEditorState::pickAndUploadAwayMap() {
    const LifetimeGuard::Token alive = _lifetime.token();
    appLog(kLogTag + QStringLiteral(" pick image start"));
    auto picking = guarded(
        alive, _env->pickFile(QStringLiteral("stadium_map_image"), {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                                    QStringLiteral("png"), QStringLiteral("webp")}));
    const std::optional<PickedFile> file = co_await picking;
    if (!file) {
        co_return false;
    }
    try {
        const QByteArray bytes = pickedFileBytes(*file);
        if (bytes.isEmpty()) {
            // Thrown rather than returned so that unreadable files, a missing game id and failed
            // uploads share the handler below, which also releases _busy.
            throw AppException(mapEditorStateText("mapCalUnreadable"), QStringLiteral("unreadable_image"));
        }
        _aspect = widgets::decodeImageAspect(bytes);
        _busy = true;
        emit changed();
        appLog(kLogTag + QStringLiteral(" uploading map bytes=") + QString::number(bytes.size()));
        if (!_options.gameId || _options.gameId->isEmpty()) {
            throw AppException(mapEditorStateText("mapEdMissingGame"), QStringLiteral("missing_game_id"));
        }
        const QString fileName = file->path.isEmpty() ? file->name : file->path;
        auto storing = guarded(
            alive, storeAwayMapImage(_env, bytes, fileName, *_options.gameId, _options.organizationId, cacheScope()));
        const QString path = co_await storing;
        // The members take over the new map only after image, row and cache were all written, so a
        // failure on the way keeps the previous image here.
        _imageBytes = bytes;
        _mapReference = path;
        _assetKey = path;
        _busy = false;
        emit changed();
        appLog(kLogTag + QStringLiteral(" map upload + save done + cached"));
        tell(NoticeKind::success, mapEditorStateText("mapEdUploaded"));
        co_return true;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[ERROR] _pickAndUploadMapImage: ") + errorText(error));
        _busy = false;
        emit changed();
        showFailure("mapEdUploadFailed", error);
        co_return false;
    }
}

QCoro::Task<void> StadiumMapEditorState::deleteMap() {
    // A map counts as present with either a reference or image bytes, so one known only from the
    // cached image can be deleted too.
    if (_busy || (!_mapReference && _imageBytes.isEmpty())) {
        co_return;
    }
    if (!_mayEdit) {
        tell(NoticeKind::error, mapEditorStateText("mapEdNoRight"));
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // One click would lose the map (and on an away map the game's instructions) for good: ask.
    auto asking = guarded(alive, _prompts.confirm(mapEditorStateText("mapEdDeleteMapTitle"),
                                                  mapEditorStateText(_options.isAwayMap ? "mapEdDeleteAwayMapMessage"
                                                                                        : "mapEdDeleteHomeMapMessage"),
                                                  mapEditorStateText("mapEdDelete")));
    if (!co_await asking) {
        co_return;
    }
    _busy = true;
    emit changed();
    auto removing = guardedFailure(alive, removeStadiumMap(_env, _options.isAwayMap, _options.gameId,
                                                           _options.organizationId, _mapReference, cacheScope()));
    // On failure the members are left as they are and the map stays visible for another attempt.
    if (const std::exception_ptr failure = co_await removing) {
        _busy = false;
        emit changed();
        showFailure("mapEdDeleteFailed", failure);
        co_return;
    }
    _mapReference.reset();
    _imageBytes.clear();
    _aspect.reset();
    _assetKey.reset();
    _placed.clear();
    // Clearing _placed alone would not last, because setPositions rebuilds it from these raw
    // points.
    _storedPoints = Json::object();
    _overrides.clear();
    _busy = false;
    emit changed();
    tell(NoticeKind::success, mapEditorStateText("mapEdMapRemoved"));
}

// Picks the instruction to show: the game's override wins, then the position's own PDF, then
// nothing. A blank override does not hide the position's file: with override " " and own path
// "a.pdf" the result is "a.pdf".
std::optional<QString> StadiumMapEditorState::effectiveInstruction(const StadiumLocation &position) const {
    // A position without an entry yields an empty optional here, so missing and null overrides
    // take the same path.
    const std::optional<QString> override = _overrides.value(position.id);
    if (override && !override->trimmed().isEmpty()) {
        return override;
    }
    if (position.instructionPdfPath && !position.instructionPdfPath->trimmed().isEmpty()) {
        return position.instructionPdfPath;
    }
    return std::nullopt;
}

QCoro::Task<void> StadiumMapEditorState::showAwayOptions(QString positionId) {
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const std::optional<QString> override = _overrides.value(positionId);
    // The two flags differ on purpose: a position with only its own PDF can be viewed, but it has
    // no override that could be deleted.
    const bool hasOverride = override && !override->trimmed().isEmpty();
    const bool canView = effectiveInstruction(*position).has_value();
    auto asking = guarded(alive, _prompts.chooseAwayAction(*position, hasOverride, canView));
    const std::optional<QString> action = co_await asking;
    if (!action) {
        co_return;
    }
    if (*action == QStringLiteral("view")) {
        auto viewing = guarded(alive, viewInstruction(positionId));
        co_await viewing;
    } else if (*action == QStringLiteral("upload")) {
        auto uploading = guarded(alive, uploadInstruction(positionId));
        co_await uploading;
    } else if (*action == QStringLiteral("delete")) {
        auto deleting = guarded(alive, deleteInstruction(positionId));
        co_await deleting;
    }
}

QCoro::Task<void> StadiumMapEditorState::viewInstruction(QString positionId) {
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position) {
        co_return;
    }
    // Resolved anew instead of being passed in, so it reflects the overrides at the moment of
    // opening.
    const std::optional<QString> path = effectiveInstruction(*position);
    if (!path) {
        tell(NoticeKind::info, mapEditorStateText("stadiumPdfNone"));
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    tell(NoticeKind::info, mapEditorStateText("stadiumPdfOpening"));
    try {
        auto downloading = guarded(alive, _env->downloadInstructionPdf(*path));
        const QByteArray bytes = co_await downloading;
        auto previewing = guarded(alive, _prompts.previewPdf(bytes, position->name));
        co_await previewing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        showFailure("stadiumPdfOpenFailed", std::current_exception());
    }
}

QCoro::Task<void> StadiumMapEditorState::uploadInstruction(QString positionId) {
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto picking =
            guarded(alive, _env->pickFile(QStringLiteral("away_stadium_instruction_pdf"), {QStringLiteral("pdf")}));
        const std::optional<PickedFile> file = co_await picking;
        if (!file) {
            co_return;
        }
        const QByteArray bytes = pickedFileBytes(*file);
        if (bytes.isEmpty()) {
            co_return;
        }
        tell(NoticeKind::info, mapEditorStateText("stadiumPdfUploading"));
        // Checked after the file was picked but before the upload, so a missing game id ends in
        // the failure notice below and leaves the override unchanged.
        if (!_options.gameId || _options.gameId->isEmpty()) {
            throw AppException(mapEditorStateText("mapEdMissingGame"), QStringLiteral("missing_game_id"));
        }
        auto uploading = guarded(alive, _env->uploadGameInstructionPdf(bytes, file->name, *_options.gameId,
                                                                       _options.organizationId, positionId));
        const QString path = co_await uploading;
        // Set only once the upload has returned its path; from then on effectiveInstruction
        // prefers it to the position's own PDF.
        _overrides.insert(positionId, path);
        emit changed();
        tell(NoticeKind::success, mapEditorStateText("stadiumPdfUploaded"));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        showFailure("stadiumPdfUploadFailed", std::current_exception());
    }
}

QCoro::Task<void> StadiumMapEditorState::deleteInstruction(QString positionId) {
    const std::optional<QString> override = _overrides.value(positionId);
    // Only an override of the game can be deleted here, not the position's own PDF. The path is
    // copied before the question is asked, so the deletion concerns the file that was current
    // then.
    if (!override || override->trimmed().isEmpty() || !_options.gameId) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.confirm(mapEditorStateText("stadiumPdfDeleteTitle"),
                                                  mapEditorStateText("mapEdDeleteOwnInstructionMessage"),
                                                  mapEditorStateText("stadiumDelete")));
    if (!co_await asking) {
        co_return;
    }
    try {
        auto deleting = guarded(alive, _env->deleteGameInstructionPdf(*_options.gameId, positionId, *override));
        co_await deleting;
        // Without the entry, effectiveInstruction falls back to the position's own PDF if there is
        // one.
        _overrides.remove(positionId);
        emit changed();
        tell(NoticeKind::success, mapEditorStateText("stadiumPdfDeleted"));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        showFailure("mapEdDeleteFailed", std::current_exception());
    }
}

// True as soon as either the image or a reference is known, so a map still downloading and one
// shown from the cache both count.
bool StadiumMapEditorState::hasMap() const {
    return !_imageBytes.isEmpty() || (_mapReference && !_mapReference->isEmpty());
}

QCoro::Task<void> StadiumMapEditorState::start() {
    if (!_options.positions) {
        // The away editor of the workspace reads the positions from the local copy itself.
        const LifetimeGuard::Token alive = _lifetime.token();
        auto reading = guarded(alive, _env->readPositions(_options.organizationId));
        std::vector<StadiumLocation> positions = co_await reading;
        // Has to come before loadMapData: with an empty list normalizeCoordinates would find no
        // known ids and no dots would appear.
        setPositions(std::move(positions));
    }
    auto loading = loadMapData();
    co_await loading;
}

void StadiumMapEditorState::showFailure(const char *prefixKey, std::exception_ptr error) {
    tell(NoticeKind::error, widgets::failureText(prefixKey, error));
}

} // namespace quorvel::stadium
