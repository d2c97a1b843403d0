/*
 * Shows game units as pages of tiles, with the stadium and the chat on the first logical page,
 * above a bar with page controls and goal buttons. One fixed set of tiles serves every page:
 * setGameUnits sorts the units into slots, and rebuildPage refills the tiles from the slots of the
 * page in view, then reapplies the chat and stadium state, the sizes and the bar. Input runs the
 * other way, from a tile to its owning carousel and on to the callbacks. A held press passes from
 * the tile's timer to the carousel's animation, which reports completion, while the release
 * reports the end. Tiles and free space feed one shared swipe object.
 */
#include "widgets/interactive_units_carousel.h"

#include "services/repositories/radio_partner_slots.h"
#include "theme/app_colors.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_slide_cover.h"
#include "widgets/page_swipe.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"
#include "widgets/unit_icon.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quorvel::widgets {

namespace {

const QColor kCarouselNavy(theme::AppColors::brand);
// The inset and the gap go into both the grid's layout and unitTileGeometry; were the two to
// differ, four rows would no longer fill the page's height exactly.
constexpr int kPageInset = 12;
constexpr int kTileGap = 5;
constexpr int kCarouselPageSlideMs = 300;

// The page dots of the navigator, painted in one widget: one 8-by-8 dot per page, 4 apart on
// either side, the page in view in club blue.
class CarouselPageDots final : public QWidget {
public:
    explicit CarouselPageDots(QWidget *parent) : QWidget(parent) {}
    // Dots that do not fit maxWidth wrap into further rows, 4 apart.
    void setPages(int count, int current, int maxWidth) {
        _count = count;
        _current = current;
        // At least one dot per row keeps the divisions below valid even for no pages or a tiny
        // width. With 7 pages and a maxWidth of 80, 5 dots fit in a row, which gives 2 rows and a
        // widget of 80 by 20.
        _perRow = std::max(1, std::min(count, maxWidth / 16));
        // The class is local to this file, so the dynamic properties are how code elsewhere can
        // read the count and the page.
        setProperty("count", count);
        setProperty("current", current);
        const int rows = count == 0 ? 0 : (count + _perRow - 1) / _perRow;
        setFixedSize(16 * std::min(count, _perRow), rows == 0 ? 0 : rows * 12 - 4);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < _count; ++i) {
            p.setBrush(i == _current ? kCarouselNavy : QColor(theme::AppColors::iconDisabled));
            // With 5 dots per row, dot 6 falls in column 1 of row 1 and is drawn at x 20, y 12.
            p.drawEllipse(QRectF(16.0 * (i % _perRow) + 4, 12.0 * (i / _perRow), 8, 8));
        }
    }

private:
    int _count = 0;
    int _current = 0;
    int _perRow = 1;
};

// The chat tile's unread count: white on a red pill, painted rather than styled, so that the
// eight tiles of a page need no style sheet of their own.
class CarouselBadge final : public QLabel {
public:
    explicit CarouselBadge(QWidget *parent) : QLabel(parent) {
        setAlignment(Qt::AlignCenter);
        QFont bold = font();
        bold.setPixelSize(12);
        bold.setBold(true);
        setFont(bold);
        QPalette colours = palette();
        // QLabel draws its text in the palette's WindowText colour, so white is set there.
        colours.setColor(QPalette::WindowText, Qt::white);
        setPalette(colours);
        // The side margins count towards the label's size hint, so the pill grows with its text
        // when layoutContent calls adjustSize.
        setContentsMargins(5, 0, 5, 0);
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        {
            // This painter lives in its own block because it must have ended before QLabel opens
            // another on the same widget to draw the text over the pill.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(theme::AppColors::danger));
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        QLabel::paintEvent(event);
    }
};

// A tile's rounded frame, filled and outlined, drawn once for a size and kept: the eight tiles
// of a page have two sizes at most, and a repaint only copies it.
QPixmap carouselTileFrame(QSize size, qreal ratio, const QColor &fill, const QColor &border, double width) {
    static QHash<QString, QPixmap> frames;
    // The key holds everything that changes the picture. The pixel ratio belongs to it, since the
    // same logical size needs more pixels on a denser screen.
    const QString key = QStringLiteral("%1x%2@%3|%4|%5|%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio)
                            .arg(fill.rgba())
                            .arg(border.rgba())
                            .arg(width);
    if (const auto found = frames.constFind(key); found != frames.cend()) {
        return found.value();
    }
    // Sizes change with the window; only the recent ones are worth keeping.
    if (frames.size() > 32) {
        frames.clear();
    }
    // The pixmap is allocated in device pixels and then told its ratio, so the drawing below can
    // use logical units.
    QPixmap frame(size * ratio);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        // The inset of 1 is half the widest pen used here, 2, so the outline is not cut at the
        // pixmap's edge.
        outline.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1), 8, 8);
        painter.fillPath(outline, fill);
        painter.setPen(QPen(border, width));
        painter.drawPath(outline);
    }
    frames.insert(key, frame);
    return frame;
}

} // namespace

// Divides the page among four rows and two columns. At 400 by 600 and scale 1 the height is (600 -
// 24 - 15) / 4 = 140.25, the width 185.5, the label 16 (capped) and the icon 70.125. At a height
// of 300 a row's share would be 65.25, so the minimum of 80 holds and the page becomes taller than
// its area and scrolls.
UnitTileGeometry unitTileGeometry(double width, double height, double textScale) {
    UnitTileGeometry g;
    g.tileHeight = std::max(textScale * 24 + 56, (height - 2 * kPageInset - 3 * kTileGap) / 4);
    g.tileWidth = std::max(0.0, (width - 2 * kPageInset - kTileGap) / 2);
    g.labelSize = std::clamp(0.18 * g.tileHeight, 12.0, 16.0);
    // The icon wants half the tile, but gives way to two label lines and 12 of padding; the
    // divisor 1.1 accounts for the gap of a tenth of the icon below it. In a tile 80 high at scale
    // 1 that turns 40 into about 35.6.
    g.iconSize = std::min(std::clamp(0.5 * g.tileHeight, 24.0, 80.0),
                          std::max((g.tileHeight - 2 * textScale * g.labelSize - 12) / 1.1, 24.0));
    return g;
}

