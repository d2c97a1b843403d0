#pragma once

#include "models/game_todo.h"
#include "utils/lifetime_guard.h"
#include "widgets/app_dialog.h"

#include <QMargins>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>

class QCheckBox;
class QFrame;
class QLabel;

class QToolButton;
class QVBoxLayout;

namespace quorvel {

class GameDayScreenState;
class GameDayTodosPart;
class GameTodoEnvironment;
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
// delete buttons, and a menu to add, remove completed, clear and reload. Every change is shown at
// once (or right after its local write), written through the offline task repository, and put
// back when the write fails.
class GameDayTodoPage : public QWidget {
    Q_OBJECT

public:
    explicit GameDayTodoPage(GameDayScreenState &state, QWidget *parent = nullptr);

    // The menu's entries as built now, by key ("add", "clear_done", "clear_all", "refresh").
    QStringList menuEntries() const;
    void runMenuEntry(const QString &key);
    QToolButton *menuButton() const { return _menuButton; }
    // The open menu, or null.
    QMenu *menu() const { return _menu; }

    QCoro::Task<void> addTodo();
    QCoro::Task<void> editTodo(GameTodo todo);
    QCoro::Task<void> deleteTodo(GameTodo todo);
    QCoro::Task<void> toggleTodoDone(GameTodo todo);
    QCoro::Task<void> clearCompletedTodos();
    QCoro::Task<void> clearAllTodos();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void openMenu();
    QWidget *buildTodoTile(const GameTodo &todo);
    QCoro::Task<void> clearTodos(bool onlyDone);
    bool closed() const;
    void unauthorized(const QString &message);
    // The action's right; without it the no-permission dialog says deniedKey's text.
    bool permitted(bool allowed, const char *deniedKey);
    // The task environment for an action, or null when the page is closing, the environment is
    // missing or the right is not there (which permitted() tells).
    GameTodoEnvironment *permittedEnvironment(bool allowed, const char *deniedKey);
    // Called from a catch block: the failure always reaches the log; only while the page is open is
    // the optimistic change undone and the error shown.
    void reportFailure(const LifetimeGuard::Token &alive, const char *what, const char *errorKey,
                       const std::function<void()> &undo = {});
    static widgets::ConfirmOptions deleteQuestion();
    void showError(const QString &message);

    GameDayScreenState &_state;
    GameDayTodosPart &_part;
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
    LifetimeGuard _lifetime;
};

} // namespace quorvel
