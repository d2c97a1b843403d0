/*
 * Shows one game's chat as a scrolling list of painted bubbles above a text field, and hands
 * sending, editing, deleting and clearing to a GameDayChatState. The state's changed signal runs
 * refresh(), which sets the header, picks the spinner, the empty page or the list, and ends in
 * updateRows(), where messages become model rows. The delegate measures those rows once per
 * message and width, and painting, hit tests and scroll anchoring share the result. Edits and
 * deletions are coroutines that wait for the user's answer and then check that the screen still
 * exists before touching the state.
 */
#include "screens/gameday/gameday_chat_screen.h"

#include "screens/core/delete_question.h"
#include "screens/gameday/game_screen_pages.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/connectivity_banner.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace quorvel {

namespace chat_screen {

QString chatText(const char *key) {
    return widgets::kitText(key);
}

// The look comes from the application's sheet, by the label's name.
QLabel *chatLabel(const QString &text, const QString &name, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    // Shown exactly as given: a text holding something like <b> appears with its angle brackets
    // instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QToolButton *chatIconButton(const QString &name, const QString &tooltip, QString icon, const QColor &color,
                            QWidget *parent) {
    return gameIconButton(name, tooltip, widgets::icon(icon, color, 22), {22, 40}, parent);
}

} // namespace chat_screen

using namespace chat_screen;

// --- Rows ----------------------------------------------------------------------------------------

QVariant ChatMessagesModel::data(const QModelIndex &index, int role) const {
    // The list is flat, so an index with a parent has no data, just as a row outside the list has
    // none.
    const Row *shown = row(index.row());
    if (!shown || index.parent().isValid()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return shown->message.message;
    case Qt::AccessibleTextRole:
        // What a screen reader says of the bubble: who, what, when.
        return QStringList{shown->message.memberName, shown->message.message, shown->time}.join(QStringLiteral(", "));
    case Qt::AccessibleDescriptionRole:
        // Only the row that carries the unread divider gets a description, so a screen reader
        // hears the divider's label together with that bubble.
        return index.row() == _unread ? _unreadLabel : QString();
    case IdRole:
        return shown->message.id;
    case OwnRole:
        return shown->own;
    case NameRole:
        return shown->message.memberName;
    case TimeRole:
        return shown->time;
    case UnreadDividerRole:
        return index.row() == _unread;
    default:
        return {};
    }
}

// Searches from the front and gives -1 for an id that is not in the list. messageMenu() passes
// that -1 straight on to row() and relies on getting null back for it.
int ChatMessagesModel::rowOf(const QString &id) const {
    for (size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].message.id == id) {
            return int(i);
        }
    }
    return -1;
}

// Replaces the rows while reporting as little change as possible, so the view keeps its current
// row and scroll state for what stayed the same. It finds the equal rows at the front and at the
// back and swaps just the stretch between them. Old a,b,c and new x,a,b,c give head 0 and tail 3:
// nothing is removed and row 0 is inserted. If b alone was edited, head and tail are both 1, and
// row 1 is removed and inserted again.
void ChatMessagesModel::setRows(std::vector<Row> rows) {
    const size_t oldCount = _rows.size();
    const size_t newCount = rows.size();
    size_t head = 0;
    while (head < oldCount && head < newCount && _rows[head] == rows[head]) {
        ++head;
    }
    size_t tail = 0;
    // The tail may not reach into the head, or repeated equal rows would be counted twice. Old a,a
    // and new a give head 1 and leave no room for a tail, so exactly row 1 is removed.
    while (tail < oldCount - head && tail < newCount - head &&
           _rows[oldCount - 1 - tail] == rows[newCount - 1 - tail]) {
        ++tail;
    }
    if (oldCount - tail > head) {
        // The last row in beginRemoveRows is inclusive while erase takes an end past the last,
        // hence the -1 here and none below. The same holds for the insertion.
        beginRemoveRows({}, int(head), int(oldCount - tail - 1));
        _rows.erase(_rows.begin() + std::ptrdiff_t(head), _rows.begin() + std::ptrdiff_t(oldCount - tail));
        endRemoveRows();
    }
    // After the removal the model holds just head plus tail rows, so head is also the right place
    // to insert.
    if (newCount - tail > head) {
        beginInsertRows({}, int(head), int(newCount - tail - 1));
        _rows.insert(_rows.begin() + std::ptrdiff_t(head), std::make_move_iterator(rows.begin() + std::ptrdiff_t(head)),
                     std::make_move_iterator(rows.begin() + std::ptrdiff_t(newCount - tail)));
        endInsertRows();
    }
}

// The divider is kept as a row number, which setRows() does not move. The caller therefore sets it
// again after each change of rows, as updateRows() does.
void ChatMessagesModel::setUnreadRow(int row) {
    // Any number outside the list, such as an index the state gives for no unread message, is
    // stored as -1, which means no divider.
    const int shown = row >= 0 && row < rowCount() ? row : -1;
    if (shown == _unread) {
        return;
    }
    const int was = std::exchange(_unread, shown);
    // Both rows need repainting, the one that loses the divider and the one that gains it. The old
    // number may lie past the end if rows were removed meanwhile, so it is checked against the
    // count as well.
    for (const int changed : {was, shown}) {
        if (changed >= 0 && changed < rowCount()) {
            emit dataChanged(index(changed), index(changed));
        }
    }
}

// --- Bubbles -------------------------------------------------------------------------------------