// The tile calls its owner in painting and in input handling without a null check, so it must not
// outlive the carousel, whose page holds it as a child.
CarouselTile::CarouselTile(InteractiveUnitsCarousel *owner, QWidget *parent)
    : QToolButton(parent), _kind(Kind::Empty), _owner(owner) {
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _recognition = new QTimer(this);
    _recognition->setSingleShot(true);
    _recognition->setInterval(kRecognitionMs);
    connect(_recognition, &QTimer::timeout, this, &CarouselTile::recognizeLongPress);
    // The kind is looked up at the click, so this one connection stays right however often the
    // tile is refilled. Clicks from the keyboard arrive here too.
    connect(this, &QToolButton::clicked, this, [this] {
        switch (_kind) {
        case Kind::Unit:
            if (_unit) {
                _owner->tapUnit(*_unit);
            }
            break;
        case Kind::Chat:
            _owner->tapChat();
            break;
        case Kind::Stadium:
            _owner->tapStadium();
            break;
        case Kind::Empty:
            break;
        }
    });
    setKind(Kind::Empty);
}

// Resets the tile for a new role, and must come before the calls that fill it. A unit tile keeps
// its old unit and icon for the moment, because setUnit compares them with the new ones to decide
// whether the image can stay.
void CarouselTile::setKind(Kind kind) {
    _kind = kind;
    // A press begun on the old content must not be recognised as a hold on the new one.
    _recognition->stop();
    _longPressed = false;
    if (kind != Kind::Unit) {
        _unit.reset();
        delete _icon;
        _icon = nullptr;
        _glyph = kind == Kind::Stadium ? QStringLiteral("stadium")
                 : kind == Kind::Chat  ? QStringLiteral("chat_bubble")
                                       : QString();
    }
    const bool empty = kind == Kind::Empty;
    // Empty slots also leave the tab order.
    setFocusPolicy(empty ? Qt::NoFocus : Qt::StrongFocus);
    setCursor(empty ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setEnabled(!empty);
    // An empty slot takes no press: one there reaches the pages beneath and may swipe them.
    setAttribute(Qt::WA_TransparentForMouseEvents, empty);
    // Only the chat tile has a badge; made when a tile first shows the chat.
    if (kind == Kind::Chat && !_badgeLabel) {
        _badgeLabel = new CarouselBadge(this);
        _badgeLabel->hide();
    }
    if (_badgeLabel) {
        // The badge gives up its name while the tile shows something else, so a lookup by that
        // name finds it just on the chat tile.
        _badgeLabel->setObjectName(kind == Kind::Chat ? QStringLiteral("gameday_tile_chat_badge") : QString());
    }
    if (kind != Kind::Chat) {
        _badge = 0;
        if (_badgeLabel) {
            _badgeLabel->hide();
        }
    }
    // Fading starts afresh with each role; setChat and setStadium put it back after a refill.
    _faded = false;
    if (empty) {
        setText(QString());
        setAccessibleName(QString());
        _label.clear();
    }
    update();
}

void CarouselTile::setUnit(const Unit &unit, const QString &label, double iconSize) {
    // An address of nothing but spaces counts as no image.
    const QString image = unit.iconUrl.value_or(QString()).trimmed();
    // This comparison has to be made before _unit is overwritten. The same unit with the same
    // address keeps its icon widget, so a refill does not build the image again.
    const bool sameImage = _icon && _unit && _unit->id == unit.id && _unit->iconUrl == unit.iconUrl;
    _unit = unit;
    _glyph = UnitIconHelper::getIconData(unit.icon);
    if (image.isEmpty()) {
        // A built-in glyph is painted with the tile from the shared pixmaps: no widget of its own.
        delete _icon;
        _icon = nullptr;
    } else if (!sameImage) {
        // An uploaded image comes through the icon cache, which the view asks.
        delete _icon;
        _icon = UnitIconHelper::buildUnitIcon(unit, int(iconSize), kCarouselNavy, this);
        // A child added to a parent that is already visible stays hidden until it is shown.
        _icon->show();
    }
    setLabel(label, iconSize);
}

// Takes the label and the icon size together, since both decide where the content sits.
// applyGeometry calls it with the unchanged text just to bring in a new size.
void CarouselTile::setLabel(const QString &label, double iconSize) {
    _label = label;
    _iconSize = iconSize;
    // The label is painted; the text stays for readers and lookups.
    setText(label);
    if (_icon) {
        _icon->setFixedSize(int(iconSize), int(iconSize));
    }
    layoutContent();
    update();
}

void CarouselTile::setFontSize(double size) {
    _fontSize = size;
    update();
}

void CarouselTile::setFaded(bool faded) {
    if (_faded != faded) {
        _faded = faded;
        update();
    }
}

// The count is stored even when there is no badge label yet; setKind makes the label when the tile
// becomes the chat. Zero or less hides the pill.
void CarouselTile::setBadge(int count) {
    _badge = count;
    if (!_badgeLabel) {
        return;
    }
    _badgeLabel->setText(badgeText());
    _badgeLabel->setVisible(_kind == Kind::Chat && count > 0);
    layoutContent();
}

QString CarouselTile::badgeText() const {
    // 99 is still written out, 100 becomes "99+".
    return _badge > 99 ? QStringLiteral("99+") : QString::number(_badge);
}

void CarouselTile::recognizeLongPress() {
    // Long presses can be switched off while the timer runs, and setLongPressEnabled does not stop
    // it, so the setting is asked again here.
    if (!_unit || !_owner->longPressEnabled()) {
        return;
    }
    // From here on the flag keeps moves away from the swipe and makes the release end the hold
    // instead of clicking.
    _longPressed = true;
    setDown(false);
    _owner->handleLongPressStart(*_unit);
}

// Centres icon, gap and two label lines as one block, at least 4 from the top. With a height of
// 140, an icon of 70 and a font of 16 the block is 109 high and starts at 15.5. paintEvent repeats
// the sum for a built-in glyph, so a change here belongs there too, or images and glyphs would sit
// at different heights.
void CarouselTile::layoutContent() {
    const double labelHeight = 2 * _fontSize;
    const double content = _iconSize + 0.1 * _iconSize + labelHeight;
    const double top = std::max(4.0, (height() - content) / 2);
    if (_icon) {
        _icon->move(int((width() - _iconSize) / 2), int(top));
    }
    if (_badgeLabel && _badgeLabel->isVisible()) {
        _badgeLabel->adjustSize();
        // A width of at least 20, equal to the height, makes a single digit sit in a circle; the
        // right edge stays 8 from the tile's edge however wide the text is.
        const int w = std::max(20, _badgeLabel->width());
        _badgeLabel->setGeometry(width() - 8 - w, 8, w, 20);
    }
}

void CarouselTile::resizeEvent(QResizeEvent *event) {
    QToolButton::resizeEvent(event);
    layoutContent();
}

void CarouselTile::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath outline;
    outline.addRoundedRect(box, 8, 8);
    const bool pressed = _owner->isPressedTile(this);
    if (_kind == Kind::Empty) {
        painter.drawPixmap(0, 0,
                           carouselTileFrame(size(), devicePixelRatioF(), QColor(theme::AppColors::surface),
                                             QColor(theme::AppColors::inputBorder), 1));
        return;
    }
    if (_kind == Kind::Unit && !pressed) {
        // The tiles of a page share their size: one drawn frame serves them all.
        painter.drawPixmap(0, 0,
                           carouselTileFrame(size(), devicePixelRatioF(), Qt::white,
                                             hasFocus() ? QColor(theme::AppColors::focus) : kCarouselNavy, 2));
    } else if (_kind == Kind::Unit) {
        // The pressed tile: the fill grows from the centre over the 800 ms of the hold.
        const double radius = std::hypot(box.width(), box.height()) / 2 * _owner->pressProgress();
        if (radius > 0) {
            painter.save();
            painter.setClipPath(outline);
            QColor fill = kCarouselNavy;
            fill.setAlphaF(0.3);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawEllipse(box.center(), radius, radius);
            painter.restore();
        }
        painter.setPen(QPen(hasFocus() ? QColor(theme::AppColors::focus) : kCarouselNavy, 2));
        painter.drawPath(outline);
    }
    if (_kind == Kind::Unit) {
        // With an uploaded image the child widget shows the icon; painting the glyph as well would
        // put one over the other.
        if (!_icon && !_glyph.isEmpty()) {
            const double top = std::max(4.0, (height() - (_iconSize * 1.1 + 2 * _fontSize)) / 2);
            painter.drawPixmap(QPointF((width() - int(_iconSize)) / 2.0, int(top)),
                               iconPixmap(_glyph, kCarouselNavy, int(_iconSize), devicePixelRatioF()));
        }
    } else {
        // The opacity stays set for the rest of this paint, so the label below fades together with
        // the frame and the glyph.
        painter.setOpacity(_faded ? 0.4 : 1.0);
        painter.drawPixmap(0, 0,
                           carouselTileFrame(size(), devicePixelRatioF(), kCarouselNavy,
                                             hasFocus() ? QColor(theme::AppColors::focus) : kCarouselNavy, 2));
        // The stadium and the chat have one label line where a unit has two, so their block is
        // shorter and sits differently.
        const double content = _iconSize * 1.1 + _fontSize;
        const double top = std::max(4.0, (height() - content) / 2);
        painter.drawPixmap(QPointF((width() - int(_iconSize)) / 2.0, top),
                           iconPixmap(_glyph, Qt::white, int(_iconSize), devicePixelRatioF()));
    }
    QFont font = painter.font();
    const int pixelSize = std::max(1, int(std::lround(_fontSize)));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(_kind == Kind::Unit ? QColor(theme::AppColors::textPrimary) : QColor(Qt::white));
    const bool twoLines = _kind == Kind::Unit;
    const double labelLines = twoLines ? 2 : 1;
    const double content = _iconSize * 1.1 + labelLines * _fontSize;
    // The label starts right below the icon and its gap, with the same centring as the icon, so
    // the two move together.
    const double top = std::max(4.0, (height() - content) / 2) + _iconSize * 1.1;
    const QRectF labelBox(6, top, width() - 12, labelLines * _fontSize * 1.25);
    const QFontMetricsF metrics(font);
    // The lines are measured once for a label, size and width: a held press repaints its tile
    // on every step of the fill.
    if (_lines.label != _label || _lines.pixelSize != pixelSize || _lines.width != labelBox.width() ||
        _lines.twoLines != twoLines) {
        // The first four values are the key tested above; the texts and their widths follow and
        // are filled in below.
        _lines = LabelLines{_label, pixelSize, labelBox.width(), twoLines, {}, {}, 0, 0};
        const double full = metrics.horizontalAdvance(_label);
        if (full <= labelBox.width()) {
            _lines.first = _label;
            _lines.firstWidth = full;
        } else if (twoLines) {
            // At most two lines, the second cut with an ellipsis.
            int cut = int(_label.size());
            // Shortens the label from its full length to the longest beginning that fits, but
            // keeps at least one character, so a very narrow tile cannot end up with an empty
            // first line.
            while (cut > 1 && metrics.horizontalAdvance(_label.left(cut)) > labelBox.width()) {
                --cut;
            }
            // One character past the cut is included so that a word ending exactly there stays
            // whole. If "Am Tor" just fits from "Am Tor links", cut is 6 and the space at 6 is
            // found; without the extra character the break would fall after "Am". With no space to
            // break at, the word itself is cut.
            const qsizetype space = _label.left(cut + 1).lastIndexOf(QLatin1Char(' '));
            if (space > 0) {
                cut = int(space);
            }
            _lines.first = _label.left(cut).trimmed();
            _lines.second = metrics.elidedText(_label.mid(cut).trimmed(), Qt::ElideRight, labelBox.width());
            _lines.firstWidth = metrics.horizontalAdvance(_lines.first);
            _lines.secondWidth = metrics.horizontalAdvance(_lines.second);
        } else {
            _lines.first = metrics.elidedText(_label, Qt::ElideRight, labelBox.width());
            _lines.firstWidth = metrics.horizontalAdvance(_lines.first);
        }
    }
    // Each line centred in its row of 1.15 times the size, drawn at its baseline.
    const double line = _fontSize * 1.15;
    // The font's own height can differ from the row's, so the difference is halved first: a row of
    // 18.4 with a font height of 20 and an ascent of 16 puts the baseline at 15.2.
    const double baseline = (line - metrics.height()) / 2 + metrics.ascent();
    painter.drawText(QPointF(labelBox.left() + (labelBox.width() - _lines.firstWidth) / 2, labelBox.top() + baseline),
                     _lines.first);
    if (!_lines.second.isEmpty()) {
        painter.drawText(
            QPointF(labelBox.left() + (labelBox.width() - _lines.secondWidth) / 2, labelBox.top() + line + baseline),
            _lines.second);
    }
}

