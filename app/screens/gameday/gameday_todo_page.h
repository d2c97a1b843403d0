#pragma once

#include "models/game_todo.h"

#include <QColor>
#include <QMargins>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QFrame;
class QLabel;

class QToolButton;
class QVBoxLayout;

namespace quorvel {

class GameDayScreenState;
class GameDayTodoPrompts;
class GameDayTodosState;
class PullToRefreshArea;

// A task card's small icon button (edit, delete), named by its tooltip.
QToolButton *gameTodoIconButton(const QString &name, const QString &tooltip, QString icon, const QColor &color,
                                QWidget *parent);

// A task card's tick box, named by the task's text; both task lists show it alike.
QCheckBox *gameTodoDoneBox(const GameTodo &todo, const QString &name, bool enabled, QWidget *parent);

// How one task list names and styles its task cards; the cards are the same on the game day and
// in the game workspace.
struct GameTodoCardLook {
    // The card's object name and, with "done_", "text_", "edit_" and "delete_", its parts' names
    // before the task's id.
    QString namePrefix;
    const char *cardRole = nullptr;
    const char *textRole = nullptr;
    QMargins margins;
    QString editTooltip;
    QString deleteTooltip;
    // Room between the edit and the delete button.
    int editSpacing = 0;
};

// What a task card's tick box and buttons do.
struct GameTodoCardActions {
    std::function<void()> toggleDone;
    std::function<void()> edit;
    std::function<void()> remove;
};

// A task's card: its tick box, its text with the assignment badges (assignee: the one to name,
// when known), and the edit and delete buttons the member's rights allow.
QFrame *buildGameTodoCard(const GameTodo &todo, const GameTodoActionState &actions,
                          const std::optional<GameTodoAssignee> &assignee, const GameTodoCardLook &look,
                          const GameTodoCardActions &handlers, QWidget *parent);

// The game day's Tasks page: the tasks the member may see, each with its check box, edit and
// delete buttons, and a menu to add, remove completed, clear and reload; the screen's task state
// runs them.
class GameDayTodoPage : public QWidget {
    Q_OBJECT

public:
    explicit GameDayTodoPage(GameDayScreenState &state, QWidget *parent = nullptr);
    ~GameDayTodoPage() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void openMenu();
    void runMenuEntry(const QString &key);
    QWidget *buildTodoTile(const GameTodo &todo);

    GameDayScreenState &_state;
    GameDayTodosState &_part;
    std::unique_ptr<GameDayTodoPrompts> _prompts;
    // The state may go first when the screen closes.
    QPointer<GameDayTodosState> _partAlive;
    QLabel *_noPermission = nullptr;
    QWidget *_content = nullptr;
    QLabel *_readOnly = nullptr;
    QToolButton *_menuButton = nullptr;
    QPointer<QMenu> _menu;
    QWidget *_loading = nullptr;
    PullToRefreshArea *_listArea = nullptr;
    QWidget *_list = nullptr;
    QVBoxLayout *_listColumn = nullptr;
    // A change came while the page was hidden; it is built when shown.
    bool _stale = false;
};

} // namespace quorvel
