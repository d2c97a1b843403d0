/*
 * Holds protocol rows for a list view and lays out, measures, draws and hit-tests them as cards.
 * The model shares one immutable vector of rows and keeps beside it the places in that vector that
 * are shown, so a filter changes places and not rows. The delegate turns a row and a cell into a
 * set of rectangles; sizing, painting, clicks and tooltips use that one calculation, so a button
 * reacts where it is drawn. Measured heights and broken lines are kept inside the row, with a
 * second height cache in the delegate. Layout has to run before the stored lines are read, because
 * it is what marks them stale.
 */
#include "screens/protocol/protocol_entry_view.h"

#include "screens/home/club_identity_badge.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolTip>

namespace quorvel {

namespace protocol_view {

using widgets::paintIcon;

const QColor kEntryNavy = QColor::fromRgba(theme::AppColors::brand);
const QColor kGreen = QColor::fromRgba(theme::AppColors::successAccent);
const QColor kAmber = QColor::fromRgba(theme::AppColors::warningMark);
const QColor kRed = QColor::fromRgba(theme::AppColors::dangerStrong);
// Outlines a pending structured card. A pending plain card and the waiting badge use
// kPendingOrange instead, which is the one taken from the theme's pendingBorder.
const QColor kPendingBorder = QColor::fromRgba(theme::AppColors::queued);
const QColor kEndBackground = QColor::fromRgba(theme::AppColors::closingSurface);
const QColor kPlainBorder = QColor::fromRgba(theme::AppColors::heroSurface);
const QColor kPendingOrange = QColor::fromRgba(theme::AppColors::pendingBorder);
const QColor kGrey = QColor::fromRgba(theme::AppColors::textMuted);
const QColor kInk = QColor::fromRgba(theme::AppColors::textPrimary);
const QColor kPurple = QColor::fromRgba(theme::AppColors::accentPurpleDeep);
const QColor kThumbnailBackground = QColor::fromRgba(theme::AppColors::hoverSurface);
const QColor kThumbnailSign = QColor::fromRgba(theme::AppColors::accentBlue);

// The gap between a list cell and its card. The vertical part is added back twice to the height
// that geometry reports, so both places have to use the same constant.
constexpr int kCellMarginX = 16;
constexpr int kCellMarginY = 6;
constexpr int kBadgeHeight = 22;

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

// Badges, buttons and round signs of one size and colour look alike in every row, and drawing their
// antialiased outlines and glyphs again took a third of a paint: each is drawn once into a cached
// pixmap and copied after. The pixmap has a margin, so that what a pen draws past the box is kept.
// (The cards themselves are drawn: a copy of a card's size cost more than its outline.)
constexpr int kShapeMargin = 2;

// The caller's key must name whatever changes the drawing apart from size and pixel ratio, which
// are added here; a colour left out of the key would bring back a shape in the wrong colour. The
// drawing gets a box that starts at (2, 2) inside the pixmap and must use it rather than its own
// position. A 36 by 36 box at ratio 2 is stored under "...|36x36@2" as a pixmap of 40 by 40
// logical, 80 by 80 device pixels.
template <typename Draw> void paintCachedShape(QPainter &p, const QRect &box, const QString &key, Draw &&draw) {
    if (box.isEmpty()) {
        return;
    }
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QString full = key + QStringLiteral("|%1x%2@%3").arg(box.width()).arg(box.height()).arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(full, &pixmap)) {
        const QSize logical = box.size() + QSize(2 * kShapeMargin, 2 * kShapeMargin);
        pixmap = QPixmap((QSizeF(logical) * ratio).toSize());
        // Set before the painter opens, so that the drawing is done in logical units and scaled up
        // to the device pixels.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter shape(&pixmap);
        shape.setRenderHint(QPainter::Antialiasing);
        draw(shape, QRect(QPoint(kShapeMargin, kShapeMargin), box.size()));
        // The painter must let go of the pixmap before the cache and the copy below share it.
        shape.end();
        QPixmapCache::insert(full, pixmap);
    }
    // Moved back by the margin, so that the shape inside the pixmap lands exactly on the box.
    p.drawPixmap(box.topLeft() - QPoint(kShapeMargin, kShapeMargin), pixmap);
}

// Includes the alpha, so two tints of one colour get separate cached shapes.
QString shapeColourKey(const QColor &colour) {
    return QString::number(colour.rgba(), 16);
}

// An icon from the cached pixmaps where its square lies on whole pixels (as in every card), so a
// repaint does not shape the glyph again.
void paintCardIcon(QPainter &p, const QString &name, const QRectF &box, const QColor &colour) {
    // The largest square centred in the box. A box 24 high and 25 wide starting at x 10 puts the
    // square at 10.5, off the pixel grid, so the icon is painted directly; a copied pixmap would
    // be blurred there, as it would under a scaled or rotated painter.
    const qreal side = std::min(box.width(), box.height());
    QRectF square(0, 0, side, side);
    square.moveCenter(box.center());
    const QRect whole = square.toRect();
    if (QRectF(whole) != square || p.transform().type() > QTransform::TxTranslate) {
        widgets::paintIcon(p, name, box, colour);
        return;
    }
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    p.drawPixmap(whole.topLeft(), widgets::iconPixmap(name, colour, whole.width(), ratio));
}

// The event sign of goals, shoot-outs, halftime, ends and the other time markers.
QString phaseSignIcon(const QString &code) {
    if (code == QLatin1String("halftime") || code == QLatin1String("extra_time_halftime")) {
        return QStringLiteral("pause_circle_outline");
    }
    if (code == QLatin1String("fulltime") || code == QLatin1String("regular_time_end") ||
        code == QLatin1String("extra_time_end")) {
        return QStringLiteral("stop_circle");
    }
    if (protocolGoalEvent(code)) {
        return QStringLiteral("sports_soccer");
    }
    // The end of a shoot-out has this sign and not the stop sign, although protocolEndEvent counts
    // it as an end and the card is coloured as one.
    if (code == QLatin1String("penalty_shootout_end") || code == QLatin1String("penalty_shootout_start")) {
        return QStringLiteral("emoji_events");
    }
    // Codes not named above end here, and so does a plain card without a unit, which passes no
    // code.
    return QStringLiteral("timer");
}

// The inset of 5 turns the 38 px sign of a structured card into a 28 px icon.
void paintPhaseSign(QPainter &p, const QRect &box, const QString &code, const QColor &color) {
    paintCardIcon(p, phaseSignIcon(code), QRectF(box).adjusted(5, 5, -5, -5), color);
}

// The colours are fixed, so the name alone is enough as a key.
void paintOverflowButton(QPainter &p, const QRect &box) {
    paintCachedShape(p, box, QStringLiteral("protocolOverflow"), [](QPainter &shape, const QRect &at) {
        shape.setPen(QPen(QColor::fromRgba(theme::AppColors::border), 1));
        shape.setBrush(Qt::white);
        // A pen 1 wide is centred on its path. Moving the path in by half a pixel makes the line
        // cover whole pixels instead of smearing over two.
        shape.drawRoundedRect(QRectF(at).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        paintCardIcon(shape, QStringLiteral("more_vert"), QRectF(at).adjusted(4, 4, -4, -4), kInk);
    });
}

void paintExpandButton(QPainter &p, const QRect &box, bool expanded) {
    // In the 32 px button this leaves 5 px on every side, a whole number, so paintCardIcon can use
    // its cached pixmap.
    const QPointF c = QRectF(box).center();
    paintCardIcon(p, expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                  QRectF(c.x() - 11, c.y() - 11, 22, 22), kEntryNavy);
}

} // namespace protocol_view

using namespace protocol_view;
using widgets::paintIcon;

bool protocolGoalEvent(const QString &eventCode) {
    return eventCode == QLatin1String("goal") || eventCode == QLatin1String("penalty_goal");
}

// Halftimes are not ends: they get amber from protocolEventColor, while these codes get red and,
// in paintStructured, a thicker border and a fill of their own.
bool protocolEndEvent(const QString &eventCode) {
    return eventCode == QLatin1String("fulltime") || eventCode == QLatin1String("regular_time_end") ||
           eventCode == QLatin1String("extra_time_end") || eventCode == QLatin1String("penalty_shootout_end");
}

// The groups do not overlap, so the order of the tests is free. An unknown code gets the navy
// colour and still makes a usable card.
QColor protocolEventColor(const QString &eventCode) {
    if (protocolGoalEvent(eventCode)) {
        return kGreen;
    }
    if (eventCode == QLatin1String("halftime") || eventCode == QLatin1String("extra_time_halftime")) {
        return kAmber;
    }
    if (protocolEndEvent(eventCode)) {
        return kRed;
    }
    return kEntryNavy;
}

// Must stay wider than what paintProtocolMetadataBadge takes for padding, which is 12. A text 40
// wide gets a badge of 64 and may use 52 of it before it is cut, which leaves 12 spare.
int protocolBadgeWidth(const QString &text, const QFont &font) {
    // Room for the padding and for rounding between the measuring and the painting font.
    return QFontMetrics(font).horizontalAdvance(text) + 24;
}

// The box is cached by its two colours, while the text is drawn afresh because it differs from row
// to row. The font and pen stay changed on the painter afterwards.
void paintProtocolMetadataBadge(QPainter &p, const QRect &box, const QString &text, const QFont &font,
                                const QColor &background, const QColor &border, const QColor &textColor) {
    paintCachedShape(p, box, QStringLiteral("protocolBadge|") + shapeColourKey(background) + shapeColourKey(border),
                     [&](QPainter &shape, const QRect &at) {
                         shape.setPen(QPen(border, 1));
                         shape.setBrush(background);
                         shape.drawRoundedRect(QRectF(at).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
                     });
    p.setFont(font);
    p.setPen(textColor);
    const QFontMetrics metrics(font);
    // 8 off the left and 4 off the right make the same 12 that the eliding allows for; change them
    // together.
    p.drawText(box.adjusted(8, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
               metrics.elidedText(text, Qt::ElideRight, box.width() - 12));
}

// Shows the whole vector in its own order: three rows give the places 0, 1, 2. The places are made
// first because the rows are moved away in the last line.
void ProtocolEntryModel::setRows(std::vector<ProtocolRowView> rows) {
    std::vector<int> shown(rows.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        shown[i] = static_cast<int>(i);
    }
    setRows(std::make_shared<const std::vector<ProtocolRowView>>(std::move(rows)), std::move(shown));
}

// The full replacement, announced as a reset. A null vector becomes an empty one, so that later
// code can read through _all without a test.
void ProtocolEntryModel::setRows(std::shared_ptr<const std::vector<ProtocolRowView>> all, std::vector<int> shown) {
    if (!all) {
        all = std::make_shared<const std::vector<ProtocolRowView>>();
        shown.clear();
    }
    // A place outside the rows would be read later, at a paint.
    std::erase_if(shown, [&all](int place) { return place < 0 || place >= static_cast<int>(all->size()); });
    // The rows and their places are swapped inside the reset, so a view does not ask for data
    // while one belongs to the old set and the other to the new.
    beginResetModel();
    _all = std::move(all);
    _shown = std::move(shown);
    endResetModel();
}

// Replaces the rows with as few removals and insertions as it can, so that a view keeps its place.
// The ids in changed must cover what was added, removed or altered: a staying row gets no signal,
// so a difference in it would not be announced. From A B C to A B C D with B and D changed, row 1
// is removed, the vectors are swapped, then row 1 and row 3 are inserted.
void ProtocolEntryModel::updateRows(std::shared_ptr<const std::vector<ProtocolRowView>> all, std::vector<int> shown,
                                    const QSet<QString> &changed) {
    // A null vector, or more than 64 changed ids, goes the way of a full reset, and with null the
    // list ends up empty.
    if (!all || changed.size() > 64) {
        setRows(std::move(all), std::move(shown));
        return;
    }
    std::erase_if(shown, [&all](int place) { return place < 0 || place >= static_cast<int>(all->size()); });
    // Gives a reference into the vector, without a copy and without a range check; the places were
    // filtered beforehand.
    const auto idOf = [](const std::vector<ProtocolRowView> &rows, int place) -> const QString & {
        return rows[static_cast<std::size_t>(place)].id;
    };
    // The rows that stay: the same in the same order on both sides, or the change is no update.
    std::vector<int> stayingOld;
    std::vector<int> stayingNew;
    for (const int place : _shown) {
        if (!changed.contains(idOf(*_all, place))) {
            stayingOld.push_back(place);
        }
    }
    for (const int place : shown) {
        if (!changed.contains(idOf(*all, place))) {
            stayingNew.push_back(place);
        }
    }
    // The sizes are compared first, which keeps the index into stayingNew in range during the
    // loop.
    bool sameStaying = stayingOld.size() == stayingNew.size();
    for (std::size_t i = 0; sameStaying && i < stayingOld.size(); ++i) {
        sameStaying = idOf(*_all, stayingOld[i]) == idOf(*all, stayingNew[i]);
    }
    // A reordered staying row, or one that came or went without being named in changed, cannot be
    // told as removals and insertions of the changed ids, so the model resets.
    if (!sameStaying) {
        setRows(std::move(all), std::move(shown));
        return;
    }
    // The changed rows go, from the end so that the rows before keep their numbers, ...
    for (int row = static_cast<int>(_shown.size()) - 1; row >= 0;) {
        if (!changed.contains(idOf(*_all, _shown[static_cast<std::size_t>(row)]))) {
            --row;
            continue;
        }
        // Neighbouring changed rows go in one signal. With rows 2, 3 and 4 changed, the walk
        // starts at 4, reaches back to 2, removes 2 to 4 and goes on at 1.
        int first = row;
        while (first > 0 && changed.contains(idOf(*_all, _shown[static_cast<std::size_t>(first - 1)]))) {
            --first;
        }
        beginRemoveRows({}, first, row);
        _shown.erase(_shown.begin() + first, _shown.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
    // ... the staying rows are the same in the new rows, ...
    _all = std::move(all);
    // Places count into one particular vector, so this must change together with _all. No signal
    // is needed: after the removals both sides have the same number of rows with the same ids in
    // the same order.
    _shown = std::move(stayingNew);
    // ... and the changed rows come in where they now belong.
    for (int row = 0; row < static_cast<int>(shown.size());) {
        if (!changed.contains(idOf(*_all, shown[static_cast<std::size_t>(row)]))) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < static_cast<int>(shown.size()) &&
               changed.contains(idOf(*_all, shown[static_cast<std::size_t>(last + 1)]))) {
            ++last;
        }
        // Everything before this row already equals the new order, so its number in the new list
        // is also the right place to insert in the model. That holds only while the walk goes from
        // the front.
        beginInsertRows({}, row, last);
        _shown.insert(_shown.begin() + row, shown.begin() + row, shown.begin() + last + 1);
        endInsertRows();
        row = last + 1;
    }
}

// Copies the shown rows in their shown order, leaving out the hidden ones. For a look at a single
// row, rowAt avoids the copy.
std::vector<ProtocolRowView> ProtocolEntryModel::rows() const {
    std::vector<ProtocolRowView> shown;
    shown.reserve(_shown.size());
    for (const int place : _shown) {
        shown.push_back((*_all)[static_cast<std::size_t>(place)]);
    }
    return shown;
}

// The pointer leads into the shared vector and should not be kept past the next setRows or
// updateRows, which may free it. A number out of range, such as the -1 of an invalid index, gives
// null, and callers here test for that.
const ProtocolRowView *ProtocolEntryModel::rowAt(int row) const {
    return row >= 0 && row < static_cast<int>(_shown.size())
               ? &(*_all)[static_cast<std::size_t>(_shown[static_cast<std::size_t>(row)])]
               : nullptr;
}

// Searches the shown rows from the front, so a row that exists but is filtered out gives -1 as
// well.
int ProtocolEntryModel::rowOf(const QString &id) const {
    for (std::size_t i = 0; i < _shown.size(); ++i) {
        if ((*_all)[static_cast<std::size_t>(_shown[i])].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The list is flat: a valid parent is itself a row and has no children.
int ProtocolEntryModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_shown.size());
}

QVariant ProtocolEntryModel::data(const QModelIndex &index, int role) const {
    const ProtocolRowView *row = rowAt(index.row());
    if (!row) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return row->message;
    case Qt::AccessibleTextRole: {
        // What a reader says for the card: its texts in reading order.
        QStringList parts;
        // A structured card does not draw its heading, so it is not read out either.
        if (!row->structured) {
            parts << row->heading;
        }
        parts << row->message << row->clockTime;
        if (row->matchTime) {
            parts << *row->matchTime;
        }
        if (!row->reporterLine.isEmpty()) {
            parts << row->reporterLine;
        }
        if (row->hasAudio) {
            parts << widgets::kitText("gameLogsAudioBadge");
        }
        if (row->pending) {
            parts << widgets::kitText("gameLogsWaiting");
        }
        if (row->refused) {
            parts << widgets::kitText("gameLogsRefused");
        }
        return parts.join(QStringLiteral(", "));
    }
    case IdRole:
        return row->id;
    // A row with the id 7 gets the key protocol_log_7.
    case KeyRole:
        return QStringLiteral("protocol_log_") + row->id;
    default:
        return {};
    }
}

// Sizes are in pixels because geometry places the texts in boxes of fixed pixel heights. The
// cached heights and lines do not record the fonts, so changing a font after rows have been
// measured would need those caches emptied.
ProtocolEntryDelegate::ProtocolEntryDelegate(QObject *parent) : QStyledItemDelegate(parent) {
    _messageFont.setPixelSize(15);
    _messageFont.setBold(true);
    _headingFont.setPixelSize(15);
    _headingFont.setBold(true);
    _smallFont.setPixelSize(13);
    _badgeFont.setPixelSize(12);
    _badgeFont.setBold(true);
}

// Looks at the whole message whether or not the row is expanded, so an expanded card keeps the
// button that folds it again. A message without a line break that fits the width is settled
// without the costlier wrapping.
bool ProtocolEntryDelegate::messageOverflows(const ProtocolRowView &row, int width) const {
    if (width <= 0) {
        return false;
    }
    const QFontMetrics metrics(_messageFont);
    if (!row.message.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(row.message) <= width) {
        return false;
    }
    const QRect full = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, row.message);
    return full.height() > _lineLimit * metrics.lineSpacing();
}

// With a line spacing of 18 and a limit of 3 lines, say, a message of five lines takes 54 folded
// and 90 expanded. Without any width it still takes one line, so the parts below keep their
// distance.
int ProtocolEntryDelegate::messageHeight(const ProtocolRowView &row, int width) const {
    const QFontMetrics metrics(_messageFont);
    if (width <= 0) {
        return metrics.lineSpacing();
    }
    if (!row.message.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(row.message) <= width) {
        return metrics.lineSpacing();
    }
    const int full = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, row.message).height();
    return row.expanded ? full : std::min(full, _lineLimit * metrics.lineSpacing());
}

// Fills the measures inside the row, which can be written although the row is const, and returns a
// reference to them. The width, the expanded state and the message decide whether they still hold.
const ProtocolRowView::Measures &ProtocolEntryDelegate::measuredMessage(const ProtocolRowView &row,
                                                                        int textWidth) const {
    // Laying the message out is most of a card's placing, and a paint places every card in view.
    if (row.measures.textWidth != textWidth || row.measures.expanded != row.expanded ||
        row.measures.message != row.message) {
        row.measures.textWidth = textWidth;
        row.measures.expanded = row.expanded;
        row.measures.message = row.message;
        row.measures.messageHeight = messageHeight(row, textWidth);
        row.measures.messageOverflows = messageOverflows(row, textWidth);
        // The broken lines were made for the old width or message, so shownTexts has to build them
        // again.
        row.measures.shownTextsReady = false;
    }
    return row.measures;
}

// Breaks and elides the texts once, so that a repaint only draws them. The result stays until
// measuredMessage drops it, so the geometry passed in must be freshly made for this row. An
// expanded message gets no lines here, because the painters wrap it themselves.
const ProtocolRowView::Measures &ProtocolEntryDelegate::shownTexts(const ProtocolRowView &row,
                                                                   const ProtocolCardGeometry &g) const {
    ProtocolRowView::Measures &shown = row.measures;
    if (shown.shownTextsReady) {
        return shown;
    }
    const QFontMetrics metrics(_messageFont);
    shown.shownMessageLines.clear();
    if (row.structured && !row.expanded) {
        QTextLayout layout(row.message, _messageFont);
        layout.beginLayout();
        for (int lines = 0; lines < _lineLimit; ++lines) {
            QTextLine line = layout.createLine();
            // The layout has run out of text before the line limit.
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(g.message.width());
            // Text remains after the last permitted line, so that line is made from the whole rest
            // of the message; eliding then has something to cut and puts the ellipsis there.
            const bool last = lines == _lineLimit - 1 && line.textStart() + line.textLength() < row.message.size();
            shown.shownMessageLines << (last ? metrics.elidedText(row.message.mid(line.textStart()), Qt::ElideRight,
                                                                  g.message.width())
                                             : row.message.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    } else if (!row.structured && !row.expanded && g.message.height() > metrics.lineSpacing()) {
        // Up to the line limit, the last one ending in an ellipsis.
        const int shownLines = std::max(1, g.message.height() / metrics.lineSpacing());
        // The lines before the last are laid out here. At a height of 54 and a spacing of 18 that
        // is two, and the third is made from what is left.
        QTextLayout layout(row.message, _messageFont);
        layout.beginLayout();
        int start = 0;
        for (int lines = 0; lines < shownLines - 1; ++lines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(g.message.width());
            shown.shownMessageLines << row.message.mid(line.textStart(), line.textLength()).trimmed();
            start = line.textStart() + line.textLength();
        }
        layout.endLayout();
        // Line breaks in the rest become spaces, so it stays on one line. If it fits the width, it
        // is kept whole and has no ellipsis.
        shown.shownMessageLines << metrics.elidedText(row.message.mid(start).simplified(), Qt::ElideRight,
                                                      g.message.width());
    }
    shown.shownHeading = row.structured
                             ? QString()
                             : QFontMetrics(_headingFont).elidedText(row.heading, Qt::ElideRight, g.heading.width());
    shown.shownReporter =
        g.reporter.isEmpty()
            ? QString()
            : QFontMetrics(_smallFont).elidedText(row.reporterLine, Qt::ElideRight, g.reporter.width());
    shown.shownTextsReady = true;
    return shown;
}

// Places the parts of a card from top to bottom. The height of the cell is not used, so sizeHint
// can pass 0 and get the same card that paint gets later. A part the row does not have keeps an
// empty rectangle, which is how the painters and the hit tests know to skip it.
ProtocolCardGeometry ProtocolEntryDelegate::geometry(const ProtocolRowView &row, const QRect &cell) const {
    ProtocolCardGeometry g;
    const QRect card = cell.adjusted(kCellMarginX, kCellMarginY, -kCellMarginX, -kCellMarginY);
    g.card = card;
    int y = 0;
    int x = 0;
    int textWidth = 0;
    if (row.structured) {
        g.bar = QRect(card.left() + 12, card.top() + 12, 4, 38);
        g.sign = QRect(card.left() + 24, card.top() + 12, 38, 38);
        // The sign ends at 62 and a gap of 12 follows. A plain card's sign ends at 62 too, so
        // texts beside the signs line up across both kinds.
        x = card.left() + 74;
        // QRect::right is the last pixel inside, not the edge after it. In a cell 600 wide
        // starting at 0 the card runs from 16 to 583, the text starts at 90 and gets 481. A very
        // narrow cell gives 0 rather than a negative width.
        textWidth = std::max(0, card.right() - 12 - x);
        g.message = QRect(x, card.top() + 12, textWidth, measuredMessage(row, textWidth).messageHeight);
        // bottom is the last pixel of the message as well, so 7 leaves a gap of 6.
        y = g.message.bottom() + 7;
    } else {
        g.sign = QRect(card.left() + 14, card.top() + 14, 48, 48);
        x = card.left() + 74;
        // The heading stops short of the menu button: 14 for the card's edge, 36 for the button
        // and 8 between them.
        const int right = row.canModify ? card.right() - 14 - 36 - 8 : card.right() - 14;
        g.heading = QRect(x, card.top() + 16, std::max(0, right - x), 20);
        g.reporter = QRect(x, card.top() + 38, std::max(0, right - x), 18);
        if (row.canModify) {
            g.overflow = QRect(card.right() - 14 - 35, card.top() + 14, 36, 36);
        }
        // Below the sign the text of a plain card goes back to the left edge and uses the full
        // width.
        x = card.left() + 14;
        textWidth = std::max(0, card.width() - 28);
        g.message = QRect(x, card.top() + 72, textWidth, measuredMessage(row, textWidth).messageHeight);
        y = g.message.bottom() + 9;
    }
    // As high as the tallest part that can stand in the row: 36 for a thumbnail, otherwise 32 for
    // the expand button.
    const int rowHeight = row.hasFiles ? 36 : 32;
    // Centres a part vertically and moves x on by its width and 8, so the order of the calls is
    // the order from left to right. A badge 22 high in a row of 32 starts 5 below its top.
    auto place = [&](int width, int height) {
        const QRect box(x, y + (rowHeight - height) / 2, width, height);
        x += width + 8;
        return box;
    };
    g.clockBadge = place(protocolBadgeWidth(row.clockTime, _badgeFont), kBadgeHeight);
    if (row.matchTime) {
        g.matchBadge = place(protocolBadgeWidth(*row.matchTime, _badgeFont), kBadgeHeight);
    }
    if (row.structured && row.hasFiles) {
        g.thumbnail = place(36, 36);
    }
    if (measuredMessage(row, textWidth).messageOverflows) {
        g.expand = place(32, 32);
    }
    // On a plain card the thumbnail follows the expand button, the reverse of a structured one.
    // The audio and waiting badges exist on plain cards alone; a structured card shows waiting by
    // its border.
    if (!row.structured) {
        if (row.hasFiles) {
            g.thumbnail = place(36, 36);
        }
        if (row.hasAudio) {
            g.audioBadge = place(24, 24);
        }
        if (row.pending) {
            g.waitingBadge = place(protocolBadgeWidth(widgets::kitText("gameLogsWaiting"), _badgeFont), kBadgeHeight);
        }
    }
    y += rowHeight;
    // A plain card already has this line under its heading. The 22 is a gap of 4 and a line of 18,
    // as for the refusal below.
    if (row.structured && !row.reporterLine.isEmpty()) {
        g.reporter = QRect(card.left() + 74, y + 4, textWidth, 18);
        y += 22;
    }
    if (row.refused) {
        g.refusedNote = QRect(row.structured ? card.left() + 74 : card.left() + 14, y + 4, textWidth, 18);
        y += 22;
    }
    // A structured card with its top at 6 and one message line of 18 has its badge row end at 74,
    // so the card is 80 high and the cell 92 with its margins. The minimum of 72 keeps room for
    // the sign and bar.
    const int cardHeight = std::max(row.structured ? 72 : 0, y + 12 - card.top());
    g.card.setHeight(cardHeight);
    g.height = cardHeight + 2 * kCellMarginY;
    return g;
}

// Looks first in the row itself, then in _heights by id, message, width and flags, and lays the
// card out if neither knows it. The flags are single bits in one number: expanded with files and
// pending is 1 + 2 + 4 = 7. Audio is left out, as its 24 px badge fits the row without raising it.
QSize ProtocolEntryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *model = qobject_cast<const ProtocolEntryModel *>(index.model());
    const ProtocolRowView *row = model ? model->rowAt(index.row()) : nullptr;
    if (!row) {
        return {option.rect.width(), 0};
    }
    // Before the view has a width, 600 stands in, so the first estimate has sensible heights.
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    // Tested by width alone, so a row that is copied and then altered must come in with its
    // measures reset, or its former height is used.
    if (row->measures.width == width) {
        return {width, row->measures.height};
    }
    // Kept across resets: a row's height changes only with its message, its badges or the width.
    const HeightKey key{row->id, row->message, width,
                        (row->expanded ? 1 : 0) | (row->hasFiles ? 2 : 0) | (row->pending ? 4 : 0) |
                            (row->refused ? 8 : 0) | (row->matchTime ? 16 : 0) | (row->canModify ? 32 : 0) |
                            (row->reporterLine.isEmpty() ? 0 : 64)};
    // Bounds the memory. Dropping the whole cache costs no more than laying cards out again when
    // they are next asked for.
    if (_heights.size() > 50000) {
        _heights.clear();
    }
    const auto known = _heights.constFind(key);
    const int height = known != _heights.cend()
                           ? known.value()
                           : _heights.insert(key, geometry(*row, QRect(0, 0, width, 0)).height).value();
    row->measures.width = width;
    row->measures.height = height;
    return {width, height};
}

// Draws the card first, then the badges on top of it, then the focus ring. The helpers leave pens,
// brushes and fonts changed on the painter, and the save and restore around them keep that from
// reaching the next cell.
void ProtocolEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const {
    const auto *model = qobject_cast<const ProtocolEntryModel *>(index.model());
    const ProtocolRowView *row = model ? model->rowAt(index.row()) : nullptr;
    if (!row) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const ProtocolCardGeometry g = geometry(*row, option.rect);
    if (row->structured) {
        paintStructured(*painter, *row, g);
    } else {
        paintPlain(*painter, *row, g);
    }
    paintBadges(*painter, *row, g);
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(QColor::fromRgba(theme::AppColors::focusRing), 2));
        painter->setBrush(Qt::NoBrush);
        // The path lies 2 outside the card and the pen adds 1 more, which fits into the 6 px
        // margin and so stays inside the cell.
        painter->drawRoundedRect(QRectF(g.card).adjusted(-2, -2, 2, 2), 12, 12);
    }
    painter->restore();
}

void ProtocolEntryDelegate::paintStructured(QPainter &p, const ProtocolRowView &row,
                                            const ProtocolCardGeometry &g) const {
    const QColor color = protocolEventColor(row.eventCode);
    const bool end = protocolEndEvent(row.eventCode);
    // Refusal outranks waiting, and waiting outranks the event's own border, so the state of an
    // entry shows on an end event too.
    const QColor border = row.refused ? kRed : row.pending ? kPendingBorder : (end ? kRed : withAlpha(color, 0.28));
    const QColor fill = end ? kEndBackground : withAlpha(color, 0.055);
    p.setPen(QPen(border, end ? 1.5 : 1.0));
    p.setBrush(fill);
    // The event fill is nearly transparent, so white goes under it; otherwise whatever lies behind
    // the list would tint the card.
    p.fillRect(QRectF(g.card), Qt::white);
    p.drawRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    paintCachedShape(p, g.bar, QStringLiteral("protocolEventBar|") + shapeColourKey(color),
                     [&](QPainter &shape, const QRect &at) {
                         shape.setPen(Qt::NoPen);
                         shape.setBrush(color);
                         shape.drawRoundedRect(QRectF(at), 4, 4);
                     });
    p.setPen(Qt::NoPen);
    const ProtocolRowView::Measures &shown = shownTexts(row, g);
    if (row.goalBadge) {
        // The scoring club's badge, in the event colour.
        p.setBrush(color);
        p.drawEllipse(QRectF(g.sign));
        QFont font = _badgeFont;
        font.setPixelSize(11);
        p.setFont(font);
        p.setPen(home::readableClubTextColor(color));
        // Cut to four characters, which together with the smaller font keeps the text within the
        // 38 px circle.
        p.drawText(g.sign, Qt::AlignCenter, home::clubBadgeFallbackText(row.clubAbbreviation).left(4));
    } else {
        paintPhaseSign(p, g.sign, row.eventCode, color);
    }
    p.setFont(_messageFont);
    p.setPen(kInk);
    const QFontMetrics metrics(_messageFont);
    if (row.expanded) {
        p.drawText(g.message, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row.message);
    } else {
        int y = 0;
        // The lines were broken for this width in shownTexts; here they are only stacked one line
        // spacing apart.
        for (const QString &line : shown.shownMessageLines) {
            p.drawText(QRect(g.message.left(), g.message.top() + y, g.message.width(), metrics.lineSpacing()),
                       Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
    }
    if (!g.reporter.isEmpty()) {
        p.setFont(_smallFont);
        p.setPen(kGrey);
        p.drawText(g.reporter, Qt::AlignLeft | Qt::AlignVCenter, shown.shownReporter);
    }
}

void ProtocolEntryDelegate::paintPlain(QPainter &p, const ProtocolRowView &row, const ProtocolCardGeometry &g) const {
    const QColor border = row.refused ? kRed : row.pending ? kPendingOrange : kPlainBorder;
    p.setPen(QPen(border, 1.2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // The two signs need separate keys because the drawing depends on hasUnit. Their colour is
    // constant and can stay out of the key.
    paintCachedShape(p, g.sign, row.hasUnit ? QStringLiteral("protocolUnitSign") : QStringLiteral("protocolTimeSign"),
                     [&](QPainter &shape, const QRect &at) {
                         shape.setPen(Qt::NoPen);
                         shape.setBrush(withAlpha(kPlainBorder, 0.1));
                         shape.drawEllipse(QRectF(at));
                         if (row.hasUnit) {
                             widgets::paintIcon(shape, QStringLiteral("radio"), QRectF(at).adjusted(11, 11, -11, -11),
                                                kPlainBorder);
                         } else {
                             // The inset of 6 here and of 5 in paintPhaseSign give an icon of 26
                             // from 48, the same size as the radio icon above.
                             paintPhaseSign(shape, at.adjusted(6, 6, -6, -6), QString(), kPlainBorder);
                         }
                     });
    const ProtocolRowView::Measures &shown = shownTexts(row, g);
    p.setFont(_headingFont);
    p.setPen(kInk);
    p.drawText(g.heading, Qt::AlignLeft | Qt::AlignVCenter, shown.shownHeading);
    p.setFont(_smallFont);
    p.setPen(kGrey);
    p.drawText(g.reporter, Qt::AlignLeft | Qt::AlignVCenter, shown.shownReporter);
    if (!g.overflow.isEmpty()) {
        paintOverflowButton(p, g.overflow);
    }
    p.setFont(_messageFont);
    p.setPen(kInk);
    const QFontMetrics metrics(_messageFont);
    // Has to mirror the condition in shownTexts, which stores no lines for an expanded or one-line
    // message; a difference would leave the card without its text.
    if (row.expanded || g.message.height() <= metrics.lineSpacing()) {
        p.drawText(g.message, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row.message);
    } else {
        int y = 0;
        for (const QString &line : shown.shownMessageLines) {
            p.drawText(QRect(g.message.left(), g.message.top() + y, g.message.width(), metrics.lineSpacing()),
                       Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
    }
}

// Draws the parts that both kinds of card share and goes by the rectangles rather than the row's
// flags, so what geometry left out stays out.
void ProtocolEntryDelegate::paintBadges(QPainter &p, const ProtocolRowView &row, const ProtocolCardGeometry &g) const {
    if (!g.refusedNote.isEmpty()) {
        QFont bold = _smallFont;
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(kRed);
        p.drawText(
            g.refusedNote, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(bold).elidedText(widgets::kitText("gameLogsRefused"), Qt::ElideRight, g.refusedNote.width()));
    }
    paintProtocolMetadataBadge(p, g.clockBadge, row.clockTime, _badgeFont, kProtocolClockBackground,
                               kProtocolClockBorder, kProtocolClockText);
    if (row.matchTime) {
        paintProtocolMetadataBadge(p, g.matchBadge, *row.matchTime, _badgeFont, kProtocolMatchBackground,
                                   kProtocolMatchBorder, kProtocolMatchText);
    }
    if (!g.thumbnail.isEmpty()) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(g.thumbnail), 8, 8);
        // The clip is confined to the thumbnail; without the restore below it would cut off the
        // badges drawn afterwards.
        p.save();
        p.setClipPath(clip);
        p.fillRect(g.thumbnail, kThumbnailBackground);
        // Asked for at each paint of the card, so the callback should answer quickly. An unset
        // callback or a null pixmap leads to the camera icon.
        const QPixmap picture = _thumbnail ? _thumbnail(row.id) : QPixmap();
        if (!picture.isNull()) {
            // Covers the square, cut to it.
            const QSize scaled = picture.size().scaled(g.thumbnail.size(), Qt::KeepAspectRatioByExpanding);
            // A picture of 400 by 300 is scaled to 48 by 36 here, centred on the square, and the
            // clip takes off what sticks out at the sides.
            const QRect target(g.thumbnail.center() - QPoint(scaled.width() / 2, scaled.height() / 2), scaled);
            p.drawPixmap(target, picture);
        } else {
            widgets::paintIcon(p, QStringLiteral("photo_camera"), QRectF(g.thumbnail).adjusted(8, 8, -8, -8),
                               kThumbnailSign);
        }
        p.restore();
    }
    if (!g.expand.isEmpty()) {
        paintExpandButton(p, g.expand, row.expanded);
    }
    if (!g.audioBadge.isEmpty()) {
        paintCachedShape(p, g.audioBadge, QStringLiteral("protocolAudioBadge"), [](QPainter &shape, const QRect &at) {
            shape.setPen(Qt::NoPen);
            shape.setBrush(withAlpha(kPurple, 0.12));
            shape.drawEllipse(QRectF(at));
            widgets::paintIcon(shape, QStringLiteral("mic_none"), QRectF(at).adjusted(4, 4, -4, -4), kPurple);
        });
    }
    if (!g.waitingBadge.isEmpty()) {
        paintProtocolMetadataBadge(p, g.waitingBadge, widgets::kitText("gameLogsWaiting"), _badgeFont,
                                   QColor::fromRgba(theme::AppColors::cautionSurface), kPendingOrange,
                                   QColor::fromRgba(theme::AppColors::warningStrong));
    }
}

// Turns a left release into a signal with the row's id. Geometry is worked out again from the
// cell, so no button positions are stored between a paint and a click.
bool ProtocolEntryDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) {
    if (event->type() != QEvent::MouseButtonRelease) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const auto *entries = qobject_cast<const ProtocolEntryModel *>(model);
    const ProtocolRowView *row = entries ? entries->rowAt(index.row()) : nullptr;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (!row || mouse->button() != Qt::LeftButton) {
        return false;
    }
    const ProtocolCardGeometry g = geometry(*row, option.rect);
    const QPoint at = mouse->position().toPoint();
    // The buttons lie inside the card, so they are tested before it; the other way round,
    // cardPressed would swallow their clicks.
    if (!g.expand.isEmpty() && g.expand.contains(at)) {
        // A connected slot may replace the model's rows, so the row pointer should not be read
        // after an emit.
        emit expandPressed(row->id);
        return true;
    }
    if (!g.overflow.isEmpty() && g.overflow.contains(at)) {
        emit overflowPressed(row->id, g.overflow);
        return true;
    }
    if (g.card.contains(at)) {
        emit cardPressed(row->id);
        return true;
    }
    // Clicks in the margin around the card are left unhandled.
    return false;
}

bool ProtocolEntryDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) {
    const auto *entries = qobject_cast<const ProtocolEntryModel *>(index.model());
    const ProtocolRowView *row = entries ? entries->rowAt(index.row()) : nullptr;
    if (!row || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const ProtocolCardGeometry g = geometry(*row, option.rect);
    QString tip;
    // A part the card lacks has an empty rectangle, which contains no point, so no separate test
    // is needed.
    if (g.expand.contains(event->pos())) {
        tip = widgets::kitText(row->expanded ? "protocolCardCollapse" : "protocolCardExpand");
    } else if (g.overflow.contains(event->pos())) {
        tip = widgets::kitText("gameLogsEntryMenu");
    } else if (g.thumbnail.contains(event->pos())) {
        tip = widgets::kitText("protocolPhotoThumbnail");
    }
    if (tip.isEmpty()) {
        // Takes down a tip left from another button when the pointer now rests on a part without
        // one.
        QToolTip::hideText();
        return false;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

// The view does not take ownership of the model or the delegate, so both must outlive the list or
// be detached from it first.
void setUpProtocolEntryList(QListView &list, ProtocolEntryModel &model, ProtocolEntryDelegate &delegate) {
    list.setModel(&model);
    list.setItemDelegate(&delegate);
    // Cards differ in height and can be tall, so scrolling goes by pixels, 24 to a step, rather
    // than jumping a card at a time.
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.verticalScrollBar()->setSingleStep(24);
    list.setSelectionMode(QAbstractItemView::NoSelection);
    list.setFrameShape(QFrame::NoFrame);
    // Lays the items out again when the list is resized, which is what makes sizeHint measure the
    // cards for the new width.
    list.setResizeMode(QListView::Adjust);
    list.viewport()->setAutoFillBackground(false);
}

} // namespace quorvel
