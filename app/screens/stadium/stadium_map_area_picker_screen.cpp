/*
 * Builds the page on which a user frames part of a tile map, and turns its input into calls on the
 * picker state. Drags, arrow keys and resizes go to the state, whose selectionChanged signal comes
 * back to move the overlay and handles; busyChanged does the same for the enabled controls. The
 * page also answers the state's requests for the camera, map positions, a picture of the frame,
 * error messages and closing. The frame is held by the state, and the widgets only mirror it.
 */
#include "screens/stadium/stadium_map_area_picker_screen.h"

#include "platform/map_tiles/tile_source.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_top.h"
#include "widgets/styled_box.h"
#include "widgets/tile_map_view.h"

#include <QBuffer>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::stadium {

namespace {

constexpr int kAreaPickerMoveHandle = 44;
constexpr int kAreaPickerCornerHandle = 34;
// Pixels moved by one arrow key press.
constexpr double kAreaPickerKeyStep = 8;
// Enlargement of the picture cut from the shown map: a frame of 300 by 200 gives a PNG of 1200 by
// 800 pixels.
constexpr qreal kAreaPickerCaptureRatio = 4;

QString areaText(const char *key) {
    return widgets::kitText(key);
}

} // namespace

SelectionOverlay::SelectionOverlay(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("areaSelectionOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

void SelectionOverlay::setSelection(const QRectF &selection) {
    // Redrawn only when the frame moved.
    if (selection == _selection) {
        return;
    }
    _selection = selection;
    update();
}

void SelectionOverlay::paintEvent(QPaintEvent *) {
    ++_paints;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The area minus the rounded frame is filled at about half opacity, so the map inside the
    // frame keeps its own colours. Until a selection is set the frame is empty and the whole area
    // is darkened.
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath frame;
    frame.addRoundedRect(_selection, 8, 8);
    painter.fillPath(outside.subtracted(frame), theme::withOpacity(QColor(theme::AppColors::shade), 128 / 255.0));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawPath(frame);
}

StadiumMapAreaPickerScreen::StadiumMapAreaPickerScreen(std::shared_ptr<StadiumMapEnvironment> env,
                                                       QString organizationId, std::optional<QString> gameId,
                                                       bool isAwayMap, QWidget *parent)
    : QWidget(parent), _env(std::move(env)) {
    // The state gets this page as its prompts while the page is still being built, which works
    // because its constructor only stores the reference. The env is copied, as the page goes on
    // using _env itself.
    _state = new StadiumMapAreaPickerState(_env, *this, std::move(organizationId), std::move(gameId), isAwayMap, this);
    setObjectName(QStringLiteral("stadiumMapAreaPickerScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    const widgets::PageTop top = widgets::addPageTop(this, areaText("mapAreaTitle"), areaText("mapBack"),
                                                     QStringLiteral("areaPickerBack"), [this] {
                                                         // Closing is refused while a save runs, in addition
                                                         // to the back button being disabled by refreshBusy.
                                                         if (!_state->saving()) {
                                                             _env->close(this);
                                                         }
                                                     });
    QVBoxLayout *outer = top.column;
    _bar = top.bar;
    _back = top.back;

    _body = new QWidget(this);
    auto *column = widgets::newLayout<QVBoxLayout>(_body, {12, 12, 12, 12}, 10);
    auto *searchRow = new QHBoxLayout;
    _search = new QLineEdit(_body);
    _search->setObjectName(QStringLiteral("areaPickerSearch"));
    _search->setPlaceholderText(areaText("mapAreaSearchHint"));
    _search->setAccessibleName(areaText("mapAreaSearchHint"));
    _search->setMinimumHeight(48);
    _searchButton = new QPushButton(_body);
    _searchButton->setObjectName(QStringLiteral("areaPickerSearchButton"));
    _searchButton->setAccessibleName(areaText("mapAreaSearch"));
    _searchButton->setToolTip(areaText("mapAreaSearch"));
    _searchButton->setIcon(widgets::icon(QStringLiteral("arrow_forward"), Qt::white, 22));
    _searchButton->setFixedSize(48, 48);
    auto *searchIcon = new QLabel(_body);
    searchIcon->setPixmap(widgets::iconPixmap(QStringLiteral("search"), QColor(theme::AppColors::textMuted), 24));
    searchRow->addWidget(searchIcon);
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(_searchButton);
    column->addLayout(searchRow);

    _area = new QWidget(_body);
    _area->setObjectName(QStringLiteral("areaPickerMapArea"));
    // The area has no layout, because its children lie on top of each other. The filter reports
    // its Resize and Show events so that layoutArea can size them by hand.
    _area->installEventFilter(this);
    _map = new widgets::TileMapView(_env->tileSource(), _env->tileCacheFolder(), _area);
    // Created after the map and before the handles: later siblings are stacked higher, so the
    // shade covers the map but not the handles.
    _overlay = new SelectionOverlay(_area);
    _move = new QToolButton(_area);
    _move->setObjectName(QStringLiteral("areaPickerMoveHandle"));
    _move->setAccessibleName(areaText("mapAreaMoveFrame"));
    _move->setToolTip(areaText("mapAreaMoveFrame"));
    _move->setIcon(widgets::icon(QStringLiteral("open_with"), QColor(theme::AppColors::brand), 24));
    _move->setFixedSize(kAreaPickerMoveHandle, kAreaPickerMoveHandle);
    _move->setCursor(Qt::SizeAllCursor);
    _move->installEventFilter(this);
    // The index fixes the corner: 0 top left, 1 top right, 2 bottom left, 3 bottom right. The
    // cursor choice, placeHandles and eventFilter all depend on this order.
    for (int i = 0; i < 4; ++i) {
        auto *corner = new QToolButton(_area);
        corner->setObjectName(QStringLiteral("areaPickerCorner_%1").arg(i));
        corner->setAccessibleName(areaText("mapAreaCorner").arg(i + 1));
        corner->setFixedSize(kAreaPickerCornerHandle, kAreaPickerCornerHandle);
        // A white dot of 20 px with a dark ring, centred in the 34 px square that takes the drag.
        corner->setProperty("areaPickerCorner", true);
        corner->setIcon(widgets::icon(QStringLiteral("radio_button_checked"), Qt::white, 20));
        corner->setIconSize(QSize(20, 20));
        corner->setCursor(i == 0 || i == 3 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        corner->installEventFilter(this);
        _corners.append(corner);
    }
    // Without a connection the map stays empty: said over it, and nothing can be saved.
    _offline = new QLabel(areaText("mapAreaOffline"), _area);
    _offline->setObjectName(QStringLiteral("areaPickerOffline"));
    _offline->setAlignment(Qt::AlignCenter);
    _offline->setWordWrap(true);
    _offline->setAttribute(Qt::WA_TransparentForMouseEvents);
    _offline->hide();
    column->addWidget(_area, 1);

    auto *hint = new QLabel(areaText("mapAreaHint"), _body);
    hint->setObjectName(QStringLiteral("areaPickerHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    _save = new QPushButton(areaText("mapAreaSave"), _body);
    _save->setObjectName(QStringLiteral("areaPickerSave"));
    _save->setAccessibleName(areaText("mapAreaSave"));
    _save->setIcon(widgets::icon(QStringLiteral("check"), Qt::white, 20));
    _save->setMinimumHeight(48);
    column->addWidget(_save);
    outer->addWidget(_body, 1);

    connect(_search, &QLineEdit::returnPressed, this, &StadiumMapAreaPickerScreen::search);
    connect(_searchButton, &QPushButton::clicked, this, &StadiumMapAreaPickerScreen::search);
    connect(_save, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->save(), StadiumMapAreaPickerState::kLogTag, QStringLiteral("save")); });
    connect(_state, &StadiumMapAreaPickerState::selectionChanged, this, &StadiumMapAreaPickerScreen::placeHandles);
    connect(_state, &StadiumMapAreaPickerState::busyChanged, this, &StadiumMapAreaPickerScreen::refreshBusy);
    // A camera change leaves the frame where it is, so setSelection would skip the redraw; the
    // overlay is updated directly instead.
    connect(_map, &widgets::TileMapView::cameraChanged, _overlay, qOverload<>(&QWidget::update));
    // The first tile to arrive sets _imageryShown for good. Later tile failures then no longer
    // bring back the offline notice or block saving.
    connect(_map, &widgets::TileMapView::tileArrived, this, [this] {
        _imageryShown = true;
        _offline->hide();
        refreshBusy();
    });
    // refreshBusy has to follow the change of the notice, since it reads the notice's visibility
    // to decide whether saving is enabled.
    connect(_map, &widgets::TileMapView::tileFailed, this, [this] {
        if (!_imageryShown) {
            _offline->show();
            _offline->raise();
            refreshBusy();
        }
    });
    // Started last, because it can lead to moveMapTo, which needs _map and the connections above.
    fireAndForget(_state->centerOnUser(), StadiumMapAreaPickerState::kLogTag, QStringLiteral("centre"));
}

StadiumMapAreaPickerScreen::~StadiumMapAreaPickerScreen() = default;

void StadiumMapAreaPickerScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutArea();
}

// Gives the map and the overlay the same rectangle, so a point of the frame is also the same point
// in the map's coordinates; mapPositionAt and captureFrame rely on that.
void StadiumMapAreaPickerScreen::layoutArea() {
    const QSize size = _area->size();
    _map->setGeometry(QRect(QPoint(0, 0), size));
    _overlay->setGeometry(QRect(QPoint(0, 0), size));
    // Leaves 24 px free on each side: an area 400 wide gives the notice 352. The max keeps the
    // width from going negative in an area narrower than 48.
    _offline->setGeometry(QRect(QPoint(24, 0), QSize(std::max(0, size.width() - 48), size.height())));
    // The frame is first placed once the area is shown at its real size.
    _state->setViewSize(QSizeF(size), _area->isVisible());
}

void StadiumMapAreaPickerScreen::placeHandles() {
    const std::optional<QRectF> selection = _state->selection();
    if (!selection) {
        return;
    }
    const QRectF frame = *selection;
    _overlay->setSelection(frame);
    // Widgets are placed by their top left, so half the handle's size is subtracted to centre it
    // on its point. A 34 px corner handle for the corner (100, 60) goes to (83, 43).
    _move->move((frame.center() - QPointF(kAreaPickerMoveHandle / 2.0, kAreaPickerMoveHandle / 2.0)).toPoint());
    const QPointF corners[] = {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()};
    for (int i = 0; i < 4; ++i) {
        _corners[i]->move(
            (corners[i] - QPointF(kAreaPickerCornerHandle / 2.0, kAreaPickerCornerHandle / 2.0)).toPoint());
        _corners[i]->raise();
    }
    // Raised after the corners, so the move handle stays on top and can be grabbed where a small
    // frame makes them overlap.
    _move->raise();
}

// Handles two kinds of watched widget: the map area, whose size changes are passed on, and the
// five handles, whose mouse and arrow input becomes frame movement. Returning true keeps an event
// from the button itself, so a drag does not also act as a button press.
bool StadiumMapAreaPickerScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _area && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        layoutArea();
        return false;
    }
    auto *handle = qobject_cast<QToolButton *>(watched);
    const int corner = _corners.indexOf(handle);
    // An object that is no tool button casts to null and is left to the base class. The same
    // happens to handle input during a save, which keeps the frame fixed.
    if (!handle || (handle != _move && corner < 0) || _state->saving()) {
        return QWidget::eventFilter(watched, event);
    }
    // Without a corner index the whole frame moves. Otherwise the index gives the sides: 2 is left
    // but not top, so the bottom left corner moves.
    const auto apply = [this, corner](double dx, double dy) {
        if (corner < 0) {
            _state->dragMove(dx, dy);
        } else {
            _state->dragCorner(corner == 0 || corner == 2, corner < 2, dx, dy);
        }
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Global positions are used because the handle moves along with the frame, which would
        // shift positions measured inside it.
        _dragOrigin = static_cast<QMouseEvent *>(event)->globalPosition();
        return true;
    case QEvent::MouseMove:
        if (_dragOrigin) {
            const QPointF now = static_cast<QMouseEvent *>(event)->globalPosition();
            apply(now.x() - _dragOrigin->x(), now.y() - _dragOrigin->y());
            // Each move is applied as a step from the last position, not from the press: a press
            // at x 500 followed by moves to 506 and 510 applies 6 and then 4.
            _dragOrigin = now;
        }
        return true;
    case QEvent::MouseButtonRelease:
        _dragOrigin.reset();
        return true;
    case QEvent::KeyPress: {
        // The keyboard path: the arrows move the focused handle.
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Keys other than the arrows give zero for both steps and fall through to the base class,
        // so they keep their usual effect on the button.
        const double dx = key == Qt::Key_Left ? -kAreaPickerKeyStep : key == Qt::Key_Right ? kAreaPickerKeyStep : 0;
        const double dy = key == Qt::Key_Up ? -kAreaPickerKeyStep : key == Qt::Key_Down ? kAreaPickerKeyStep : 0;
        if (dx != 0 || dy != 0) {
            apply(dx, dy);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Derives the controls' enabled state afresh from the state and the notice, so it can be called
// after any change, in any order.
void StadiumMapAreaPickerScreen::refreshBusy() {
    const bool saving = _state->saving();
    _back->setEnabled(!saving);
    // isVisibleTo asks whether the notice would show if the page did, so the answer is also right
    // while the page itself is hidden.
    _save->setEnabled(!saving && !_offline->isVisibleTo(this));
    _save->setText(areaText(saving ? "mapAreaSaving" : "mapAreaSave"));
    _save->setAccessibleName(_save->text());
    // Everything below the header ignores input while a save runs.
    _search->setEnabled(!saving);
    _searchButton->setEnabled(!saving && !_state->searching());
    _area->setEnabled(!saving);
}

void StadiumMapAreaPickerScreen::search() {
    // Blank text is ignored before the field loses its focus, so the user can go on typing.
    if (_state->saving() || _search->text().trimmed().isEmpty()) {
        return;
    }
    _search->clearFocus();
    fireAndForget(_state->search(_search->text()), StadiumMapAreaPickerState::kLogTag, QStringLiteral("search"));
}

void StadiumMapAreaPickerScreen::moveMapTo(maps::GeoPosition center, double zoom) {
    _map->moveTo(center, zoom);
}

widgets::TileMapView::Camera StadiumMapAreaPickerScreen::mapCamera() const {
    return _map->camera();
}

maps::GeoPosition StadiumMapAreaPickerScreen::mapPositionAt(QPointF point) const {
    return _map->positionAt(point);
}

QNetworkAccessManager &StadiumMapAreaPickerScreen::mapNetwork() {
    return _map->network();
}

void StadiumMapAreaPickerScreen::error(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

void StadiumMapAreaPickerScreen::leave() {
    _env->close(this);
}

std::optional<QByteArray> StadiumMapAreaPickerScreen::captureFrame(QRectF frame) {
    // The map as shown holds imagery only where a tile arrived; a frame over no tile is no map.
    if (!_map->showsTileIn(frame)) {
        return std::nullopt;
    }
    // The pixmap has four times the map's size in pixels, and the ratio set next lets the map draw
    // in its usual coordinates at that finer scale.
    QPixmap shot(_map->size() * kAreaPickerCaptureRatio);
    shot.setDevicePixelRatio(kAreaPickerCaptureRatio);
    // A new pixmap's contents are undefined, so it is filled before anything is drawn.
    shot.fill(Qt::white);
    // Renders the map widget alone. The overlay and the handles are children of the area, not of
    // the map, so they do not appear in the picture.
    _map->render(&shot);
    // The cut is in enlarged pixels: a frame at (50, 30) of 300 by 200 becomes (200, 120) and 1200
    // by 800.
    const QRect cut(qRound(frame.left() * kAreaPickerCaptureRatio), qRound(frame.top() * kAreaPickerCaptureRatio),
                    qRound(frame.width() * kAreaPickerCaptureRatio), qRound(frame.height() * kAreaPickerCaptureRatio));
    const QImage image = shot.toImage().copy(cut);
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file name from which it could be taken.
    if (!image.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return png;
}

} // namespace quorvel::stadium
