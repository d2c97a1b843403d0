#pragma once

#include "platform/map_tiles/web_mercator.h"
#include "screens/stadium/stadium_map_environment.h"
#include "services/supabase/stadium_map_operations.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <functional>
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

// Sets up the organisation's home map from an image of its own: the image is picked, three
// points are placed on it with their real GPS coordinates, and the image, the points and the
// source "upload" are stored. Closes with true once stored.
class StadiumMapCalibrationScreen : public QWidget {
    Q_OBJECT

public:
    using CoordinatePrompt = std::function<QCoro::Task<std::optional<maps::GeoPosition>>(int pointNumber)>;
    static inline const QString kPickerName = QStringLiteral("stadium_calibration_map");

    StadiumMapCalibrationScreen(std::shared_ptr<StadiumMapEnvironment> env, QString organizationId,
                                QWidget *parent = nullptr);
    ~StadiumMapCalibrationScreen() override;

    // Set once the map was stored; the editor reloads only then.
    std::shared_ptr<bool> result() const { return _result; }
    int step() const { return _step; }
    const QList<GeoCalibrationPoint> &points() const { return _points; }
    bool saving() const { return _saving; }
    const QByteArray &imageBytes() const { return _imageBytes; }
    const QString &fileName() const { return _fileName; }
    double imageAspectRatio() const { return _imageAspectRatio; }
    QString stepLabel() const;
    QString title() const;
    widgets::GeoMapCanvas *canvas() const { return _canvas; }
    QPushButton *saveButton() const { return _save; }
    // Replaces the coordinate sheet (tests answer it directly).
    void setCoordinatePrompt(CoordinatePrompt prompt) { _prompt = std::move(prompt); }

    QCoro::Task<void> pickImage();
    void next();
    QCoro::Task<void> onMapTap(double x, double y);
    QCoro::Task<void> save();

private:
    void refresh();
    int pointNumber() const;

    std::shared_ptr<StadiumMapEnvironment> _env;
    QString _organizationId;
    std::shared_ptr<bool> _result = std::make_shared<bool>(false);
    int _step = 0;
    QByteArray _imageBytes;
    double _imageAspectRatio = 1.5;
    QString _fileName = QStringLiteral("map.png");
    QList<GeoCalibrationPoint> _points;
    bool _saving = false;
    CoordinatePrompt _prompt;

    widgets::AppHeaderBar *_bar = nullptr;
    QStackedWidget *_steps = nullptr;
    QWidget *_pickEmpty = nullptr;
    QWidget *_pickChosen = nullptr;
    widgets::GeoMapCanvas *_preview = nullptr;
    QLabel *_instruction = nullptr;
    widgets::GeoMapCanvas *_canvas = nullptr;
    QLabel *_count = nullptr;
    QPushButton *_save = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::stadium
