/*
 * Builds the widgets that the game screens have in common: the stacked pages, spinner, labelled
 * rule, icon button and popup menu. The functions keep no state; gameMenu() alone updates
 * something of its caller's, the pointer to the open menu. A menu is built by gameMenu() first and
 * then placed by popupUnder().
 */
#include "screens/gameday/game_screen_pages.h"

#include "widgets/form_kit.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace quorvel {

// The order of adding fixes the indexes: loading 0, denied 1, content 2. A stacked layout starts
// with the first page added, so loading shows until the index changes.
QStackedLayout *stackGameScreenPages(QWidget &screen, QWidget *loading, QWidget *denied, QWidget *content) {
    auto *modes = new QStackedLayout(&screen);
    modes->setContentsMargins(0, 0, 0, 0);
    modes->addWidget(loading);
    modes->addWidget(denied);
    modes->addWidget(content);
    return modes;
}

void addGameLoadingSpinner(QVBoxLayout &column, const QColor &colour, const QString &name,
                           const QString &accessibleName, QWidget *page) {
    auto *spinner = new widgets::BusySpinner(colour, 36, page);
    spinner->setObjectName(name);
    spinner->setAccessibleName(accessibleName);
    column.addWidget(spinner, 0, Qt::AlignHCenter);
}

QWidget *labelledGameRule(const QString &objectName, const QString &ruleName, QLabel *label, const QMargins &margins,
                          QWidget *parent) {
    auto *divider = new QWidget(parent);
    divider->setObjectName(objectName);
    auto *row = widgets::newLayout<QHBoxLayout>(divider, margins);
    auto line = [divider, &ruleName] {
        auto *rule = new QFrame(divider);
        rule->setFrameShape(QFrame::HLine);
        rule->setObjectName(ruleName);
        return rule;
    };
    // Equal stretch on both lines and none on the label keeps the label in the middle at any
    // width.
    row->addWidget(line(), 1);
    row->addWidget(label);
    row->addWidget(line(), 1);
    return divider;
}

QToolButton *gameIconButton(const QString &name, const QString &tooltip, const QIcon &icon, GameIconButtonLook look,
                            QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(icon);
    button->setIconSize(QSize(look.iconSize, look.iconSize));
    button->setFixedSize(look.side, look.side);
    button->setAutoRaise(look.autoRaise);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QMenu *gameMenu(QWidget *page, QPointer<QMenu> &open, const QString &objectName, const QList<GameMenuEntry> &entries,
                const QStringList &shown, const QString &namePrefix, std::function<void(const QString &)> choose) {
    // The pointer is null once the earlier menu has been deleted, so only an existing one is
    // closed.
    if (open) {
        open->close();
    }
    auto *menu = new QMenu(page);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(objectName);
    for (const GameMenuEntry &entry : entries) {
        const QString value = QString::fromLatin1(entry.value);
        if (!shown.contains(value)) {
            continue;
        }
        QAction *action = menu->addAction(widgets::icon(entry.icon, entry.colour, 18), entry.text);
        action->setObjectName(namePrefix + value);
        // With page as context the connection ends when the page is destroyed. choose and value
        // are copied because the action fires after this function has returned.
        QObject::connect(action, &QAction::triggered, page, [choose, value] { choose(value); });
    }
    open = menu;
    return menu;
}

void popupUnder(QMenu *menu, const QToolButton *button) {
    // The menu has no final width before it is shown, so its size hint is used: a button 40 wide
    // and a menu 180 wide give x = -140, which lines up the right edges.
    menu->popup(button->mapToGlobal(QPoint(button->width() - menu->sizeHint().width(), button->height())));
}

bool gameScreenRouteIsCurrent(const QWidget &screen) {
    // In a hidden window no child counts as visible, so the screen's own visibility says nothing
    // there and it is taken as current.
    return screen.isVisible() || !screen.window()->isVisible();
}

} // namespace quorvel