namespace {

// The bubble's measures, as its sheet once gave its widgets.
constexpr int kListMargin = 12;  // above the first bubble and below each
constexpr int kPadX = 14;        // inside the bubble, left and right
constexpr int kPadY = 10;        // inside the bubble, top and bottom
constexpr int kLineGap = 4;      // between name, text and time
constexpr int kOwnMargin = 12;   // left of an own bubble
constexpr int kOtherMargin = 16; // left of another member's bubble
constexpr int kMenuMargin = 4;   // right of an own bubble's menu button
// Used in measure() as a floor for the widest a bubble may grow, padding included, which leaves at
// least 120 - 28 = 92 pixels for text. A short message still gets a narrower bubble.
constexpr int kMinBubble = 120;  // the narrowest a bubble's longest line may be
constexpr int kDividerMargin = 16;
constexpr int kRadius = 16;
constexpr int kTailRadius = 4;

// Starts from the application's font, so a QApplication must exist before a delegate is built. The
// size is in pixels, like the bubble measures it is added to.
QFont chatFont(int pixels, bool bold) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A rounded rectangle whose lower corner on the sender's side is nearly square.
QPainterPath bubblePath(const QRectF &r, bool own) {
    const qreal bl = own ? kRadius : kTailRadius;
    const qreal br = own ? kTailRadius : kRadius;
    const qreal t = kRadius;
    QPainterPath path;
    path.moveTo(r.left() + t, r.top());
    path.lineTo(r.right() - t, r.top());
    path.arcTo(QRectF(r.right() - 2 * t, r.top(), 2 * t, 2 * t), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + t);
    path.arcTo(QRectF(r.left(), r.top(), 2 * t, 2 * t), 180, -90);
    path.closeSubpath();
    return path;
}

// The options handed to sizeHint(), paint() and the hit tests can carry different rectangles.
// Taking the viewport's width gives them the same number, so they agree on the layout and on the
// cached entry; it also leaves out the scroll bar.
int viewportWidth(const QStyleOptionViewItem &option) {
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget)) {
        return view->viewport()->width();
    }
    return option.rect.width();
}

} // namespace

// Compares calendar days in local time, not hours elapsed. With now at 00:10, a message from 23:50
// is twenty minutes old but belongs to the day before, so it reads as the prefix followed by
// 23:50. Anything that is neither today nor yesterday, a date in the future included, gets the
// full date.
QString ChatBubbleDelegate::formatTime(const Timestamp &createdAt, const QDateTime &now,
                                       const QString &yesterdayPrefix) {
    const QDateTime local = createdAt.toQDateTime().toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today) {
        return time;
    }
    // The calendar day before, also across a change of summer time.
    if (local.date() == today.addDays(-1)) {
        return yesterdayPrefix + time;
    }
    return local.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

ChatBubbleDelegate::ChatBubbleDelegate(QObject *parent)
    : QStyledItemDelegate(parent), _nameFont(chatFont(12, true)), _textFont(chatFont(15, false)),
      _timeFont(chatFont(11, false)), _pillFont(chatFont(12, true)),
      _menuIcon(widgets::icon(QStringLiteral("expand_more"), QColor(theme::AppColors::brand), 18)) {}

// Breaks one text into lines of the given width and stacks them from y = 0, so the block can be
// drawn at any point later. Own messages are aligned to the right edge of that width, others to
// the left.
ChatBubbleDelegate::Block ChatBubbleDelegate::layoutBlock(const QString &text, const QFont &font, qreal width,
                                                          bool own) const {
    Block block;
    block.layout = std::make_shared<QTextLayout>(text, font);
    QTextOption option(own ? Qt::AlignRight : Qt::AlignLeft);
    // Breaks between words where it can, but inside a word that is wider than the column, such as
    // a long link, so no line runs out of the bubble.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    block.layout->setTextOption(option);
    // Keeps the shaped glyphs with the layout, so repainting during scrolling and fading does not
    // shape the text again.
    block.layout->setCacheEnabled(true);
    const qreal leading = QFontMetricsF(font).leading();
    qreal y = 0;
    block.layout->beginLayout();
    for (QTextLine line = block.layout->createLine(); line.isValid(); line = block.layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
    }
    block.layout->endLayout();
    // The loop adds leading after the last line too, which is taken off here. The font's own
    // height is the floor, so an empty name or text still takes up one line.
    block.height = std::max(y - leading, QFontMetricsF(font).height());
    return block;
}

int ChatBubbleDelegate::dividerHeight() const {
    return QFontMetrics(_pillFont).height() + 4;
}

// Gives the layout of a row, computed once and kept under the message's id. An entry is reused as
// long as list width, divider, first position and the row's content are the same, so a resize or
// an edit is noticed here without anyone clearing the cache. An index without a row gets the
// shared empty entry, which paint() recognises by its negative listWidth.
const ChatBubbleDelegate::Measures &ChatBubbleDelegate::measure(const QStyleOptionViewItem &option,
                                                                const QModelIndex &index) const {
    static const Measures none;
    const auto *model = qobject_cast<const ChatMessagesModel *>(index.model());
    const ChatMessagesModel::Row *row = model ? model->row(index.row()) : nullptr;
    if (!row) {
        return none;
    }
    const int listWidth = viewportWidth(option);
    const bool divider = model->unreadRow() == index.row();
    const bool first = index.row() == 0;
    // Callers hold on to this reference while calling bubbleRect() or menuRect() for the same
    // index. That finds the same entry up to date and returns it without rebuilding or adding
    // anything.
    Measures &m = _measures[row->message.id];
    if (m.listWidth == listWidth && m.divider == divider && m.first == first && m.row == *row) {
        return m;
    }
    m.listWidth = listWidth;
    m.row = *row;
    m.divider = divider;
    m.first = first;
    const int maxWidth = std::max(kMinBubble, maxWidthFor(listWidth));
    const qreal column = maxWidth - 2 * kPadX;
    // A short text keeps to its one line; a long one wraps at the bubble's width.
    const auto natural = [](const QString &text, const QFont &font) {
        qreal widest = 0;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            widest = std::max(widest, QFontMetricsF(font).horizontalAdvance(line));
        }
        return widest;
    };
    // The bubble is as wide as the widest of its three texts, up to the column. With a name of 50,
    // a message of 80 and a time of 30 pixels, inner is 82 thanks to the 2 spare pixels, and the
    // bubble is 82 + 28 = 110 wide. Both candidates are whole numbers, so the cast below loses
    // nothing.
    const qreal inner = std::min(
        column, std::ceil(std::max({natural(row->message.memberName, _nameFont),
                                    natural(row->message.message, _textFont) + 2, natural(row->time, _timeFont)})));
    m.name = layoutBlock(row->message.memberName, _nameFont, inner, row->own);
    m.text = layoutBlock(row->message.message, _textFont, inner, row->own);
    m.time = layoutBlock(row->time, _timeFont, inner, row->own);
    m.bubbleWidth = int(inner) + 2 * kPadX;
    // Two gaps separate the three blocks and the padding goes above and below. Blocks of 14, 18
    // and 13 pixels give 45 + 8 + 20 = 73.
    m.bubbleHeight = int(std::ceil(m.name.height + m.text.height + m.time.height)) + 2 * kLineGap + 2 * kPadY;
    // The height of the whole row: top margin for the first row, divider with its margin, then the
    // bubble and the margin below. An own bubble lower than its menu button still reserves the
    // button's height, so the button cannot reach into the next row. bubbleRect() adds up the same
    // parts for the bubble's top, so the two must change together.
    m.height = (first ? kListMargin : 0) + (divider ? dividerHeight() + kListMargin : 0) +
               std::max(m.bubbleHeight, row->own ? kMenuSide : 0) + kListMargin;
    return m;
}

