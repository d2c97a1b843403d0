#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel::widgets {
class LiveMemberMarker;
}

namespace quorvel::checkins {

// A position's pin on the map: its tip on the point.
struct MapPin {
    QString id;
    QPointF point; // normalised
    QString label;
    bool checkedIn = false;
    bool operator==(const MapPin &) const = default;
};

// A member's live marker on the map: coloured by its age unless a colour is given (the member's
// own location).
struct MapLiveMarker {
    QString id;
    QPointF point; // normalised, may lie a little outside 0 … 1
    QString initials;
    int ageSeconds = 0;
    std::optional<QColor> color;
    bool operator==(const MapLiveMarker &) const = default;
};

// The stadium map of the check-ins screen: the image fitted into its box, the positions' pins and
// the live markers painted over it in list order. The map zooms from 1 to 5 times (wheel, pinch,
// plus and minus keys) and pans by dragging, up to 24 px beyond its edges; pins and markers keep
// their size and stand on their zoomed points. A click (or Enter at the keyboard pointer, moved
// with the arrow keys) reports the point in the drawing area's own, unzoomed pixels, the area's
// size and the zoom, so that hits are measured in screen pixels.
class CheckinsMapView : public QWidget {
    Q_OBJECT

public:
    using TapHandler = std::function<void(QPointF tap, QSizeF area, double scale)>;

    static constexpr int kPinWidth = 36;
    static constexpr int kPinHeight = 40;
    static constexpr int kLiveWidth = 44;
    static constexpr int kLiveHeight = 50;
    static constexpr double kMinScale = 1.0;
    static constexpr double kMaxScale = 5.0;
    static constexpr double kPanMargin = 24.0;
    // One wheel notch or key press zooms by this factor.
    static constexpr double kZoomStep = 1.25;

    explicit CheckinsMapView(QWidget *parent = nullptr);

    void setImage(const QByteArray &bytes, std::optional<double> aspectRatio);
    void setPins(QList<MapPin> pins);
    void setLiveMarkers(QList<MapLiveMarker> markers);
    void setOnTap(TapHandler onTap) { _onTap = std::move(onTap); }

    const QList<MapPin> &pins() const { return _pins; }
    const QList<MapLiveMarker> &liveMarkers() const { return _live; }
    // The live marker of an id as drawn now, none when it has none.
    widgets::LiveMemberMarker *liveMarkerWidget(const QString &id) const { return _liveWidgets.value(id); }
    double aspectRatio() const { return _aspectRatio; }
    // The drawing area in this widget's coordinates.
    QRectF areaRect() const;
    // Reports a tap at a widget position, as a click there does.
    void tapAtWidgetPoint(const QPointF &point);

    double scale() const { return _scale; }
    // How far the zoomed map is moved, in widget pixels from the area's top-left corner.
    QPointF pan() const;
    // Zooms by factor (within 1 … 5) keeping the map under widgetPoint where it is.
    void zoomAt(const QPointF &widgetPoint, double factor);
    void panBy(const QPointF &delta);
    void resetView();
    // Where a normalised map point is drawn now, in this widget's coordinates.
    QPointF widgetPointOf(const QPointF &normalised) const;
    QPointF keyboardPointer() const { return _cursor; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The sprite under key, drawn once at size and the screen's pixel ratio onto a clear ground.
    const QPixmap &cachedSprite(const QString &key, QSize size, qreal ratio,
                                const std::function<void(QPainter &)> &draw);
    const QPixmap &pinSprite(const QString &label, bool checkedIn, qreal ratio);
    // Puts each live marker's tip on its zoomed point, in list order one above the other.
    void placeLiveMarkers();
    // Keeps every edge of the zoomed map within 24 (zoomed) px of the area's edge.
    void setPanClamped(QPointF pan);
    // Moves the map so that the keyboard pointer stays in sight.
    void keepPointerInView();
    const QPixmap &mapLayer(const QRectF &area);

    QImage _image;
    double _aspectRatio = 1.0;
    QList<MapPin> _pins;
    QList<MapLiveMarker> _live;
    // The live markers are widgets of their own (they pulse and fade their colour), kept by id so
    // that a marker keeps its animation across updates; the layer over the map box clips them.
    QWidget *_liveLayer = nullptr;
    QHash<QString, widgets::LiveMemberMarker *> _liveWidgets;
    TapHandler _onTap;
    QHash<QString, QPixmap> _sprites;
    QPointF _cursor{0.5, 0.5};
    double _scale = 1.0;
    // The pan as fractions of the area's width and height, so that it survives a resize.
    QPointF _panShare;
    // The image as shown under the current zoom and pan, drawn again only when they change.
    QPixmap _layer;
    QString _layerKey;
    std::optional<QPointF> _pressAt;
    QPointF _lastDrag;
    bool _dragging = false;
};

} // namespace quorvel::checkins
