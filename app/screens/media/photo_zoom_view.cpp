/*
 * Scales a photo to the view times a zoom factor and puts the result on the label that the scroll
 * area moves. Wheel, keys and pinch all go through setZoom, which clamps the factor and calls
 * relayout. That scales anew from the kept _photo, so repeated zooming does not wear the picture
 * down. Without a photo the label holds a text and fills the viewport. Dragging shifts the scroll
 * bars in viewportEvent.
 */
#include "screens/media/photo_zoom_view.h"

#include "theme/app_theme.h"

#include <QGestureEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quorvel {

void clearLayoutWidgets(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop, so the widget is hidden now to keep it from
            // showing among its successors.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the item to the caller; deleting a widget's item leaves the widget itself
        // alone.
        delete item;
    }
}

PhotoZoomView::PhotoZoomView(QWidget *parent) : QScrollArea(parent), _label(new QLabel) {
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
    _label->setAlignment(Qt::AlignCenter);
    setWidget(_label);
    viewport()->grabGesture(Qt::PinchGesture);
}

void PhotoZoomView::setPhoto(const QPixmap &photo) {
    _photo = photo;
    // Set directly: setZoom returns early at an unchanged factor and would leave the old picture
    // on the label.
    _zoom = 1.0;
    relayout();
}

void PhotoZoomView::setPlaceholder(const QString &text, bool failed) {
    _photo = QPixmap();
    _label->setPixmap(QPixmap());
    _label->setText(text);
    _label->setProperty("shellRole", QStringLiteral("photoZoomPlaceholder"));
    theme::AppTheme::setStyleProperty(_label, "failed", failed);
    relayout();
}

void PhotoZoomView::setZoom(double zoom) {
    const double next = std::clamp(zoom, kMinZoom, kMaxZoom);
    // At a limit further steps end here without rescaling: 4.0 times 1.25 is clamped back to 4.0.
    if (qFuzzyCompare(next, _zoom)) {
        return;
    }
    _zoom = next;
    relayout();
}

void PhotoZoomView::relayout() {
    const QSize area = viewport()->size();
    if (_photo.isNull()) {
        _label->resize(area);
        return;
    }
    // The photo whole within the view at zoom 1.
    const QSize fitted = _photo.size().scaled(area, Qt::KeepAspectRatio);
    // A 4000x3000 photo in an 800x800 view fits as 800x600; zoom 2 shows it at 1600x1200, and
    // ratio 2 needs 3200x2400 pixels. The lower bound of 1 keeps very narrow photos from
    // vanishing.
    const QSize shown(std::max(1, int(fitted.width() * _zoom)), std::max(1, int(fitted.height() * _zoom)));
    const qreal ratio = devicePixelRatioF();
    QPixmap scaled = _photo.scaled(shown * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    _label->setText(QString());
    _label->setPixmap(scaled);
    // At least as large as the view, so a small photo stays centred; whatever exceeds the view can
    // be scrolled.
    _label->resize(shown.expandedTo(area));
}

void PhotoZoomView::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

void PhotoZoomView::wheelEvent(QWheelEvent *event) {
    if (_photo.isNull()) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // An ordinary wheel notch reports 120, so two notches zoom by 1.25 * 1.25 = 1.5625.
    const double steps = event->angleDelta().y() / 120.0;
    setZoom(_zoom * std::pow(1.25, steps));
    event->accept();
}

void PhotoZoomView::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        setZoom(_zoom * 1.25);
        return;
    case Qt::Key_Minus:
        setZoom(_zoom / 1.25);
        return;
    case Qt::Key_0:
        setZoom(1.0);
        return;
    default:
        // Left and right belong to the viewer's paging.
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
            event->ignore();
            return;
        }
        QScrollArea::keyPressEvent(event);
    }
}

bool PhotoZoomView::viewportEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::Gesture: {
        auto *gesture = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gesture->gesture(Qt::PinchGesture))) {
            // scaleFactor is the change since the last pinch event, not since the start, so it
            // multiplies the current zoom.
            setZoom(_zoom * pinch->scaleFactor());
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
        _dragFrom = static_cast<QMouseEvent *>(event)->position().toPoint();
        _dragging = true;
        return true;
    case QEvent::MouseMove:
        if (_dragging) {
            const QPoint now = static_cast<QMouseEvent *>(event)->position().toPoint();
            const QPoint delta = now - _dragFrom;
            // The start point moves along, so each delta is one step; subtracting it makes the
            // photo follow the pointer.
            _dragFrom = now;
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
            verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        _dragging = false;
        break;
    default:
        break;
    }
    return QScrollArea::viewportEvent(event);
}

} // namespace quorvel