QSize ChatBubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    return {viewportWidth(option), measure(option, index).height};
}

QRect ChatBubbleDelegate::bubbleRect(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Measures &m = measure(option, index);
    const QRect &r = option.rect;
    const int top = r.top() + (m.first ? kListMargin : 0) + (m.divider ? dividerHeight() + kListMargin : 0);
    // QRect::right() is the last pixel inside, one less than the edge, hence the + 1. An own
    // bubble is placed from the right: margin, menu button, then the bubble against the button.
    const int left = m.row.own ? r.right() + 1 - kMenuMargin - kMenuSide - m.bubbleWidth : r.left() + kOtherMargin;
    // On a very narrow list an own bubble would start left of the row; it is held 12 pixels inside
    // instead. Another member's bubble starts at 16 and is not affected.
    return {std::max(r.left() + kOwnMargin, left), top, m.bubbleWidth, m.bubbleHeight};
}

// Empty for another member's message. An empty rectangle contains no point, so a click there is
// never taken for a click on a menu button.
QRect ChatBubbleDelegate::menuRect(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    if (!index.data(ChatMessagesModel::OwnRole).toBool()) {
        return {};
    }
    const QRect bubble = bubbleRect(option, index);
    return {option.rect.right() + 1 - kMenuMargin - kMenuSide, bubble.top(), kMenuSide, kMenuSide};
}

// Draws a line on each side of a filled pill, leaving 6 pixels free next to it. It changes the
// painter's pen, brush and font without putting them back; paint() saves and restores around the
// call.
void ChatBubbleDelegate::paintDivider(QPainter *painter, const QRect &band, const QString &label) const {
    const QFontMetrics metrics(_pillFont);
    const int pillWidth = metrics.horizontalAdvance(label) + 28;
    const QRect pill(band.center().x() - pillWidth / 2, band.top(), pillWidth, band.height());
    const QColor warning(theme::AppColors::warning);
    painter->setPen(QPen(warning, 1));
    const int y = band.center().y();
    painter->drawLine(band.left() + kDividerMargin, y, pill.left() - 6, y);
    painter->drawLine(pill.right() + 6, y, band.right() - kDividerMargin, y);
    painter->setPen(Qt::NoPen);
    painter->setBrush(warning);
    painter->drawRect(pill);
    painter->setPen(Qt::white);
    painter->setFont(_pillFont);
    painter->drawText(pill, Qt::AlignCenter, label);
}

// Draws one row from its cached measures: divider, bubble, the three text blocks, and the menu
// button on own messages.
void ChatBubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Measures &m = measure(option, index);
    // The empty entry has no text layouts to draw. This return must stay ahead of save(), or the
    // painter would be left with a saved state that is never restored.
    if (m.listWidth < 0) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Painted before opacity and shift are set, so the divider stands still at full strength while
    // the bubble below it comes in.
    if (m.divider) {
        const auto *model = qobject_cast<const ChatMessagesModel *>(index.model());
        const int top = option.rect.top() + (m.first ? kListMargin : 0);
        paintDivider(painter, QRect(option.rect.left(), top, option.rect.width(), dividerHeight()),
                     model ? model->unreadLabel() : QString());
    }
    // Coming in, the bubble fades in while it rises into its place.
    const qreal progress = _progress ? std::clamp(_progress(m.row.message.id), 0.0, 1.0) : 1.0;
    painter->setOpacity(progress);
    // At progress 0.25 the bubble is drawn a quarter opaque and three quarters of the rise below
    // its place. The shift affects painting alone: bubbleRect() and menuRect() give the final
    // place throughout.
    painter->translate(0, kRevealRise * (1 - progress));
    const bool own = m.row.own;
    const QRect bubble = bubbleRect(option, index);
    if (own) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(theme::AppColors::brand));
        painter->drawPath(bubblePath(QRectF(bubble), true));
    } else {
        painter->setPen(QPen(QColor(theme::AppColors::borderSubtle), 1));
        painter->setBrush(Qt::white);
        // The half pixel inwards puts the one pixel outline on pixel centres, which keeps it sharp
        // and inside the bubble's rectangle.
        painter->drawPath(bubblePath(QRectF(bubble).adjusted(0.5, 0.5, -0.5, -0.5), false));
    }
    const QColor white(Qt::white);
    const QColor nameColour = own ? theme::withOpacity(white, 0.6985) : QColor(theme::AppColors::textSecondary);
    const QColor textColour = own ? white : QColor(Qt::black);
    const QColor timeColour = own ? theme::withOpacity(white, 0.543) : QColor(theme::AppColors::textMuted);
    QPointF at(bubble.left() + kPadX, bubble.top() + kPadY);
    // The pairs hold references to the cached blocks, so no layout is copied. With the heights 14,
    // 18 and 13 the blocks start 10, 28 and 50 pixels below the bubble's top; the last ends at 63,
    // and 10 pixels of padding complete the 73 computed in measure().
    for (const auto &[block, colour] :
         {std::pair<const Block &, QColor>{m.name, nameColour}, std::pair<const Block &, QColor>{m.text, textColour},
          std::pair<const Block &, QColor>{m.time, timeColour}}) {
        painter->setPen(colour);
        block.layout->draw(painter, at);
        at.ry() += block.height + kLineGap;
    }
    if (own) {
        const QRect button = menuRect(option, index);
        // A thicker ring in the brand colour marks the row the keyboard acts on. The list sets
        // _focusedRow, and sets it to -1 while it has no focus.
        const bool focused = _focusedRow == index.row();
        painter->setPen(focused ? QPen(QColor(theme::AppColors::brand), 2) : QPen(QColor(theme::AppColors::border), 1));
        painter->setBrush(Qt::white);
        painter->drawEllipse(QRectF(button).adjusted(1, 1, -1, -1));
        _menuIcon.paint(painter, button.adjusted(5, 5, -5, -5));
    }
    painter->restore();
}

