/*
 * Holds the tasks a member sees for one game day and carries out that member's changes to them.
 * Full lists arrive from a load, from the watch that a successful load starts and from a periodic
 * read; they close the editor if its task no longer fits, are filtered by rights and member, and
 * are then stored. Generation counters decide whether a late answer may still be applied, and a
 * lifetime token lets callbacks stop before touching a destroyed object. Actions check the right
 * first, look at the state again after a question, and then write through the environment. close()
 * ends the pending work and is also run by the destructor.
 */
#include "screens/gameday/gameday_todos_state.h"

#include "screens/gameday/gameday_screen_state.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/game_polling_jobs.h"
#include "utils/gameday_snapshot_equality.h"
#include "widgets/kit_environment.h"

#include <QSet>

#include <algorithm>

namespace quorvel {

namespace gameday_todos {

QList<GameTodo> todoList(const std::vector<GameTodo> &todos) {
    return QList<GameTodo>(todos.begin(), todos.end());
}

// Has to be given the full list, not the filtered one: the flag tells whether the member has tasks
// of their own, whatever the rights let them see. An empty list gives false.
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
        if (same == keyed.end()) {
            keyed << assignee;
        } else {
            *same = assignee;
        }
    }
    return keyed;
}

QString todosStateText(const char *key) {
    return widgets::kitText(key);
}

QList<GameTodo> withoutTodoIds(const QList<GameTodo> &todos, const QSet<QString> &ids) {
    QList<GameTodo> kept;
    for (const GameTodo &todo : todos) {
        if (!ids.contains(todo.id)) {
            kept << todo;
        }
    }
    return kept;
}

// Hands out a copy, so the caller's task stays valid when the list is replaced during a later
// wait.
std::optional<GameTodo> listedGameTodo(const QList<GameTodo> &todos, const QString &id) {
    for (const GameTodo &todo : todos) {
        if (todo.id == id) {
            return todo;
        }
    }
    return std::nullopt;
}

} // namespace gameday_todos

using namespace gameday_todos;

GameDayTodosState::GameDayTodosState(GameDayScreenState &screen, GameTodoEnvironment *env, Clock &clock,
                                     QObject *parent)
    : QObject(parent), _screen(screen), _env(env), _clock(clock) {}

GameDayTodosState::~GameDayTodosState() {
    close();
}

// A second call returns at once, so an explicit close followed by the destructor is harmless. No
// changed() is emitted here.
void GameDayTodosState::close() {
    if (_closed) {
        return;
    }
    // Set before the rest, so that anything the following steps set off already finds the state
    // closed and store() refuses it.
    _closed = true;
    _lifetime.invalidate();
    _todosLoadGeneration.invalidate();
    _todosWatchGeneration.invalidate();
    _todosSnapshotGeneration.invalidate();
    _todosSubscription.reset();
    _todoEditorRouteGuard->dismiss();
}

// Without a member this is an empty string, which the visibility and rights rules then receive as
// the member id.
QString GameDayTodosState::memberId() const {
    return _screen.memberId().value_or(QString());
}

bool GameDayTodosState::seeAllDecision() const {
    return _screen.rights().anyTaskRight();
}

// Takes the list after filtering, together with the flag worked out from the full list. Emits even
// when nothing differs; refreshVisibleTodosSnapshot() compares beforehand to spare the page that
// signal.
void GameDayTodosState::store(QList<GameTodo> visible, bool personal) {
    if (_closed) {
        return;
    }
    _todos = std::move(visible);
    _hasPersonalTodos = personal;
    emit changed();
}

// Shared by the watch and by the late answer of a load. Both bring a newer list than a periodic
// read still under way, so that read loses its generation first.
void GameDayTodosState::applyList(const QList<GameTodo> &all, bool seeAll) {
    _todosSnapshotGeneration.invalidate();
    const QString member = memberId();
    // Comes before store(), so the editor of a task that is gone is closed by the time changed()
    // reaches the page. It needs the full list, since the filtered one may lack the task for other
    // reasons.
    dismissTodoEditorForSnapshot(all);
    store(visibleGameTodosForMember(seeAll, member, all), anyPersonalTodo(all, member));
}

