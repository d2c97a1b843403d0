#include "screens/media/photo_zoom_view.h"

#include "theme/app_theme.h"
#include <QBuffer>
#include <QFuture>
#include <QGestureEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QPromise>
#include <QScrollBar>
#include <QThreadPool>
#include <QWheelEvent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

QImage readScaled(const QByteArray &bytes, QSize box, qreal ratio, Qt::AspectRatioMode mode) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    const QSize target = box * ratio;
    if (source.isValid() && !target.isEmpty()) {
        // Decoding at the shown size keeps large photos cheap.
        reader.setScaledSize(source.scaled(target, mode));
    }
    return reader.read();
}

QImage coverImage(const QByteArray &bytes, QSize box, qreal devicePixelRatio) {
    const QImage image = readScaled(bytes, box, devicePixelRatio, Qt::KeepAspectRatioByExpanding);
    if (image.isNull()) {
        return {};
    }
    const QSize target = box * devicePixelRatio;
    const QRect crop((image.width() - target.width()) / 2, (image.height() - target.height()) / 2,
                     std::min(target.width(), image.width()), std::min(target.height(), image.height()));
    QImage cover = image.copy(crop);
    cover.setDevicePixelRatio(devicePixelRatio);
    return cover;
}

} // namespace

QPixmap decodePhotoCover(const QByteArray &bytes, QSize box, qreal devicePixelRatio) {
    const QImage cover = coverImage(bytes, box, devicePixelRatio);
    if (cover.isNull()) {
        return {};
    }
    QPixmap pixmap = QPixmap::fromImage(cover);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QCoro::Task<QImage> decodeRoundedCoverInBackground(QByteArray bytes, QSize box, qreal devicePixelRatio, qreal radius) {
    // Decoding is most of a thumbnail's cost; off the screen's thread a page of them decodes side
    // by side while the cards lay out and paint. Images, unlike pixmaps, may be made off it.
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> decoded = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes), box, devicePixelRatio, radius] {
        promise->addResult(roundedPhoto(coverImage(bytes, box, devicePixelRatio), radius));
        promise->finish();
    });
    co_return co_await decoded;
}

QPixmap decodePhotoFit(const QByteArray &bytes, QSize box, qreal devicePixelRatio) {
    const QImage image = readScaled(bytes, box, devicePixelRatio, Qt::KeepAspectRatio);
    if (image.isNull()) {
        return {};
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QCoro::Task<QPixmap> loadFittedPhoto(std::shared_ptr<GamePhotoSource> cache, GameFile photo, QSize box) {
    try {
        auto loading = cache->imageBytes(photo.id, photo.filePath);
        const QByteArray bytes = co_await loading;
        co_return decodePhotoFit(bytes, box, 1.0);
    } catch (...) {
        // The page shows its broken-image sign; the other photos stay usable.
        co_return QPixmap();
    }
}

void clearLayoutWidgets(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QImage roundedPhoto(const QImage &photo, qreal radius) {
    if (photo.isNull()) {
        return photo;
    }
    QImage rounded(photo.size(), QImage::Format_ARGB32_Premultiplied);
    rounded.setDevicePixelRatio(photo.devicePixelRatio());
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QSizeF logical = QSizeF(photo.size()) / photo.devicePixelRatio();
    path.addRoundedRect(QRectF(QPointF(0, 0), logical), radius, radius);
    painter.setClipPath(path);
    painter.drawImage(QPointF(0, 0), photo);
    return rounded;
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
    const QSize shown(std::max(1, int(fitted.width() * _zoom)), std::max(1, int(fitted.height() * _zoom)));
    const qreal ratio = devicePixelRatioF();
    QPixmap scaled = _photo.scaled(shown * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    _label->setText(QString());
    _label->setPixmap(scaled);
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
