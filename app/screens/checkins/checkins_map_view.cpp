/*
 * Draws a stadium map with pins and live markers, and turns mouse, wheel, pinch and key input into
 * zoom, pan and taps. Drawing and input share one geometry: areaRect gives the map box, and _scale
 * and _panShare place the zoomed map inside it. Zooming and panning end in setPanClamped, which
 * limits the shift and moves the marker widgets along, and a repaint then draws the map layer and
 * the pins. widgetPointOf turns normalised points into widget pixels, and tapAtWidgetPoint goes
 * the other way before it calls the tap handler. The image layer is cached, so whatever changes
 * the picture must change or clear its key.
 */
#include "screens/checkins/checkins_map_view.h"

#include "theme/app_colors.h"
#include "widgets/geo_map_canvas.h"
#include "widgets/keyboard_access.h"
#include "widgets/material_icons.h"

#include <QApplication>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QRegion>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quorvel::checkins {

namespace {

const QColor kCheckinsMapCheckedIn(theme::AppColors::accentGreen);
const QColor kCheckinsMapNotCheckedIn(theme::AppColors::accentRed);
const QColor kCheckinsMapBackground(theme::AppColors::surfaceMuted);
// The keyboard pointer is kept this far inside the area's edges while the map follows it.
constexpr double kCheckinsMapPointerInset = 24;

} // namespace

CheckinsMapView::CheckinsMapView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("checkinsMapView"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Qt no longer clears the ground before paintEvent, so a pixel left out there would keep stale
    // content.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A two-finger pinch zooms; a single finger reaches the mouse handlers as Qt synthesises them.
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    _liveLayer = new QWidget(this);
    _liveLayer->setObjectName(QStringLiteral("checkinsLiveLayer"));
    // Clicks and drags that start on a marker fall through to the map, which handles them as its
    // own taps and pans.
    _liveLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    _liveLayer->setAttribute(Qt::WA_NoSystemBackground);
}

// Bytes that can't be decoded leave a null image, and mapLayer then shows only the background
// colour. A missing, zero, negative or non-finite ratio becomes 1.0, so the divisions by
// _aspectRatio in heightForWidth and areaRect never meet a zero.
void CheckinsMapView::setImage(const QByteArray &bytes, std::optional<double> aspectRatio) {
    _image = QImage::fromData(bytes);
    // Square until the image's own ratio is known.
    _aspectRatio = aspectRatio && *aspectRatio > 0 && std::isfinite(*aspectRatio) ? *aspectRatio : 1.0;
    // The layer's key holds size, zoom and pan but not the image, so without this the old picture
    // would stay on screen.
    _layerKey.clear();
    // The preferred height follows from the aspect ratio, so the layout has to ask for it again.
    updateGeometry();
    placeLiveMarkers();
    update();
}

// An unchanged list returns early and costs no repaint.
void CheckinsMapView::setPins(QList<MapPin> pins) {
    if (pins == _pins) {
        return;
    }
    _pins = std::move(pins);
    update();
}

// Reuses the widget of each id that is still listed, creates widgets for new ids and deletes the
// rest. Each id is expected once in the list, because the widgets are keyed by it.
void CheckinsMapView::setLiveMarkers(QList<MapLiveMarker> markers) {
    if (markers == _live) {
        return;
    }
    _live = std::move(markers);
    QHash<QString, widgets::LiveMemberMarker *> kept;
    for (const MapLiveMarker &marker : std::as_const(_live)) {
        // Taking the widget out of the old hash leaves only the ids that are no longer listed,
        // which is what the deletion after the loop relies on.
        widgets::LiveMemberMarker *widget = _liveWidgets.take(marker.id);
        if (!widget) {
            widget =
                new widgets::LiveMemberMarker(marker.initials, marker.ageSeconds, marker.color, nullptr, _liveLayer);
            widget->setObjectName(QStringLiteral("checkinsLiveMarker_") + marker.id);
        } else {
            widget->setLabel(marker.initials);
            widget->setAge(marker.ageSeconds);
            widget->setColor(marker.color);
        }
        // Later markers lie above earlier ones.
        widget->raise();
        widget->show();
        kept.insert(marker.id, widget);
    }
    qDeleteAll(_liveWidgets);
    _liveWidgets = std::move(kept);
    placeLiveMarkers();
}

