/*
 * Carries out the task actions on the list held by the screen state; only the assignees, the
 * prompts and the editor guard live here. An action takes a lifetime token, asks
 * permittedEnvironment for the repository, puts its question through the prompts if it has one,
 * and waits for the write. After a wait it tests the token before touching the list again, because
 * the screen may have closed meanwhile. Changed lists go back through replaceTodos, and failed
 * writes end in reportFailure. close ends it all once, and actions still waiting then stop at
 * their next check.
 */
#include "screens/game_unified/game_unified_tasks_state.h"

#include "screens/game_unified/game_unified_screen_state.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/game_polling_jobs.h"
#include "widgets/kit_environment.h"

#include <algorithm>

namespace quorvel {

namespace workspace_tasks {

QString tasksText(const char *key) {
    return widgets::kitText(key);
}

// Returns a copy, so the result stays valid when the list is replaced afterwards.
std::optional<GameTodo> listedTask(const QList<GameTodo> &todos, const QString &id) {
    const auto found = std::find_if(todos.begin(), todos.end(), [&](const GameTodo &todo) { return todo.id == id; });
    return found == todos.end() ? std::nullopt : std::optional<GameTodo>(*found);
}

} // namespace workspace_tasks

using namespace workspace_tasks;
using Snack = GameUnifiedScreenState::SnackKind;

GameUnifiedTasksState::GameUnifiedTasksState(GameUnifiedScreenState &state) : QObject(&state), _state(state) {}

GameUnifiedTasksState::~GameUnifiedTasksState() {
    close();
}

// May be called more than once: the destructor calls it again after an explicit close. It touches
// only this object's own members and not _state, which may already be partly destroyed when it
// deletes this object as its child.
void GameUnifiedTasksState::close() {
    if (_closed) {
        return;
    }
    _closed = true;
    // The token goes before the editor does, so an action that resumes because of the dismissal
    // already finds itself gone.
    _lifetime.invalidate();
    _editorGuard->dismiss();
}

void GameUnifiedTasksState::dropPrompts(const GameTodoPrompts *prompts) {
    if (_prompts == prompts) {
        _prompts = nullptr;
    }
}

// The token is tested first, so that no member is read once the object has been destroyed. _closed
// also stops an action that starts after close, whatever token it was given.
bool GameUnifiedTasksState::gone(const LifetimeGuard::Token &alive) const {
    return !alive || _closed || _state.isClosed();
}

void GameUnifiedTasksState::info(const char *key) {
    emit _state.snack(Snack::info, tasksText(key));
}

// A closed tab or a missing environment ends the action silently; only a missing right produces a
// message. The caller works out allowed beforehand, so it holds for that moment only, and an
// action that waits for an answer has to ask again if the right still matters.
GameTodoEnvironment *GameUnifiedTasksState::permittedEnvironment(const LifetimeGuard::Token &alive, bool allowed,
                                                                 const char *deniedKey) {
    GameTodoEnvironment *env = _state.env().todoEnvironment();
    if (gone(alive) || !env) {
        return nullptr;
    }
    if (!allowed) {
        info(deniedKey);
        return nullptr;
    }
    return env;
}

// Whether the tab is still there is decided here, after the failed wait, and not when the action
// began.
void GameUnifiedTasksState::reportFailure(const LifetimeGuard::Token &alive, const char *what, const char *errorKey,
                                          const std::function<void()> &undo) {
    GameDayTodosState::reportWriteFailure(QStringLiteral("GameUnified"), what, !gone(alive), undo,
                                          [this, errorKey] { emit _state.snack(Snack::error, tasksText(errorKey)); });
}

// Takes a complete list: callers copy the visible tasks, change the copy and hand it back, so the
// state never holds a half-changed list.
void GameUnifiedTasksState::replaceTodos(QList<GameTodo> todos) {
    _state.setVisibleTodos(std::move(todos));
    _state.update();
}

// Looks the task up by id because callers pass copies, such as the one a card kept from when it
// was built, whose assignment or owner may be out of date. Without a permission member id, the
// rules are given an empty one.
GameTodoActionState GameUnifiedTasksState::todoActionState(const GameTodo &todo) const {
    const std::optional<GameTodo> listed = listedTask(_state.visibleTodos(), todo.id);
    if (!listed) {
        return {};
    }
    const GameUnifiedRights &rights = _state.rights();
    return resolveGameTodoActionState(rights.canEditTodos, rights.canManageTodos, rights.isOrganizationAdmin,
                                      _state.permissionMemberId().value_or(QString()), *listed);
}

QList<GameTodo> GameUnifiedTasksState::deletableTodos(const QList<GameTodo> &todos) const {
    const GameUnifiedRights &rights = _state.rights();
    return deletableGameTodosForMember(rights.canEditTodos, rights.isOrganizationAdmin,
                                       _state.permissionMemberId().value_or(QString()), todos);
}

void GameUnifiedTasksState::sortTodosLocal(QList<GameTodo> &todos) {
    GameDayTodosState::sortTodosLocal(todos);
}

// Signals only when there was something to clear, so repeated calls cause no further updates.
void GameUnifiedTasksState::clearAssignees() {
    if (!_assignees.isEmpty()) {
        _assignees.clear();
        emit changed();
    }
}

QCoro::Task<bool> GameUnifiedTasksState::loadTodoAssignees() {
    GameTodoEnvironment *env = _state.env().todoEnvironment();
    if (_closed || !env || !_state.rights().canAssignTodos) {
        co_return false;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // The job carries the token taken at the time of the request, so the read is checked against
    // that moment whenever the gate starts it.
    std::function<QCoro::Task<bool>()> job = [this, alive, env] { return readAssignees(alive, env); };
    auto running = _assigneeGate.run(std::move(job));
    co_return co_await running;
}

// The token and the environment come by value, which keeps them in the coroutine's frame across
// the wait. A read that fails, or that ends after the assignment right was withdrawn, leaves the
// known assignees as they were.
QCoro::Task<bool> GameUnifiedTasksState::readAssignees(LifetimeGuard::Token alive, GameTodoEnvironment *env) {
    // Taken before the wait, so the read stays with the game it was started for.
    const QString gameId = _state.current().id;
    std::function<QCoro::Task<QList<GameTodoAssignee>>()> read = [env, gameId] {
        return env->getGameTodoAssignees(gameId);
    };
    auto reading =
        readGamePollingSnapshot<QList<GameTodoAssignee>>(std::move(read), kGamePollingReadLimit, _state.clock());
    const auto snapshot = co_await reading;
    // The part may be gone by now: nothing of it is touched before the token says it is there.
    if (!alive || gone(alive) || !snapshot.succeeded || !_state.rights().canAssignTodos) {
        co_return false;
    }
    // Keyed by id: if an id came twice, the later entry would win.
    QHash<QString, GameTodoAssignee> next;
    for (const GameTodoAssignee &assignee : *snapshot.value) {
        next.insert(assignee.id, assignee);
    }
    // An unchanged list is left alone, so an open editor is not dismissed for nothing. The result
    // is still true, because the read itself succeeded.
    if (!gameTodoAssigneeSnapshotsEqual(_assignees.values(), next.values())) {
        // The open editor holds its own copy of the list.
        _editorGuard->dismiss();
        _assignees = std::move(next);
        emit changed();
    }
    co_return true;
}

QCoro::Task<void> GameUnifiedTasksState::addTodo() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Reads the rights afresh at each call: at the start, after the assignees have loaded and
    // after the editor closes, since they can change during both waits.
    const auto mayCreate = [this] { return _state.rights().canCreateTodos || _state.rights().canEditTodos; };
    GameTodoEnvironment *env = permittedEnvironment(alive, mayCreate(), "wsTasksNoCreate");
    if (!env) {
        co_return;
    }
    QList<GameTodoAssignee> offered;
    bool allowAssignment = false;
    if (_state.rights().canAssignTodos) {
        auto loading = loadTodoAssignees();
        const bool loaded = co_await loading;
        if (gone(alive) || !mayCreate()) {
            co_return;
        }
        // A failed load does not stop the action. The member is told, and the editor opens without
        // a choice of assignee.
        if (loaded && _state.rights().canAssignTodos) {
            offered = _assignees.values();
            allowAssignment = true;
        } else {
            emit _state.snack(Snack::info, tasksText("wsTasksLoadFailedPrefix") + tasksText("wsTasksAssignedTo"));
        }
    }
    if (!_prompts) {
        co_return;
    }
    auto showing = _prompts->editTodo(offered, allowAssignment, _editorGuard, tasksText("wsTasksNew"), std::nullopt);
    const std::optional<GameTodoEditorResult> result = co_await showing;
    if (!result || gone(alive) || !mayCreate()) {
        co_return;
    }
    // The assignment right may have gone while the editor was open; then nothing is created,
    // rather than a task without the chosen assignee.
    if (result->assignedMemberId && !_state.rights().canAssignTodos) {
        co_return;
    }
    // Read after the editor closes, so the task is created with the game and member that are
    // current then.
    const Game game = _state.current();
    const QString creator = _state.permissionMemberId().value_or(QString());
    try {
        auto creating = env->createTodo(result->assignedMemberId, game.id, result->isPrivate, creator,
                                        game.organizationId, result->text);
        const GameTodo created = co_await creating;
        // The task has been written by now; a closed screen only skips the change to the local
        // list.
        if (gone(alive)) {
            co_return;
        }
        // The list is read after the write, so changes that arrived during the wait are kept and
        // the new task is added to them.
        QList<GameTodo> todos = _state.visibleTodos();
        todos << created;
        sortTodosLocal(todos);
        replaceTodos(std::move(todos));
    } catch (...) {
        reportFailure(alive, "Task create failed", "wsTasksCreateFailed");
    }
}

QCoro::Task<void> GameUnifiedTasksState::editTodo(GameTodo todo) {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameTodoEnvironment *env = permittedEnvironment(alive, todoActionState(todo).canEdit, "wsTasksNoEdit");
    if (!env) {
        co_return;
    }
    // Unlike addTodo, this does not load the assignees first: the choice is offered only if some
    // are already known.
    const bool allowAssignment = _state.rights().canAssignTodos && !_assignees.isEmpty();
    const QList<GameTodoAssignee> offered = allowAssignment ? _assignees.values() : QList<GameTodoAssignee>();
    if (!_prompts) {
        co_return;
    }
    auto showing = _prompts->editTodo(offered, allowAssignment, _editorGuard, tasksText("wsTasksEdit"),
                                      std::optional<GameTodo>(todo));
    const std::optional<GameTodoEditorResult> result = co_await showing;
    if (!result || gone(alive)) {
        co_return;
    }
    // A periodic refresh that began before must not bring the old assignment back.
    const std::optional<TodoUpdateOptions> options =
        GameDayTodosState::beginEditWrite(todo, *result, _state.rights().canAssignTodos, _state.todosLoadGeneration());
    // Without options there is nothing to write, and the action ends without a message.
    if (!options) {
        co_return;
    }
    const bool assignmentChanged = options->updateAssignment;
    try {
        auto updating = env->updateTodo(_state.current().organizationId, todo, *options);
        const GameTodo updated = co_await updating;
        if (gone(alive)) {
            co_return;
        }
        // A refresh that began while the write was under way may also have read the old
        // assignment, so the generation is moved on once more now that the write is done.
        if (assignmentChanged) {
            _state.todosLoadGeneration().invalidate();
        }
        QList<GameTodo> todos = _state.visibleTodos();
        GameDayTodosState::replaceListed(todos, updated);
        sortTodosLocal(todos);
        replaceTodos(std::move(todos));
    } catch (...) {
        reportFailure(alive, "Task edit failed", "wsTasksEditFailed");
    }
}

// Changes the list before the write. Ticking off an open task gives done = true, and the sort
// moves it below the open ones at once. If the write fails, the kept list brings back the old
// state, time and place together. After a success nothing more is touched, so no check of the
// token is needed there.
QCoro::Task<void> GameUnifiedTasksState::toggleTodoDone(GameTodo todo) {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameTodoEnvironment *env = permittedEnvironment(alive, todoActionState(todo).canToggleDone, "wsTasksNoToggle");
    if (!env) {
        co_return;
    }
    const QList<GameTodo> kept = _state.visibleTodos();
    const bool done = !todo.done;
    QList<GameTodo> flipped = kept;
    for (GameTodo &listed : flipped) {
        if (listed.id == todo.id) {
            listed = listed.copyWith(GameTodoChanges{.done = done, .updatedAt = _state.clock().now()});
        }
    }
    sortTodosLocal(flipped);
    replaceTodos(std::move(flipped));
    // Only the done flag is set, as the tick-off is meant to change nothing else in the task.
    TodoUpdateOptions options;
    options.done = done;
    try {
        auto updating = env->updateTodo(_state.current().organizationId, todo, options);
        co_await updating;
    } catch (...) {
        reportFailure(alive, "Task tick-off failed", "wsTasksUpdateFailed", [this, &kept] { replaceTodos(kept); });
    }
}

QCoro::Task<void> GameUnifiedTasksState::deleteTodo(GameTodo todo) {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameTodoEnvironment *env = permittedEnvironment(alive, todoActionState(todo).canDelete, "wsTasksNoDelete");
    if (!env) {
        co_return;
    }
    if (!_prompts) {
        co_return;
    }
    auto asking = _prompts->confirmDelete(tasksText("wsTasksDeleteTitle"), tasksText("wsTasksDeleteMessage"));
    const bool confirmed = co_await asking;
    // The right is worked out again from the listed task, so one that vanished or became protected
    // while the question was open is not deleted.
    if (!confirmed || gone(alive) || !todoActionState(todo).canDelete) {
        co_return;
    }
    try {
        auto deleting = env->deleteTodo(_state.current().organizationId, todo);
        co_await deleting;
        if (gone(alive)) {
            co_return;
        }
        QList<GameTodo> todos = _state.visibleTodos();
        // Removal by id does nothing if a refresh has already dropped the task, and it keeps the
        // order, so no new sort is needed.
        todos.removeIf([&](const GameTodo &listed) { return listed.id == todo.id; });
        replaceTodos(std::move(todos));
        emit _state.snack(Snack::success, tasksText("wsTasksDeleted"));
    } catch (...) {
        reportFailure(alive, "Task delete failed", "wsTasksDeleteFailed");
    }
}

QCoro::Task<void> GameUnifiedTasksState::reloadTodos() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto loading = _state.loadTodos();
    co_await loading;
    // The message is sent through the screen state, so it is skipped once the screen has closed.
    if (!gone(alive)) {
        emit _state.snack(Snack::success, tasksText("wsTasksReloaded"));
    }
}

} // namespace quorvel
