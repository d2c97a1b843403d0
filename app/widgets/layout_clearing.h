#pragma once

#include <QLayout>
#include <QLayoutItem>
#include <QWidget>

namespace quorvel::widgets {

// Empties layout before it is filled again. Its widgets are hidden and go once the event loop
// turns, so that a rebuild started by one of their own signals does not delete the sender.
inline void clearLayoutLater(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// Empties layout at once: its widgets are deleted with their items.
inline void clearLayoutNow(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace quorvel::widgets
