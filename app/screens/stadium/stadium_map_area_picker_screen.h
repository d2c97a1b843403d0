#pragma once

#include "platform/map_tiles/web_mercator.h"
#include "screens/stadium/stadium_map_area_picker_state.h"
#include "screens/stadium/stadium_map_environment.h"
#include "widgets/tile_map_view.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QPushButton;
class QToolButton;

namespace quorvel::widgets {
class AppHeaderBar;
} // namespace quorvel::widgets

namespace quorvel::stadium {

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

// The area picker's page: the search row, the map under its frame with a move handle and four
// corner handles (dragged, or moved with the arrows), and the save button. Closes with true once
// stored (result()), else false.
class StadiumMapAreaPickerScreen : public QWidget, private StadiumMapAreaPickerPrompts {
    Q_OBJECT

public:
    StadiumMapAreaPickerScreen(std::shared_ptr<StadiumMapEnvironment> env, QString organizationId,
                               std::optional<QString> gameId, bool isAwayMap, QWidget *parent = nullptr);
    ~StadiumMapAreaPickerScreen() override;

    StadiumMapAreaPickerState &state() const { return *_state; }
    std::shared_ptr<bool> result() const { return _state->result(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveMapTo(maps::GeoPosition center, double zoom) override;
    widgets::TileMapView::Camera mapCamera() const override;
    maps::GeoPosition mapPositionAt(QPointF point) const override;
    QNetworkAccessManager &mapNetwork() override;
    std::optional<QByteArray> captureFrame(QRectF frame) override;
    void error(const QString &message) override;
    void leave() override;

    void search();
    void layoutArea();
    void placeHandles();
    void refreshBusy();

    std::shared_ptr<StadiumMapEnvironment> _env;
    StadiumMapAreaPickerState *_state = nullptr;
    bool _imageryShown = false;
    QLabel *_offline = nullptr;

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
};

} // namespace quorvel::stadium