// Reads the list within a time limit, shows it, and then starts the watch that keeps it current.
// Beginning a new load takes the generation from the one before, whose answers are then ignored.
// With no environment it returns without touching the loading flag.
QCoro::Task<void> GameDayTodosState::loadTodos() {
    if (_closed || !_env) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const int load = _todosLoadGeneration.begin();
    _todosLoading = true;
    emit changed();
    // Decided once for the whole load. This holds up because onTaskRightsChanged() invalidates the
    // load, so a list filtered by the old rights is not applied afterwards.
    const bool seeAll = seeAllDecision();
    GameTodoEnvironment *env = _env;
    const QString gameId = _screen.current().id;
    try {
        // The background refresh may answer after the read's limit: it still counts while this
        // load is the current one.
        std::function<void(const GameTodoEnvironment::Todos &)> onFresh =
            [this, alive, load, seeAll](const GameTodoEnvironment::Todos &list) {
                // The token has to be tested first: the other two conditions read members, which
                // are gone if the object was destroyed before the answer came.
                if (!alive || _closed || !_todosLoadGeneration.owns(load)) {
                    return;
                }
                applyList(todoList(list), seeAll);
            };
        // Captures the environment and the game id by value instead of this, so the read itself
        // does not depend on the object staying alive.
        std::function<QCoro::Task<GameTodoEnvironment::Todos>()> read = [env, gameId, onFresh] {
            return env->getGameTodosLocalFirst(gameId, onFresh);
        };
        auto reading = guarded(
            alive, readGamePollingSnapshot<GameTodoEnvironment::Todos>(std::move(read), kGamePollingReadLimit, _clock));
        const auto snapshot = co_await reading;
        // A read that failed or ran out of time leaves the shown list as it is and starts no new
        // watch; the value may be used only after succeeded was checked. The generation test drops
        // the answer if another load began or the rights changed during the wait.
        if (snapshot.succeeded && !_closed && _todosLoadGeneration.owns(load)) {
            const QList<GameTodo> all = todoList(*snapshot.value);
            // A periodic refresh still under way must not overwrite this newer list.
            _todosSnapshotGeneration.invalidate();
            const QString member = memberId();
            dismissTodoEditorForSnapshot(all);
            store(visibleGameTodosForMember(seeAll, member, all), anyPersonalTodo(all, member));

            // The new generation is taken before the old watch is dropped, so a last delivery from
            // the old one no longer owns its number and is ignored.
            const int watch = _todosWatchGeneration.begin();
            _todosSubscription.reset();
            // store() has emitted changed() by now, and a listener may have closed the state or
            // begun another load. Starting a watch then would compete with the newer one.
            if (!_closed && _todosLoadGeneration.owns(load) && _todosWatchGeneration.owns(watch)) {
                std::unique_ptr<GameDayWatch> subscription =
                    env->watchGameTodos(gameId, [this, alive, watch](const GameTodoEnvironment::Todos &list) {
                        if (!alive || _closed || !_todosWatchGeneration.owns(watch)) {
                            return;
                        }
                        // The rights are asked anew for each delivery, unlike in the load, because
                        // a watch lives on through a change of rights.
                        applyList(todoList(list), seeAllDecision());
                    });
                // If starting the watch leads to a delivery at once, its changed() can again close
                // or reload the state. The new subscription is then not kept and ends with this
                // scope.
                if (!_closed && _todosLoadGeneration.owns(load) && _todosWatchGeneration.owns(watch)) {
                    _todosSubscription = std::move(subscription);
                }
            }
        }
    } catch (const CancelledException &) {
        // Cancellation is no failure: it is passed on without a log entry and skips the clearing
        // of the loading flag below.
        throw;
    } catch (...) {
        appLog(QStringLiteral("[GameDay] Task load failed: ") + errorText(std::current_exception()));
    }
    // Reached after success, a failed read and a logged error alike. A load that was overtaken
    // leaves the flag alone, since it now belongs to the newer load.
    if (alive && !_closed && _todosLoadGeneration.owns(load)) {
        _todosLoading = false;
        emit changed();
    }
}

