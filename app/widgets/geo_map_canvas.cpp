/*
 * Draws a picture map with round label markers, reports taps on it as fractions of the picture,
 * and draws a live position pin whose colour follows age. The canvas keeps positions as 0 to 1
 * fractions and turns them into pixels through imageRect(), which painting, hit testing and the
 * keyboard pointer share. Scaled picture and marker sprites are cached and rebuilt when size or
 * pixel ratio no longer fits. Mouse and keyboard both end in tapAt(), which clamps and calls the
 * handler. The pin runs two animations, a looping pulse and a colour fade, which the display
 * settings can stop.
 */
#include "widgets/geo_map_canvas.h"

#include "services/settings/display_settings_service.h"
#include "theme/app_colors.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QBuffer>
#include <QEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quorvel::widgets {

namespace {

constexpr double kFallbackAspect = 1.5;
constexpr int kHalfBox = GeoMarkerWidget::kBox / 2;

// Zero, negative, infinite and NaN ratios become 1.5, so the later divisions by the aspect have a
// positive divisor.
double usableAspect(double aspectRatio) {
    return std::isfinite(aspectRatio) && aspectRatio > 0 ? aspectRatio : kFallbackAspect;
}

// Anything not finite gives 0, so positive infinity ends at 0 and not at 1.
double clamp01(double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

// A soft shadow under a disc: black fading out over blur pixels past its edge.
void paintDiscShadow(QPainter &painter, const QPointF &centre, qreal radius, qreal blur, qreal opacity) {
    QRadialGradient shadow(centre, radius + blur);
    // The gradient spans radius + blur, and this is the fraction of it that keeps full strength.
    // For radius 15 and blur 5 it is 10 / 20 = 0.5: solid up to 10 px, then fading to nothing at
    // 20 px. The lower bound of 0 covers a blur larger than the radius.
    const qreal inner = std::max<qreal>(0, (radius - blur) / (radius + blur));
    shadow.setColorAt(0, theme::withOpacity(Qt::black, int(255 * opacity) / 255.0));
    shadow.setColorAt(inner, theme::withOpacity(Qt::black, int(255 * opacity) / 255.0));
    shadow.setColorAt(1, QColor(Qt::transparent));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(centre, radius + blur, radius + blur);
}

// The size is set in pixels, so a label keeps its fit in the fixed-size discs whatever point size
// the application font has.
QFont labelFont(int weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(11);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// The map pin of the location symbol, 24 units high with its tip at (12, 22).
QPainterPath pinPath() {
    // Starts at the top centre and goes down the left side to the tip, then mirrors the curves up
    // the right side. The outline spans x 5 to 19 and y 2 to 22; paintEvent() relies on the tip's
    // place to position the pin.
    QPainterPath path;
    path.moveTo(12, 2);
    path.cubicTo(8.13, 2, 5, 5.13, 5, 9);
    path.cubicTo(5, 14.25, 12, 22, 12, 22);
    path.cubicTo(12, 22, 19, 14.25, 19, 9);
    path.cubicTo(19, 5.13, 15.87, 2, 12, 2);
    path.closeSubpath();
    return path;
}

} // namespace

// Two or more words give the first letters of the first and last word, so "anna maria lopez"
// becomes "AL". A single word gives its first two letters, "anna" becoming "AN", and a blank label
// gives "?".
QString initialsFromLabel(const QString &label) {
    const QStringList parts = label.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return QStringLiteral("?");
    }
    // Characters are code points, so a letter outside the basic plane is never cut in half.
    const auto firstCharacters = [](const QString &part, int count) {
        const QList<uint> codePoints = part.toUcs4();
        // The count is capped at the word's length, so a one-letter word does not read past the
        // end of the list.
        return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()),
                                 std::min<qsizetype>(count, codePoints.size()));
    };
    if (parts.size() == 1) {
        return firstCharacters(parts.front(), 2).toUpper();
    }
    return (firstCharacters(parts.front(), 1) + firstCharacters(parts.back(), 1)).toUpper();
}

