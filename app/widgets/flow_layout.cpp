/*
 * Places items from left to right at their size hints and starts a further line when the next one
 * would pass the available width. The height query and the real placement run through the same
 * doLayout, so the height promised for a width is the height the placement then uses. The items in
 * _items belong to the layout: one handed out by takeAt passes to the caller, and the rest are
 * deleted with the layout.
 */
#include "widgets/flow_layout.h"

#include <QWidget>

namespace quorvel::widgets {

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), _hSpacing(hSpacing), _vSpacing(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem *item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem *item) {
    _items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index) {
    // An index out of range gives null, which is also what ends the destructor's loop once the
    // list is empty.
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem *item : _items) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// The wish is one unwrapped line: items 50 and 30 wide with a gap of 8 ask for 88 plus the
// margins.
QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : _items) {
        width += item->sizeHint().width() + (width > 0 ? _hSpacing : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int FlowLayout::doLayout(const QRect &rect, bool testOnly) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Break the items into lines first so each line can be aligned as a whole.
    QList<QList<QLayoutItem *>> lines;
    QList<QLayoutItem *> line;
    int lineWidth = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty()) {
            continue;
        }
        const int w = item->sizeHint().width();
        // An area 100 wide with a gap of 8 and items 40, 40 and 30: the second needs 88 and stays,
        // the third would need 126 and opens a new line. The first item of a line is taken however
        // wide it is, so no empty line arises.
        const int needed = line.isEmpty() ? w : lineWidth + _hSpacing + w;
        if (!line.isEmpty() && needed > area.width()) {
            lines.append(line);
            line.clear();
            lineWidth = w;
        } else {
            lineWidth = needed;
        }
        line.append(item);
    }
    if (!line.isEmpty()) {
        lines.append(line);
    }
    int y = area.y();
    for (const auto &items : lines) {
        int width = 0;
        int height = 0;
        for (QLayoutItem *item : items) {
            width += item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        width += _hSpacing * (static_cast<int>(items.size()) - 1);
        // QRect::right() is the last pixel inside the area, hence the + 1.
        int x = _alignEnd ? area.right() + 1 - std::min(width, area.width()) : area.x();
        for (QLayoutItem *item : items) {
            const QSize hint = item->sizeHint();
            if (!testOnly) {
                item->setGeometry(QRect(QPoint(x, y + (height - hint.height()) / 2),
                                        QSize(std::min(hint.width(), area.width()), hint.height())));
            }
            x += hint.width() + _hSpacing;
        }
        y += height + _vSpacing;
    }
    // Takes back the gap the loop added below the last line.
    if (!lines.isEmpty()) {
        y -= _vSpacing;
    }
    return y - rect.y() + contentsMargins().bottom();
}

} // namespace quorvel::widgets
