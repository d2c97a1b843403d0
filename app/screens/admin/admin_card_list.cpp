/*
 * Draws and operates a list of admin cards without a widget per row. setRows hands the rows to the
 * model, and the delegate reads them back by row number to measure and paint each one. A row's
 * cell holds more than its card: margins at the list's ends, the gap, and perhaps a badge below.
 * sizeHint, paint and the mouse handler must therefore agree on where the card lies, which they do
 * through cardHeight and cardRect. A click on a card or a confirming key emits opened with the row
 * number.
 */
#include "screens/admin/admin_card_list.h"

#include "theme/app_colors.h"
#include "widgets/material_icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

namespace quorvel::admin {

namespace {

using namespace theme;

// The card's measures, as the console's list cards are laid out: a 1 px border, 14 px across and
// 12 px down inside it, 12 px between the parts, 2 px between the text lines.
constexpr int kBorder = 1;
constexpr int kPadX = 14;
constexpr int kPadY = 12;
constexpr int kPartSpacing = 12;
constexpr int kLineSpacing = 2;
constexpr int kAvatar = 52;
constexpr int kLogoMargin = 6;
constexpr int kChevron = 22;
// Width of the coloured strip along the left edge of a card that has an accent.
constexpr int kAccent = 4;
constexpr qreal kRadius = 12;
// Above the first card and below the last, as the list's column had them.
constexpr int kTop = 8;
constexpr int kBottom = 24;

const QColor kCardBorder = QColor::fromRgba(AppColors::borderSubtle);
const QColor kTitleInk = QColor::fromRgba(AppColors::titleInk);
const QColor kLineInk = QColor::fromRgba(AppColors::textInkMuted);

QFont sized(QFont font, int pixels, bool bold) {
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

AdminCardListModel::AdminCardListModel(QString kind, QObject *parent) : RowListModel(parent), _kind(std::move(kind)) {}

QVariant AdminCardListModel::data(const QModelIndex &index, int role) const {
    const AdminCardRow *row = rowAt(index.row());
    if (!row) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return row->title;
    // The visible list is painted, not built from labels, so this role is where assistive tools
    // get a card's full text.
    case Qt::AccessibleTextRole: {
        // What a reader says for the card: its texts in reading order.
        QStringList parts{row->title};
        if (row->badge) {
            parts << *row->badge;
        }
        parts << row->lines;
        if (row->footBadge) {
            parts << *row->footBadge;
        }
        return parts.join(QStringLiteral(", "));
    }
    case IdRole:
        return row->id;
    case KindRole:
        return _kind;
    default:
        return {};
    }
}

// The fonts are made once here and shared by measuring and painting, so that the heights from
// sizeHint fit the text drawn later.
AdminCardDelegate::AdminCardDelegate(QObject *parent) : QStyledItemDelegate(parent) {
    const QFont base;
    _titleFont = sized(base, 14, true);
    _lineFont = sized(base, 12, false);
    _pillFont = sized(base, 11, true);
    _initialsFont = sized(base, 16, true);
}

// The height, font height plus 4, is also written out in cardHeight, sizeHint and paint; change
// all of them together or badges will no longer fit their space.
QSize AdminCardDelegate::pillSize(const QString &text) const {
    const QFontMetrics metrics(_pillFont);
    // As wide as the pill labels were: the text, 8 px padding each side and the label's frame.
    return {metrics.horizontalAdvance(text) + 22, metrics.height() + 4};
}

// The tallest of texts, avatar and chevron sets the height. With font heights of 17 and 15 px, no
// badge and two lines, the texts take 17 + 2 * 17 = 51 px; an avatar raises that to 52, and
// padding and border add 26, giving 78. The badge below the card is not included.
int AdminCardDelegate::cardHeight(const AdminCardRow &row) const {
    const int titleHeight =
        std::max(QFontMetrics(_titleFont).height(), row.badge ? QFontMetrics(_pillFont).height() + 4 : 0);
    const int lines = static_cast<int>(row.lines.size());
    const int texts = titleHeight + lines * (QFontMetrics(_lineFont).height() + kLineSpacing);
    const int inner = std::max({texts, row.avatar ? kAvatar : 0, kChevron});
    return inner + 2 * (kPadY + kBorder);
}

// Expects a cell whose top margin is already removed; for row 0 the callers move the top down by
// kTop first.
QRect AdminCardDelegate::cardRect(const AdminCardRow &row, const QRect &cell) const {
    return {cell.left(), cell.top(), cell.width(), cardHeight(row)};
}

// A single row is both first and last, so it gets the top and the bottom margin. What is added
// here for the margin and the lower badge must match the offsets used in paint, or neighbouring
// rows would overlap.
QSize AdminCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *model = qobject_cast<const AdminCardListModel *>(index.model());
    const AdminCardRow *row = model ? model->rowAt(index.row()) : nullptr;
    if (!row) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    const bool first = index.row() == 0;
    const bool last = index.row() == model->rowCount() - 1;
    int height = cardHeight(*row) + (first ? kTop : 0) + (last ? kBottom : kGap);
    if (row->footBadge) {
        height += QFontMetrics(_pillFont).height() + 4 + kGap;
    }
    // Before the view has a width, 320 stands in for it.
    return {option.rect.width() > 0 ? option.rect.width() : 320, height};
}

// Leaves its own font, pen and brush set on the painter, so callers choose theirs again before
// drawing more.
void AdminCardDelegate::paintPill(QPainter &p, const QRect &at, const QString &text, AdminStatus status) const {
    const AdminStatusColors colours = adminStatusColors(status);
    p.setPen(Qt::NoPen);
    p.setBrush(colours.background);
    p.drawRoundedRect(QRectF(at), 9, 9);
    p.setFont(_pillFont);
    p.setPen(colours.foreground);
    p.drawText(at, Qt::AlignCenter, text);
}

void AdminCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *model = qobject_cast<const AdminCardListModel *>(index.model());
    const AdminCardRow *row = model ? model->rowAt(index.row()) : nullptr;
    if (!row) {
        return;
    }
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QRect cell = option.rect;
    if (index.row() == 0) {
        cell.setTop(cell.top() + kTop);
    }
    const QRect card = cardRect(*row, cell);
    // Moved in by half a pixel so that the 1 px border line falls on whole pixels and stays sharp.
    const QRectF cardF = QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5);

    // A soft shadow a little below the card, in the brand's colour, as faint as the widgets' was.
    QColor shadow(AppColors::brand);
    p.setPen(Qt::NoPen);
    // Four faint layers, each wider by 1 px on every side and all moved down by 4, add up towards
    // the card. The outermost reaches 4 px sideways and 8 px below it.
    for (int spread = 1; spread <= 4; ++spread) {
        shadow.setAlphaF(0.007);
        p.setBrush(shadow);
        p.drawRoundedRect(QRectF(card).adjusted(-spread, 4 - spread, spread, 4 + spread), kRadius + spread,
                          kRadius + spread);
    }

    QPainterPath outline;
    outline.addRoundedRect(cardF, kRadius, kRadius);
    p.fillPath(outline, Qt::white);
    if (row->accent) {
        // The clip gives the strip the card's rounded corners. It is confined to this inner save
        // and restore, as it would otherwise cut off what is drawn later outside the outline, such
        // as the lower badge.
        p.save();
        p.setClipPath(outline);
        p.fillRect(QRectF(cardF.left(), cardF.top(), kAccent, cardF.height()), *row->accent);
        p.restore();
    }
    p.setPen(QPen(kCardBorder, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    if (option.state & QStyle::State_HasFocus) {
        // The keyboard's place: the current card when the list has the focus.
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        if (view && view->hasFocus()) {
            p.setPen(QPen(QColor(AppColors::brand), 2));
            p.drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
        }
    }

    // The strip's first pixel lies under the border, so the content moves by 4 - 1 = 3 px and
    // keeps its 14 px distance from the strip.
    const int accentShift = row->accent ? kAccent - kBorder : 0;
    QRect inner = card.adjusted(kBorder + kPadX + accentShift, kBorder + kPadY, -(kBorder + kPadX), -(kBorder + kPadY));

    if (row->avatar) {
        const AdminCardRow::Avatar &avatar = *row->avatar;
        const QRect box(inner.left(), inner.top() + (inner.height() - kAvatar) / 2, kAvatar, kAvatar);
        const QRectF circle = QRectF(box).adjusted(1, 1, -1, -1);
        // Without a lookup function, or when it answers nothing, the initials are drawn on the
        // avatar's own fill instead of a logo on white.
        const std::optional<QImage> logo = _logo ? _logo(avatar) : std::nullopt;
        p.setPen(avatar.border ? QPen(Qt::black, 1.2) : Qt::NoPen);
        p.setBrush(logo ? QColor(Qt::white) : avatar.fill);
        p.drawEllipse(circle);
        if (logo) {
            const QRect space = box.adjusted(kLogoMargin, kLogoMargin, -kLogoMargin, -kLogoMargin);
            // The 52 px box less 6 px on each side leaves 40: a logo of 200 x 100 is scaled to 40
            // x 20 and starts 10 px down in that space.
            const QSize fitted = logo->size().scaled(space.size(), Qt::KeepAspectRatio);
            const QRect target(space.left() + (space.width() - fitted.width()) / 2,
                               space.top() + (space.height() - fitted.height()) / 2, fitted.width(), fitted.height());
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, *logo);
        } else {
            p.setFont(_initialsFont);
            p.setPen(avatar.text);
            p.drawText(circle, Qt::AlignCenter, avatar.initials);
        }
        // QRect::right() is the last pixel inside the box, hence the 1 added before the spacing;
        // the same holds for the sums with right() and left() below.
        inner.setLeft(box.right() + 1 + kPartSpacing);
    }

    const QRect chevron(inner.right() - kChevron + 1, inner.top() + (inner.height() - kChevron) / 2, kChevron,
                        kChevron);
    // Made at the first paint and then shared by all cards, which avoids rendering the icon again
    // for each row.
    static const QPixmap chevronPicture =
        widgets::iconPixmap(QStringLiteral("chevron_right"), QColor(AppColors::textInkMuted), kChevron);
    p.drawPixmap(chevron, chevronPicture);
    inner.setRight(chevron.left() - 1 - kPartSpacing);

    const QFontMetrics titleMetrics(_titleFont);
    const QFontMetrics lineMetrics(_lineFont);
    const int titleHeight = std::max(titleMetrics.height(), row->badge ? QFontMetrics(_pillFont).height() + 4 : 0);
    const int textsHeight = titleHeight + static_cast<int>(row->lines.size()) * (lineMetrics.height() + kLineSpacing);
    // Centres the text block beside a taller avatar: 34 px of text in 52 starts 9 px down.
    int y = inner.top() + std::max(0, (inner.height() - textsHeight) / 2);
    QRect titleRect(inner.left(), y, inner.width(), titleHeight);
    // The badge takes its full width first and the title gets what remains, less a 6 px gap, so a
    // long title is shortened and not the badge.
    if (row->badge) {
        const QSize pill = pillSize(*row->badge);
        const QRect at(titleRect.right() - pill.width() + 1, y + (titleHeight - pill.height()) / 2, pill.width(),
                       pill.height());
        paintPill(p, at, *row->badge, row->badgeStatus);
        titleRect.setRight(at.left() - 1 - 6);
    }
    p.setFont(_titleFont);
    p.setPen(kTitleInk);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(row->title, Qt::ElideRight, titleRect.width()));
    y += titleHeight;
    p.setFont(_lineFont);
    p.setPen(kLineInk);
    for (const QString &line : row->lines) {
        y += kLineSpacing;
        const QRect lineRect(inner.left(), y, inner.width(), lineMetrics.height());
        p.drawText(lineRect, Qt::AlignLeft | Qt::AlignVCenter,
                   lineMetrics.elidedText(line, Qt::ElideRight, lineRect.width()));
        y += lineMetrics.height();
    }

    // Lies below the card but inside the cell, in the space sizeHint added; a click on it opens
    // nothing because cardRect ends above.
    if (row->footBadge) {
        const QSize pill = pillSize(*row->footBadge);
        const QRect at(cell.left(), card.bottom() + 1 + kGap, std::min(pill.width(), cell.width()), pill.height());
        paintPill(p, at, *row->footBadge, row->footBadgeStatus);
    }
    p.restore();
}