void CarouselTile::mousePressEvent(QMouseEvent *event) {
    _longPressed = false;
    // The swipe sees the press first, but the button gets it as well, because a press may still
    // turn out to be a tap, a swipe or a hold.
    _owner->pageSwipe().feedButton(this, event);
    if (_kind == Kind::Unit && event->button() == Qt::LeftButton && _owner->longPressEnabled()) {
        _recognition->start();
    }
    QToolButton::mousePressEvent(event);
}

void CarouselTile::mouseMoveEvent(QMouseEvent *event) {
    // Sideways: the finger turns pages, so the tile neither taps nor starts a held press.
    if (!_longPressed && _owner->pageSwipe().feedButton(this, event)) {
        _recognition->stop();
        return;
    }
    QToolButton::mouseMoveEvent(event);
}

void CarouselTile::mouseReleaseEvent(QMouseEvent *event) {
    // A release before the timer fires leaves a plain tap, so the timer must not run on.
    _recognition->stop();
    // A release the swipe takes does not reach QToolButton, and so no tap follows a page turn.
    if (!_longPressed && _owner->pageSwipe().feedButton(this, event)) {
        return;
    }
    _owner->pageSwipe().cancel();
    if (_longPressed) {
        // The held press was the action; its release only ends it.
        _longPressed = false;
        setDown(false);
        // The base class is not told of this release, so a hold does not also count as a tap.
        if (_unit) {
            _owner->handleLongPressEnd(*_unit);
        }
        return;
    }
    QToolButton::mouseReleaseEvent(event);
}