void CheckinsMapView::placeLiveMarkers() {
    const QRectF area = areaRect();
    // The layer moves first, because each marker's position below is measured from the layer's
    // corner and not from this widget's.
    _liveLayer->setGeometry(area.toAlignedRect());
    for (const MapLiveMarker &marker : std::as_const(_live)) {
        if (widgets::LiveMemberMarker *widget = _liveWidgets.value(marker.id)) {
            const QPointF tip = widgetPointOf(marker.point) - _liveLayer->pos();
            widget->move(widgets::LiveMemberMarker::topLeftFor(tip));
        }
    }
}

// The ratio is width over height: at 1.5 a width of 600 asks for a height of 400.
int CheckinsMapView::heightForWidth(int width) const {
    return int(std::lround(width / _aspectRatio));
}

QSize CheckinsMapView::sizeHint() const {
    return {600, heightForWidth(600)};
}

// The largest box of the map's ratio that fits the widget, centred across and aligned to the top.
// With a ratio of 1.5, a widget of 600 by 200 gives a height of 200, a width of 300 and a left
// edge at 150.
QRectF CheckinsMapView::areaRect() const {
    // On whole pixels, so that the cached layer and the margins beside it meet exactly.
    const double w = width();
    const double h = std::floor(std::min<double>(height(), w / _aspectRatio));
    const double fittedW = std::floor(std::min(w, h * _aspectRatio));
    return {std::floor((w - fittedW) / 2.0), 0, fittedW, h};
}

// The returned reference points into the hash, so use it before another sprite is inserted. The
// key must name everything that draw makes visible, since a known key returns the stored picture
// without calling draw.
const QPixmap &CheckinsMapView::cachedSprite(const QString &key, QSize size, qreal ratio,
                                             const std::function<void(QPainter &)> &draw) {
    auto it = _sprites.find(key);
    if (it != _sprites.end()) {
        return *it;
    }
    // The pixmap is allocated in device pixels, while draw works in logical ones: 36 by 40 at a
    // ratio of 2 takes 72 by 80 pixels.
    QPixmap sprite(size * ratio);
    sprite.setDevicePixelRatio(ratio);
    sprite.fill(Qt::transparent);
    QPainter p(&sprite);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    return *_sprites.insert(key, sprite);
}

