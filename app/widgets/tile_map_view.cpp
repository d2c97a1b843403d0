/*
 * Shows a pannable, zoomable map made of square image tiles. The camera is a centre position and a
 * fractional zoom; painting derives the visible tiles from it, draws those held in memory and
 * requests the others. A finished request stores its tile and triggers a repaint, which closes the
 * loop. Mouse, wheel and key input changes the camera through panBy and zoomAbout, which repaint
 * and emit cameraChanged. Tiles held, awaited and failed are tracked under one zoom/column/row
 * key.
 */
#include "widgets/tile_map_view.h"

#include "theme/app_colors.h"
#include "widgets/kit_environment.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quorvel::widgets {

namespace {

// Tiles of zoom levels other than the shown one are dropped beyond this many.
constexpr int kTileMapViewCacheLimit = 400;
constexpr double kTileMapViewWheelStep = 0.25;
constexpr double kTileMapViewKeyPan = 64;

} // namespace

TileMapView::TileMapView(maps::TileSourceSettings settings, QString cacheFolder, QWidget *parent)
    : QWidget(parent), _settings(std::move(settings)), _network(new QNetworkAccessManager(this)) {
    setObjectName(QStringLiteral("tileMapView"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(120, 120);
    setCursor(Qt::OpenHandCursor);
    setAccessibleName(kitText("mapEditorSatelliteMap"));
    // Without a folder, tiles are kept only in memory. The disk cache is capped at 200 MiB.
    if (!cacheFolder.isEmpty()) {
        auto *cache = new QNetworkDiskCache(_network);
        cache->setCacheDirectory(cacheFolder);
        cache->setMaximumCacheSize(qint64(200) * 1024 * 1024);
        _network->setCache(cache);
    }
}

TileMapView::~TileMapView() {
    // Replies still running must not call back into a half-destroyed view.
    for (QNetworkReply *reply : _network->findChildren<QNetworkReply *>()) {
        // The order matters: abort emits finished at once, which would run tileFinished if the
        // connection were still there.
        reply->disconnect(this);
        reply->abort();
    }
}

void TileMapView::moveTo(maps::GeoPosition center, double zoom) {
    _center = center;
    _zoom = std::clamp(zoom, maps::kMinViewZoom, maps::kMaxViewZoom);
    update();
    emit cameraChanged();
}

// Tiles exist only at whole zoom levels, so the level below is used and enlarged: zoom 15.5 takes
// level 15 tiles drawn about 1.41 times their size. Above the highest export level the same tiles
// are simply enlarged further.
int TileMapView::tileZoom() const {
    return std::clamp(static_cast<int>(std::floor(_zoom)), 0, maps::kMaxExportZoom);
}

// Works in world pixels at the current zoom, where the view's middle is the camera centre; pointOf
// is the inverse.
maps::GeoPosition TileMapView::positionAt(const QPointF &point) const {
    const QPointF centre = maps::latLngToWorldPixel(_zoom, _center.lat, _center.lng);
    const QPointF world = centre + (point - QPointF(width() / 2.0, height() / 2.0));
    return maps::worldPixelToLatLng(_zoom, world);
}

QPointF TileMapView::pointOf(maps::GeoPosition position) const {
    const QPointF centre = maps::latLngToWorldPixel(_zoom, _center.lat, _center.lng);
    return maps::latLngToWorldPixel(_zoom, position.lat, position.lng) - centre +
           QPointF(width() / 2.0, height() / 2.0);
}

QString TileMapView::tileKey(int zoom, int column, int row) {
    return QStringLiteral("%1/%2/%3").arg(zoom).arg(column).arg(row);
}

// Repeats the placement done in paintEvent, and the two must stay in step for the answer to match
// the screen. Only tiles already in memory at the current level count.
bool TileMapView::showsTileIn(const QRectF &rect) const {
    const int z = tileZoom();
    const double scale = std::pow(2.0, _zoom - z);
    const QPointF centre = maps::latLngToWorldPixel(z, _center.lat, _center.lng) * scale;
    const QPointF offset = centre - QPointF(width() / 2.0, height() / 2.0);
    for (auto it = _tiles.begin(); it != _tiles.end(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('/'));
        if (parts.value(0).toInt() != z) {
            continue;
        }
        const double side = maps::kTileSize * scale;
        const QRectF tile(parts.value(1).toInt() * side - offset.x(), parts.value(2).toInt() * side - offset.y(), side,
                          side);
        if (tile.intersects(rect)) {
            return true;
        }
    }
    return false;
}

void TileMapView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(theme::AppColors::textPrimary));
    const int z = tileZoom();
    const double scale = std::pow(2.0, _zoom - z);
    const double side = maps::kTileSize * scale;
    const QPointF centre = maps::latLngToWorldPixel(z, _center.lat, _center.lng) * scale;
    const QPointF offset = centre - QPointF(width() / 2.0, height() / 2.0);
    // Level z has 2^z tiles each way, so level 3 has columns 0 to 7. Clamping to that range leaves
    // the plain background beyond the map's edges. With a side of 256, an offset of 700 and a
    // width of 500, columns 2 to 4 are visible.
    const int count = 1 << z;
    const int firstColumn = std::max(0, static_cast<int>(std::floor(offset.x() / side)));
    const int lastColumn = std::min(count - 1, static_cast<int>(std::floor((offset.x() + width()) / side)));
    const int firstRow = std::max(0, static_cast<int>(std::floor(offset.y() / side)));
    const int lastRow = std::min(count - 1, static_cast<int>(std::floor((offset.y() + height()) / side)));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (int column = firstColumn; column <= lastColumn; ++column) {
        for (int row = firstRow; row <= lastRow; ++row) {
            const QString key = tileKey(z, column, row);
            const QRectF target(column * side - offset.x(), row * side - offset.y(), side, side);
            const auto tile = _tiles.constFind(key);
            if (tile != _tiles.constEnd()) {
                painter.drawImage(target, *tile);
            } else {
                // Painting is what starts downloads, so only tiles that come into view are
                // fetched. The gap shows the background until the tile arrives.
                request(z, column, row);
            }
        }
    }
    // The attribution goes with the imagery, at the bottom left on a translucent band.
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const QRect textBox = painter.fontMetrics().boundingRect(_settings.attribution).adjusted(-6, -2, 6, 2);
    const QRect band(8, height() - 6 - textBox.height(), textBox.width(), textBox.height());
    painter.fillRect(band, theme::withOpacity(Qt::black, 140 / 255.0));
    painter.setPen(Qt::white);
    painter.drawText(band, Qt::AlignCenter, _settings.attribution);
}

