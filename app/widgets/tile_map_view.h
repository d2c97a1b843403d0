#pragma once

#include "platform/map_tiles/tile_source.h"

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QSet>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;

namespace quorvel::widgets {

// A satellite map of XYZ tiles in Web Mercator at a fractional zoom (2 … 20), without rotation:
// dragged with the mouse, zoomed with the wheel (about the pointer) or a double click, and on the
// keyboard with the arrows and + / -. Tiles come over the network through a disk cache and are
// kept in memory while shown.
class TileMapView : public QWidget {
    Q_OBJECT

public:
    struct Camera {
        maps::GeoPosition center;
        double zoom = 0;
        QSize size;
        bool operator==(const Camera &) const = default;
    };

    static constexpr maps::GeoPosition kInitialCenter{51.1657, 10.4515};
    static constexpr double kInitialZoom = 6;

    // cacheFolder: where the disk cache keeps tiles; empty: no disk cache.
    TileMapView(maps::TileSourceSettings settings, QString cacheFolder, QWidget *parent = nullptr);
    ~TileMapView() override;

    Camera camera() const { return {_center, _zoom, size()}; }
    void moveTo(maps::GeoPosition center, double zoom);
    maps::GeoPosition positionAt(const QPointF &point) const;
    QPointF pointOf(maps::GeoPosition position) const;
    // Whether a tile drawn now covers any part of rect (view coordinates).
    bool showsTileIn(const QRectF &rect) const;
    int loadedTileCount() const { return static_cast<int>(_tiles.size()); }
    QNetworkAccessManager &network() { return *_network; }
    const maps::TileSourceSettings &settings() const { return _settings; }

signals:
    void cameraChanged();
    void tileArrived();
    // A tile that could not be loaded (no connection, a refusing server, no image in the answer).
    void tileFailed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int tileZoom() const;
    void zoomAbout(const QPointF &anchor, double zoom);
    void panBy(const QPointF &delta);
    void request(int zoom, int column, int row);
    void tileFinished(QNetworkReply *reply, const QString &key);
    static QString tileKey(int zoom, int column, int row);

    maps::TileSourceSettings _settings;
    QNetworkAccessManager *_network;
    maps::GeoPosition _center = kInitialCenter;
    double _zoom = kInitialZoom;
    QHash<QString, QImage> _tiles;
    QSet<QString> _pending;
    QSet<QString> _failed;
    std::optional<QPointF> _dragFrom;
};

} // namespace quorvel::widgets