const QPixmap &CheckinsMapView::pinSprite(const QString &label, bool checkedIn, qreal ratio) {
    // The label is filled in last, so a percent sign in it can't be taken for a place marker.
    const QString key = QStringLiteral("p%1|%2").arg(checkedIn ? 1 : 0).arg(label);
    return cachedSprite(key, QSize(kPinWidth, kPinHeight), ratio, [&](QPainter &p) {
        const QColor colour = checkedIn ? kCheckinsMapCheckedIn : kCheckinsMapNotCheckedIn;
        // The 40 px icon starts at -2 so that its middle falls on 18, half of the 36 px pin. The
        // disc from 6 to 30 has the same middle, and paintEvent puts that column on the map point.
        widgets::paintIcon(p, QStringLiteral("location_on"), QRectF(-2, 0, 40, 40), colour);
        const QRectF disc(6, 5, 24, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(disc);
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(label.size() > 2 ? 9 : 11);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(disc, Qt::AlignCenter, label);
    });
}

QPointF CheckinsMapView::pan() const {
    const QRectF area = areaRect();
    return {_panShare.x() * area.width(), _panShare.y() * area.height()};
}

// Scales the point within the area, then adds the pan and the area's corner. With an area 600 wide
// at left 0, a zoom of 2 and a pan of -300, x = 0.5 lands at -300 + 2 * 0.5 * 600 = 300.
// tapAtWidgetPoint holds the inverse, so the two must change together.
QPointF CheckinsMapView::widgetPointOf(const QPointF &normalised) const {
    const QRectF area = areaRect();
    const QPointF shift = pan();
    return {area.left() + shift.x() + _scale * normalised.x() * area.width(),
            area.top() + shift.y() + _scale * normalised.y() * area.height()};
}

// Reads _scale for its limits, so a new zoom must be stored before the call. It moves the live
// markers itself but leaves the repaint to the caller.
void CheckinsMapView::setPanClamped(QPointF shift) {
    const QRectF area = areaRect();
    if (area.width() <= 0 || area.height() <= 0) {
        // An empty area has no extent to take a share of, so the pan goes back to zero instead of
        // being divided by zero.
        _panShare = {};
        placeLiveMarkers();
        return;
    }
    // The margin belongs to the map, so it grows with the zoom.
    const auto clampAxis = [this](double value, double extent) {
        // For an extent of 400 the range is -24 to 24 at zoom 1 and -448 to 48 at zoom 2. As the
        // zoom is at least 1, low never exceeds high, which std::clamp requires.
        const double low = extent - _scale * (extent + kPanMargin);
        const double high = _scale * kPanMargin;
        // A NaN would pass through std::clamp unchanged and then stay in _panShare, so non-finite
        // values count as 0.
        return std::clamp(std::isfinite(value) ? value : 0.0, low, high);
    };
    _panShare = {clampAxis(shift.x(), area.width()) / area.width(),
                 clampAxis(shift.y(), area.height()) / area.height()};
    placeLiveMarkers();
}

void CheckinsMapView::zoomAt(const QPointF &widgetPoint, double factor) {
    if (!std::isfinite(factor) || factor <= 0) {
        return;
    }
    // The clamp comes before the pan is worked out, so the pan follows the zoom really applied and
    // not the one asked for.
    const double next = std::clamp(_scale * factor, kMinScale, kMaxScale);
    if (next == _scale) {
        return;
    }
    const QRectF area = areaRect();
    // The map point under widgetPoint stays there.
    const QPointF local = widgetPoint - area.topLeft();
    const QPointF shift = pan();
    // Zooming from 1 to 1.25 at local x 300 without a pan gives 300 - 300 * 1.25 = -75, and the
    // map point at 300 is then drawn at -75 + 1.25 * 300 = 300 again. Near an edge the clamping
    // that follows may still shift it.
    const QPointF kept = local - (local - shift) * (next / _scale);
    _scale = next;
    setPanClamped(kept);
    update();
}

void CheckinsMapView::panBy(const QPointF &delta) {
    // Compared after clamping, so dragging against the limit causes no repaint.
    const QPointF before = _panShare;
    setPanClamped(pan() + delta);
    if (_panShare != before) {
        update();
    }
}

void CheckinsMapView::resetView() {
    _scale = 1.0;
    _panShare = {};
    placeLiveMarkers();
    update();
}

// Pans by just the distance the pointer lies outside the inset box: at x = 10 in an area starting
// at 0 the map moves 14 px right. The inset equals the pan margin at zoom 1, so even a pointer on
// the map's edge can be brought inside.
void CheckinsMapView::keepPointerInView() {
    const QRectF area = areaRect();
    const QRectF inner = area.adjusted(kCheckinsMapPointerInset, kCheckinsMapPointerInset, -kCheckinsMapPointerInset,
                                       -kCheckinsMapPointerInset);
    // An area of 48 px or less in either direction leaves no inner box to aim for.
    if (!inner.isValid()) {
        return;
    }
    const QPointF at = widgetPointOf(_cursor);
    QPointF delta;
    if (at.x() < inner.left()) {
        delta.setX(inner.left() - at.x());
    } else if (at.x() > inner.right()) {
        delta.setX(inner.right() - at.x());
    }
    if (at.y() < inner.top()) {
        delta.setY(inner.top() - at.y());
    } else if (at.y() > inner.bottom()) {
        delta.setY(inner.bottom() - at.y());
    }
    if (!delta.isNull()) {
        panBy(delta);
    }
}

// Returns the picture of the map box for the current size, pixel ratio, zoom and pan, and draws it
// again only when one of these differs from the stored key. Pins, markers and the focus ring are
// not part of it, so their changes reuse the layer.
const QPixmap &CheckinsMapView::mapLayer(const QRectF &area) {
    const qreal ratio = devicePixelRatioF();
    const QPointF shift = pan();
    const QString key = QStringLiteral("%1x%2@%3|%4|%5,%6")
                            .arg(area.width())
                            .arg(area.height())
                            .arg(ratio)
                            .arg(_scale)
                            .arg(shift.x())
                            .arg(shift.y());
    if (key == _layerKey && !_layer.isNull()) {
        return _layer;
    }
    _layerKey = key;
    const QSize target(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio)));
    // At least one pixel each way, since a null pixmap could neither be painted on nor pass the
    // cache check above.
    _layer = QPixmap(target.expandedTo(QSize(1, 1)));
    _layer.setDevicePixelRatio(ratio);
    _layer.fill(kCheckinsMapBackground);
    if (!_image.isNull() && !area.isEmpty()) {
        QPainter p(&_layer);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fitted without cropping into the unzoomed area, then zoomed and moved.
        const QSizeF fitted = QSizeF(_image.size()).scaled(area.size(), Qt::KeepAspectRatio);
        const QRectF unzoomed((area.width() - fitted.width()) / 2.0, (area.height() - fitted.height()) / 2.0,
                              fitted.width(), fitted.height());
        const QRectF shown(shift.x() + _scale * unzoomed.left(), shift.y() + _scale * unzoomed.top(),
                           _scale * unzoomed.width(), _scale * unzoomed.height());
        if (_scale == 1.0) {
            // The common case: one smooth scaling of the whole image, as sharp as it gets.
            const QImage scaled =
                _image.scaled((fitted * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            p.drawImage(QRectF(shown.topLeft(), fitted), scaled);
        } else {
            // Zoomed: only the part in sight is drawn, from the source pixels.
            const QRectF visible = shown.intersected(QRectF(QPointF(0, 0), area.size()));
            if (!visible.isEmpty()) {
                // Source pixels per shown pixel. An image 3000 wide shown 1200 wide gives 2.5, so
                // with the map's left edge at -300 and an area 600 wide, the source starts at 750
                // and is 1500 wide.
                const double sx = _image.width() / shown.width();
                const double sy = _image.height() / shown.height();
                const QRectF source((visible.left() - shown.left()) * sx, (visible.top() - shown.top()) * sy,
                                    visible.width() * sx, visible.height() * sy);
                p.drawImage(visible, _image, source);
            }
        }
    }
    return _layer;
}

void CheckinsMapView::paintEvent(QPaintEvent *event) {
    QPainter p(this);
    const QRectF area = areaRect();
    const qreal ratio = devicePixelRatioF();
    // Everything lands on whole device pixels: a fractional spot would send every blit down the
    // painter's slow, resampling path.
    const auto onPixel = [ratio](double x, double y) {
        // At a ratio of 1.5, x = 10.4 becomes round(15.6) / 1.5, about 10.67, which is device
        // pixel 16.
        return QPointF(std::round(x * ratio) / ratio, std::round(y * ratio) / ratio);
    };
    // The view paints every pixel itself (it is opaque): the margins beside the map in the
    // frame's white, the map box from its cached layer.
    const QRegion margins = event->region() - QRegion(area.toAlignedRect());
    for (const QRect &rect : margins) {
        p.fillRect(rect, Qt::white);
    }
    p.drawPixmap(area.topLeft(), mapLayer(area));
    // Pins and markers outside the map box stay hidden while it is zoomed or moved.
    p.setClipRect(area);
    for (const MapPin &pin : _pins) {
        const QPointF tip = widgetPointOf(pin.point);
        // The sprite's bottom centre goes on the point, so the pin's tip marks it at every zoom.
        p.drawPixmap(onPixel(tip.x() - kPinWidth / 2.0, tip.y() - kPinHeight),
                     pinSprite(pin.label, pin.checkedIn, ratio));
    }
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(theme::AppColors::brand), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(widgetPointOf(_cursor), 10, 10);
    }
}