void TileMapView::request(int zoom, int column, int row) {
    const QString key = tileKey(zoom, column, row);
    // Each repaint asks again for every missing tile, so this check stops duplicate downloads and
    // keeps a failed tile from being requested over and over.
    if (_pending.contains(key) || _failed.contains(key)) {
        return;
    }
    _pending.insert(key);
    QNetworkRequest request(QUrl(maps::tileAddress(_settings.tileTemplate, zoom, column, row)));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("app.quorvel"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setTransferTimeout(static_cast<int>(maps::kTileDownloadLimit.count()));
    QNetworkReply *reply = _network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] { tileFinished(reply, key); });
}

void TileMapView::tileFinished(QNetworkReply *reply, const QString &key) {
    reply->deleteLater();
    // Done before the outcome is known, so the key leaves the pending set on failure as well.
    _pending.remove(key);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QImage image;
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        image = QImage::fromData(reply->readAll());
    }
    // Covers network errors, any status other than 200, and a body that does not decode as an
    // image.
    if (image.isNull()) {
        _failed.insert(key);
        emit tileFailed();
        return;
    }
    if (_tiles.size() >= kTileMapViewCacheLimit) {
        // The slash is part of the prefix so that level 1 does not also match keys such as
        // "15/3/4". Tiles of the shown level are kept, so the map can grow past the limit while
        // one level is in view.
        const QString shown = QString::number(tileZoom()) + QLatin1Char('/');
        for (auto it = _tiles.begin(); it != _tiles.end();) {
            it = it.key().startsWith(shown) ? std::next(it) : _tiles.erase(it);
        }
    }
    _tiles.insert(key, image);
    update();
    emit tileArrived();
}

void TileMapView::zoomAbout(const QPointF &anchor, double zoom) {
    zoom = std::clamp(zoom, maps::kMinViewZoom, maps::kMaxViewZoom);
    // Has to be read before the zoom changes, since it depends on the old scale. For an anchor 100
    // px right of the middle and one level in, the place lands 200 px right; moving the centre by
    // the 100 px difference brings it back under the anchor.
    const maps::GeoPosition fixed = positionAt(anchor);
    _zoom = zoom;
    // Keep the place under the anchor where it was.
    const QPointF shift = pointOf(fixed) - anchor;
    const QPointF centre = maps::latLngToWorldPixel(_zoom, _center.lat, _center.lng) + shift;
    _center = maps::worldPixelToLatLng(_zoom, centre);
    update();
    emit cameraChanged();
}

// The delta is how far the picture moves, so the centre goes the opposite way: dragging 10 px
// right moves the centre 10 px left.
void TileMapView::panBy(const QPointF &delta) {
    const QPointF centre = maps::latLngToWorldPixel(_zoom, _center.lat, _center.lng) - delta;
    _center = maps::worldPixelToLatLng(_zoom, centre);
    update();
    emit cameraChanged();
}

void TileMapView::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        _dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void TileMapView::mouseMoveEvent(QMouseEvent *event) {
    if (_dragFrom) {
        panBy(event->position() - *_dragFrom);
        // Restarting from the current point makes each move apply only the distance since the last
        // one.
        _dragFrom = event->position();
    }
}

void TileMapView::mouseReleaseEvent(QMouseEvent *event) {
    _dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
    QWidget::mouseReleaseEvent(event);
}

// The base class is not called, because its default treats the second press as an ordinary press
// and would start a drag.
void TileMapView::mouseDoubleClickEvent(QMouseEvent *event) {
    zoomAbout(event->position(), _zoom + 1);
}

void TileMapView::wheelEvent(QWheelEvent *event) {
    // A usual wheel notch reports 120, which makes one step of a quarter level. Finer devices
    // report less and zoom by fractions of that.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) {
        zoomAbout(event->position(), _zoom + steps * kTileMapViewWheelStep);
    }
    event->accept();
}

void TileMapView::keyPressEvent(QKeyEvent *event) {
    const QPointF middle(width() / 2.0, height() / 2.0);
    switch (event->key()) {
    case Qt::Key_Left:
        // The picture moves right so that what lies to the left comes into view; the other arrows
        // follow the same rule.
        panBy({kTileMapViewKeyPan, 0});
        break;
    case Qt::Key_Right:
        panBy({-kTileMapViewKeyPan, 0});
        break;
    case Qt::Key_Up:
        panBy({0, kTileMapViewKeyPan});
        break;
    case Qt::Key_Down:
        panBy({0, -kTileMapViewKeyPan});
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAbout(middle, _zoom + 0.5);
        break;
    case Qt::Key_Minus:
        zoomAbout(middle, _zoom - 0.5);
        break;
    default:
        // Returns without accepting, so keys the map does not use can still reach the parent
        // widget.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace quorvel::widgets
