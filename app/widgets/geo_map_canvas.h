#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace quorvel {
class DisplaySettingsService;
}

namespace quorvel::widgets {

// One numbered point marker over a map image; x and y are normalised (0 … 1 from the top left).
struct GeoMapMarker {
    QString id;
    double x = 0;
    double y = 0;
    QString label;
    QColor color; // carried along; every point marker is drawn in the map teal
    bool operator==(const GeoMapMarker &) const = default;
};

// The initials of a member label: "?" without a word, the first two characters of a single word,
// else the first characters of the first and the last word; upper case.
QString initialsFromLabel(const QString &label);

// Width / height of the first frame of an encoded image; 1.5 when it cannot be read.
double decodeImageAspect(const QByteArray &bytes);

// The drawing of one point marker: a 38 px box centred on its point holding a teal disc with a
// white rim, a soft shadow and the label in white bold.
class GeoMarkerWidget {
public:
    static constexpr int kBox = 38;
    static inline const QColor kTeal{0x00, 0x89, 0x7B};

    explicit GeoMarkerWidget(GeoMapMarker marker) : _marker(std::move(marker)) {}

    const GeoMapMarker &marker() const { return _marker; }
    // The finished marker (kBox square) at the given device pixel ratio.
    static QPixmap render(const QString &label, qreal devicePixelRatio);
    void paint(QPainter &painter, const QPointF &topLeft) const;

private:
    GeoMapMarker _marker;
};

// A stadium map image at its own aspect ratio, as large as the widget allows and centred, with
// rounded corners and point markers over it. With a tap handler, a click (or Enter on the keyboard
// pointer, moved with the arrow keys) reports the normalised image position, clamped to 0 … 1.
class GeoMapCanvas : public QWidget {
    Q_OBJECT

public:
    using TapHandler = std::function<void(double x, double y)>;

    static constexpr qreal kCornerRadius = 14;

    GeoMapCanvas(QByteArray imageBytes, double aspectRatio, TapHandler onTap = {}, QList<GeoMapMarker> markers = {},
                 QWidget *parent = nullptr);

    void setImage(QByteArray imageBytes, double aspectRatio);
    void setMarkers(QList<GeoMapMarker> markers);
    void setOnTap(TapHandler onTap);

    const QList<GeoMapMarker> &markers() const { return _markers; }
    double aspectRatio() const { return _aspectRatio; }
    bool takesTaps() const { return static_cast<bool>(_onTap); }

    // The box the image takes in an available space: the full width, unless the height is finite
    // and too small, then the full height. A non-finite height counts as unbounded.
    static QSizeF fittedSize(qreal maxWidth, qreal maxHeight, double aspectRatio);
    // Where the image is drawn in this widget.
    QRectF imageRect() const;
    // A normalised image position in widget coordinates.
    QPointF pointOnImage(double x, double y) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void tapAt(double x, double y);
    void applyTexts();
    // The image scaled to the current box with its rounded corners, redone only on a new size.
    const QPixmap &scaledImage();
    const QPixmap &markerSprite(const QString &label, qreal devicePixelRatio);

    QByteArray _imageBytes;
    QImage _image;
    double _aspectRatio = 1.5;
    TapHandler _onTap;
    QList<GeoMapMarker> _markers;
    QPixmap _scaled;
    QHash<QString, QPixmap> _sprites;
    qreal _spriteRatio = 0;
    // The keyboard pointer, shown while the canvas has focus and takes taps.
    QPointF _cursor{0.5, 0.5};
};

// The pin of a member's live location: 44 × 50 px, its tip at the bottom centre, coloured by the
// location's age unless a colour is given, pulsing while it is fresh and motion is allowed.
class LiveMemberMarker : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 44;
    static constexpr int kHeight = 50;
    static constexpr int kPulseMs = 1600;
    static constexpr int kColourChangeMs = 500;
    static inline const QColor kFresh{0x2E, 0x7D, 0x32};
    static inline const QColor kRecent{0x15, 0x65, 0xC0};
    static inline const QColor kOld{0xC6, 0x28, 0x28};

    // settings: the display settings to follow; without one the process-wide service, and
    // without that no motion.
    LiveMemberMarker(QString label, int ageSeconds, std::optional<QColor> color = std::nullopt,
                     DisplaySettingsService *settings = nullptr, QWidget *parent = nullptr);

    static QColor markerColor(int ageSeconds, const std::optional<QColor> &color);
    static bool isStale(int ageSeconds, const std::optional<QColor> &color);
    // The top-left corner that puts the pin's tip on point.
    static QPoint topLeftFor(const QPointF &point);

    void setAge(int ageSeconds);
    void setLabel(const QString &label);
    void setColor(std::optional<QColor> color);

    bool stale() const { return isStale(_ageSeconds, _color); }
    bool motionAllowed() const;
    bool pulsing() const { return _pulse.state() == QAbstractAnimation::Running; }
    double pulseValue() const;
    QColor shownColor() const { return _shown; }
    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void syncMotion();
    void updateColor();

    QString _label;
    int _ageSeconds = 0;
    std::optional<QColor> _color;
    QPointer<DisplaySettingsService> _settings;
    QVariantAnimation _pulse;
    QVariantAnimation _colorChange;
    QColor _shown;
};

} // namespace quorvel::widgets