// Returns width divided by height, for example 1200 by 800 gives 1.5. Empty or undecodable bytes
// give the fallback, so callers get a positive number in every case.
double decodeImageAspect(const QByteArray &bytes) {
    if (bytes.isEmpty()) {
        return kFallbackAspect;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    // The reader opens the buffer itself, since it is handed over unopened.
    QImageReader reader(&buffer);
    QSize size = reader.size();
    if (!size.isValid()) {
        // Some formats tell their size only once decoded.
        const QImage frame = reader.read();
        // A failed decode leaves a null image of size 0 by 0, which the check below turns into the
        // fallback.
        size = frame.size();
    }
    if (size.width() <= 0 || size.height() <= 0) {
        return kFallbackAspect;
    }
    const double ratio = double(size.width()) / double(size.height());
    return std::isfinite(ratio) && ratio > 0 ? ratio : kFallbackAspect;
}

// ---- GeoMarkerWidget ----

QPixmap GeoMarkerWidget::render(const QString &label, qreal devicePixelRatio) {
    // Rounded up so that a fractional pixel ratio does not cut off the last row and column of the
    // box.
    const int side = int(std::ceil(kBox * devicePixelRatio));
    QPixmap sprite(side, side);
    // Must come before the painter is created: from here on drawing uses logical pixels, and the
    // same coordinates fit every ratio.
    sprite.setDevicePixelRatio(devicePixelRatio);
    sprite.fill(Qt::transparent);
    QPainter painter(&sprite);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(kHalfBox, kHalfBox);
    constexpr qreal radius = 15;
    constexpr qreal border = 2.5;
    // Painted first so that the disc covers its middle; the 2 px offset lets it show mostly below.
    paintDiscShadow(painter, centre + QPointF(0, 2), radius, 5, 0.38);
    painter.setPen(QPen(Qt::white, border));
    painter.setBrush(kTeal);
    // A pen is centred on the outline, so half the border is taken off: 15 - 1.25 = 13.75, and the
    // white edge then ends exactly at radius 15.
    painter.drawEllipse(centre, radius - border / 2, radius - border / 2);
    painter.setPen(Qt::white);
    painter.setFont(labelFont(700));
    painter.drawText(QRectF(0, 0, kBox, kBox), Qt::AlignCenter, label);
    return sprite;
}

// Renders a new sprite on each call; the canvas goes through markerSprite() instead, which caches
// them.
void GeoMarkerWidget::paint(QPainter &painter, const QPointF &topLeft) const {
    painter.drawPixmap(topLeft, render(_marker.label, painter.device()->devicePixelRatioF()));
}

// ---- GeoMapCanvas ----

GeoMapCanvas::GeoMapCanvas(QByteArray imageBytes, double aspectRatio, TapHandler onTap, QList<GeoMapMarker> markers,
                           QWidget *parent)
    : QWidget(parent), _markers(std::move(markers)) {
    setObjectName(QStringLiteral("geo_map_canvas"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setImage(std::move(imageBytes), aspectRatio);
    setOnTap(std::move(onTap));
    applyTexts();
}

void GeoMapCanvas::setImage(QByteArray imageBytes, double aspectRatio) {
    _imageBytes = std::move(imageBytes);
    // Bytes that cannot be decoded leave a null image, for which scaledImage() paints a plain
    // panel.
    _image = QImage::fromData(_imageBytes);
    _aspectRatio = usableAspect(aspectRatio);
    // The cache check compares size and pixel ratio but not content, so without this reset a new
    // picture in the same box would keep showing the old one.
    _scaled = QPixmap();
    // The aspect feeds heightForWidth() and sizeHint(), so the layout has to ask again.
    updateGeometry();
    update();
}

void GeoMapCanvas::setMarkers(QList<GeoMapMarker> markers) {
    _markers = std::move(markers);
    update();
}

// An empty handler makes the canvas a plain picture: no focus, no cross cursor, no pointer ring
// and no tap hint for screen readers.
void GeoMapCanvas::setOnTap(TapHandler onTap) {
    _onTap = std::move(onTap);
    setFocusPolicy(_onTap ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(_onTap ? Qt::CrossCursor : Qt::ArrowCursor);
    applyTexts();
    update();
}

void GeoMapCanvas::applyTexts() {
    setAccessibleName(kitText("geoMapCanvasName"));
    setAccessibleDescription(_onTap ? kitText("geoMapCanvasTapHint") : QString());
}

// Fits the width first and falls back to the height. For 600 by 300 at aspect 1.5 the height would
// be 400, so it becomes 300 and the width 450. An infinite maxHeight leaves the width alone to
// decide.
QSizeF GeoMapCanvas::fittedSize(qreal maxWidth, qreal maxHeight, double aspectRatio) {
    const double aspect = usableAspect(aspectRatio);
    qreal width = maxWidth;
    qreal height = maxWidth / aspect;
    if (std::isfinite(maxHeight) && height > maxHeight) {
        height = maxHeight;
        width = aspect * maxHeight;
    }
    return {width, height};
}

// Centres the fitted picture in the widget; a 450 by 300 picture in a 600 by 300 widget starts at
// x 75. Painting and hit testing must both use this box, or taps would drift from what is shown.
QRectF GeoMapCanvas::imageRect() const {
    const QSizeF size = fittedSize(width(), height(), _aspectRatio);
    return {(width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()};
}

QPointF GeoMapCanvas::pointOnImage(double x, double y) const {
    const QRectF box = imageRect();
    return {box.left() + x * box.width(), box.top() + y * box.height()};
}

int GeoMapCanvas::heightForWidth(int width) const {
    return int(std::lround(width / _aspectRatio));
}

QSize GeoMapCanvas::sizeHint() const {
    return {480, heightForWidth(480)};
}

// Returns the cached picture in device pixels with its rounded corners already cut. The reference
// is to a member that the next rebuild replaces, so use it at once.
const QPixmap &GeoMapCanvas::scaledImage() {
    const QRectF box = imageRect();
    const qreal ratio = devicePixelRatioF();
    const QSize device(int(std::lround(box.width() * ratio)), int(std::lround(box.height() * ratio)));
    if (_scaled.size() == device && qFuzzyCompare(_scaled.devicePixelRatio(), ratio)) {
        return _scaled;
    }
    // At least one pixel each way, because a painter cannot work on an image of size zero.
    QImage rounded(device.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    rounded.setDevicePixelRatio(ratio);
    rounded.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is moved into the pixmap.
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        const QRectF local(QPointF(0, 0), box.size());
        clip.addRoundedRect(local, kCornerRadius, kCornerRadius);
        painter.setClipPath(clip);
        if (_image.isNull()) {
            painter.fillRect(local, palette().color(QPalette::Mid));
        } else {
            // Scaling once to the box keeps every later frame a plain copy.
            painter.drawImage(local, _image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
    }
    _scaled = QPixmap::fromImage(std::move(rounded));
    return _scaled;
}

const QPixmap &GeoMapCanvas::markerSprite(const QString &label, qreal devicePixelRatio) {
    // Sprites are drawn for one pixel ratio, so a move to a screen with another ratio drops them
    // all. Markers with the same label share one sprite, and setMarkers() leaves the cache in
    // place.
    if (!qFuzzyCompare(_spriteRatio, devicePixelRatio)) {
        _sprites.clear();
        _spriteRatio = devicePixelRatio;
    }
    auto it = _sprites.find(label);
    if (it == _sprites.end()) {
        it = _sprites.insert(label, GeoMarkerWidget::render(label, devicePixelRatio));
    }
    return *it;
}

void GeoMapCanvas::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRectF box = imageRect();
    if (box.isEmpty()) {
        return;
    }
    painter.drawPixmap(box.topLeft(), scaledImage());
    // Set after the picture is drawn: it cuts markers near the border at the box, so they do not
    // spill into the margins.
    painter.setClipRect(box);
    const qreal ratio = devicePixelRatioF();
    for (const GeoMapMarker &marker : _markers) {
        const QPointF topLeft(box.left() + marker.x * box.width() - kHalfBox,
                              box.top() + marker.y * box.height() - kHalfBox);
        painter.drawPixmap(topLeft, markerSprite(marker.label, ratio));
    }
    if (_onTap && hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF at = pointOnImage(_cursor.x(), _cursor.y());
        painter.setBrush(Qt::NoBrush);
        // A 4 px dark ring under a 2 px white one leaves 1 px of dark on either side, which keeps
        // the pointer visible on light and dark pictures.
        painter.setPen(QPen(theme::withOpacity(Qt::black, 160 / 255.0), 4));
        painter.drawEllipse(at, 10, 10);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawEllipse(at, 10, 10);
    }
}

void GeoMapCanvas::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    update();
}

// Common end of mouse and keyboard taps; without a handler it does nothing.
void GeoMapCanvas::tapAt(double x, double y) {
    if (!_onTap) {
        return;
    }
    // The handler may replace the handler or the markers; it gets its own copy to run.
    const TapHandler handler = _onTap;
    handler(clamp01(x), clamp01(y));
}

void GeoMapCanvas::mouseReleaseEvent(QMouseEvent *event) {
    const QRectF box = imageRect();
    const QPointF at = event->position();
    // Clicks in the margins, or with another button, go to the base class. The edges count as
    // inside, and the empty box test also guards the divisions below.
    if (!_onTap || event->button() != Qt::LeftButton || box.isEmpty() || at.x() < box.left() || at.x() > box.right() ||
        at.y() < box.top() || at.y() > box.bottom()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // With a box from x 75 and 450 wide, a click at x 300 gives 225 / 450 = 0.5.
    const double x = (at.x() - box.left()) / box.width();
    const double y = (at.y() - box.top()) / box.height();
    // The keyboard pointer continues from the last click.
    _cursor = {clamp01(x), clamp01(y)};
    tapAt(x, y);
}

void GeoMapCanvas::keyPressEvent(QKeyEvent *event) {
    if (!_onTap) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Steps are fractions of the map: on a box 450 px wide, 0.01 is 4.5 px and 0.1 with Shift is
    // 45 px.
    const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? 0.1 : 0.01;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        tapAt(_cursor.x(), _cursor.y());
        return;
    default:
        // The arrows move the pointer within the map, as on the other maps.
        if (!moveMapPointer(_cursor, event->key(), step)) {
            QWidget::keyPressEvent(event);
            return;
        }
    }
    update();
}

// The pointer ring depends on focus, so gaining or losing it needs a repaint.
void GeoMapCanvas::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    update();
}

void GeoMapCanvas::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    update();
}

void GeoMapCanvas::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        applyTexts();
    }
}

// ---- LiveMemberMarker ----

LiveMemberMarker::LiveMemberMarker(QString label, int ageSeconds, std::optional<QColor> color,
                                   DisplaySettingsService *settings, QWidget *parent)
    : QWidget(parent), _label(std::move(label)), _ageSeconds(std::max(0, ageSeconds)), _color(std::move(color)) {
    setObjectName(QStringLiteral("live_member_marker"));
    setFixedSize(kWidth, kHeight);
    // Clicks pass through the pin to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString(kitText("liveMemberMarkerName")).arg(_label));
    if (!settings) {
        // A settings service that cannot be had is tolerated: _settings stays null, and
        // motionAllowed() then keeps the marker still.
        try {
            settings = &DisplaySettingsService::instance();
        } catch (...) {
            settings = nullptr;
        }
    }
    _settings = settings;
    if (_settings) {
        connect(_settings, &DisplaySettingsService::changed, this, [this] {
            syncMotion();
            update();
        });
    }
    _pulse.setStartValue(0.0);
    _pulse.setEndValue(1.0);
    _pulse.setDuration(kPulseMs);
    // Loops until syncMotion() stops it.
    _pulse.setLoopCount(-1);
    connect(&_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
    _colorChange.setDuration(kColourChangeMs);
    // _shown is the colour being painted, which during a fade lies between the old and the target
    // colour.
    connect(&_colorChange, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _shown = value.value<QColor>();
        update();
    });
    // Set directly, so the marker appears in its colour without a fade.
    _shown = markerColor(_ageSeconds, _color);
    syncMotion();
}

// A given colour wins over the age. Otherwise 15 seconds is still fresh, 16 to 300 is recent and
// 301 is old.
QColor LiveMemberMarker::markerColor(int ageSeconds, const std::optional<QColor> &color) {
    if (color) {
        return *color;
    }
    if (ageSeconds <= 15) {
        return kFresh;
    }
    return ageSeconds <= 300 ? kRecent : kOld;
}

// Uses the same limit of 300 as markerColor(); change both together, or the pulse and the old
// colour would disagree.
bool LiveMemberMarker::isStale(int ageSeconds, const std::optional<QColor> &color) {
    return !color && ageSeconds > 300;
}

// Places the widget so that the middle of its bottom edge, where the pin's tip is drawn, lies on
// the point.
QPoint LiveMemberMarker::topLeftFor(const QPointF &point) {
    return QPoint(int(std::lround(point.x())) - kWidth / 2, int(std::lround(point.y())) - kHeight);
}

bool LiveMemberMarker::motionAllowed() const {
    return _settings && _settings->effectiveAnimationsEnabled();
}

double LiveMemberMarker::pulseValue() const {
    return _pulse.currentValue().toDouble();
}

void LiveMemberMarker::setAge(int ageSeconds) {
    _ageSeconds = std::max(0, ageSeconds);
    updateColor();
}

void LiveMemberMarker::setLabel(const QString &label) {
    if (label != _label) {
        _label = label;
        setAccessibleName(QString(kitText("liveMemberMarkerName")).arg(_label));
        update();
    }
}

void LiveMemberMarker::setColor(std::optional<QColor> color) {
    _color = std::move(color);
    updateColor();
}

void LiveMemberMarker::updateColor() {
    const QColor target = markerColor(_ageSeconds, _color);
    // A running fade must not be skipped even if the colours match: when the target flips back
    // before the first step, _shown still equals it, yet the fade would go on to the wrong colour.
    if (target == _shown && _colorChange.state() != QAbstractAnimation::Running) {
        update();
        return;
    }
    _colorChange.stop();
    if (motionAllowed()) {
        // Starts from the colour on screen, so an interrupted fade turns without a jump.
        _colorChange.setStartValue(_shown);
        _colorChange.setEndValue(target);
        _colorChange.start();
    } else {
        _shown = target;
    }
    update();
}

void LiveMemberMarker::syncMotion() {
    if (motionAllowed()) {
        if (_pulse.state() != QAbstractAnimation::Running) {
            _pulse.start();
        }
        return;
    }
    _pulse.stop();
    // Stopping keeps the current time, so the pulse is put back to its start by hand.
    _pulse.setCurrentTime(0);
    if (_colorChange.state() == QAbstractAnimation::Running) {
        _colorChange.stop();
        // A fade cut short would leave a colour in between, so the target is taken at once. The
        // caller does the repaint.
        _shown = markerColor(_ageSeconds, _color);
    }
}

void LiveMemberMarker::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal centreX = kWidth / 2.0;
    if (!stale() && motionAllowed()) {
        const double v = pulseValue();
        // The ring grows from 28 to 42 px while it fades: halfway it is 35 px wide with an alpha
        // of 0.175, and at the end it is invisible, which hides the jump back to the start.
        const qreal diameter = 28 + 14 * v;
        QColor ring = _shown;
        ring.setAlphaF(float((1 - v) * 0.35));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ring);
        painter.drawEllipse(QRectF(centreX - diameter / 2, 0, diameter, diameter));
    }
    // The symbol is 50 px high, moved down so that its tip sits on the bottom edge.
    constexpr qreal scale = kHeight / 24.0;
    painter.save();
    // Moves the symbol's point (12, 22) to the bottom centre of the widget. The offset is in
    // widget pixels, so it has to come before the scaling.
    painter.translate(centreX - 12 * scale, kHeight - 22 * scale);
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_shown);
    painter.drawPath(pinPath());
    painter.restore();

    // Drawn after restore(), in plain widget pixels: the white disc covers y 7 to 36 on top of the
    // pin's head.
    const QRectF disc(centreX - 14.5, 7, 29, 29);
    paintDiscShadow(painter, disc.center(), 14.5, 3, 0.38);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(disc);
    painter.setPen(_shown);
    painter.setFont(labelFont(800));
    painter.drawText(disc, Qt::AlignCenter, _label);
}

} // namespace quorvel::widgets
