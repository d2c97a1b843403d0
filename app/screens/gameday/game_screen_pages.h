#pragma once

#include "widgets/material_icons.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QIcon;
class QLabel;
class QMargins;
class QMenu;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace quorvel {

// The game day and the game workspace are built alike: three pages over each other, the waiting
// spinner and the test whether their route is on top.

// Stacks a game screen's pages in the order its refresh picks them: loading, no access, content.
QStackedLayout *stackGameScreenPages(QWidget &screen, QWidget *loading, QWidget *denied, QWidget *content);

// The loading page's busy spinner, centred in its column.
void addGameLoadingSpinner(QVBoxLayout &column, const QColor &colour, const QString &name,
                           const QString &accessibleName, QWidget *page);

// A page covering the screen in the navigator hides it; a hidden window keeps it current.
bool gameScreenRouteIsCurrent(const QWidget &screen);

// A line across with the label in its middle (the chat's unread mark, the task list's done part);
// both halves of the line carry ruleName for the sheet.
QWidget *labelledGameRule(const QString &objectName, const QString &ruleName, QLabel *label, const QMargins &margins,
                          QWidget *parent);

// How large a game screen's icon-only button is; a raised one has a frame also when not hovered.
struct GameIconButtonLook {
    int iconSize = 22;
    int side = 40;
    bool autoRaise = true;
};

// An icon-only tool button of the game screens, reached by Tab and click; its tooltip is also the
// name the screen reader says.
QToolButton *gameIconButton(const QString &name, const QString &tooltip, const QIcon &icon, GameIconButtonLook look,
                            QWidget *parent);

// One entry of a game page's menu: the value it chooses, its text and its glyph in colour.
struct GameMenuEntry {
    const char *value;
    QString text;
    QString icon;
    QColor colour;
};

// A game page's menu in place of the one still open: the entries whose value shown holds, in
// their order, each named namePrefix + value and handing its value to choose. It deletes itself
// when it closes; popupUnder shows it.
QMenu *gameMenu(QWidget *page, QPointer<QMenu> &open, const QString &objectName, const QList<GameMenuEntry> &entries,
                const QStringList &shown, const QString &namePrefix, std::function<void(const QString &)> choose);
// Shows menu below button, their right edges aligned.
void popupUnder(QMenu *menu, const QToolButton *button);

} // namespace quorvel
