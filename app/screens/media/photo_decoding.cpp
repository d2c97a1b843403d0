/*
 * Turns encoded photo bytes into images at the size and pixel ratio at which they are shown.
 * readScaled does the decoding for both shapes: coverImage crops its result to the box, while
 * decodePhotoFit keeps it whole. The background path runs coverImage and roundedPhoto on the
 * global thread pool and hands the image back through a future; loadFittedPhoto first awaits the
 * bytes from the photo source. Bytes that cannot be decoded come out as a null image or pixmap,
 * not as an exception.
 */
#include "screens/media/photo_decoding.h"

#include <QBuffer>
#include <QFuture>
#include <QIODevice>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QRect>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace quorvel {

namespace {

QImage readScaled(const QByteArray &bytes, QSize box, qreal ratio, Qt::AspectRatioMode mode) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    // The box is in logical units and the target in device pixels: 100x80 at ratio 2 asks for
    // 200x160.
    const QSize target = box * ratio;
    // When the size cannot be read ahead of decoding, the photo is decoded at its full size.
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
    // Keeps the middle. A 400x300 photo for a 100x100 box at ratio 1 is decoded to 133x100, and
    // the crop starts at x = 16.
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
    // QPromise can only be moved, while the pool's function must be copyable, so both sides share
    // it. The worker's share also keeps it alive should this coroutine end first.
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
        // At ratio 1.0 the box counts real pixels.
        co_return decodePhotoFit(bytes, box, 1.0);
    } catch (...) {
        // The page shows its broken-image sign; the other photos stay usable.
        co_return QPixmap();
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
    // The painter measures in logical units because the image carries a ratio: 200 pixels at ratio
    // 2 are 100 units, and radius is in those units too.
    const QSizeF logical = QSizeF(photo.size()) / photo.devicePixelRatio();
    path.addRoundedRect(QRectF(QPointF(0, 0), logical), radius, radius);
    painter.setClipPath(path);
    painter.drawImage(QPointF(0, 0), photo);
    return rounded;
}

} // namespace quorvel