void CheckinsMapView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The pan is kept as a share of the area; a new size may need it drawn back inside the margin.
    setPanClamped(pan());
}

void CheckinsMapView::tapAtWidgetPoint(const QPointF &point) {
    const QRectF area = areaRect();
    // Points in the white margins beside the map are dropped, but with the map panned the reported
    // point can still lie up to 24 unzoomed pixels outside the area.
    if (_onTap && area.contains(point)) {
        // Back to the unzoomed area, where the map's points are measured.
        const QPointF local = (point - area.topLeft() - pan()) / _scale;
        _onTap(local, area.size(), _scale);
    }
}

void CheckinsMapView::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        _pressAt = event->position();
        // Stays at the press until the drag begins, so the first pan also covers the distance
        // travelled before the threshold.
        _lastDrag = event->position();
        _dragging = false;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CheckinsMapView::mouseMoveEvent(QMouseEvent *event) {
    if (!_pressAt || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // A press that travels is a pan, not a tap.
    if (!_dragging && (event->position() - *_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        _dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    if (_dragging) {
        panBy(event->position() - _lastDrag);
        _lastDrag = event->position();
    }
    event->accept();
}

void CheckinsMapView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        const bool panned = std::exchange(_dragging, false);
        // Only a release that follows a press on this widget may count as a tap.
        const bool pressedHere = _pressAt.has_value();
        _pressAt.reset();
        if (panned) {
            unsetCursor();
        } else if (pressedHere) {
            tapAtWidgetPoint(event->position());
        }
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CheckinsMapView::wheelEvent(QWheelEvent *event) {
    // Qt reports 120 units for a usual wheel notch, so 240 gives 1.25 squared, about 1.56, and
    // -120 gives 0.8. Finer devices send fractions of a notch and zoom in smaller steps.
    const double notches = event->angleDelta().y() / 120.0;
    const double factor = std::pow(kZoomStep, notches);
    // At either end of the zoom the wheel scrolls the page the map sits on.
    if (notches == 0 || (factor > 1 && _scale >= kMaxScale) || (factor < 1 && _scale <= kMinScale)) {
        event->ignore();
        return;
    }
    zoomAt(event->position(), factor);
    event->accept();
}

bool CheckinsMapView::event(QEvent *event) {
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is the change since its last event, so 0.05 means a factor of
            // 1.05.
            zoomAt(gesture->position(), 1.0 + gesture->value());
            return true;
        }
    } else if (event->type() == QEvent::Gesture) {
        auto *gestures = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture))) {
            const QPointF centre = mapFromGlobal(pinch->centerPoint());
            if (pinch->changeFlags() & QPinchGesture::CenterPointChanged) {
                // Panning first lets the map follow the fingers, so the zoom below then holds the
                // point that is under their new centre.
                panBy(pinch->centerPoint() - pinch->lastCenterPoint());
            }
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged) {
                zoomAt(centre, pinch->scaleFactor());
            }
            gestures->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}

void CheckinsMapView::keyPressEvent(QKeyEvent *event) {
    // Finer steps when zoomed in, so that the pointer can reach markers that lie close together.
    const double step = 0.02 / _scale;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAt(widgetPointOf(_cursor), kZoomStep);
        return;
    case Qt::Key_Minus:
        zoomAt(widgetPointOf(_cursor), 1.0 / kZoomStep);
        // Zooming out near an edge can make the clamping shift the map, and the pointer with it.
        keepPointerInView();
        return;
    case Qt::Key_0:
        resetView();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        tapAtWidgetPoint(widgetPointOf(_cursor));
        return;
    default:
        // The helper reports false for a key it doesn't use, and that key goes on to QWidget so
        // that it still works elsewhere.
        if (!widgets::moveMapPointer(_cursor, event->key(), step)) {
            QWidget::keyPressEvent(event);
            return;
        }
    }
    keepPointerInView();
    // Needed even when the map stays put, since panBy repaints only after a real shift while the
    // pointer's ring has moved.
    update();
}

void CheckinsMapView::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    // The pointer's ring is drawn only with the focus, so gaining or losing it needs a repaint.
    update();
}

void CheckinsMapView::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    update();
}

} // namespace quorvel::checkins