AdminCardList::AdminCardList(const QString &objectName, const QString &kind, QWidget *parent)
    : QListView(parent), _model(new AdminCardListModel(kind, this)), _delegate(new AdminCardDelegate(this)) {
    setObjectName(objectName);
    setModel(_model);
    setItemDelegate(_delegate);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Cards are opened, not selected; the current index still moves with the keyboard and marks
    // the card that a key opens.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    // Lays the rows out again when the list is resized, so the cards follow its width.
    setResizeMode(QListView::Adjust);
    viewport()->setCursor(Qt::PointingHandCursor);
    // The page's own background shows between the cards.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

void AdminCardList::setRows(std::vector<AdminCardRow> rows) {
    _model->setRows(std::move(rows));
}

void AdminCardList::mouseReleaseEvent(QMouseEvent *event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Beside or below the cards the index is invalid and its row is -1, for which rowAt has to
    // answer null.
    const QModelIndex index = indexAt(event->position().toPoint());
    const AdminCardRow *row = _model->rowAt(index.row());
    if (!row) {
        return;
    }
    // Must repeat the shift that paint makes for the first row, or its clickable area would sit 8
    // px above the visible card.
    QRect cell = visualRect(index);
    if (index.row() == 0) {
        cell.setTop(cell.top() + kTop);
    }
    // A press in the gap between two cards opens neither.
    if (_delegate->cardRect(*row, cell).contains(event->position().toPoint())) {
        emit opened(index.row());
    }
}

// Return, Enter and Space open the current card and stop here; other keys, and these when there is
// no current card, go on to the list's own handling.
void AdminCardList::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        emit opened(currentIndex().row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace quorvel::admin