// --- List ----------------------------------------------------------------------------------------

ChatMessageList::ChatMessageList(QWidget *parent) : QListView(parent), _delegate(new ChatBubbleDelegate(this)) {
    setItemDelegate(_delegate);
    // Scrolling by pixel lets updateRows() correct the position by an exact distance, which
    // whole-row steps could not do.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are not selected, but the list still has a current row, which copying and the keyboard
    // menu work on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setResizeMode(QListView::Adjust);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
}

// The bubble's place in viewport coordinates, so it moves with scrolling; empty for a row that
// does not exist. After rows have changed the result is current only once the list has been laid
// out.
QRect ChatMessageList::bubbleRect(int row) const {
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    if (!index.isValid()) {
        return {};
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return _delegate->bubbleRect(option, index);
}

// The common end of click, context menu and keys. It does nothing for an invalid index, another
// member's message or a list without a handler, so callers need not check. The point handed over
// is the menu button's lower left corner in viewport coordinates.
void ChatMessageList::openMenuOf(const QModelIndex &index) {
    if (!index.isValid() || !index.data(ChatMessagesModel::OwnRole).toBool() || !_openMenu) {
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    const QRect button = _delegate->menuRect(option, index);
    _openMenu(index.row(), button.bottomLeft());
}

void ChatMessageList::mousePressEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        if (_delegate->menuRect(option, index).contains(event->position().toPoint())) {
            // Making the row current can scroll the list, so openMenuOf() works out the button's
            // place anew instead of using the rectangle just tested.
            setCurrentIndex(index);
            openMenuOf(index);
            event->accept();
            return;
        }
    }
    QListView::mousePressEvent(event);
}

void ChatMessageList::contextMenuEvent(QContextMenuEvent *event) {
    // A context menu asked for by key belongs to the current row, wherever the mouse happens to
    // be. With the mouse it belongs to the row under the pointer, anywhere in that row.
    const QModelIndex index = event->reason() == QContextMenuEvent::Keyboard ? currentIndex() : indexAt(event->pos());
    openMenuOf(index);
}

void ChatMessageList::keyPressEvent(QKeyEvent *event) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && event->matches(QKeySequence::Copy)) {
        // The painted text cannot be selected: the current message's text is copied whole.
        QApplication::clipboard()->setText(current.data(Qt::DisplayRole).toString());
        return;
    }
    // On another member's message these keys have no menu to open and go on to the list's own
    // handling.
    if (current.isValid() && current.data(ChatMessagesModel::OwnRole).toBool() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space ||
         event->key() == Qt::Key_Menu)) {
        openMenuOf(current);
        return;
    }
    QListView::keyPressEvent(event);
}

void ChatMessageList::resizeEvent(QResizeEvent *event) {
    QListView::resizeEvent(event);
    // Every bubble's width follows the list's.
    scheduleDelayedItemsLayout();
}

void ChatMessageList::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QListView::currentChanged(current, previous);
    // The current row can change while the focus is elsewhere, and then no ring may be shown.
    _delegate->setFocusedRow(hasFocus() && current.isValid() ? current.row() : -1);
    viewport()->update();
}

void ChatMessageList::focusInEvent(QFocusEvent *event) {
    QListView::focusInEvent(event);
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0) {
        // The keyboard starts at the newest message.
        setCurrentIndex(model()->index(model()->rowCount() - 1, 0));
    }
    // Needed even when the current row did not change: coming back to the list calls no
    // currentChanged(), and focusOutEvent() had removed the ring.
    _delegate->setFocusedRow(currentIndex().isValid() ? currentIndex().row() : -1);
    viewport()->update();
}

void ChatMessageList::focusOutEvent(QFocusEvent *event) {
    QListView::focusOutEvent(event);
    _delegate->setFocusedRow(-1);
    viewport()->update();
}

// --- Composer ------------------------------------------------------------------------------------

int GameDayChatComposerView::maxLinesFor(int windowHeight, int keyboardInset, int topInset, double textScale) {
    const double lineHeight = 24.0 * (textScale > 0 ? textScale : 1.0);
    const double room = double(windowHeight - keyboardInset - topInset - 56 - 130);
    return std::clamp(int(room / lineHeight), 1, 4);
}

