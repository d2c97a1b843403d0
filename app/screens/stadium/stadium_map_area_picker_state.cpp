/*
 * Holds the frame over the map and runs the picker's lookups and its save, reaching the map and
 * the user only through the prompts. Frame changes end in selectionChanged, and busy changes in
 * busyChanged, which the page listens to. A save reads frame, camera and corner positions
 * together, gets an image for them, stores it with its calibration, then sets the result and
 * leaves. The waits run through guarded with a token from _lifetime, since the page can go away in
 * the meantime.
 */
#include "screens/stadium/stadium_map_area_picker_state.h"

#include "platform/map_tiles/tile_source.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "widgets/failure_text.h"
#include "widgets/kit_environment.h"

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>
#include <utility>

namespace quorvel::stadium {

namespace {

constexpr double kAreaPickerFocusZoom = 17;
// Wait between reading the camera and checking in save that it has not moved.
constexpr std::chrono::milliseconds kAreaPickerSettle{150};

// The upload and the row write as one piece: a save that reached its upload still stores the row
// when the user has left meanwhile.
QCoro::Task<void> storeAreaMap(std::shared_ptr<StadiumMapEnvironment> env, QByteArray png, QString organizationId,
                               std::optional<QString> gameId, bool away, QList<GeoCalibrationPoint> calibration) {
    // The parameters are taken by value, so the coroutine holds its own copies and keeps env alive
    // however long the upload takes.
    const QString fileName = QStringLiteral("stadium_area.png");
    if (away) {
        // Checked before the upload, so no image is uploaded for an away map that has no game to
        // belong to.
        if (!gameId || gameId->isEmpty()) {
            throw AppException(widgets::kitText("mapEdMissingGame"), QStringLiteral("missing_game_id"));
        }
        auto uploading = env->uploadGameStadiumMap(png, fileName, *gameId, organizationId);
        // The upload comes first because the row stores the path it returns.
        const QString path = co_await uploading;
        auto saving = env->saveGameStadiumMap(*gameId, path, organizationId, calibration, QStringLiteral("satellite"));
        co_await saving;
        co_return;
    }
    auto uploading = env->uploadStadiumMap(png, fileName, organizationId);
    const QString path = co_await uploading;
    auto saving = env->saveStadiumMapUrl(path, organizationId, calibration, QStringLiteral("satellite"));
    co_await saving;
}

} // namespace

QList<GeoCalibrationPoint> calibrationForFrame(double north, double south, double west, double east) {
    // Each entry pairs a place in the image, from 0 to 1 across and down, with a latitude and
    // longitude. With north 48.2 and east 16.4, the image's top right (1, 0) is tied to 48.2,
    // 16.4.
    return {GeoCalibrationPoint{0, 0, north, west}, GeoCalibrationPoint{1, 0, north, east},
            GeoCalibrationPoint{0, 1, south, west}};
}

StadiumMapAreaPickerState::StadiumMapAreaPickerState(std::shared_ptr<StadiumMapEnvironment> env,
                                                     StadiumMapAreaPickerPrompts &prompts, QString organizationId,
                                                     std::optional<QString> gameId, bool isAwayMap, QObject *parent)
    : QObject(parent), _env(std::move(env)), _prompts(prompts), _organizationId(std::move(organizationId)),
      _gameId(std::move(gameId)), _isAwayMap(isAwayMap) {}

StadiumMapAreaPickerState::~StadiumMapAreaPickerState() {
    // Coroutines still waiting hold tokens from this guard, and rely on it to stop before they
    // touch _prompts or members again.
    _lifetime.invalidate();
}

void StadiumMapAreaPickerState::setViewSize(QSizeF size, bool shown) {
    _viewSize = size;
    if (_viewSize.isEmpty() || !shown) {
        return;
    }
    // The default frame is used just the first time. Later size changes keep the user's frame and
    // only fit it into the new size.
    _selection = maps::clampFrame(_selection.value_or(maps::defaultFrame(_viewSize)), _viewSize);
    emit selectionChanged();
}

void StadiumMapAreaPickerState::dragCorner(bool left, bool top, double dx, double dy) {
    if (!_selection || _saving) {
        return;
    }
    _selection = maps::dragFrameCorner(*_selection, left, top, dx, dy, _viewSize);
    emit selectionChanged();
}

void StadiumMapAreaPickerState::dragMove(double dx, double dy) {
    // Does nothing before the frame is first placed, or during a save, whose image and calibration
    // use the frame as it was at the start.
    if (!_selection || _saving) {
        return;
    }
    _selection = maps::clampFrame(_selection->translated(dx, dy), _viewSize);
    emit selectionChanged();
}

void StadiumMapAreaPickerState::setSaving(bool saving) {
    _saving = saving;
    emit busyChanged();
}

QCoro::Task<void> StadiumMapAreaPickerState::centerOnUser() {
    const CurrentPositionProvider provider = _env->currentPosition();
    // With no position provider the map stays where it is, without a message.
    if (!provider) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking = guarded(alive, provider());
    const std::optional<maps::GeoPosition> position = co_await asking;
    // The position may arrive after a save has begun. Moving the map then would change the camera
    // and cost that save its fallback picture.
    if (position && !_saving) {
        _prompts.moveMapTo(*position, kAreaPickerFocusZoom);
    }
}

QCoro::Task<void> StadiumMapAreaPickerState::search(QString text) {
    text = text.trimmed();
    if (_saving || text.isEmpty()) {
        co_return;
    }
    // Text that parses as coordinates needs no network request and never sets the searching flag.
    if (const std::optional<maps::GeoPosition> pair = maps::tryParseCoordinates(text)) {
        _prompts.moveMapTo(*pair, kAreaPickerFocusZoom);
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _searching = true;
    emit busyChanged();
    std::optional<maps::GeocodeAnswer> answer;
    try {
        auto asking = guarded(alive, maps::geocode(_prompts.mapNetwork(), _env->tileSource(), text));
        answer = co_await asking;
    } catch (const CancelledException &) {
        // Passed on so that the catch-all below does not treat it as a failed search and carry on
        // using the page.
        throw;
    } catch (...) {
        appLog(kLogTag + QStringLiteral(" search failed: ") + errorText(std::current_exception()));
    }
    // Reached after an answer and after a failure alike, so the flag cannot stay set. A failure
    // leaves answer empty and ends in the same message as no result.
    _searching = false;
    emit busyChanged();
    if (_saving) {
        co_return;
    }
    if (!answer || !answer->found) {
        _prompts.error(widgets::kitText("mapAreaNoResult"));
        co_return;
    }
    if (answer->position) {
        _prompts.moveMapTo(*answer->position, kAreaPickerFocusZoom);
    }
}

QCoro::Task<void> StadiumMapAreaPickerState::save() {
    if (_saving || !_selection || _viewSize.isEmpty()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // Set before the frame is read, as dragging is refused from here on.
    setSaving(true);
    // Frame, camera and corner positions are all read before the first wait, so they describe the
    // same moment.
    const QRectF frame = *_selection;
    const widgets::TileMapView::Camera camera = _prompts.mapCamera();
    const maps::GeoPosition topLeft = _prompts.mapPositionAt(frame.topLeft());
    const maps::GeoPosition bottomRight = _prompts.mapPositionAt(frame.bottomRight());
    const double north = topLeft.lat;
    const double west = topLeft.lng;
    const double south = bottomRight.lat;
    const double east = bottomRight.lng;
    try {
        auto settling = guarded(alive, QCoro::sleepFor(kAreaPickerSettle));
        co_await settling;
        std::optional<QByteArray> fallback;
        // A picture of a moved map would not match the corners read above, so it is taken only if
        // the camera is unchanged.
        if (_prompts.mapCamera() == camera) {
            fallback = _prompts.captureFrame(frame);
        }
        std::optional<QByteArray> image;
        // A failed export is logged and not passed to the outer handler, so the save can go on
        // with the fallback.
        try {
            auto exporting = guarded(alive, maps::exportTileArea(_prompts.mapNetwork(), _env->tileSource(), camera.zoom,
                                                                 east, north, south, west));
            if (std::optional<maps::TileExport> stitched = co_await exporting) {
                image = stitched->png;
            }
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            appLog(kLogTag + QStringLiteral(" high-res tile export failed: ") + errorText(std::current_exception()));
        }
        if (!image) {
            image = fallback;
        }
        if (!image) {
            // Busy is cleared before the message, so the controls work again and the user can
            // retry.
            setSaving(false);
            _prompts.error(widgets::kitText("mapAreaCaptureFailed"));
            co_return;
        }
        // The calibration comes from the corners read at the start, whichever of the two images is
        // stored.
        auto storing = guarded(alive, storeAreaMap(_env, *image, _organizationId, _gameId, _isAwayMap,
                                                   calibrationForFrame(north, south, west, east)));
        co_await storing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Failures of the upload, of the row write and of the missing game check all end here. The
        // result stays false and the page stays open.
        const std::exception_ptr error = std::current_exception();
        appLog(kLogTag + QStringLiteral(" save failed: ") + errorText(error));
        setSaving(false);
        _prompts.error(widgets::failureText("mapSetupFailed", error));
        co_return;
    }
    *_result = true;
    // Called after the result is set, because the opener reads it once the page has closed. The
    // saving flag stays set, so the controls remain locked until then.
    _prompts.leave();
}

} // namespace quorvel::stadium
