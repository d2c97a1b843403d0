#include "screens/checkins/checkins_map_view.h"

#include "widgets/material_icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorvel::checkins {

namespace {

const QColor kCheckinsMapCheckedIn(0x4C, 0xAF, 0x50);
const QColor kCheckinsMapNotCheckedIn(0xF4, 0x43, 0x36);

} // namespace

CheckinsMapView::CheckinsMapView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("checkinsMapView"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void CheckinsMapView::setImage(const QByteArray &bytes, std::optional<double> aspectRatio) {
    _image = QImage::fromData(bytes);
    // Square until the image's own ratio is known.
    _aspectRatio = aspectRatio && *aspectRatio > 0 && std::isfinite(*aspectRatio) ? *aspectRatio : 1.0;
    _scaled = QPixmap();
    updateGeometry();
    update();
}

void CheckinsMapView::setPins(QList<MapPin> pins) {
    if (pins == _pins) {
        return;
    }
    _pins = std::move(pins);
    update();
}

void CheckinsMapView::setLiveMarkers(QList<MapLiveMarker> markers) {
    if (markers == _live) {
        return;
    }
    _live = std::move(markers);
    update();
}

int CheckinsMapView::heightForWidth(int width) const {
    return int(std::lround(width / _aspectRatio));
}

QSize CheckinsMapView::sizeHint() const {
    return {600, heightForWidth(600)};
}

QRectF CheckinsMapView::areaRect() const {
    const double w = width();
    const double h = std::min<double>(height(), w / _aspectRatio);
    const double fittedW = std::min(w, h * _aspectRatio);
    return {(w - fittedW) / 2.0, 0, fittedW, h};
}

const QPixmap &CheckinsMapView::pinSprite(const QString &label, bool checkedIn, qreal ratio) {
    const QString key = QStringLiteral("p%1|%2").arg(checkedIn ? 1 : 0).arg(label);
    auto it = _sprites.find(key);
    if (it != _sprites.end()) {
        return *it;
    }
    QPixmap sprite(QSize(kPinWidth, kPinHeight) * ratio);
    sprite.setDevicePixelRatio(ratio);
    sprite.fill(Qt::transparent);
    QPainter p(&sprite);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = checkedIn ? kCheckinsMapCheckedIn : kCheckinsMapNotCheckedIn;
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
    p.end();
    return *_sprites.insert(key, sprite);
}

const QPixmap &CheckinsMapView::liveSprite(const QString &initials, const QColor &color, qreal ratio) {
    const QString key = QStringLiteral("l%1|%2").arg(color.name(), initials);
    auto it = _sprites.find(key);
    if (it != _sprites.end()) {
        return *it;
    }
    QPixmap sprite(QSize(kLiveWidth, kLiveHeight) * ratio);
    sprite.setDevicePixelRatio(ratio);
    sprite.fill(Qt::transparent);
    QPainter p(&sprite);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tip;
    tip.moveTo(kLiveWidth / 2.0 - 7, 36);
    tip.lineTo(kLiveWidth / 2.0, kLiveHeight);
    tip.lineTo(kLiveWidth / 2.0 + 7, 36);
    tip.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(tip);
    const QRectF disc(3, 1, 38, 38);
    p.setPen(QPen(Qt::white, 3));
    p.drawEllipse(disc);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(disc, Qt::AlignCenter, initials);
    p.end();
    return *_sprites.insert(key, sprite);
}

void CheckinsMapView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = areaRect();
    if (_scaled.isNull() || _scaled.size() != (area.size() * devicePixelRatioF()).toSize()) {
        if (!_image.isNull()) {
            const QSize target = (area.size() * devicePixelRatioF()).toSize();
            _scaled = QPixmap::fromImage(_image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            _scaled.setDevicePixelRatio(devicePixelRatioF());
        }
    }
    p.fillRect(area, QColor(0xF1, 0xF5, 0xF9));
    if (!_scaled.isNull()) {
        const QSizeF shown = _scaled.deviceIndependentSize();
        p.drawPixmap(QPointF(area.left() + (area.width() - shown.width()) / 2.0,
                             area.top() + (area.height() - shown.height()) / 2.0),
                     _scaled);
    }
    const qreal ratio = devicePixelRatioF();
    for (const MapPin &pin : _pins) {
        const QPointF at(area.left() + pin.point.x() * area.width() - kPinWidth / 2.0,
                         area.top() + pin.point.y() * area.height() - kPinHeight);
        p.drawPixmap(at, pinSprite(pin.label, pin.checkedIn, ratio));
    }
    for (const MapLiveMarker &marker : _live) {
        const QPointF at(area.left() + marker.point.x() * area.width() - kLiveWidth / 2.0,
                         area.top() + marker.point.y() * area.height() - kLiveHeight);
        p.drawPixmap(at, liveSprite(marker.initials, marker.color, ratio));
    }
    if (hasFocus()) {
        const QPointF c(area.left() + _cursor.x() * area.width(), area.top() + _cursor.y() * area.height());
        p.setPen(QPen(QColor(0x00, 0x1A, 0x4D), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 10, 10);
    }
}

void CheckinsMapView::tapAtWidgetPoint(const QPointF &point) {
    const QRectF area = areaRect();
    if (_onTap && area.contains(point)) {
        _onTap(point - area.topLeft(), area.size());
    }
}

void CheckinsMapView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        tapAtWidgetPoint(event->position());
    }
    QWidget::mouseReleaseEvent(event);
}

void CheckinsMapView::keyPressEvent(QKeyEvent *event) {
    constexpr double step = 0.02;
    switch (event->key()) {
    case Qt::Key_Left:
        _cursor.setX(std::max(0.0, _cursor.x() - step));
        break;
    case Qt::Key_Right:
        _cursor.setX(std::min(1.0, _cursor.x() + step));
        break;
    case Qt::Key_Up:
        _cursor.setY(std::max(0.0, _cursor.y() - step));
        break;
    case Qt::Key_Down:
        _cursor.setY(std::min(1.0, _cursor.y() + step));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        const QRectF area = areaRect();
        tapAtWidgetPoint(area.topLeft() + QPointF(_cursor.x() * area.width(), _cursor.y() * area.height()));
        return;
    }
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    update();
}

void CheckinsMapView::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    update();
}

void CheckinsMapView::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    update();
}

} // namespace quorvel::checkins