// Lets the periodic read go on when the screen's own condition says no, as long as the editor is
// open and the app is in the foreground.
bool GameDayTodosState::shouldRefreshOwnedTodoEditor() const {
    return !_closed && _todoEditorRouteGuard->isOpen() && _screen.lifecycleState() == AppLifecycleState::resumed;
}

// The periodic read. It starts no watch, shows no loading state and does not catch errors, so they
// reach whoever awaits it.
QCoro::Task<void> GameDayTodosState::refreshVisibleTodosSnapshot() {
    if (_closed || !_env) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // A newer periodic read, an applied list, a change of rights or an assignment write takes this
    // number away, and the answer is then dropped.
    const int generation = _todosSnapshotGeneration.begin();
    GameTodoEnvironment *env = _env;
    const QString gameId = _screen.current().id;
    std::function<QCoro::Task<GameTodoEnvironment::Todos>()> read = [env, gameId] {
        return env->getGameTodosLocalFirst(gameId, {});
    };
    auto reading = guarded(
        alive, readGamePollingSnapshot<GameTodoEnvironment::Todos>(std::move(read), kGamePollingReadLimit, _clock));
    const auto snapshot = co_await reading;
    if (!snapshot.succeeded || _closed || !_todosSnapshotGeneration.owns(generation)) {
        co_return;
    }
    // While the editor sheet covers the screen the list still follows.
    if (!_screen.shouldRunGameDayPeriodicWork() && !shouldRefreshOwnedTodoEditor()) {
        co_return;
    }
    const QList<GameTodo> all = todoList(*snapshot.value);
    dismissTodoEditorForSnapshot(all);
    const QString member = memberId();
    QList<GameTodo> visible = visibleGameTodosForMember(seeAllDecision(), member, all);
    const bool personal = anyPersonalTodo(all, member);
    // The personal flag is compared as well, because it comes from the full list and can change
    // while the visible tasks stay the same.
    if (!GameDaySnapshotEquality::todos(visible, _todos) || personal != _hasPersonalTodos) {
        store(std::move(visible), personal);
    }
}