void CarouselTile::contextMenuEvent(QContextMenuEvent *event) {
    // The keyboard's way to a long press: the unit's information at once.
    if (_unit && _owner->longPressEnabled()) {
        event->accept();
        _owner->handleLongPressStart(*_unit);
        // Jumping to the end finishes the animation within this call, so the completion callback
        // runs before handleLongPressEnd reports the end, the same order as in a full hold with
        // the mouse.
        _owner->longPressAnimation()->setCurrentTime(_owner->longPressAnimation()->duration());
        _owner->handleLongPressEnd(*_unit);
    }
}

InteractiveUnitsCarousel::InteractiveUnitsCarousel(Callbacks callbacks, Labels labels, QWidget *parent)
    : QWidget(parent), _callbacks(std::move(callbacks)), _labels(std::move(labels)) {
    setObjectName(QStringLiteral("gameday_units_carousel"));
    _animation = new QVariantAnimation(this);
    _animation->setDuration(800);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    // The curve is fast at first: at 400 of the 800 ms the value is already 0.875.
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    // Just the pressed tile is repainted on each step; the others do not depend on the progress.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this] {
        for (CarouselTile *tile : std::as_const(_tiles)) {
            if (isPressedTile(tile)) {
                tile->update();
            }
        }
    });
    connect(_animation, &QAbstractAnimation::finished, this, &InteractiveUnitsCarousel::onLongPressCompleted);
    _slide = new QVariantAnimation(this);
    _slide->setStartValue(0.0);
    _slide->setEndValue(1.0);
    _slide->setEasingCurve(QEasingCurve::InOutCubic);

    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    _scroll = widgets::plainScrollArea(this);
    _scroll->setObjectName(QStringLiteral("gameday_units_scroll"));
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Transparent through the palette's switches: a style sheet of its own here would take every
    // tile's polish and paint through the style sheet rules, a third of the first page's time.
    _scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);
    // The tiles take their size from the page's area, which is known only once it is laid out.
    _scroll->viewport()->installEventFilter(this);
    // One page of eight tiles, made here so that they keep their place in the focus chain between
    // what comes before the grid and what follows it; each page change refills them.
    _page = new QWidget(_scroll->viewport());
    auto *grid = widgets::newLayout<QGridLayout>(_page, {kPageInset, kPageInset, kPageInset, kPageInset}, kTileGap);
    for (int i = 0; i < radio_slots::kSlotsPerPage; ++i) {
        auto *tile = new CarouselTile(this, _page);
        // The slot number identifies the pressed tile in isPressedTile. Tiles are appended in the
        // same order, and rebuildPage relies on _tiles[i] being slot i; slot 5 sits in row 2,
        // column 1.
        tile->setProperty("slot", i);
        grid->addWidget(tile, i / 2, i % 2);
        _tiles << tile;
    }
    _scroll->setWidget(_page);
    // This has to follow setWidget, which switches the widget's background filling on.
    _page->setAutoFillBackground(false);
    // Made after the page, the cover is stacked above it within the viewport.
    auto *cover = new PageSlideCover(_scroll->viewport());
    cover->setObjectName(QStringLiteral("gameday_page_slide"));
    _slideCover = cover;
    connect(_slide, &QVariantAnimation::valueChanged, cover,
            [cover](const QVariant &value) { cover->setProgress(value.toDouble()); });
    connect(_slide, &QAbstractAnimation::finished, cover, [cover] { cover->end(); });

    // Without units the pages give way to a box that says why: loading, failed, or none.
    auto *emptyScroll = widgets::plainScrollArea(this);
    emptyScroll->setObjectName(QStringLiteral("gameday_units_empty"));
    emptyScroll->setWidgetResizable(true);
    auto *emptyContent = new QWidget;
    emptyContent->setObjectName(QStringLiteral("gameday_units_empty_content"));
    auto *emptyColumn = widgets::newLayout<QVBoxLayout>(emptyContent, {16, 16, 16, 16}, 12);
    auto *spinner = new QProgressBar(emptyContent);
    spinner->setObjectName(QStringLiteral("gameday_units_loading"));
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    spinner->setAccessibleName(kitText("rpLoading"));
    _emptyLoading = spinner;
    _emptyText = new QLabel(emptyContent);
    _emptyText->setObjectName(QStringLiteral("gameday_units_empty_text"));
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setWordWrap(true);
    auto *retry = new QPushButton(kitText("rpRetry"), emptyContent);
    retry->setObjectName(QStringLiteral("gameday_units_retry"));
    retry->setFlat(true);
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (_callbacks.onRetry) {
            _callbacks.onRetry();
        }
    });
    _emptyRetry = retry;
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(_emptyText);
    emptyColumn->addWidget(retry, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    emptyScroll->setWidget(emptyContent);
    _empty = emptyScroll;
    column->addWidget(_empty, 1);

    _navigator = new QWidget(this);
    _navigator->setObjectName(QStringLiteral("gameday_page_navigator"));
    _navigator->setAutoFillBackground(true);
    QPalette navigatorPalette = _navigator->palette();
    // The bar gets its colour from the palette, so its buttons inherit no style sheet from it.
    navigatorPalette.setColor(QPalette::Window, QColor(theme::AppColors::surfaceMuted));
    _navigator->setPalette(navigatorPalette);
    // The bar's layout stays empty here; arrangeNavigator fills it and expects a QVBoxLayout.
    widgets::newLayout<QVBoxLayout>(_navigator, {8, 8, 8, 8}, 0);
    _pageRow = new QWidget(_navigator);
    auto *pageLine = widgets::newLayout<QHBoxLayout>(_pageRow, {0, 0, 0, 0}, 4);
    const auto chevron = [this](const char *name, const char *glyph, const char *label) {
        auto *b = new QToolButton(_pageRow);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(icon(QString::fromLatin1(glyph), kCarouselNavy, 24));
        b->setIconSize(QSize(24, 24));
        b->setAccessibleName(kitText(label));
        b->setToolTip(kitText(label));
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoRaise(true);
        return b;
    };
    _back = chevron("gameday_page_back", "chevron_left", "rpPagePrevious");
    _forward = chevron("gameday_page_forward", "chevron_right", "rpPageNext");
    // The page is read at the click, and slideToPage clamps the result, so stepping past either
    // end does nothing.
    connect(_back, &QToolButton::clicked, this, [this] { slideToPage(_currentPage - 1); });
    connect(_forward, &QToolButton::clicked, this, [this] { slideToPage(_currentPage + 1); });
    _dots = new CarouselPageDots(_pageRow);
    _dots->setObjectName(QStringLiteral("gameday_page_dots"));
    pageLine->addStretch(1);
    pageLine->addWidget(_back);
    pageLine->addWidget(_dots);
    pageLine->addWidget(_forward);
    pageLine->addStretch(1);

    // The goal buttons face the bar's edges and the undo buttons its middle.
    const auto goalButton = [](const char *name, QWidget *parent) {
        auto *b = new QToolButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        // The label is the ball; the kit draws it, since not every font has the character.
        b->setText(QStringLiteral("\u26BD"));
        b->setIcon(widgets::icon(QStringLiteral("sports_soccer"), Qt::white, 22));
        b->setIconSize(QSize(22, 22));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setMinimumHeight(48);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    const auto undoButton = [](const char *name, QWidget *parent) {
        auto *b = new QToolButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QStringLiteral("\u21BA"));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setFixedSize(48, 48);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    _homeGoals = new QWidget(_navigator);
    auto *homeLine = widgets::newLayout<QHBoxLayout>(_homeGoals, {0, 0, 0, 0}, 6);
    _homeGoal = goalButton("gameday_home_goal", _homeGoals);
    _homeUndo = undoButton("gameday_home_goal_undo", _homeGoals);
    homeLine->addWidget(_homeGoal, 1);
    homeLine->addWidget(_homeUndo);
    _guestGoals = new QWidget(_navigator);
    auto *guestLine = widgets::newLayout<QHBoxLayout>(_guestGoals, {0, 0, 0, 0}, 6);
    _guestUndo = undoButton("gameday_guest_goal_undo", _guestGoals);
    _guestGoal = goalButton("gameday_guest_goal", _guestGoals);
    guestLine->addWidget(_guestUndo);
    guestLine->addWidget(_guestGoal, 1);
    const auto call = [](const std::function<void()> &f) {
        if (f) {
            f();
        }
    };
    connect(_homeGoal, &QToolButton::clicked, this, [this, call] { call(_callbacks.onHomeGoal); });
    connect(_guestGoal, &QToolButton::clicked, this, [this, call] { call(_callbacks.onGuestGoal); });
    connect(_homeUndo, &QToolButton::clicked, this, [this, call] { call(_callbacks.onHomeGoalUndo); });
    connect(_guestUndo, &QToolButton::clicked, this, [this, call] { call(_callbacks.onGuestGoalUndo); });
    // The goal buttons start disabled and stay so until setGoalControls enables them.
    setGoalControls(false, false, false);
    setGoalNames(kitText("rpHomeGoal"), kitText("rpGuestGoal"), kitText("rpHomeGoalUndo"), kitText("rpGuestGoalUndo"));
    column->addWidget(_navigator);
    // The first fill comes last because it reaches into the tiles, the dots, the bar and the empty
    // box, which all have to exist by now.
    rebuildPage();
}

InteractiveUnitsCarousel::~InteractiveUnitsCarousel() {
    // No completion reaches the game day from a carousel that is going.
    _animation->disconnect(this);
}

void InteractiveUnitsCarousel::setGameUnits(std::vector<GameUnit> gameUnits) {
    // The logical page must be read from the old navigation before it is replaced; it is what
    // keeps the member on the same page when the number of pages changes.
    const int logical = _navigation.logicalPageAt(_currentPage);
    const int previousCount = _navigation.pageCount();
    _slots = radio_slots::groupUnitsBySlot(gameUnits);
    // Rounds up to full pages: with 8 slots to a page, 8 slots give 1 and 9 give 2. The test for
    // empty comes first because size() - 1 would wrap around at zero.
    const int count = _slots.empty() ? 0 : int((_slots.size() - 1) / radio_slots::kSlotsPerPage + 1);
    if (count != previousCount) {
        _navigation = RadioPartnerPageNavigation::forPageCount(count);
        // Coming from no pages there is no place to keep, so the navigation's own starting page is
        // used.
        _currentPage =
            previousCount == 0 ? _navigation.initialPhysicalPage() : _navigation.physicalPageForLogical(logical);
    }
    rebuildPage();
}

void InteractiveUnitsCarousel::setLongPressEnabled(bool enabled) {
    // Nothing needs redrawing: tiles ask for this at the press and again when the timer fires.
    _longPressEnabled = enabled;
}

void InteractiveUnitsCarousel::setUseUnitDescription(bool use) {
    if (_useUnitDescription != use) {
        _useUnitDescription = use;
        rebuildPage();
    }
}

// Keeps the values even when another page is in view, so rebuildPage can hand them to the chat
// tile once it appears.
void InteractiveUnitsCarousel::setChat(bool enabled, int unreadCount) {
    _chatEnabled = enabled;
    _unread = unreadCount;
    for (CarouselTile *tile : std::as_const(_tiles)) {
        if (tile->kind() == CarouselTile::Kind::Chat) {
            tile->setFaded(!enabled);
            tile->setBadge(unreadCount);
            tile->setProperty("available", enabled);
        }
    }
}

// Fading and tapping are separate: enabled decides how the tile looks, tappable whether it takes
// input. An untappable tile lets the mouse through, so a swipe can start on it as on an empty
// slot.
void InteractiveUnitsCarousel::setStadium(bool enabled, bool tappable) {
    _stadiumEnabled = enabled;
    _stadiumTappable = tappable;
    for (CarouselTile *tile : std::as_const(_tiles)) {
        if (tile->kind() == CarouselTile::Kind::Stadium) {
            tile->setFaded(!enabled);
            tile->setEnabled(tappable);
            tile->setAttribute(Qt::WA_TransparentForMouseEvents, !tappable);
            tile->setProperty("available", enabled);
        }
    }
}

void InteractiveUnitsCarousel::goToPage(int physical) {
    // With no pages the upper bound is held at 0, which keeps the clamp's range valid.
    const int target = std::clamp(physical, 0, std::max(0, pageCount() - 1));
    if (target != _currentPage) {
        _currentPage = target;
        rebuildPage();
    }
}

// Slides between two pictures, since the tiles can hold just one page at a time: the old page is
// grabbed, the tiles are refilled, and the new page is grabbed behind the cover. Where no slide is
// possible the page changes at once.
void InteractiveUnitsCarousel::slideToPage(int physical) {
    const int target = std::clamp(physical, 0, std::max(0, pageCount() - 1));
    if (target == _currentPage) {
        return;
    }
    auto *cover = static_cast<PageSlideCover *>(_slideCover);
    // A slide still running ends where it was going before the next begins.
    _slide->stop();
    cover->end();
    QWidget *viewport = _scroll->viewport();
    const int ms = KitEnvironment::duration(kCarouselPageSlideMs);
    const bool slides = ms > 0 && isVisible() && !viewport->size().isEmpty();
    const int direction = target > _currentPage ? 1 : -1;
    // This picture has to be taken before goToPage refills the tiles it shows.
    const QPixmap from = slides ? viewport->grab() : QPixmap();
    goToPage(target);
    if (!slides) {
        return;
    }
    cover->setGeometry(viewport->rect());
    cover->begin(from, viewport->grab(), direction, palette().color(QPalette::Window));
    _slide->setDuration(ms);
    _slide->start();
}

bool InteractiveUnitsCarousel::pageSliding() const {
    // The cover's visibility stands for the slide, so a hidden carousel reports no sliding.
    return _slideCover->isVisible();
}

QString InteractiveUnitsCarousel::labelFor(const Unit &unit) const {
    // A description of nothing but spaces falls back to the name, so a tile is not left without a
    // readable label; a usable one is returned untrimmed.
    if (_useUnitDescription && unit.description && !unit.description->trimmed().isEmpty()) {
        return *unit.description;
    }
    return unit.name;
}

void InteractiveUnitsCarousel::rebuildPage() {
    const int logical = _navigation.logicalPageAt(_currentPage);
    _page->setObjectName(QStringLiteral("radio-partner-page-%1").arg(logical + 1));
    // Without units logical page 0 still holds the stadium and the chat.
    for (int i = 0; i < radio_slots::kSlotsPerPage; ++i) {
        CarouselTile *tile = _tiles[i];
        // Logical page 2 with tile 3 reads slot 19 when a page has 8 slots.
        const std::size_t slot = std::size_t(logical * radio_slots::kSlotsPerPage + i);
        // The two fixed tiles are tested before the units, so on the first logical page they win
        // over whatever the slots hold in their places.
        if (logical == 0 && i == radio_slots::kStadiumSlot) {
            tile->setKind(CarouselTile::Kind::Stadium);
            tile->setObjectName(QStringLiteral("gameday_tile_stadium"));
            tile->setAccessibleName(_labels.stadiumName);
            // The icon size of 24 is a starting value; applyGeometry below replaces it with the
            // one for the page's area.
            tile->setLabel(kitText("rpTileStadium"), 24);
        } else if (logical == 0 && i == radio_slots::kChatSlot) {
            tile->setKind(CarouselTile::Kind::Chat);
            tile->setObjectName(QStringLiteral("gameday_tile_chat"));
            tile->setAccessibleName(_labels.chatName);
            tile->setLabel(kitText("rpTileChat"), 24);
        } else if (slot < _slots.size() && _slots[slot] && _slots[slot]->unit) {
            const GameUnit &gameUnit = *_slots[slot];
            tile->setKind(CarouselTile::Kind::Unit);
            tile->setObjectName(QStringLiteral("gameday_unit_") + gameUnit.id);
            const QString label = labelFor(*gameUnit.unit);
            tile->setAccessibleName(label);
            tile->setUnit(*gameUnit.unit, label, 24);
        } else {
            tile->setKind(CarouselTile::Kind::Empty);
            tile->setObjectName(QStringLiteral("gameday_empty_slot"));
            // Set after setKind, which clears the accessible name of an empty tile.
            tile->setAccessibleName(kitText("rpEmptySlot"));
        }
    }
    // setKind has reset fading, badge and enabled state, so the stored values are put back once
    // the kinds are settled. The sizes follow, as they skip empty tiles.
    setChat(_chatEnabled, _unread);
    setStadium(_stadiumEnabled, _stadiumTappable);
    applyGeometry();
    rebuildNavigator();
}

void InteractiveUnitsCarousel::rebuildNavigator() {
    const int n = pageCount();
    _swipe.setEnabled(n > 1);
    _back->setEnabled(_currentPage > 0);
    _forward->setEnabled(_currentPage < n - 1);
    // The spoken page number is the logical one, counted from 1; below two pages there is nothing
    // to announce.
    _dots->setAccessibleName(n >= 2 ? kitText("rpPageOf").arg(logicalPageInView() + 1).arg(n) : QString());
    arrangeNavigator();
    showEmptyState();
}

// The one-row form needs a bar of at least 360, text no larger than 18 and at most 5 pages. From
// two pages on the dots need room as well: 4 pages ask for 364 and 5 for 380, while for 3 the sum
// is 348 and the general 360 decides.
bool InteractiveUnitsCarousel::wideNavigator(int barWidth, int pageCount, double textScale) {
    if (barWidth < 360 || textScale * 14 > 18 || pageCount > 5) {
        return false;
    }
    return pageCount < 2 || barWidth >= 16 * pageCount + 300;
}

void InteractiveUnitsCarousel::arrangeNavigator() {
    const int n = pageCount();
    const bool wide = wideNavigator(width(), n, KitEnvironment::textScale());
    // The dots wrap within what the chevrons leave of the bar (or of the wide form's middle box).
    const int rowWidth = wide ? 16 * n + 80 : std::max(16, width() - 16);
    // The dots are updated before the early return, because turning a page changes the current dot
    // but not the arrangement. In the wide form they get 16 * n + 16, enough for a single row; a
    // narrow bar of 320 leaves 240, or 15 dots a row.
    static_cast<CarouselPageDots *>(_dots)->setPages(n >= 2 ? n : 0, _currentPage, std::max(16, rowWidth - 64));
    // Form and page count share one number: 3 pages give 7 when wide and 6 when narrow, so the
    // layout is rebuilt just when one of the two changes.
    const int key = (wide ? 1 : 0) + 2 * n;
    if (key == _arrangedFor) {
        return;
    }
    _arrangedFor = key;
    _navigatorWide = wide;
    auto *bar = static_cast<QVBoxLayout *>(_navigator->layout());
    // Only the layout items go; the bar's widgets are placed again below.
    while (QLayoutItem *item = bar->takeAt(0)) {
        // A nested layout is emptied before it is deleted. Deleting a layout item does not delete
        // its widget, so the buttons keep their state and connections.
        if (QLayout *inner = item->layout()) {
            while (QLayoutItem *innerItem = inner->takeAt(0)) {
                delete innerItem;
            }
        }
        delete item;
    }
    // The row stays a child of the bar even when no layout holds it, so it has to be hidden or it
    // would be left where it last stood.
    _pageRow->setVisible(n >= 2);
    auto *goals = new QHBoxLayout;
    goals->setSpacing(0);
    goals->addWidget(_homeGoals, 1);
    if (wide) {
        if (n >= 2) {
            _pageRow->setFixedWidth(16 * n + 80);
            goals->addWidget(_pageRow);
        } else {
            goals->addSpacing(12);
        }
    } else {
        // Lifts the fixed width the wide form may have set, so the row can span the bar again.
        _pageRow->setMinimumWidth(0);
        _pageRow->setMaximumWidth(QWIDGETSIZE_MAX);
        if (n >= 2) {
            bar->addWidget(_pageRow);
            bar->addSpacing(8);
        }
        goals->addSpacing(12);
    }
    goals->addWidget(_guestGoals, 1);
    bar->addLayout(goals);
}

void InteractiveUnitsCarousel::showEmptyState() {
    // The pages and the box share the same place in the column, and exactly one of them is to be
    // shown.
    const bool empty = pageCount() == 0;
    _scroll->setVisible(!empty);
    _empty->setVisible(empty);
    if (!empty) {
        return;
    }
    _emptyLoading->setVisible(_loading);
    // Loading takes precedence: while a new attempt runs, an earlier failure shows neither its
    // text nor the retry button.
    _emptyRetry->setVisible(!_loading && _loadFailed);
    _emptyText->setText(kitText(_loading ? "rpLoading" : _loadFailed ? "rpLoadFailed" : "rpNoActiveRoles"));
}

bool InteractiveUnitsCarousel::showsEmptyState() const {
    // Asks the page count rather than the box's visibility, which would be false whenever the
    // carousel itself is hidden.
    return pageCount() == 0;
}

void InteractiveUnitsCarousel::setLoadState(bool loading, bool failed) {
    if (_loading != loading || _loadFailed != failed) {
        // The state is stored even while units are shown; it decides the box's text should they
        // later disappear.
        _loading = loading;
        _loadFailed = failed;
        showEmptyState();
    }
}

// A button also needs its callback to be enabled, so a carousel built without one shows the button
// as unavailable instead of taking a click that does nothing.
void InteractiveUnitsCarousel::setGoalControls(bool enabled, bool homeUndo, bool guestUndo) {
    _homeGoal->setEnabled(enabled && bool(_callbacks.onHomeGoal));
    _guestGoal->setEnabled(enabled && bool(_callbacks.onGuestGoal));
    _homeUndo->setEnabled(enabled && homeUndo && bool(_callbacks.onHomeGoalUndo));
    _guestUndo->setEnabled(enabled && guestUndo && bool(_callbacks.onGuestGoalUndo));
}

void InteractiveUnitsCarousel::setGoalNames(const QString &homeGoal, const QString &guestGoal, const QString &homeUndo,
                                            const QString &guestUndo) {
    const std::pair<QToolButton *, const QString *> named[] = {
        {_homeGoal, &homeGoal}, {_guestGoal, &guestGoal}, {_homeUndo, &homeUndo}, {_guestUndo, &guestUndo}};
    for (const auto &[button, name] : named) {
        button->setAccessibleName(*name);
        button->setToolTip(*name);
    }
}

void InteractiveUnitsCarousel::applyGeometry() {
    // The viewport's event filter is installed before the page is made, so a resize may arrive
    // without one.
    if (!_page) {
        return;
    }
    const double scale = KitEnvironment::textScale();
    const QSize area = _scroll->viewport()->size();
    const UnitTileGeometry g = unitTileGeometry(area.width(), area.height(), scale);
    for (CarouselTile *tile : std::as_const(_tiles)) {
        // Just the height is fixed; the grid shares out the width. Rounding down, 140.25 to 140,
        // keeps four rows within the area.
        tile->setFixedHeight(int(g.tileHeight));
        tile->setFontSize(g.labelSize * scale);
        if (tile->kind() != CarouselTile::Kind::Empty) {
            // Comes after height and font size, because setLabel places the content using both.
            tile->setLabel(tile->text(), g.iconSize);
        }
    }
}

void InteractiveUnitsCarousel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyGeometry();
    arrangeNavigator();
}