GameDayChatComposerView::GameDayChatComposerView(std::function<void()> onSend, QWidget *parent)
    : QWidget(parent), _onSend(std::move(onSend)) {
    setObjectName(QStringLiteral("gameday_chat_composer"));
    setAttribute(Qt::WA_StyledBackground);
    auto *row = widgets::newLayout<QHBoxLayout>(this, {12, 8, 12, 8}, 8);
    _input = new QPlainTextEdit(this);
    _input->setObjectName(QStringLiteral("gameday_chat_input"));
    _input->setPlaceholderText(chatText("chatInputHint"));
    _input->setAccessibleName(chatText("chatInputHint"));
    _input->setTabChangesFocus(true);
    // Lets eventFilter() see Enter before the text field turns it into a line break.
    _input->installEventFilter(this);
    // The field's height follows its text, whether typed, pasted or set by setText().
    connect(_input->document(), &QTextDocument::contentsChanged, this, &GameDayChatComposerView::fitHeight);
    row->addWidget(_input, 1);
    _send = new QToolButton(this);
    _send->setObjectName(QStringLiteral("gameday_chat_send"));
    _send->setToolTip(chatText("chatSend"));
    _send->setAccessibleName(chatText("chatSend"));
    _send->setIcon(widgets::icon(QStringLiteral("send"), Qt::white, 20));
    _send->setIconSize(QSize(20, 20));
    _send->setFixedSize(44, 44);
    _send->setFocusPolicy(Qt::StrongFocus);
    _send->setCursor(Qt::PointingHandCursor);
    connect(_send, &QToolButton::clicked, this, [this] {
        if (!_sending && _onSend) {
            _onSend();
        }
    });
    row->addWidget(_send, 0, Qt::AlignBottom);
    fitHeight();
}

// Takes Enter from the text field and sends instead. With one visible line Shift+Enter sends too;
// with more it passes through and breaks the line. The key is swallowed even while a message is
// going out, so an impatient Enter does not leave an empty line in the text.
bool GameDayChatComposerView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _input && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // One line: Enter sends; more lines: Shift+Enter breaks the line.
        if (enter && (_maxLines == 1 || !(key->modifiers() & Qt::ShiftModifier))) {
            if (!_sending && _onSend) {
                _onSend();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString GameDayChatComposerView::text() const {
    return _input->toPlainText();
}

// Serves both to empty the field after sending and to put a text back. The cursor goes to the end,
// because replacing the text leaves it at the start and the user would go on typing in front.
void GameDayChatComposerView::setText(const QString &text) {
    _input->setPlainText(text);
    QTextCursor cursor = _input->textCursor();
    cursor.movePosition(QTextCursor::End);
    _input->setTextCursor(cursor);
}

void GameDayChatComposerView::setSending(bool sending) {
    // Disabling the button stops clicks alone; Enter in the text field is held back by this flag.
    _sending = sending;
    _send->setEnabled(!sending);
    // While the message goes out the button shows an ellipsis in place of the arrow.
    _send->setText(sending ? QStringLiteral("…") : QString());
    _send->setToolButtonStyle(sending ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
}

void GameDayChatComposerView::setMaxLines(int lines) {
    _maxLines = std::clamp(lines, 1, 4);
    // With a single line the text scrolls sideways; wrapping it would hide everything but one
    // piece of it.
    _input->setLineWrapMode(_maxLines == 1 ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    fitHeight();
}

// Makes the field as high as its wrapped lines, between 1 and _maxLines. Two paragraphs, one of
// them wrapped onto a second line, count as 3; at 18 pixels a line that is 3 * 18 + 20 = 74.
// Longer text scrolls inside the field.
void GameDayChatComposerView::fitHeight() {
    const int lineHeight = _input->fontMetrics().lineSpacing();
    int lines = 0;
    for (QTextBlock block = _input->document()->begin(); block.isValid(); block = block.next()) {
        // A paragraph that has not been laid out yet reports no lines and counts as one.
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    lines = std::clamp(lines, 1, _maxLines);
    _input->setFixedHeight(lines * lineHeight + 20);
}

// --- Screen --------------------------------------------------------------------------------------

GameDayChatScreen::GameDayChatScreen(GameDayEnvironment &device, GameChatEnvironment &chat, Game game,
                                     std::function<void(QWidget *)> close, QWidget *parent)
    : QWidget(parent), _device(device), _state(new GameDayChatState(device, chat, std::move(game), this)),
      _close(std::move(close)) {
    setObjectName(QStringLiteral("gameday_chat_screen"));
    setAttribute(Qt::WA_StyledBackground);
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);

    auto *header = new QWidget(this);
    auto *headerRow = widgets::styleBox<QHBoxLayout>(header, QStringLiteral("gameday_chat_header"), {8, 8, 8, 8}, 8);
    _back = chatIconButton(QStringLiteral("gameday_chat_back"), chatText("chatBack"), QStringLiteral("arrow_back"),
                           Qt::white, header);
    connect(_back, &QToolButton::clicked, this, &GameDayChatScreen::leave);
    headerRow->addWidget(_back);
    auto *titles = new QWidget(header);
    auto *titleColumn = widgets::newLayout<QVBoxLayout>(titles, {0, 0, 0, 0}, 0);
    _title = chatLabel(chatText("chatTitleLoading"), QStringLiteral("gameday_chat_title"), titles);
    _title->setWordWrap(false);
    titleColumn->addWidget(_title);
    _count = chatLabel(QString(), QStringLiteral("gameday_chat_count"), titles);
    titleColumn->addWidget(_count);
    headerRow->addWidget(titles, 1);
    _menu = chatIconButton(QStringLiteral("gameday_chat_more"), chatText("chatMenu"), QStringLiteral("more_vert"),
                           Qt::white, header);
    connect(_menu, &QToolButton::clicked, this, &GameDayChatScreen::openMenu);
    headerRow->addWidget(_menu);
    column->addWidget(header);

    auto *bodyHost = new QWidget(this);
    _body = new QStackedLayout(bodyHost);
    _progress = new QWidget(bodyHost);
    auto *progressColumn = new QVBoxLayout(_progress);
    auto *spinner = new widgets::BusySpinner(QColor(theme::AppColors::brand), 32, _progress);
    spinner->setObjectName(QStringLiteral("gameday_chat_loading"));
    spinner->setAccessibleName(chatText("chatLoading"));
    progressColumn->addWidget(spinner, 0, Qt::AlignCenter);
    _body->addWidget(_progress);
    _empty = new QWidget(bodyHost);
    auto *emptyColumn = new QVBoxLayout(_empty);
    emptyColumn->addStretch(1);
    auto *emptyIcon = new QLabel(_empty);
    emptyIcon->setPixmap(widgets::iconPixmap(QStringLiteral("description"), QColor(theme::AppColors::textFaint), 64));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    auto *emptyText = chatLabel(chatText("chatEmpty"), QStringLiteral("gameday_chat_empty"), _empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    _body->addWidget(_empty);
    _list = new ChatMessageList(bodyHost);
    _list->setObjectName(QStringLiteral("gameday_chat_list"));
    _list->setAccessibleName(chatText("chatTitle"));
    _rows = new ChatMessagesModel(_list);
    _rows->setUnreadLabel(QStringLiteral("● ") + chatText("chatUnread"));
    _list->setModel(_rows);
    // Paint asks this for every bubble. A message with no running animation has no entry, and
    // counts as fully in place.
    _list->bubbles()->setRevealProgress([this](const QString &id) {
        const QVariantAnimation *animation = _revealing.value(id);
        return animation ? animation->currentValue().toReal() : 1.0;
    });
    _list->setMenuHandler([this](int row, QPoint at) {
        const ChatMessagesModel::Row *shown = _rows->row(row);
        // Null when the row is gone or belongs to someone else. Otherwise the menu is released
        // from its pointer, because popup() returns at once and the menu has to live on until it
        // closes and deletes itself.
        std::unique_ptr<QMenu> menu = shown ? messageMenu(shown->message.id) : nullptr;
        if (menu) {
            QMenu *popup = menu.release();
            popup->setAttribute(Qt::WA_DeleteOnClose);
            popup->popup(_list->viewport()->mapToGlobal(at));
        }
    });
    _body->addWidget(_list);
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Pinned means within 4 pixels of the end: with a maximum of 1000, 996 is pinned and 995
        // is not. Scrolling up by more than that lets the list stay where the user is reading.
        _pinnedToBottom = value >= _list->verticalScrollBar()->maximum() - 4;
        showOlderAtTop(value);
    });
    // A list scrolled to its newest message stays there as rows join or change.
    connect(_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (_pinnedToBottom) {
            _list->verticalScrollBar()->setValue(maximum);
        }
    });
    column->addWidget(new GlobalStatusBannerRegion(bodyHost), 1);

    _noMember = chatLabel(chatText("chatNoMember"), QStringLiteral("gameday_chat_no_member"), this);
    _noMember->hide();
    column->addWidget(_noMember);
    _composer = new GameDayChatComposerView([this] { send(); }, this);
    column->addWidget(_composer);

    connect(_state, &GameDayChatState::changed, this, &GameDayChatScreen::refresh);
    connect(_state, &GameDayChatState::scrollToBottomRequested, this, &GameDayChatScreen::scrollToBottomSoon);
    connect(_state, &GameDayChatState::errorShown, this,
            [this](const char *key) { widgets::CustomSnackBar::showError(this, chatText(key)); });
    connect(_state, &GameDayChatState::successShown, this,
            [this](const char *key) { widgets::CustomSnackBar::showSuccess(this, chatText(key)); });
    connect(_state, &GameDayChatState::restoreText, this, [this](const QString &text) { _composer->setText(text); });
    _state->setNearBottom([this] { return isNearBottom(); });
    // Polling is allowed only while the screen can be seen and the application is in the
    // foreground.
    _state->setMayPoll([this] { return isVisible() && _device.lifecycleState() == AppLifecycleState::resumed; });
    // Shows the state as it is before loading, so the first paint already has a page and a title.
    refresh();
    QPointer<GameDayChatScreen> self(this);
    // The load begins once the constructor has returned and control is back in the event loop,
    // when the caller has had the chance to place the screen.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            fireAndForget(self->_state->start(), QStringLiteral("GamedayChat"), QStringLiteral("start"));
        }
    });
}

