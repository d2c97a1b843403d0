#pragma once

#include "platform/map_tiles/web_mercator.h"
#include "screens/stadium/stadium_map_environment.h"
#include "services/supabase/stadium_map_operations.h"
#include "utils/lifetime_guard.h"

#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quorvel::widgets {
class AppHeaderBar;
class TileMapView;
} // namespace quorvel::widgets

namespace quorvel::stadium {

// The calibration of a framed satellite area: its top left, top right and bottom left corners.
QList<GeoCalibrationPoint> calibrationForFrame(double north, double south, double west, double east);

// Darkens the map outside the frame and outlines the frame (rounded by 8, white, 2 px); lets
// every pointer event through to the map below.
class SelectionOverlay : public QWidget {
    Q_OBJECT

public:
    explicit SelectionOverlay(QWidget *parent = nullptr);
    void setSelection(const QRectF &selection);
    QRectF selection() const { return _selection; }
    int paintCount() const { return _paints; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF _selection;
    int _paints = 0;
};

// Sets up a home or away map from satellite imagery: the user frames an area on the map, and
// the area is stitched from its tiles (or cut from the map as shown), stored and calibrated from
// the frame's corners with the source "satellite". Closes with true once stored, else false.
class StadiumMapAreaPickerScreen : public QWidget {
    Q_OBJECT

public:
    StadiumMapAreaPickerScreen(std::shared_ptr<StadiumMapEnvironment> env, QString organizationId,
                               std::optional<QString> gameId, bool isAwayMap, QWidget *parent = nullptr);
    ~StadiumMapAreaPickerScreen() override;

    std::shared_ptr<bool> result() const { return _result; }
    bool saving() const { return _saving; }
    bool searching() const { return _searching; }
    std::optional<QRectF> selection() const { return _selection; }
    QSizeF viewSize() const { return _viewSize; }
    widgets::TileMapView *mapView() const { return _map; }
    SelectionOverlay *overlay() const { return _overlay; }
    QLineEdit *searchField() const { return _search; }
    QPushButton *saveButton() const { return _save; }
    QToolButton *backButton() const { return _back; }
    // What the last save stored, for a look at it.
    QByteArray lastImage() const { return _lastImage; }

    void dragCorner(bool left, bool top, double dx, double dy);
    void dragMove(double dx, double dy);
    QCoro::Task<void> search();
    QCoro::Task<void> save();
    QCoro::Task<void> centerOnUser();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutArea();
    void placeHandles();
    void setBusy(bool saving);
    std::optional<QByteArray> captureSelection(const QRectF &frame);

    std::shared_ptr<StadiumMapEnvironment> _env;
    QString _organizationId;
    std::optional<QString> _gameId;
    bool _isAwayMap;
    std::shared_ptr<bool> _result = std::make_shared<bool>(false);
    bool _saving = false;
    bool _searching = false;
    bool _imageryShown = false;
    QLabel *_offline = nullptr;
    std::optional<QRectF> _selection;
    QSizeF _viewSize;
    QByteArray _lastImage;

    widgets::AppHeaderBar *_bar = nullptr;
    QToolButton *_back = nullptr;
    QLineEdit *_search = nullptr;
    QPushButton *_searchButton = nullptr;
    QWidget *_area = nullptr;
    widgets::TileMapView *_map = nullptr;
    SelectionOverlay *_overlay = nullptr;
    QToolButton *_move = nullptr;
    QList<QToolButton *> _corners;
    QPushButton *_save = nullptr;
    QWidget *_body = nullptr;
    std::optional<QPointF> _dragOrigin;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::stadium
