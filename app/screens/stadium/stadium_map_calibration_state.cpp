/*
 * Takes a calibration from the picked image to the stored map. It gathers the image and three taps
 * with their coordinates, checks that they yield a mapping, and hands everything to the
 * environment. Tasks that wait take a lifetime token first, because they touch members again
 * afterwards. The changed signal makes the page read the state again, and the saving flag shuts
 * out taps and a second save.
 */
#include "screens/stadium/stadium_map_calibration_state.h"

#include "platform/file_picker.h"
#include "services/repositories/stadium_map_georef.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "widgets/failure_text.h"
#include "widgets/geo_map_canvas.h"
#include "widgets/kit_environment.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace quorvel::stadium {

namespace {

// The upload and the row write as one piece that outlives the screen: a save that began stores
// the map even when the user leaves.
QCoro::Task<void> storeCalibratedMap(std::shared_ptr<StadiumMapEnvironment> env, QByteArray bytes, QString fileName,
                                     QString organizationId, QList<GeoCalibrationPoint> points) {
    // The row stores the path that the upload returns, so the upload has to finish first. If it
    // fails, its exception ends the task and no row is written.
    auto uploading = env->uploadStadiumMap(bytes, fileName, organizationId);
    const QString path = co_await uploading;
    auto saving = env->saveStadiumMapUrl(path, organizationId, points, QStringLiteral("upload"));
    co_await saving;
}

} // namespace

StadiumMapCalibrationState::StadiumMapCalibrationState(std::shared_ptr<StadiumMapEnvironment> env,
                                                       StadiumMapCalibrationPrompts &prompts, QString organizationId,
                                                       QObject *parent)
    : QObject(parent), _env(std::move(env)), _prompts(prompts), _organizationId(std::move(organizationId)) {}

StadiumMapCalibrationState::~StadiumMapCalibrationState() {
    _lifetime.invalidate();
}

int StadiumMapCalibrationState::pointNumber() const {
    // With 0, 1 or 2 points this gives 1, 2 or 3; the cap keeps it at 3 once all are set.
    return std::min(static_cast<int>(_points.size()) + 1, 3);
}

QString StadiumMapCalibrationState::stepLabel() const {
    if (_step == 0) {
        return widgets::kitText("mapCalStepMap");
    }
    return widgets::kitText("mapCalStepPoint").arg(pointNumber());
}

QString StadiumMapCalibrationState::title() const {
    return widgets::kitText("mapCalTitle").arg(stepLabel());
}

QCoro::Task<void> StadiumMapCalibrationState::pickImage() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto picking = guarded(alive, _env->pickFile(kPickerName, {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                               QStringLiteral("png"), QStringLiteral("webp")}));
    const std::optional<PickedFile> file = co_await picking;
    if (!file) {
        co_return;
    }
    const QByteArray bytes = pickedFileBytes(*file);
    if (bytes.isEmpty()) {
        _prompts.error(widgets::kitText("mapCalUnreadable"));
        co_return;
    }
    _imageAspectRatio = widgets::decodeImageAspect(bytes);
    _imageBytes = bytes;
    // A file without a name leaves the earlier name in place, at first the default.
    _fileName = file->name.isEmpty() ? _fileName : file->name;
    emit imageChanged();
    emit changed();
}

void StadiumMapCalibrationState::next() {
    if (_imageBytes.isEmpty()) {
        return;
    }
    _step = 1;
    emit changed();
}

QCoro::Task<void> StadiumMapCalibrationState::tapMap(double x, double y) {
    if (!takesTaps()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.askCoordinates(static_cast<int>(_points.size()) + 1));
    const std::optional<maps::GeoPosition> pair = co_await asking;
    // Checked again, as a third point or a save may have come in while the sheet was open.
    if (!pair || !takesTaps()) {
        co_return;
    }
    _points.append(GeoCalibrationPoint{std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0), pair->lat, pair->lng});
    // The first point leads to step 2, the second to step 3, and the third leaves it there.
    if (_points.size() < 3) {
        _step = static_cast<int>(_points.size()) + 1;
    }
    emit changed();
}

QCoro::Task<void> StadiumMapCalibrationState::save() {
    if (_saving || _imageBytes.isEmpty() || _points.size() != 3) {
        co_return;
    }
    // Points that give no mapping, such as three on one line, are all dropped; placing starts
    // again at point 1 with the same image.
    if (!AffineGeoref::fromCalibration(_points)) {
        _prompts.error(widgets::kitText("mapCalCollinear"));
        _points.clear();
        _step = 1;
        emit changed();
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _saving = true;
    emit changed();
    auto storing = guardedFailure(alive, storeCalibratedMap(_env, _imageBytes, _fileName, _organizationId, _points));
    if (const std::exception_ptr error = co_await storing) {
        appLog(kLogTag + QStringLiteral(" save failed: ") + errorText(error));
        // Image and points are kept, so the user can simply save again.
        _saving = false;
        emit changed();
        _prompts.error(widgets::failureText("mapSetupFailed", error));
        co_return;
    }
    *_result = true;
    // The result is set before this call, so it already reads true when the page closes.
    _prompts.leave();
}

} // namespace quorvel::stadium