// Covers a screen that is deleted without leave() having run. The state is a child and is
// destroyed only after this body, so it can still be called here.
GameDayChatScreen::~GameDayChatScreen() {
    _state->close();
    if (!_left) {
        fireAndForget(_state->markAllOnLeave(), QStringLiteral("GamedayChat"), QStringLiteral("leave marks"));
    }
}

void GameDayChatScreen::leave() {
    // Marks the messages once, even if both the back button and Escape lead here; _left also keeps
    // the destructor from doing it again.
    if (!_left) {
        _left = true;
        fireAndForget(_state->markAllOnLeave(), QStringLiteral("GamedayChat"), QStringLiteral("leave marks"));
    }
    if (_close) {
        // Must stay last: the callback is given the screen and may delete it, so no member may be
        // used afterwards.
        _close(this);
    }
}

void GameDayChatScreen::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        leave();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GameDayChatScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _composer->setMaxLines(GameDayChatComposerView::maxLinesFor(height()));
}

// Brings the whole screen in line with the state and can be called at any time. The first load has
// to be done before the empty page may appear, or a chat with messages would briefly look empty.
void GameDayChatScreen::refresh() {
    const bool loading = _state->loading();
    _title->setText(loading ? chatText("chatTitleLoading") : chatText("chatTitle"));
    const int count = int(_state->messages().size());
    // The header shows the state's total, while the loaded messages decide between the empty page
    // and the list. The two can differ, as older messages are loaded only on scrolling up.
    const qint64 total = _state->messageCount();
    _count->setVisible(!loading && total > 0);
    _count->setText(total == 1 ? chatText("chatMessageCountOne") : chatText("chatMessageCountMany").arg(total));
    _menu->setVisible(!loading && _state->mayClear());
    _composer->setSending(_state->sending());
    _noMember->setVisible(!loading && !_state->mayWrite());
    if (loading || !_state->initialLoadDone()) {
        _body->setCurrentWidget(_progress);
    } else if (count == 0) {
        _body->setCurrentWidget(_empty);
    } else {
        _body->setCurrentWidget(_list);
    }
    updateRows();
}

