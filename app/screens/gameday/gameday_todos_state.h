#pragma once

#include "models/game_todo.h"
#include "services/gameday/game_todo_environment.h"
#include "services/gameday/permission_snapshot_guard.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"
#include "widgets/game_todo_editor_sheet.h"

#include <QList>
#include <QObject>
#include <QStringList>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class GameDayScreenState;

// The task editor and the delete question of a task list, shown over its page; tests answer them.
class GameTodoPrompts {
public:
    virtual ~GameTodoPrompts() = default;
    // None when the editor closed without saving; todo: the task to edit, none for a new one.
    virtual QCoro::Task<std::optional<GameTodoEditorResult>> editTodo(QList<GameTodoAssignee> assignees,
                                                                      bool allowAssignment,
                                                                      std::shared_ptr<GameTodoEditorRouteGuard> guard,
                                                                      QString title, std::optional<GameTodo> todo) = 0;
    // True only when confirmed.
    virtual QCoro::Task<bool> confirmDelete(QString title, QString message) = 0;
};

// The game day's Tasks page also tells a refusal and a failed write over itself.
class GameDayTodoPrompts : public GameTodoPrompts {
public:
    virtual void unauthorized(const QString &message) = 0;
    virtual void info(const QString &message) = 0;
    virtual void error(const QString &message) = 0;
};

// The game-day screen's tasks: the visible list read local-first and kept current by the local
// watch and the periodic snapshot, the people a task can be assigned to, and the screen's one
// task editor. Overlapping loads are kept apart by generations: only the newest applies.
class GameDayTodosState : public QObject {
    Q_OBJECT

public:
    // env null: this build has no task data; the page then stays empty.
    GameDayTodosState(GameDayScreenState &screen, GameTodoEnvironment *env, Clock &clock, QObject *parent = nullptr);
    ~GameDayTodosState() override;

    // Ends the watch and every generation; later work changes nothing.
    void close();

    // What the Tasks page shows its questions and messages with; none: the actions that ask stop
    // there. dropPrompts forgets them only while they are still the given ones.
    void setPrompts(GameDayTodoPrompts *prompts) { _prompts = prompts; }
    void dropPrompts(const GameDayTodoPrompts *prompts) {
        if (_prompts == prompts) {
            _prompts = nullptr;
        }
    }

    QCoro::Task<void> loadTodos();
    QCoro::Task<void> refreshVisibleTodosSnapshot();
    // True when a fresh assignee list was read and applied (changed or not).
    QCoro::Task<bool> loadTodoAssignees();
    // Closes the open editor when its task left the full list or may no longer be edited.
    void dismissTodoEditorForSnapshot(const QList<GameTodo> &all);

    // The access check's hooks: task rights or visible tasks changed; the game day was taken
    // away; its own read of the personal tasks.
    void onTaskRightsChanged();
    void onAccessLost();
    void applyAccessCheckTodos(QList<GameTodo> visible, bool personal);

    // The Tasks page's menu as the rights and the list allow now, by key ("add", "clear_done",
    // "clear_all", "refresh").
    QStringList menuEntries() const;
    // The Tasks page's actions. Every change is shown at once (or right after its local write),
    // written through the offline task repository, and put back when the write fails.
    QCoro::Task<void> addTodo();
    QCoro::Task<void> editTodo(GameTodo todo);
    QCoro::Task<void> deleteTodo(GameTodo todo);
    QCoro::Task<void> toggleTodoDone(GameTodo todo);
    // After asking: the done tasks (onlyDone) or every task the member may delete.
    QCoro::Task<void> clearTodos(bool onlyDone);

    // The task page's rules.
    GameTodoActionState todoActionState(const GameTodo &todo) const;
    QList<GameTodo> deletableTodos(const QList<GameTodo> &todos) const;
    // Open before done, then by the lower-case text by character codes.
    static void sortTodosLocal(QList<GameTodo> &todos);
    // What a saved task editor writes of the task, the same in both task lists: nothing (nullopt)
    // when it changed nothing or changes the assignment without mayAssign. A write that changes
    // the assignment invalidates staleReads, so that a read begun before cannot bring it back.
    static std::optional<TodoUpdateOptions> beginEditWrite(const GameTodo &todo, const GameTodoEditorResult &result,
                                                           bool mayAssign, GamePollingGeneration &staleReads);
    // Puts the stored version of a task in place of its listed one.
    static void replaceListed(QList<GameTodo> &todos, const GameTodo &updated);
    // A failed task write, the same in both task lists; called from its catch block. The log always
    // gets it ("[tag] what: error"); only while the list is still shown is the optimistic change
    // undone (undo may be empty) and the member told.
    static void reportWriteFailure(const QString &tag, const char *what, bool shown, const std::function<void()> &undo,
                                   const std::function<void()> &tell);
    // Replaces the shown list as a whole (the page's optimistic changes and restores).
    void setTodos(QList<GameTodo> todos);
    bool seeAllDecision() const;

    const QList<GameTodo> &todos() const { return _todos; }
    bool hasPersonalTodos() const { return _hasPersonalTodos; }
    bool todosLoading() const { return _todosLoading; }
    // In the order of the last load.
    const QList<GameTodoAssignee> &assignees() const { return _todoAssignees; }
    std::optional<GameTodoAssignee> assignee(const QString &id) const;
    const std::shared_ptr<GameTodoEditorRouteGuard> &editorGuard() const { return _todoEditorRouteGuard; }
    bool shouldRefreshOwnedTodoEditor() const;
    GameTodoEnvironment *environment() const { return _env; }
    Clock &clock() const { return _clock; }
    bool isClosed() const { return _closed; }
    bool hasSubscription() const { return _todosSubscription != nullptr; }

    GamePollingGeneration &loadGeneration() { return _todosLoadGeneration; }
    GamePollingGeneration &watchGeneration() { return _todosWatchGeneration; }
    GamePollingGeneration &snapshotGeneration() { return _todosSnapshotGeneration; }

signals:
    void changed();

private:
    void applyList(const QList<GameTodo> &all, bool seeAll);
    void store(QList<GameTodo> visible, bool personal);
    QString memberId() const;
    QCoro::Task<bool> readAssignees(LifetimeGuard::Token alive);
    // The action's right; without it the no-permission notice says deniedKey's text.
    bool permitted(bool allowed, const char *deniedKey);
    // The task environment for an action, or null when the screen is closing, the environment is
    // missing or the right is not there (which permitted() tells).
    GameTodoEnvironment *permittedEnvironment(bool allowed, const char *deniedKey);
    // Called from a catch block: the failure always reaches the log; only while the screen is open is
    // the optimistic change undone and the error shown.
    void reportFailure(const LifetimeGuard::Token &alive, const char *what, const char *errorKey,
                       const std::function<void()> &undo = {});

    GameDayScreenState &_screen;
    GameDayTodoPrompts *_prompts = nullptr;
    GameTodoEnvironment *_env;
    Clock &_clock;
    QList<GameTodo> _todos;
    bool _hasPersonalTodos = false;
    bool _todosLoading = false;
    std::unique_ptr<GameDayWatch> _todosSubscription;
    GamePollingGeneration _todosLoadGeneration;
    GamePollingGeneration _todosWatchGeneration;
    GamePollingGeneration _todosSnapshotGeneration;
    QList<GameTodoAssignee> _todoAssignees;
    GameTodoAssigneeRefreshGate _assigneeRefreshGate;
    std::shared_ptr<GameTodoEditorRouteGuard> _todoEditorRouteGuard = std::make_shared<GameTodoEditorRouteGuard>();
    bool _closed = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