bool InteractiveUnitsCarousel::eventFilter(QObject *watched, QEvent *event) {
    // The viewport can change size while the carousel does not, for instance when the bar below
    // grows by a row of dots, so resizeEvent alone would miss it.
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize) {
        applyGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

void InteractiveUnitsCarousel::mousePressEvent(QMouseEvent *event) {
    // The free space of the pages swipes them; the navigator bar below does not.
    if (_scroll->geometry().contains(event->position().toPoint()) && _swipe.feedFreeSpace(event)) {
        return;
    }
    QWidget::mousePressEvent(event);
}

void InteractiveUnitsCarousel::mouseMoveEvent(QMouseEvent *event) {
    if (!_swipe.feedFreeSpace(event)) {
        QWidget::mouseMoveEvent(event);
    }
}

void InteractiveUnitsCarousel::mouseReleaseEvent(QMouseEvent *event) {
    if (!_swipe.feedFreeSpace(event)) {
        QWidget::mouseReleaseEvent(event);
    }
}

double InteractiveUnitsCarousel::pressProgress() const {
    return _animation->currentValue().toDouble();
}

bool InteractiveUnitsCarousel::isPressedTile(const CarouselTile *tile) const {
    // The kind is checked too, since a refill during the hold may have put something else in that
    // slot.
    return _pressedSlot && tile->kind() == CarouselTile::Kind::Unit && tile->property("slot").toInt() == *_pressedSlot;
}

void InteractiveUnitsCarousel::handleLongPressStart(const Unit &unit) {
    // No tile has slot -1, so if the unit is not on the page the hold still runs, but no tile is
    // drawn as pressed.
    _pressedSlot = -1;
    for (CarouselTile *tile : std::as_const(_tiles)) {
        if (tile->kind() == CarouselTile::Kind::Unit && tile->unit() && tile->unit()->id == unit.id) {
            _pressedSlot = tile->property("slot").toInt();
        }
    }
    // A copy, so completion still has the unit if the tiles are refilled in the meantime.
    _longPressUnit = unit;
    _longPressActive = true;
    _animation->stop();
    _animation->setCurrentTime(0);
    _animation->start();
}

void InteractiveUnitsCarousel::onLongPressCompleted() {
    // A hold that has already ended or been completed must not report again.
    if (!_longPressActive) {
        return;
    }
    _longPressActive = false;
    // The state is emptied before the callback at the end runs, so the callback finds the carousel
    // ready for another hold.
    const std::optional<Unit> unit = std::exchange(_longPressUnit, std::nullopt);
    _pressedSlot.reset();
    _animation->stop();
    _animation->setCurrentTime(0);
    // The slot is already cleared, so the animation's own handler no longer finds the tile it has
    // to repaint; all of them are redrawn instead.
    for (CarouselTile *tile : std::as_const(_tiles)) {
        tile->update();
    }
    if (unit && _callbacks.onUnitLongPress) {
        _callbacks.onUnitLongPress(*unit);
    }
}

// Runs at the release, whether or not the 800 ms were completed. Let go early, onUnitLongPress
// does not fire, as a stop midway emits no finished; the end callback is called in either case, so
// its receiver has to cope with an end that had no completion before it.
void InteractiveUnitsCarousel::handleLongPressEnd(const Unit &unit) {
    _longPressActive = false;
    _longPressUnit.reset();
    _animation->stop();
    _animation->setCurrentTime(0);
    if (_callbacks.onUnitLongPressEnd) {
        _callbacks.onUnitLongPressEnd(unit);
    }
    _pressedSlot.reset();
    for (CarouselTile *tile : std::as_const(_tiles)) {
        tile->update();
    }
}

// This and the two taps below ignore a callback that was not supplied, as calling an empty
// function would throw.
void InteractiveUnitsCarousel::tapUnit(const Unit &unit) {
    if (_callbacks.onUnitTap) {
        _callbacks.onUnitTap(unit);
    }
}

void InteractiveUnitsCarousel::tapChat() {
    if (_callbacks.onChatTap) {
        _callbacks.onChatTap();
    }
}

void InteractiveUnitsCarousel::tapStadium() {
    if (_callbacks.onStadiumTap) {
        _callbacks.onStadiumTap();
    }
}

} // namespace quorvel::widgets