// Rebuilds the rows in a fixed order: note where the top message stands, swap the rows, move the
// divider, correct the scroll position, and then fade in what is new.
void GameDayChatScreen::updateRows() {
    const GameDayChatState::Messages &messages = _state->messages();
    std::vector<ChatMessagesModel::Row> rows;
    rows.reserve(messages.size());
    const QDateTime now = QDateTime::currentDateTime();
    const QString yesterday = chatText("chatYesterday");
    for (const GameChatMessage &message : messages) {
        rows.push_back({message, message.memberId == _state->memberId(),
                        ChatBubbleDelegate::formatTime(message.createdAt, now, yesterday)});
    }
    // Older messages joining above keep the one on screen where it was.
    QString anchor;
    int anchorTop = 0;
    // Needed only if the list is not pinned, as a pinned list follows its end anyway. The search
    // starts at 1: a top message still in row 0 means nothing joined above it.
    if (const ChatMessagesModel::Row *top = _rows->row(0); top && !_pinnedToBottom) {
        for (size_t i = 1; i < rows.size(); ++i) {
            if (rows[i].message.id == top->message.id) {
                anchor = top->message.id;
                anchorTop = _list->bubbleRect(0).top();
                break;
            }
        }
    }
    QStringList arrived;
    for (const ChatMessagesModel::Row &row : rows) {
        // Remembers each id that was ever shown. An edited message is removed and inserted by
        // setRows(), yet its id is known here, so it does not fade in again.
        if (!_revealed.contains(row.message.id)) {
            _revealed.insert(row.message.id);
            arrived << row.message.id;
        }
    }
    const int unreadWas = _rows->unreadRow();
    _rows->setRows(std::move(rows));
    _rows->setUnreadRow(_state->unreadIndex());
    // The divider adds to its row's height, so moving it changes the heights of rows whose content
    // stayed the same. A repaint alone would leave them at the old size.
    if (_rows->unreadRow() != unreadWas) {
        _list->relayout();
    }
    if (!anchor.isEmpty()) {
        // The new rows must have their places before the anchor is measured again. If its bubble
        // stood at -30 and now stands at 670, moved is 700, and scrolling by 700 puts it back.
        // Measuring the bubble and not the row also accounts for the top margin it loses when it
        // is no longer first.
        _list->layoutNow();
        const int moved = _list->bubbleRect(_rows->rowOf(anchor)).top() - anchorTop;
        _list->verticalScrollBar()->setValue(_list->verticalScrollBar()->value() + moved);
    }
    reveal(arrived);
}

void GameDayChatScreen::reveal(const QStringList &ids) {
    const int duration = widgets::KitEnvironment::duration(ChatBubbleDelegate::kRevealMs);
    // With no duration nothing enters _revealing, and paint() shows the bubbles in place at once.
    if (duration <= 0 || ids.isEmpty()) {
        return;
    }
    // The messages that arrive together come in together, on one animation.
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Each step only asks for a repaint; paint() fetches the current value through the handler set
    // in the constructor.
    connect(animation, &QVariantAnimation::valueChanged, _list->viewport(), qOverload<>(&QWidget::update));
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        // Drops the entries of this animation and leaves those of other batches still running. It
        // has to happen now, since the animation deletes itself after stopping and _revealing
        // holds plain pointers.
        for (auto it = _revealing.begin(); it != _revealing.end();) {
            it = it.value() == animation ? _revealing.erase(it) : std::next(it);
        }
        _list->viewport()->update();
    });
    // Entered in the same pass that inserted the rows, before control returns to the event loop,
    // so the new bubbles are not painted at full strength first.
    for (const QString &id : ids) {
        _revealing.insert(id, animation);
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QStringList GameDayChatScreen::revealingIds() const {
    QStringList ids = _revealing.keys();
    // Sorted, so the result does not depend on the order in which the container keeps its keys.
    ids.sort();
    return ids;
}

// Builds the menu for one of the user's own messages, or gives null for any other or unknown id.
// The actions keep the message's id and not its row, because rows can shift while the menu is
// open.
std::unique_ptr<QMenu> GameDayChatScreen::messageMenu(const QString &messageId) {
    const int row = _rows->rowOf(messageId);
    const ChatMessagesModel::Row *shown = _rows->row(row);
    if (!shown || !shown->own) {
        return nullptr;
    }
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("gameday_chat_menu_") + messageId);
    menu->setAccessibleName(chatText("chatBubbleMenu"));
    menu->addAction(QStringLiteral("✎  ") + chatText("chatBubbleEdit"), this,
                    [this, messageId] {
                        fireAndForget(askEdit(messageId), QStringLiteral("GamedayChat"), QStringLiteral("edit"));
                    })
        ->setObjectName(QStringLiteral("edit"));
    menu->addAction(QStringLiteral("🗑  ") + chatText("chatBubbleDelete"), this,
                    [this, messageId] {
                        fireAndForget(askDelete(messageId), QStringLiteral("GamedayChat"), QStringLiteral("delete"));
                    })
        ->setObjectName(QStringLiteral("delete"));
    return menu;
}

void GameDayChatScreen::showOlderAtTop(int value) {
    // Asks for older messages within 40 pixels of the top, until the state says that the beginning
    // has been reached.
    if (value > 40 || _state->reachedStart()) {
        return;
    }
    fireAndForget(_state->loadOlder(), QStringLiteral("GamedayChat"), QStringLiteral("older messages"));
}

void GameDayChatScreen::send() {
    const QString text = _composer->text();
    // Blank text, a message already on its way or a missing right to write leaves the field as it
    // is, so nothing typed is lost. Trimming is for this test alone; the text goes to the state as
    // typed.
    if (text.trimmed().isEmpty() || _state->sending() || !_state->mayWrite()) {
        return;
    }
    // Emptied before the send starts. The state can hand the text back through restoreText, and
    // emptying the field afterwards could wipe what was restored.
    _composer->setText(QString());
    fireAndForget(_state->sendMessage(text), QStringLiteral("GamedayChat"), QStringLiteral("send"));
}

