/*
 * Holds the game day's tasks and possible assignees for one member and keeps them current. Data
 * arrives by a full load, the watch that a successful load opens, and a quiet snapshot refresh;
 * the full list is cut down to what the member may see before it is stored and announced. Since
 * these paths overlap, each takes a generation number and drops its answer once a newer step has
 * invalidated it. An open task editor is checked against incoming lists and closed when it no
 * longer fits. After close() late answers are ignored.
 */
#include "screens/gameday/gameday_todos_part.h"

#include "screens/gameday/gameday_screen_state.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/game_polling_jobs.h"
#include "utils/gameday_snapshot_equality.h"

#include <algorithm>

namespace quorvel {

namespace gameday_todos {

QList<GameTodo> todoList(const std::vector<GameTodo> &todos) {
    return QList<GameTodo>(todos.begin(), todos.end());
}

// Must be given the full list, since the flag says whether the member has personal tasks
// regardless of wider rights.
bool anyPersonalTodo(const QList<GameTodo> &all, const QString &memberId) {
    return std::any_of(all.begin(), all.end(),
                       [&](const GameTodo &todo) { return todo.hasPersonalAccessFor(memberId); });
}

// Keyed by id in the order read; a later entry with the same id replaces the earlier one.
QList<GameTodoAssignee> assigneesById(const QList<GameTodoAssignee> &list) {
    QList<GameTodoAssignee> keyed;
    for (const GameTodoAssignee &assignee : list) {
        auto same = std::find_if(keyed.begin(), keyed.end(),
                                 [&](const GameTodoAssignee &other) { return other.id == assignee.id; });
        // Ids a, b, a give two entries: the second a, standing in the first one's place, and then
        // b.
        if (same == keyed.end()) {
            keyed << assignee;
        } else {
            *same = assignee;
        }
    }
    return keyed;
}

} // namespace gameday_todos

using namespace gameday_todos;

// The environment may be null: loads and refreshes then return at once, and asking for assignees
// yields false.
GameDayTodosPart::GameDayTodosPart(GameDayScreenState &screen, GameTodoEnvironment *env, Clock &clock, QObject *parent)
    : QObject(parent), _screen(screen), _env(env), _clock(clock) {}

GameDayTodosPart::~GameDayTodosPart() {
    close();
}

// Can be called more than once; the destructor calls it again as a last resort. The closed flag is
// set first, so whatever the later steps set off already finds the object closed, and store() then
// emits nothing.
void GameDayTodosPart::close() {
    if (_closed) {
        return;
    }
    _closed = true;
    _lifetime.invalidate();
    _todosLoadGeneration.invalidate();
    _todosWatchGeneration.invalidate();
    _todosSnapshotGeneration.invalidate();
    _todosSubscription.reset();
    _todoEditorRouteGuard->dismiss();
}

QString GameDayTodosPart::memberId() const {
    return _screen.memberId().value_or(QString());
}

// Read from the current rights at each call, so the answer can differ before and after a wait.
bool GameDayTodosPart::seeAllDecision() const {
    return _screen.rights().anyTaskRight();
}

void GameDayTodosPart::store(QList<GameTodo> visible, bool personal) {
    if (_closed) {
        return;
    }
    // Both values are set before the signal, so a listener does not see a new list paired with the
    // old flag.
    _todos = std::move(visible);
    _hasPersonalTodos = personal;
    emit changed();
}

// Takes the full list, because the editor check and the personal flag also need tasks that the
// filter removes. Bumping the snapshot generation makes a periodic read already under way drop its
// older answer.
void GameDayTodosPart::applyList(const QList<GameTodo> &all, bool seeAll) {
    _todosSnapshotGeneration.invalidate();
    const QString member = memberId();
    dismissTodoEditorForSnapshot(all);
    store(visibleGameTodosForMember(seeAll, member, all), anyPersonalTodo(all, member));
}

// Reads the list, stores it and then follows it with a watch. Starting another load makes this one
// stale: it may finish, but it no longer stores anything or ends the loading state. An
// unsuccessful read leaves the earlier list and watch in place.
QCoro::Task<void> GameDayTodosPart::loadTodos() {
    if (_closed || !_env) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const int load = _todosLoadGeneration.begin();
    _todosLoading = true;
    emit changed();
    // Fixed for the whole load. A rights change reported through onTaskRightsChanged() invalidates
    // the load, so a list filtered by the old decision is not stored.
    const bool seeAll = seeAllDecision();
    GameTodoEnvironment *env = _env;
    const QString gameId = _screen.current().id;
    try {
        // The background refresh may answer after the read's limit: it still counts while this
        // load is the current one.
        std::function<void(const GameTodoEnvironment::Todos &)> onFresh =
            [this, alive, load, seeAll](const GameTodoEnvironment::Todos &list) {
                // The token comes first because this callback may run after the object is gone,
                // when reading the other members would be invalid.
                if (!alive || _closed || !_todosLoadGeneration.owns(load)) {
                    return;
                }
                applyList(todoList(list), seeAll);
            };
        std::function<QCoro::Task<GameTodoEnvironment::Todos>()> read = [env, gameId, onFresh] {
            return env->getGameTodosLocalFirst(gameId, onFresh);
        };
        auto reading = guarded(
            alive, readGamePollingSnapshot<GameTodoEnvironment::Todos>(std::move(read), kGamePollingReadLimit, _clock));
        const auto snapshot = co_await reading;
        if (snapshot.succeeded && !_closed && _todosLoadGeneration.owns(load)) {
            const QList<GameTodo> all = todoList(*snapshot.value);
            // A periodic refresh still under way must not overwrite this newer list.
            _todosSnapshotGeneration.invalidate();
            const QString member = memberId();
            dismissTodoEditorForSnapshot(all);
            store(visibleGameTodosForMember(seeAll, member, all), anyPersonalTodo(all, member));

            // The new generation silences callbacks of the old watch before that watch is dropped.
            // The conditions are then checked again, because store() has just emitted changed()
            // and a listener may have closed this object or started another load.
            const int watch = _todosWatchGeneration.begin();
            _todosSubscription.reset();
            if (!_closed && _todosLoadGeneration.owns(load) && _todosWatchGeneration.owns(watch)) {
                std::unique_ptr<GameDayWatch> subscription =
                    env->watchGameTodos(gameId, [this, alive, watch](const GameTodoEnvironment::Todos &list) {
                        if (!alive || _closed || !_todosWatchGeneration.owns(watch)) {
                            return;
                        }
                        // Unlike the load, the watch asks for the rights at each delivery, as it
                        // can outlive the rights it was opened under.
                        applyList(todoList(list), seeAllDecision());
                    });
                // The state may also change while the watch is being opened. If this load or watch
                // is no longer current, the local pointer ends the subscription on leaving the
                // block.
                if (!_closed && _todosLoadGeneration.owns(load) && _todosWatchGeneration.owns(watch)) {
                    _todosSubscription = std::move(subscription);
                }
            }
        }
    } catch (const CancelledException &) {
        // Cancellation goes on to the awaiting caller and skips both the log and the loading reset
        // below.
        throw;
    } catch (...) {
        appLog(QStringLiteral("[GameDay] Task load failed: ") + errorText(std::current_exception()));
    }
    // Only the load that is still current may end the loading state. If load 1 finishes after load
    // 2 has begun, the flag stays set until load 2 is done.
    if (alive && !_closed && _todosLoadGeneration.owns(load)) {
        _todosLoading = false;
        emit changed();
    }
}

bool GameDayTodosPart::shouldRefreshOwnedTodoEditor() const {
    return !_closed && _todoEditorRouteGuard->isOpen() && _screen.lifecycleState() == AppLifecycleState::resumed;
}

// The quiet counterpart of loadTodos(): it leaves the loading flag and the watch alone, and passes
// an empty callback, so a late background answer is not applied from here.
QCoro::Task<void> GameDayTodosPart::refreshVisibleTodosSnapshot() {
    if (_closed || !_env) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const int generation = _todosSnapshotGeneration.begin();
    GameTodoEnvironment *env = _env;
    const QString gameId = _screen.current().id;
    std::function<QCoro::Task<GameTodoEnvironment::Todos>()> read = [env, gameId] {
        return env->getGameTodosLocalFirst(gameId, {});
    };
    auto reading = guarded(
        alive, readGamePollingSnapshot<GameTodoEnvironment::Todos>(std::move(read), kGamePollingReadLimit, _clock));
    const auto snapshot = co_await reading;
    // The generation is lost to a newer refresh, a list from a load or the watch, a rights change
    // or loss of access; in these cases this older answer must not win.
    if (!snapshot.succeeded || _closed || !_todosSnapshotGeneration.owns(generation)) {
        co_return;
    }
    // While the editor sheet covers the screen the list still follows.
    if (!_screen.shouldRunGameDayPeriodicWork() && !shouldRefreshOwnedTodoEditor()) {
        co_return;
    }
    const QList<GameTodo> all = todoList(*snapshot.value);
    // Done before the comparison below, because the edited task can change in ways that leave the
    // visible list equal.
    dismissTodoEditorForSnapshot(all);
    const QString member = memberId();
    QList<GameTodo> visible = visibleGameTodosForMember(seeAllDecision(), member, all);
    const bool personal = anyPersonalTodo(all, member);
    // Listeners hear only of a real difference. A change to a task this member cannot see, with
    // the personal flag unchanged, emits nothing and so spares the page a rebuild.
    if (!GameDaySnapshotEquality::todos(visible, _todos) || personal != _hasPersonalTodos) {
        store(std::move(visible), personal);
    }
}

QCoro::Task<bool> GameDayTodosPart::loadTodoAssignees() {
    if (_closed) {
        co_return false;
    }
    // Without the assign right the names must not linger, so a list loaded earlier is cleared. The
    // signal is sent only if there was something to clear.
    if (!_screen.rights().canAssignTodos || !_env) {
        if (!_todoAssignees.isEmpty()) {
            _todoAssignees.clear();
            emit changed();
        }
        co_return false;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    std::function<QCoro::Task<bool>()> job = [this, alive] { return readAssignees(alive); };
    auto running = _assigneeRefreshGate.run(std::move(job));
    co_return co_await running;
}

QCoro::Task<bool> GameDayTodosPart::readAssignees(LifetimeGuard::Token alive) {
    GameTodoEnvironment *env = _env;
    const QString gameId = _screen.current().id;
    std::function<QCoro::Task<QList<GameTodoAssignee>>()> read = [env, gameId] {
        return env->getGameTodoAssignees(gameId);
    };
    auto reading = readGamePollingSnapshot<QList<GameTodoAssignee>>(std::move(read), kGamePollingReadLimit, _clock);
    const auto snapshot = co_await reading;
    // This read is not wrapped in guarded() as the task reads are, so the token has to be tested
    // before any member is touched. The right is tested again because it may have been withdrawn
    // during the wait.
    if (!alive || !snapshot.succeeded || _closed || !_screen.rights().canAssignTodos) {
        co_return false;
    }
    if (!gameTodoAssigneeSnapshotsEqual(_todoAssignees, *snapshot.value)) {
        // The open editor holds its own copy of the list: it closes, for a new task as well.
        _todoEditorRouteGuard->dismiss();
        _todoAssignees = assigneesById(*snapshot.value);
        emit changed();
    }
    // True means that a list was read and accepted, whether or not it differed from the stored
    // one.
    co_return true;
}

void GameDayTodosPart::dismissTodoEditorForSnapshot(const QList<GameTodo> &all) {
    const std::optional<QString> edited = _todoEditorRouteGuard->editedTodoId();
    // An editor opened for a new task has no edited id and stays open here, since no incoming list
    // can contradict it.
    if (!_todoEditorRouteGuard->isOpen() || !edited) {
        return;
    }
    const GameDayRights &rights = _screen.rights();
    if (shouldDismissGameTodoEditorForSnapshot(*edited, rights.canEditTodos, rights.isAdmin, memberId(), all)) {
        _todoEditorRouteGuard->dismiss();
    }
}

// The invalidated load can no longer reset the loading flag, because it does not own its
// generation any more. Without the reset here the spinner would stay until another load finished.
// The watch is kept and applies the new rights at its next delivery.
void GameDayTodosPart::onTaskRightsChanged() {
    _todosLoadGeneration.invalidate();
    _todosSnapshotGeneration.invalidate();
    if (_todosLoading) {
        _todosLoading = false;
        emit changed();
    }
}

// Clears everything the member might still see but does not emit changed() itself. The object is
// not closed, so a later load can fill it again.
void GameDayTodosPart::onAccessLost() {
    _todosLoadGeneration.invalidate();
    _todosWatchGeneration.invalidate();
    _todosSnapshotGeneration.invalidate();
    _todosSubscription.reset();
    _todosLoading = false;
    _todos.clear();
    _todoAssignees.clear();
    _hasPersonalTodos = false;
    _todoEditorRouteGuard->dismiss();
}

// Sets the same pair as store(), but without a signal.
void GameDayTodosPart::applyAccessCheckTodos(QList<GameTodo> visible, bool personal) {
    _todos = std::move(visible);
    _hasPersonalTodos = personal;
}

GameTodoActionState GameDayTodosPart::todoActionState(const GameTodo &todo) const {
    // The caller's task may be an old copy, so the rights are resolved against the listed one with
    // the same id. A task no longer in the list gets the default action state.
    const auto listed =
        std::find_if(_todos.begin(), _todos.end(), [&](const GameTodo &other) { return other.id == todo.id; });
    if (listed == _todos.end()) {
        return {};
    }
    const GameDayRights &rights = _screen.rights();
    return resolveGameTodoActionState(rights.canEditTodos, rights.canToggleTodos, rights.isAdmin, memberId(), *listed);
}

QList<GameTodo> GameDayTodosPart::deletableTodos(const QList<GameTodo> &todos) const {
    const GameDayRights &rights = _screen.rights();
    return deletableGameTodosForMember(rights.canEditTodos, rights.isAdmin, memberId(), todos);
}

void GameDayTodosPart::sortTodosLocal(QList<GameTodo> &todos) {
    // Open tasks come before done ones, then text decides without regard to case. Open "b", done
    // "A" and open "a" become "a", "b", "A". The stable sort keeps tasks with equal text in their
    // earlier order.
    std::stable_sort(todos.begin(), todos.end(), [](const GameTodo &a, const GameTodo &b) {
        if (a.done != b.done) {
            return !a.done;
        }
        return a.text.toLower() < b.text.toLower();
    });
}

// Decides whether an edit needs writing and builds its options; an empty result means there is
// nothing to send. Changing only the text needs no assign right. If the assignment or privacy
// changed without that right, the whole edit is dropped, including a new text.
std::optional<TodoUpdateOptions> GameDayTodosPart::beginEditWrite(const GameTodo &todo,
                                                                  const GameTodoEditorResult &result, bool mayAssign,
                                                                  GamePollingGeneration &staleReads) {
    const bool assignmentChanged =
        result.assignedMemberId != todo.assignedMemberId || result.isPrivate != todo.isPrivate;
    if (assignmentChanged && !mayAssign) {
        return std::nullopt;
    }
    if (!assignmentChanged && result.text == todo.text) {
        return std::nullopt;
    }
    if (assignmentChanged) {
        // Reads begun before a reassignment would bring back the old assignee, so their generation
        // ends here. A pure text change leaves them running.
        staleReads.invalidate();
    }
    TodoUpdateOptions options;
    options.text = result.text;
    options.assignedMemberId = result.assignedMemberId;
    options.updateAssignment = assignmentChanged;
    options.isPrivate = result.isPrivate;
    return options;
}

// Overwrites in place and does not sort, so a changed text or done state keeps its old position
// until sortTodosLocal() is applied. An id that is not listed changes nothing.
void GameDayTodosPart::replaceListed(QList<GameTodo> &todos, const GameTodo &updated) {
    for (GameTodo &listed : todos) {
        if (listed.id == updated.id) {
            listed = updated;
        }
    }
}

// Must be called from within a catch block, since the error text comes from the exception being
// handled. The failure is logged even when it is not shown. The undo may be empty; tell must be
// callable, and it runs last, so the message appears over the restored state.
void GameDayTodosPart::reportWriteFailure(const QString &tag, const char *what, bool shown,
                                          const std::function<void()> &undo, const std::function<void()> &tell) {
    appLog(QLatin1Char('[') + tag + QStringLiteral("] ") + QLatin1String(what) + QStringLiteral(": ") +
           errorText(std::current_exception()));
    if (!shown) {
        return;
    }
    if (undo) {
        undo();
    }
    tell();
}

void GameDayTodosPart::setTodos(QList<GameTodo> todos) {
    // The personal flag is carried over unchanged, because this list alone does not show whether
    // it still holds.
    store(std::move(todos), _hasPersonalTodos);
}

std::optional<GameTodoAssignee> GameDayTodosPart::assignee(const QString &id) const {
    // At most one entry can match, because assigneesById() has already merged equal ids.
    for (const GameTodoAssignee &candidate : _todoAssignees) {
        if (candidate.id == id) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace quorvel
