#pragma once

#include "models/game_todo.h"
#include "screens/gameday/gameday_todos_state.h"
#include "services/gameday/game_todo_environment.h"
#include "utils/lifetime_guard.h"
#include "widgets/game_todo_editor_sheet.h"

#include <QHash>
#include <QList>
#include <QObject>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class GameUnifiedScreenState;

// The workspace's task actions on the state's task list: who may do what with each task, the
// local order, the people a task can be assigned to, the one task editor, and adding, editing,
// ticking off and deleting through the offline task repository. A tick-off shows at once and
// is put back when its write fails; the other changes show after their write. Every step checks
// after each wait that the screen is still there.
class GameUnifiedTasksState : public QObject {
    Q_OBJECT

public:
    explicit GameUnifiedTasksState(GameUnifiedScreenState &state);
    ~GameUnifiedTasksState() override;

    void close();

    // What the tasks tab shows the editor and the delete question with; none: those actions stop
    // there. dropPrompts forgets them only while they are still the given ones.
    void setPrompts(GameTodoPrompts *prompts) { _prompts = prompts; }
    void dropPrompts(const GameTodoPrompts *prompts);

    // The rights on the list's version of the task; none for a task no longer listed.
    GameTodoActionState todoActionState(const GameTodo &todo) const;
    QList<GameTodo> deletableTodos(const QList<GameTodo> &todos) const;
    // Open before done, then by the lower-case text.
    static void sortTodosLocal(QList<GameTodo> &todos);

    // True when a fresh assignee list was read (changed or not).
    QCoro::Task<bool> loadTodoAssignees();
    const QHash<QString, GameTodoAssignee> &assignees() const { return _assignees; }
    // The assignment right went: nobody is offered any more.
    void clearAssignees();
    const std::shared_ptr<GameTodoEditorRouteGuard> &editorGuard() const { return _editorGuard; }

    QCoro::Task<void> addTodo();
    QCoro::Task<void> editTodo(GameTodo todo);
    QCoro::Task<void> toggleTodoDone(GameTodo todo);
    QCoro::Task<void> deleteTodo(GameTodo todo);
    QCoro::Task<void> reloadTodos();

signals:
    void changed();

private:
    bool gone(const LifetimeGuard::Token &alive) const;
    QCoro::Task<bool> readAssignees(LifetimeGuard::Token alive, GameTodoEnvironment *env);
    void info(const char *key);
    // The task environment for an action, or null when the tab is gone or the action is not
    // allowed; a refusal is told to the member (deniedKey).
    GameTodoEnvironment *permittedEnvironment(const LifetimeGuard::Token &alive, bool allowed, const char *deniedKey);
    // Called from a catch block: the failure always reaches the log; only while the tab is open is
    // the optimistic change undone and the member told.
    void reportFailure(const LifetimeGuard::Token &alive, const char *what, const char *errorKey,
                       const std::function<void()> &undo = {});
    void replaceTodos(QList<GameTodo> todos);

    GameUnifiedScreenState &_state;
    GameTodoPrompts *_prompts = nullptr;
    QHash<QString, GameTodoAssignee> _assignees;
    GameTodoAssigneeRefreshGate _assigneeGate;
    std::shared_ptr<GameTodoEditorRouteGuard> _editorGuard = std::make_shared<GameTodoEditorRouteGuard>();
    bool _closed = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
