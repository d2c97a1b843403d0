#pragma once

#include "platform/map_tiles/web_mercator.h"
#include "screens/stadium/stadium_map_calibration_state.h"
#include "screens/stadium/stadium_map_environment.h"

#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace quorvel::widgets {
class AppHeaderBar;
class GeoMapCanvas;
} // namespace quorvel::widgets

namespace quorvel::stadium {

// The sheet that asks for one calibration point's GPS coordinates; the pair, or none when it was
// dismissed. "Use current GPS position" asks provider (empty: no position is available).
QCoro::Task<std::optional<maps::GeoPosition>> promptCalibrationCoordinates(QWidget *host, int pointNumber,
                                                                           CurrentPositionProvider provider);

// The calibration's page: the image step (pick, preview, next) and the point step (the image to
// tap, the count of points set, the save button). Closes with true once stored (result()).
class StadiumMapCalibrationScreen : public QWidget, private StadiumMapCalibrationPrompts {
    Q_OBJECT

public:
    StadiumMapCalibrationScreen(std::shared_ptr<StadiumMapEnvironment> env, QString organizationId,
                                QWidget *parent = nullptr);
    ~StadiumMapCalibrationScreen() override;

    StadiumMapCalibrationState &state() const { return *_state; }
    std::shared_ptr<bool> result() const { return _state->result(); }

private:
    QCoro::Task<std::optional<maps::GeoPosition>> askCoordinates(int pointNumber) override;
    void error(const QString &message) override;
    void leave() override;
    void showImage();
    void refresh();

    std::shared_ptr<StadiumMapEnvironment> _env;
    StadiumMapCalibrationState *_state = nullptr;

    widgets::AppHeaderBar *_bar = nullptr;
    QStackedWidget *_steps = nullptr;
    QWidget *_pickEmpty = nullptr;
    QWidget *_pickChosen = nullptr;
    widgets::GeoMapCanvas *_preview = nullptr;
    QLabel *_instruction = nullptr;
    widgets::GeoMapCanvas *_canvas = nullptr;
    QLabel *_count = nullptr;
    QPushButton *_save = nullptr;
};

} // namespace quorvel::stadium
