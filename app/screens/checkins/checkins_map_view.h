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

namespace quorvel::checkins {

// A position's pin on the map: its tip on the point.
struct MapPin {
    QString id;
    QPointF point; // normalised
    QString label;
    bool checkedIn = false;
    bool operator==(const MapPin &) const = default;
};

// A member's live marker on the map.
struct MapLiveMarker {
    QString id;
    QPointF point; // normalised, may lie a little outside 0 … 1
    QString initials;
    QColor color;
    bool operator==(const MapLiveMarker &) const = default;
};

// The stadium map of the check-ins screen: the image fitted into its box, the positions' pins and
// the live markers painted over it in list order. A click (or Enter at the keyboard pointer, moved
// with the arrow keys) reports the point in the drawing area's own pixels and the area's size.
class CheckinsMapView : public QWidget {
    Q_OBJECT

public:
    using TapHandler = std::function<void(QPointF tap, QSizeF area)>;

    static constexpr int kPinWidth = 36;
    static constexpr int kPinHeight = 40;
    static constexpr int kLiveWidth = 44;
    static constexpr int kLiveHeight = 50;

    explicit CheckinsMapView(QWidget *parent = nullptr);

    void setImage(const QByteArray &bytes, std::optional<double> aspectRatio);
    void setPins(QList<MapPin> pins);
    void setLiveMarkers(QList<MapLiveMarker> markers);
    void setOnTap(TapHandler onTap) { _onTap = std::move(onTap); }

    const QList<MapPin> &pins() const { return _pins; }
    const QList<MapLiveMarker> &liveMarkers() const { return _live; }
    double aspectRatio() const { return _aspectRatio; }
    // The drawing area in this widget's coordinates.
    QRectF areaRect() const;
    // Reports a tap at a widget position, as a click there does.
    void tapAtWidgetPoint(const QPointF &point);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    const QPixmap &pinSprite(const QString &label, bool checkedIn, qreal ratio);
    const QPixmap &liveSprite(const QString &initials, const QColor &color, qreal ratio);

    QImage _image;
    double _aspectRatio = 1.0;
    QList<MapPin> _pins;
    QList<MapLiveMarker> _live;
    TapHandler _onTap;
    QPixmap _scaled;
    QHash<QString, QPixmap> _sprites;
    QPointF _cursor{0.5, 0.5};
};

} // namespace quorvel::checkins