// Losing the assign right empties the list, with a signal only if there was something to remove.
// False means no fresh list was applied, which addTodo() takes as a reason to offer no assignment.
QCoro::Task<bool> GameDayTodosState::loadTodoAssignees() {
    if (_closed) {
        co_return false;
    }
    if (!_screen.rights().canAssignTodos || !_env) {
        if (!_todoAssignees.isEmpty()) {
            _todoAssignees.clear();
            emit changed();
        }
        co_return false;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // The job carries its own copy of the token, so readAssignees() can tell after its wait
    // whether this object still exists.
    std::function<QCoro::Task<bool>()> job = [this, alive] { return readAssignees(alive); };
    auto running = _assigneeRefreshGate.run(std::move(job));
    co_return co_await running;
}

QCoro::Task<bool> GameDayTodosState::readAssignees(LifetimeGuard::Token alive) {
    GameTodoEnvironment *env = _env;
    const QString gameId = _screen.current().id;
    std::function<QCoro::Task<QList<GameTodoAssignee>>()> read = [env, gameId] {
        return env->getGameTodoAssignees(gameId);
    };
    auto reading = readGamePollingSnapshot<QList<GameTodoAssignee>>(std::move(read), kGamePollingReadLimit, _clock);
    const auto snapshot = co_await reading;
    // The token comes first because the later conditions read members. The right is asked again,
    // as it may have been withdrawn during the read, and the list must not be filled after that.
    if (!alive || !snapshot.succeeded || _closed || !_screen.rights().canAssignTodos) {
        co_return false;
    }
    if (!gameTodoAssigneeSnapshotsEqual(_todoAssignees, *snapshot.value)) {
        // The open editor holds its own copy of the list: it closes, for a new task as well.
        _todoEditorRouteGuard->dismiss();
        _todoAssignees = assigneesById(*snapshot.value);
        emit changed();
    }
    co_return true;
}

// An open editor without a task id is creating a new task and stays open, since no list can make
// it out of date.
void GameDayTodosState::dismissTodoEditorForSnapshot(const QList<GameTodo> &all) {
    const std::optional<QString> edited = _todoEditorRouteGuard->editedTodoId();
    if (!_todoEditorRouteGuard->isOpen() || !edited) {
        return;
    }
    const GameDayRights &rights = _screen.rights();
    if (shouldDismissGameTodoEditorForSnapshot(*edited, rights.canEditTodos, rights.isAdmin, memberId(), all)) {
        _todoEditorRouteGuard->dismiss();
    }
}

// The watch keeps running, as it asks for the rights with each delivery. Load and periodic read
// are dropped because they began under the old rights.
void GameDayTodosState::onTaskRightsChanged() {
    _todosLoadGeneration.invalidate();
    _todosSnapshotGeneration.invalidate();
    // The invalidated load no longer owns its generation and so will not clear this flag itself;
    // without this step the page would go on showing a load.
    if (_todosLoading) {
        _todosLoading = false;
        emit changed();
    }
}

// Empties everything at once and invalidates all three generations, so no answer still on its way
// can fill the lists again. It does not emit changed(), so telling the page is left to the caller.
void GameDayTodosState::onAccessLost() {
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

// Sets list and flag without emitting changed(), unlike store(); the caller has to signal the
// change.
void GameDayTodosState::applyAccessCheckTodos(QList<GameTodo> visible, bool personal) {
    _todos = std::move(visible);
    _hasPersonalTodos = personal;
}

// Judges the listed copy, not the one passed in, which may be older. A task that has left the list
// gets a default state.
GameTodoActionState GameDayTodosState::todoActionState(const GameTodo &todo) const {
    const auto listed =
        std::find_if(_todos.begin(), _todos.end(), [&](const GameTodo &other) { return other.id == todo.id; });
    if (listed == _todos.end()) {
        return {};
    }
    const GameDayRights &rights = _screen.rights();
    return resolveGameTodoActionState(rights.canEditTodos, rights.canToggleTodos, rights.isAdmin, memberId(), *listed);
}

QList<GameTodo> GameDayTodosState::deletableTodos(const QList<GameTodo> &todos) const {
    const GameDayRights &rights = _screen.rights();
    return deletableGameTodosForMember(rights.canEditTodos, rights.isAdmin, memberId(), todos);
}

// Open "zebra", open "ärger" and done "Apple" end up in that order: done comes last, and "ä" has a
// higher character code than "z". The sort is stable, so tasks with equal keys keep their order.
void GameDayTodosState::sortTodosLocal(QList<GameTodo> &todos) {
    std::stable_sort(todos.begin(), todos.end(), [](const GameTodo &a, const GameTodo &b) {
        if (a.done != b.done) {
            return !a.done;
        }
        return a.text.toLower() < b.text.toLower();
    });
}

std::optional<TodoUpdateOptions> GameDayTodosState::beginEditWrite(const GameTodo &todo,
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
    // Done only once it is certain that something will be written; a refused or empty edit leaves
    // running reads valid.
    if (assignmentChanged) {
        staleReads.invalidate();
    }
    TodoUpdateOptions options;
    options.text = result.text;
    options.assignedMemberId = result.assignedMemberId;
    options.updateAssignment = assignmentChanged;
    options.isPrivate = result.isPrivate;
    return options;
}

// Adds nothing when no entry has the id, so a task that left the list during the write does not
// come back through its update.
void GameDayTodosState::replaceListed(QList<GameTodo> &todos, const GameTodo &updated) {
    for (GameTodo &listed : todos) {
        if (listed.id == updated.id) {
            listed = updated;
        }
    }
}

void GameDayTodosState::reportWriteFailure(const QString &tag, const char *what, bool shown,
                                           const std::function<void()> &undo, const std::function<void()> &tell) {
    // std::current_exception() gives the error only while it is being handled, hence the rule to
    // call this from a catch block.
    appLog(QLatin1Char('[') + tag + QStringLiteral("] ") + QLatin1String(what) + QStringLiteral(": ") +
           errorText(std::current_exception()));
    if (!shown) {
        return;
    }
    // Calling an empty std::function would throw, so the undo is tested first. It runs before the
    // message, so the list is already restored when the member is told.
    if (undo) {
        undo();
    }
    tell();
}

// Keeps the personal flag as it is, since a changed visible list cannot tell what the full list
// holds.
void GameDayTodosState::setTodos(QList<GameTodo> todos) {
    store(std::move(todos), _hasPersonalTodos);
}

std::optional<GameTodoAssignee> GameDayTodosState::assignee(const QString &id) const {
    for (const GameTodoAssignee &candidate : _todoAssignees) {
        if (candidate.id == id) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool GameDayTodosState::permitted(bool allowed, const char *deniedKey) {
    if (!allowed && _prompts) {
        _prompts->unauthorized(todosStateText(deniedKey));
    }
    return allowed;
}

GameTodoEnvironment *GameDayTodosState::permittedEnvironment(bool allowed, const char *deniedKey) {
    // The order matters: a closed state or a missing environment ends the action silently, and
    // only a missing right brings up the notice.
    if (_closed || !_env || !permitted(allowed, deniedKey)) {
        return nullptr;
    }
    return _env;
}

void GameDayTodosState::reportFailure(const LifetimeGuard::Token &alive, const char *what, const char *errorKey,
                                      const std::function<void()> &undo) {
    // The token is tested before _closed, which is a member. The second function captures this and
    // is called only when that test passed.
    reportWriteFailure(QStringLiteral("GameDay"), what, alive && !_closed, undo, [this, errorKey] {
        if (_prompts) {
            _prompts->error(todosStateText(errorKey));
        }
    });
}

// Both clear entries depend on what the member may delete, not on what is listed. With the create
// right and a single open, deletable task the keys are add, clear_all and refresh; clear_done
// needs a done one.
QStringList GameDayTodosState::menuEntries() const {
    QStringList keys;
    const GameDayRights &rights = _screen.rights();
    if (rights.canCreateTodos) {
        keys << QStringLiteral("add");
    }
    const QList<GameTodo> deletable = deletableTodos(todos());
    if (std::any_of(deletable.begin(), deletable.end(), [](const GameTodo &todo) { return todo.done; })) {
        keys << QStringLiteral("clear_done");
    }
    if (!deletable.isEmpty()) {
        keys << QStringLiteral("clear_all");
    }
    keys << QStringLiteral("refresh");
    return keys;
}

// Loads the assignees if the member may assign, opens the editor and writes the result. The rights
// are read again after each of these waits, since they can change while one lasts.
QCoro::Task<void> GameDayTodosState::addTodo() {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameTodoEnvironment *env = permittedEnvironment(_screen.rights().canCreateTodos, "todoNoPermissionCreate");
    if (!env) {
        co_return;
    }
    QList<GameTodoAssignee> offered;
    bool allowAssignment = false;
    if (_screen.rights().canAssignTodos) {
        auto loading = guarded(alive, loadTodoAssignees());
        const bool loaded = co_await loading;
        if (_closed || !_screen.rights().canCreateTodos) {
            co_return;
        }
        if (loaded && _screen.rights().canAssignTodos) {
            offered = _todoAssignees;
            allowAssignment = true;
        } else if (_prompts) {
            // A failed load does not stop the action: the editor still opens, but without the
            // choice of an assignee.
            _prompts->info(todosStateText("todoAssigneesLoadFailed").arg(todosStateText("todoEditorAssignedTo")));
        }
    }
    if (!_prompts) {
        co_return;
    }
    // Tells the screen that a dialog covers it for exactly the time of the wait.
    _screen.setDialogOpen(true);
    auto showing = guarded(alive, _prompts->editTodo(offered, allowAssignment, editorGuard(),
                                                     todosStateText("todoMenuAdd"), std::nullopt));
    const std::optional<GameTodoEditorResult> result = co_await showing;
    _screen.setDialogOpen(false);
    if (!result || _closed || !_screen.rights().canCreateTodos) {
        co_return;
    }
    // An assignment chosen while the right was withdrawn is not written.
    if (result->assignedMemberId && !_screen.rights().canAssignTodos) {
        co_return;
    }
    const Game game = _screen.current();
    try {
        auto creating =
            guarded(alive, env->createTodo(result->assignedMemberId, game.id, result->isPrivate,
                                           _screen.memberId().value_or(QString()), game.organizationId, result->text));
        const GameTodo created = co_await creating;
        if (_closed) {
            co_return;
        }
        // Starts from the list as it is after the write, so changes that arrived in the meantime
        // are kept. Nothing was shown before the write, which is why the failure below passes no
        // undo.
        QList<GameTodo> next = todos();
        next << created;
        sortTodosLocal(next);
        setTodos(next);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        reportFailure(alive, "Task create failed", "todoCreateFailed");
    }
}

QCoro::Task<void> GameDayTodosState::editTodo(GameTodo todo) {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameTodoEnvironment *env = permittedEnvironment(todoActionState(todo).canEdit, "todoNoPermissionEdit");
    if (!env) {
        co_return;
    }
    // The list's own copy is the newest the screen knows (its assignment revision above all).
    todo = listedGameTodo(todos(), todo.id).value_or(todo);
    // Uses the assignees already loaded and does not read them again; an empty list means the
    // editor opens without the assignment field.
    const bool allowAssignment = _screen.rights().canAssignTodos && !_todoAssignees.isEmpty();
    const QList<GameTodoAssignee> offered = allowAssignment ? _todoAssignees : QList<GameTodoAssignee>{};
    if (!_prompts) {
        co_return;
    }
    _screen.setDialogOpen(true);
    auto showing = guarded(
        alive, _prompts->editTodo(offered, allowAssignment, editorGuard(), todosStateText("todoEditTask"), todo));
    std::optional<GameTodoEditorResult> result = co_await showing;
    _screen.setDialogOpen(false);
    if (!result || _closed) {
        co_return;
    }
    // Without the assignee field the member could not change the assignment: it stays as it
    // was, so a text edit of a private task without assignee is not dropped.
    if (!allowAssignment) {
        result->assignedMemberId = todo.assignedMemberId;
        result->isPrivate = todo.isPrivate;
    }
    // A periodic snapshot read before the write must not put the old assignment back.
    const std::optional<TodoUpdateOptions> options =
        beginEditWrite(todo, *result, _screen.rights().canAssignTodos, snapshotGeneration());
    if (!options) {
        co_return;
    }
    const bool assignmentChanged = options->updateAssignment;
    const QList<GameTodo> kept = todos();
    try {
        auto updating = guarded(alive, env->updateTodo(_screen.current().organizationId, todo, *options));
        const GameTodo updated = co_await updating;
        if (_closed) {
            co_return;
        }
        // beginEditWrite() dropped the reads begun before the write; this drops those begun while
        // it ran, which may still hold the old assignment.
        if (assignmentChanged) {
            snapshotGeneration().invalidate();
        }
        QList<GameTodo> next = todos();
        replaceListed(next, updated);
        sortTodosLocal(next);
        setTodos(next);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        reportFailure(alive, "Task update failed", "todoUpdateFailed", [&] {
            if (assignmentChanged) {
                snapshotGeneration().invalidate();
            }
            setTodos(kept);
        });
    }
}

// Shows the change first and writes afterwards, without a question. If the write fails, the list
// from before the tick is put back.
QCoro::Task<void> GameDayTodosState::toggleTodoDone(GameTodo todo) {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameTodoEnvironment *env = environment();
    if (_closed || !env) {
        co_return;
    }
    if (!permitted(todoActionState(todo).canToggleDone, "todoNoPermissionToggle")) {
        // The page puts the tick box back.
        emit changed();
        co_return;
    }
    const QList<GameTodo> kept = todos();
    QList<GameTodo> next = kept;
    bool found = false;
    for (GameTodo &entry : next) {
        if (entry.id == todo.id) {
            GameTodoChanges changes;
            changes.done = !todo.done;
            changes.updatedAt = clock().now().toUtc();
            entry = entry.copyWith(changes);
            found = true;
        }
    }
    if (found) {
        sortTodosLocal(next);
        setTodos(next);
    }
    // Only done is set here; text and assignment are left out of this write. The value comes from
    // the same task as the shown change, so both agree.
    TodoUpdateOptions options;
    options.done = !todo.done;
    try {
        auto updating = env->updateTodo(_screen.current().organizationId, todo, options);
        co_await updating;
    } catch (...) {
        reportFailure(alive, "Task toggle failed", "todoUpdateFailed", [&] { setTodos(kept); });
    }
}

QCoro::Task<void> GameDayTodosState::deleteTodo(GameTodo todo) {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameTodoEnvironment *env = permittedEnvironment(todoActionState(todo).canDelete, "todoNoPermissionDelete");
    if (!env) {
        co_return;
    }
    if (!_prompts) {
        co_return;
    }
    auto asking = guarded(alive, _prompts->confirmDelete(todosStateText("todoDeleteTitle"),
                                                         todosStateText("todoDeleteMessage").arg(todo.text)));
    const bool confirmed = co_await asking;
    if (!confirmed || _closed) {
        co_return;
    }
    // The rights or the task may have changed while the question was open.
    if (!todoActionState(todo).canDelete) {
        co_return;
    }
    // Taken after the question, so a failed delete restores the list as it was at the confirmation
    // and not as it was when the question opened.
    const QList<GameTodo> kept = todos();
    setTodos(withoutTodoIds(kept, {todo.id}));
    try {
        auto removing = env->deleteTodo(_screen.current().organizationId, todo);
        co_await removing;
    } catch (...) {
        reportFailure(alive, "Task delete failed", "todoDeleteFailed", [&] { setTodos(kept); });
    }
}

// Collects the ids, asks with their number, and then deletes one task after another. Unlike a
// single delete, the list is changed only once all deletes have gone through.
QCoro::Task<void> GameDayTodosState::clearTodos(bool onlyDone) {
    const LifetimeGuard::Token alive = _lifetime.token();
    GameTodoEnvironment *env = permittedEnvironment(
        _screen.rights().canEditTodos, onlyDone ? "todoNoPermissionClearDone" : "todoNoPermissionClearAll");
    if (!env) {
        co_return;
    }
    // Remembers what the number in the question stands for, so that no task beyond those can be
    // deleted on the strength of that answer.
    QSet<QString> counted;
    for (const GameTodo &todo : deletableTodos(todos())) {
        if (!onlyDone || todo.done) {
            counted.insert(todo.id);
        }
    }
    if (counted.isEmpty()) {
        co_return;
    }
    if (!_prompts) {
        co_return;
    }
    const QString number = QString::number(counted.size());
    auto asking = guarded(
        alive,
        _prompts->confirmDelete(
            onlyDone ? todosStateText("todoClearDoneTitle") : todosStateText("todoClearAllTitle"),
            (onlyDone ? todosStateText("todoClearDoneMessage") : todosStateText("todoClearAllMessage")).arg(number)));
    const bool confirmed = co_await asking;
    if (!confirmed || _closed) {
        co_return;
    }
    QList<GameTodo> targets;
    // Deletes only tasks that were counted and still qualify. If a, b and c were counted, b was
    // reopened and d was done while the question was open, clearing the done ones deletes a and c;
    // d was not part of the question.
    for (const GameTodo &todo : deletableTodos(todos())) {
        if (counted.contains(todo.id) && (!onlyDone || todo.done)) {
            targets << todo;
        }
    }
    if (targets.isEmpty()) {
        co_return;
    }
    const QString organizationId = _screen.current().organizationId;
    QSet<QString> deleted;
    for (const GameTodo &todo : targets) {
        try {
            auto removing = env->deleteTodo(organizationId, todo);
            co_await removing;
        } catch (...) {
            // The deletes before stay; the task watch brings the list in line.
            reportFailure(alive, "Task delete failed", "todoDeleteFailed");
            co_return;
        }
        // Stops the remaining deletes once the lifetime has ended, and before any member is read
        // again.
        if (!alive) {
            co_return;
        }
        deleted.insert(todo.id);
    }
    if (!_closed) {
        // Removes the ids from the current list, not from one saved earlier, so tasks that arrived
        // during the deletes stay.
        setTodos(withoutTodoIds(todos(), deleted));
    }
}

} // namespace quorvel