// A wider band than the one for pinning: with a maximum of 1000, 880 still counts as near the
// bottom and 879 does not.
bool GameDayChatScreen::isNearBottom() const {
    const QScrollBar *bar = _list->verticalScrollBar();
    return bar->maximum() - bar->value() <= 120;
}

void GameDayChatScreen::scrollToBottomSoon() {
    // The list may not be laid out yet: pinned, it follows its range to the bottom once it is.
    QTimer::singleShot(100, this, [this] {
        _pinnedToBottom = true;
        _list->verticalScrollBar()->setValue(_list->verticalScrollBar()->maximum());
    });
}

void GameDayChatScreen::openMenu() {
    if (!_state->mayClear()) {
        return;
    }
    QMenu menu(this);
    QAction *clear = menu.addAction(
        widgets::icon(QStringLiteral("delete_outline"), QColor(theme::AppColors::danger), 18), chatText("chatClear"));
    clear->setObjectName(QStringLiteral("clear"));
    connect(clear, &QAction::triggered, this,
            [this] { fireAndForget(askClear(), QStringLiteral("GamedayChat"), QStringLiteral("clear")); });
    // exec() blocks until the menu closes, so the menu can live on the stack. askClear() only
    // starts in there; it returns at its first wait and goes on from the event loop.
    menu.exec(_menu->mapToGlobal(QPoint(0, _menu->height())));
}

// The id is taken by value because the coroutine outlives the menu action that started it; a
// reference could point to a string already gone.
QCoro::Task<void> GameDayChatScreen::askEdit(QString messageId) {
    QString current;
    for (const GameChatMessage &message : _state->messages()) {
        if (message.id == messageId) {
            current = message.message;
        }
    }
    // The screen can be deleted while the sheet is open. After the wait, self must be checked
    // before any member is used.
    QPointer<GameDayChatScreen> self(this);
    widgets::AppFormSheet::BodyBuilder body = [current](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *form = new QWidget;
        auto *column = new QVBoxLayout(form);
        auto *label = new QLabel(chatText("chatEditField"), form);
        column->addWidget(label);
        auto *field = new QPlainTextEdit(form);
        field->setObjectName(QStringLiteral("gameday_chat_edit_input"));
        field->setAccessibleName(chatText("chatEditField"));
        field->setPlaceholderText(chatText("chatEditField"));
        field->setPlainText(current);
        field->setTabChangesFocus(true);
        field->setFixedHeight(4 * field->fontMetrics().lineSpacing() + 16);
        label->setBuddy(field);
        column->addWidget(field);
        QPointer<widgets::SheetOverlay> target(sheet);
        auto *save = new widgets::AppSheetPrimaryButton(
            chatText("chatEditSave"),
            [field, target] {
                const QString trimmed = field->toPlainText().trimmed();
                // Saving blank text does nothing and leaves the sheet open. The guarded pointer
                // covers a sheet that has already gone.
                if (!trimmed.isEmpty() && target) {
                    target->closeWith(QVariant(trimmed));
                }
            },
            false, std::nullopt, form);
        save->setObjectName(QStringLiteral("gameday_chat_edit_save"));
        save->setAccessibleName(chatText("chatEditSave"));
        column->addWidget(save);
        // Focus is set one turn of the event loop later, when the form can be part of the shown
        // sheet. With the field as context, the call is dropped if the field is deleted first.
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        return form;
    };
    auto asking =
        widgets::AppFormSheet::show<QString>(this, body, QStringLiteral("description"), chatText("chatEditTitle"));
    const std::optional<QString> result = co_await asking;
    // No result means the sheet was closed without saving, and the message stays unchanged.
    if (!self || !result || result->trimmed().isEmpty()) {
        co_return;
    }
    // The write is the state's: it runs on when the sheet has gone.
    fireAndForget(_state->editMessage(messageId, *result), QStringLiteral("GamedayChat"), QStringLiteral("edit"));
}

// Asks first and deletes only on a clear yes. As in askEdit(), the id is a copy, and self is
// tested before the state is used, because the screen may have closed while the dialog was open.
QCoro::Task<void> GameDayChatScreen::askDelete(QString messageId) {
    QPointer<GameDayChatScreen> self(this);
    widgets::ConfirmOptions options;
    options.confirmLabel = chatText("chatDeleteConfirm");
    options.cancelLabel = chatText("chatCancel");
    options.destructive = true;
    auto asking =
        widgets::AppConfirmDialog::show(this, chatText("chatDeleteTitle"), chatText("chatDeleteMessage"), options);
    const bool confirmed = co_await asking;
    if (!self || !confirmed) {
        co_return;
    }
    // The write is the state's: it runs on when the sheet has gone.
    fireAndForget(_state->deleteMessage(messageId), QStringLiteral("GamedayChat"), QStringLiteral("delete"));
}

// Reached through openMenu(), which tests mayClear() first. It waits for the confirmation like
// askDelete() and does nothing if the user declines or the screen has gone.
QCoro::Task<void> GameDayChatScreen::askClear() {
    QPointer<GameDayChatScreen> self(this);
    const widgets::ConfirmOptions options =
        destructiveDeleteOptions(chatText("chatClearConfirm"), chatText("chatCancel"));
    auto asking =
        widgets::AppConfirmDialog::show(this, chatText("chatClearTitle"), chatText("chatClearMessage"), options);
    const bool confirmed = co_await asking;
    if (!self || !confirmed) {
        co_return;
    }
    // The write is the state's: it runs on when the sheet has gone.
    fireAndForget(_state->clearChat(), QStringLiteral("GamedayChat"), QStringLiteral("clear"));
}

} // namespace quorvel
