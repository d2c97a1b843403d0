/*
 * Moves menus back inside their host window as they are shown. The filter sits on the application
 * object, so it sees the events of all widgets and picks out the Show events of menus. The
 * destructor takes it off again if the application object still exists.
 */
#include "widgets/popup_bounds.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>

#include <algorithm>

namespace quorvel::widgets {

namespace {

// The ordinary window a popup belongs to: a submenu's belongs to its parent menu's window.
QWidget *hostWindowOf(QWidget *popup) {
    QWidget *owner = popup->parentWidget();
    while (owner && owner->window()->windowType() == Qt::Popup) {
        owner = owner->window()->parentWidget();
    }
    return owner ? owner->window() : QApplication::activeWindow();
}

} // namespace

// The left and top edges are applied last, so they win when the popup is larger than the window.
// In a window spanning x 0 to 99, a 40 wide popup at 80 moves to 60; a 150 wide one ends at 0.
QRect keptInside(const QRect &popup, const QRect &window) {
    QRect placed = popup;
    placed.moveRight(std::min(placed.right(), window.right()));
    placed.moveBottom(std::min(placed.bottom(), window.bottom()));
    placed.moveLeft(std::max(placed.left(), window.left()));
    placed.moveTop(std::max(placed.top(), window.top()));
    return placed;
}

PopupBounds::PopupBounds(QObject *application) : _application(application) {
    if (_application) {
        _application->installEventFilter(this);
    }
}

PopupBounds::~PopupBounds() {
    if (_application) {
        _application->removeEventFilter(this);
    }
}

bool PopupBounds::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Show) {
        if (auto *menu = qobject_cast<QMenu *>(watched)) {
            if (QWidget *window = hostWindowOf(menu); window && window != menu) {
                const QRect inside = keptInside(menu->geometry(), window->geometry());
                if (inside != menu->geometry()) {
                    menu->move(inside.topLeft());
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorvel::widgets
