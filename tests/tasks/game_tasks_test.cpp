// The game day's tasks: their loads and generations, the visibility rule, the assignee gate,
// the task page's optimistic actions and their restores, and the editor's guard and form.
// With $QUORVEL_RENDER_DIR set, the task page and the editor are saved at 1280x720 and 1920x1080.

#include "screens/gameday/gameday_screen.h"
#include "screens/gameday/gameday_todo_page.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "utils/gameday_snapshot_equality.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include "../gameday/club_game.h"
#include "../gameday/fake_gameday_environment.h"
#include "confirm_answer.h"
#include "fake_todo_environment.h"

#include "../gameday/gameday_environment_test.h"
#include "../support/accessibility_walk.h"
#include "../support/coro_test.h"
#include "support/sample_records.h"
#include "support/screen_in_window.h"
#include "support/screen_look.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Members besides kMember, the one these tests act as. SetUp offers kOther as an assignee; kThird
// is not in that list.
const QString kOther = QStringLiteral("44444444-4444-4444-8444-444444444444");
const QString kThird = QStringLiteral("55555555-5555-4555-8555-555555555555");

Game taskGame() {
    return clubGame(kGame, kOrg, QStringLiteral("FC Demo Quorvel"), QStringLiteral("SV Beispielstadt"),
                    QStringLiteral("first_half"));
}

GameTodo task(const QString &id, const QString &text, std::optional<QString> assignee = std::nullopt, bool done = false,
              bool isPrivate = false, std::optional<QString> creator = std::nullopt) {
    GameTodo t = gameTodo(id, kGame, text, done, std::move(assignee), isPrivate, std::move(creator));
    // A fixed creation time keeps two tasks built from the same arguments equal and gives the
    // tasks of a list no order by age.
    t.createdAt = Timestamp::parse(u"2026-05-01T10:00:00Z");
    return t;
}

GameTodoAssignee person(const QString &id, const QString &first, const QString &last, const QString &number,
                        bool guest = false) {
    GameTodoAssignee a;
    a.id = id;
    a.organizationId = kOrg;
    a.firstName = first;
    a.lastName = last;
    a.memberNumber = number;
    a.isGuest = guest;
    return a;
}

class GameTasksTest : public GameDayEnvironmentTest {
protected:
    void SetUp() override {
        openGameDayScreenEnvironment();
        // The environment gets a plain pointer to the fixture's member, set before a state or
        // screen is built on it.
        env->todoEnvironment = &todoEnv;
        env->permissions = {QStringLiteral("can_access_gameday"), QStringLiteral("gameday_todos"),
                            QStringLiteral("game_assign_todos")};
        todoEnv.assignees = {person(kMember, QStringLiteral("Dana"), QStringLiteral("Lead"), QStringLiteral("4711")),
                             person(kOther, QStringLiteral("Sam"), QStringLiteral("Steward"), QStringLiteral("4712"))};
    }
    void TearDown() override {
        // The order matters: screen and state go first, which ends their watches, then the reads
        // still held are answered so their coroutines can finish, and the environment closes last.
        window.reset();
        state.reset();
        todoEnv.releaseReads();
        closeEnvironment();
    }

    // The state alone, its access check done.
    GameDayTodosState &openState() {
        state = std::make_unique<GameDayScreenState>(*env, taskGame(), 1, false);
        state->start();
        // Lets the coroutines begun by start() run, so that with `holdReads` off the list, the
        // watch and the assignees are in place on return.
        drainEvents(30ms);
        return state->todosState();
    }
    // The whole screen on its Tasks page.
    GameDayTodoPage &openScreen(QSize size = {1280, 720}) {
        screen = placeInWindow<GameDayScreen>(window, size, *env, taskGame(), 1, false);
        window->show();
        // Tiles, menu and checkboxes are looked up by name right after this call, so it waits for
        // the first list and not just for the screen to exist.
        EXPECT_TRUE(pollUntil([&] { return screen->state().isInitialized() && !part().todosLoading(); }));
        drainEvents(30ms);
        return *screen->findChild<GameDayTodoPage *>();
    }
    // `screen` is a plain pointer that window.reset() does not clear. After a reset, openScreen()
    // has to run again before this is called.
    GameDayTodosState &part() { return screen ? screen->state().todosState() : state->todosState(); }
    template <typename W> W *find(const QString &name) const { return window->findChild<W *>(name); }

    // The Tasks page's menu, opened by its button: the keys of its entries.
    QStringList menuKeys() {
        find<QToolButton>(QStringLiteral("gameday_todo_menu"))->click();
        auto *menu = find<QMenu>(QStringLiteral("gameday_todo_menu_popup"));
        if (!menu) {
            return {};
        }
        QStringList keys;
        for (const QAction *action : menu->actions()) {
            // Cuts the shared prefix: "gameday_todo_clear_done" is reported as "clear_done".
            keys << action->objectName().mid(QStringLiteral("gameday_todo_").size());
        }
        // Deleted by hand, since the popup is found by name: a later menuKeys() or chooseMenu()
        // must meet the popup it opened itself and not this one.
        delete menu;
        return keys;
    }
    // Opens the menu and chooses the entry of key.
    void chooseMenu(const QString &key) {
        find<QToolButton>(QStringLiteral("gameday_todo_menu"))->click();
        auto *menu = find<QMenu>(QStringLiteral("gameday_todo_menu_popup"));
        // ASSERT returns from this helper alone, and the calling test runs on. Callers therefore
        // still check the effect, such as the form or the confirmation that should have opened.
        ASSERT_NE(menu, nullptr);
        auto *action = menu->findChild<QAction *>(QStringLiteral("gameday_todo_") + key);
        ASSERT_NE(action, nullptr) << key.toStdString();
        action->trigger();
    }
    void clickEdit(const QString &id) {
        auto *edit = find<QToolButton>(QStringLiteral("gameday_todo_edit_") + id);
        ASSERT_NE(edit, nullptr) << id.toStdString();
        edit->click();
    }

    // The open confirmation, answered.
    bool answerConfirm(bool accept, QString *message = nullptr) { return answerConfirmIn(*window, accept, message); }
    GameTodoEditorForm *editorForm() {
        // The sheet opens asynchronously, hence the polling. When none appears in time the result
        // is null, which callers assert on before using it.
        GameTodoEditorForm *form = nullptr;
        pollUntil([&] { return (form = window->findChild<GameTodoEditorForm *>()) != nullptr; });
        return form;
    }
    QString snackText() {
        QString text;
        // The text is copied while the bar is up. If no bar with a text appears in time, the
        // result is empty and the caller's contains() check fails.
        pollUntil([&] {
            if (auto *snack = widgets::CustomSnackBar::current(window.get())) {
                text = snack->text();
            }
            return !text.isEmpty();
        });
        return text;
    }

    // Declared before `state` and `window`, so it is destroyed after them and the watches they
    // hold can still end normally.
    FakeTodoEnvironment todoEnv;
    std::unique_ptr<GameDayScreenState> state;
    std::unique_ptr<QWidget> window;
    GameDayScreen *screen = nullptr;
};

// ---- loading and visibility ----

TEST_F(GameTasksTest, TwoLoadsInARowOnlyTheLaterAppliesItsListAndWatchAndClearsLoading) {
    todoEnv.todos = {task(QStringLiteral("a"), QStringLiteral("Ordner einteilen"))};
    GameDayTodosState &tasks = openState();
    ASSERT_EQ(todoIds(tasks.todos()), QStringList{QStringLiteral("a")});
    ASSERT_EQ(todoEnv.liveWatches(), 1);

    todoEnv.holdReads = true;
    // openState() has already recorded reads, so the two loads below are found at `before` and
    // `before + 1`.
    const qsizetype before = todoEnv.reads.size();
    // Started without waiting, because a load with a held read would not finish. Both reads must
    // be recorded as soon as these two calls return, which the next assertion relies on.
    fireAndForget(tasks.loadTodos(), QStringLiteral("test"), QStringLiteral("first"));
    fireAndForget(tasks.loadTodos(), QStringLiteral("test"), QStringLiteral("second"));
    ASSERT_EQ(todoEnv.reads.size(), before + 2);
    EXPECT_TRUE(tasks.todosLoading());

    // The earlier read answers first: it stores nothing and leaves the indicator to the later one.
    todoEnv.reads[before]->answer->setValue(
        GameTodoEnvironment::Todos{task(QStringLiteral("old"), QStringLiteral("Alte Liste"))});
    drainEvents(20ms);
    EXPECT_EQ(todoIds(tasks.todos()), QStringList{QStringLiteral("a")});
    EXPECT_TRUE(tasks.todosLoading());
    // A superseded load must not subscribe either; otherwise its watch would replace the one of
    // the later load or run beside it.
    EXPECT_EQ(todoEnv.listeners.size(), 1);

    todoEnv.reads[before + 1]->answer->setValue(
        GameTodoEnvironment::Todos{task(QStringLiteral("new"), QStringLiteral("Neue Liste"))});
    drainEvents(20ms);
    EXPECT_EQ(todoIds(tasks.todos()), QStringList{QStringLiteral("new")});
    EXPECT_FALSE(tasks.todosLoading());
    // Two watches were opened in total but one is alive: the later load's watch replaced the
    // first, whose handle was destroyed.
    EXPECT_EQ(todoEnv.listeners.size(), 2);
    EXPECT_EQ(todoEnv.liveWatches(), 1);

    // The fresh data of the superseded load is dropped; that of the current one applies.
    todoEnv.reads[before]->onFresh({task(QStringLiteral("stale"), QStringLiteral("Alt"))});
    EXPECT_EQ(todoIds(tasks.todos()), QStringList{QStringLiteral("new")});
    // Goes to the surviving watch, which shows that the current load's subscription is the one
    // feeding the list.
    todoEnv.deliver({task(QStringLiteral("watched"), QStringLiteral("Aus der Beobachtung"))});
    EXPECT_EQ(todoIds(tasks.todos()), QStringList{QStringLiteral("watched")});
}

TEST_F(GameTasksTest, ATimedOutReadKeepsTheListAndItsLateFreshCallbackStillApplies) {
    todoEnv.todos = {task(QStringLiteral("a"), QStringLiteral("Ordner einteilen"))};
    GameDayTodosState &tasks = openState();
    todoEnv.holdReads = true;
    fireAndForget(tasks.loadTodos(), QStringLiteral("test"), QStringLiteral("load"));
    // Keeps the read in hand after the load has given up on it, so its callback can be called
    // late.
    const auto read = todoEnv.reads.last();
    // Moves the fake clock and not real time. After 4001 ms the load must have stopped waiting,
    // although the read itself remains unanswered.
    env->fakeClock.advance(4001ms);
    drainEvents(20ms);
    EXPECT_FALSE(tasks.todosLoading());
    EXPECT_EQ(todoIds(tasks.todos()), QStringList{QStringLiteral("a")});
    EXPECT_EQ(todoEnv.listeners.size(), 1) << "the previous watch stays";

    // No newer load has begun, so this callback still belongs to the current one. That is the
    // difference from the superseded load in the test above, whose late data is dropped.
    read->onFresh({task(QStringLiteral("b"), QStringLiteral("Kasse besetzen")),
                   task(QStringLiteral("a"), QStringLiteral("Ordner einteilen"))});
    EXPECT_EQ(todoIds(tasks.todos()), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

TEST_F(GameTasksTest, SnapshotEqualityDependsOnOrderAndOnlyAChangeRebuilds) {
    const GameTodo a = task(QStringLiteral("a"), QStringLiteral("A"));
    const GameTodo b = task(QStringLiteral("b"), QStringLiteral("B"));
    // Two variants of `a` that each differ in a single field, so a comparison that skips `done` or
    // `assignmentRevision` fails its own row of the table.
    GameTodo aDone = a;
    aDone.done = true;
    GameTodo revised = a;
    revised.assignmentRevision = 2;
    const QList<GameTodo> ab{a, b};
    struct Case {
        const char *name;
        QList<GameTodo> left, right;
        bool equal;
    };
    // "same list" passes two handles to the same shared QList data, where a comparison may stop
    // early. "equal copies" builds two separate lists, so their elements have to be compared.
    for (const Case &c : std::vector<Case>{{"same list", ab, ab, true},
                                           {"equal copies", {a, b}, {a, b}, true},
                                           {"other order", {a, b}, {b, a}, false},
                                           {"other length", {a}, {a, b}, false},
                                           {"done differs", {a}, {aDone}, false},
                                           {"revision differs", {a}, {revised}, false},
                                           {"both empty", {}, {}, true}}) {
        EXPECT_EQ(GameDaySnapshotEquality::todos(c.left, c.right), c.equal) << c.name;
    }

    todoEnv.todos = {a, b};
    GameDayTodosState &tasks = openState();
    int rebuilds = 0;
    // Connected after openState(), so the signals of the first load are not counted.
    QObject::connect(&tasks, &GameDayTodosState::changed, [&] { ++rebuilds; });
    // The snapshot reads the same two tasks in the same order, so nothing may be announced.
    // Swapping them below must announce exactly one change, and the list takes over the new order.
    runTask(tasks.refreshVisibleTodosSnapshot());
    EXPECT_EQ(rebuilds, 0);
    todoEnv.todos = {b, a};
    runTask(tasks.refreshVisibleTodosSnapshot());
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(todoIds(tasks.todos()), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

TEST_F(GameTasksTest, AMemberWithoutTaskRightsSeesOnlyOwnTasks) {
    // Assigning tasks reads them all (the backend's task read takes it), so only the game day's key.
    env->permissions = {QStringLiteral("can_access_gameday")};
    // One task for each way of relating to kMember: assigned to them, assigned to somebody else,
    // private and created by them though assigned to somebody else, and assigned to nobody. The
    // first and third count as their own; the unassigned one does not.
    todoEnv.todos = {
        task(QStringLiteral("mine"), QStringLiteral("Mir zugewiesen"), kMember),
        task(QStringLiteral("other"), QStringLiteral("Anderen zugewiesen"), kOther),
        task(QStringLiteral("own-private"), QStringLiteral("Privat von mir"), kOther, false, true, kMember),
        task(QStringLiteral("open"), QStringLiteral("Offen"))};
    GameDayTodosState &tasks = openState();
    EXPECT_EQ(todoIds(tasks.todos()), (QStringList{QStringLiteral("mine"), QStringLiteral("own-private")}));
    EXPECT_TRUE(tasks.hasPersonalTodos());

    // A watched list goes through the same filter as a loaded one: this single foreign task leaves
    // the visible list empty and turns hasPersonalTodos() off.
    todoEnv.deliver({task(QStringLiteral("other"), QStringLiteral("Anderen zugewiesen"), kOther)});
    EXPECT_TRUE(tasks.todos().isEmpty());
    EXPECT_FALSE(tasks.hasPersonalTodos());
}

TEST_F(GameTasksTest, AssigneeLoadsShareOneReadAndALostRightEmptiesTheList) {
    GameDayTodosState &tasks = openState();
    ASSERT_EQ(tasks.assignees().size(), 2);
    // Opening the state has already read the assignees, so the test measures from this count.
    const int reads = todoEnv.assigneeReads;
    // With the gate shut the first load is still running when the second begins, which is the
    // situation in which they must share a read.
    todoEnv.assigneeGate = std::make_shared<Completion<bool>>();
    std::optional<bool> first, second;
    // Passes its pointers as parameters and not as captures: a coroutine copies parameters into
    // its frame, while captures stay in the lambda object.
    auto run = [](GameDayTodosState *p, std::optional<bool> *out) -> QCoro::Task<void> {
        auto loading = p->loadTodoAssignees();
        *out = co_await loading;
    };
    fireAndForget(run(&tasks, &first), QStringLiteral("test"), QStringLiteral("first"));
    fireAndForget(run(&tasks, &second), QStringLiteral("test"), QStringLiteral("second"));
    todoEnv.assigneeGate->setValue(true);
    drainEvents(20ms);
    // One more read for two loads, and both callers still learn the result.
    EXPECT_EQ(todoEnv.assigneeReads, reads + 1);
    EXPECT_EQ(first, std::optional<bool>(true));
    EXPECT_EQ(second, std::optional<bool>(true));

    // A changed list closes an open editor, also one for a new task.
    todoEnv.assigneeGate.reset();
    ASSERT_TRUE(tasks.editorGuard()->begin(std::nullopt));
    // Shrinks the list from two people to one, so the next load finds a real change; the open
    // editor was offering somebody who is gone.
    todoEnv.assignees.removeLast();
    EXPECT_TRUE(runTask(tasks.loadTodoAssignees()));
    EXPECT_TRUE(tasks.editorGuard()->dismissRequested());
    EXPECT_EQ(tasks.assignees().size(), 1);

    // Drops the right to assign. The state rechecks its permissions first; the load then reports
    // false and empties the list, so names loaded under the old right do not stay behind.
    env->permissions = {QStringLiteral("can_access_gameday"), QStringLiteral("gameday_todos")};
    runTask(state->checkPermissions());
    EXPECT_FALSE(runTask(tasks.loadTodoAssignees()));
    EXPECT_TRUE(tasks.assignees().isEmpty());
}

TEST_F(GameTasksTest, TheEditorClosesWhenItsTaskVanishesOrMayNoLongerBeEdited) {
    todoEnv.todos = {task(QStringLiteral("a"), QStringLiteral("A")),
                     task(QStringLiteral("p"), QStringLiteral("Privat"), kOther, false, true, kOther)};
    // With the admin right the private task, created by and assigned to somebody else, may be
    // edited at first. Taking the right away later is then what changes the outcome.
    env->permissions << QStringLiteral("admin");
    GameDayTodosState &tasks = openState();
    const auto guard = tasks.editorGuard();
    struct Case {
        const char *name;
        QString edited;
        GameTodoEnvironment::Todos delivered;
        bool dismissed;
    };
    // Delivering the unchanged list must leave the editor open; delivering it without "a" must ask
    // the editor to close.
    for (const Case &c : std::vector<Case>{
             {"still listed", QStringLiteral("a"), todoEnv.todos, false},
             {"deleted elsewhere", QStringLiteral("a"), {todoEnv.todos[1]}, true},
         }) {
        const auto token = guard->begin(c.edited);
        ASSERT_TRUE(token) << c.name;
        todoEnv.deliver(c.delivered);
        EXPECT_EQ(guard->dismissRequested(), c.dismissed) << c.name;
        // Gives the token back, so the guard is free for the next begin().
        guard->finish(*token);
    }
    // Without the admin right a private task of somebody else may no longer be edited.
    env->permissions.removeAll(QStringLiteral("admin"));
    // The editor is opened before the rights are rechecked, so the loss reaches one already open.
    // The list delivered afterwards still contains "p", so the task was not deleted; the missing
    // right is what closes it.
    const auto token = guard->begin(QStringLiteral("p"));
    runTask(state->checkPermissions());
    todoEnv.deliver(todoEnv.todos);
    EXPECT_TRUE(guard->dismissRequested());
    guard->finish(*token);
}

// ---- the task page ----

TEST_F(GameTasksTest, AStaleSnapshotCannotRestoreTheOldAssignee) {
    todoEnv.todos = {task(QStringLiteral("a"), QStringLiteral("Ordner einteilen"), kMember)};
    openScreen();
    GameDayTodosState &tasks = part();
    ASSERT_EQ(tasks.assignees().size(), 2);

    // A periodic snapshot reads the old assignment and answers only after the edit.
    todoEnv.holdReads = true;
    // Started before the edit and held, so this read belongs to the time when kMember was the
    // assignee.
    fireAndForget(tasks.refreshVisibleTodosSnapshot(), QStringLiteral("test"), QStringLiteral("snapshot"));
    const auto snapshot = todoEnv.reads.last();

    clickEdit(tasks.todos().first().id);
    GameTodoEditorForm *form = editorForm();
    ASSERT_NE(form, nullptr);
    // Entry 1 is Sam, whose id is kOther.
    form->assigneeField()->choose(todoEnv.assignees[1]);
    form->submit();
    // The new assignee must be in the list before the old snapshot is answered, otherwise the test
    // would not cover that order of events.
    ASSERT_TRUE(pollUntil([&] { return tasks.todos().first().assignedMemberId == kOther; }));
    ASSERT_TRUE(todoEnv.lastUpdate && todoEnv.lastUpdate->updateAssignment);

    snapshot->answer->setValue(GameTodoEnvironment::Todos{todoEnv.todos});
    // Gives the snapshot time to be applied if it were going to be. Without the wait the check
    // below could pass before the answer was even processed.
    drainEvents(30ms);
    EXPECT_EQ(tasks.todos().first().assignedMemberId, kOther);
}

// Behind the game page (a goal, a tick of the phase) the tasks' tiles stay as they are; the page
// builds the list that came meanwhile when it is shown again.
TEST_F(GameTasksTest, TheTasksPageBuildsChangesThatCameWhileHiddenWhenItIsShownAgain) {
    todoEnv.todos = {task(QStringLiteral("a"), QStringLiteral("Alpha"))};
    openScreen();
    // A QPointer turns null when its widget is deleted, so a value that is still set after the
    // delivery proves that this very tile was not rebuilt.
    QPointer<QWidget> tile = find<QWidget>(QStringLiteral("gameday_todo_a"));
    ASSERT_TRUE(tile);

    screen->state().goToPage(2);
    todoEnv.deliver(
        {task(QStringLiteral("a"), QStringLiteral("Alpha")), task(QStringLiteral("b"), QStringLiteral("Beta"))});
    // The state takes the new list at once even while the page is hidden; it is the building of
    // tiles that waits.
    ASSERT_EQ(todoIds(part().todos()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(tile) << "a hidden page rebuilt its tiles";
    EXPECT_EQ(find<QWidget>(QStringLiteral("gameday_todo_b")), nullptr);

    screen->state().goToPage(1);
    // Looked up straight after the page change without draining events, so the page has to build
    // its tiles as part of being shown.
    auto *shown = find<QWidget>(QStringLiteral("gameday_todo_b"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_NE(find<QWidget>(QStringLiteral("gameday_todo_a")), nullptr);
}

TEST_F(GameTasksTest, ClearAllWithTheSecondDeleteFailingKeepsTheFirstDeletedAndSaysSo) {
    todoEnv.todos = {task(QStringLiteral("a"), QStringLiteral("A")), task(QStringLiteral("b"), QStringLiteral("B")),
                     task(QStringLiteral("c"), QStringLiteral("C"), std::nullopt, true)};
    openScreen();
    // "clear_done" is offered because task "c" is done. The lists in
    // WhatEachMemberMayDoWithTheTasks have no finished task, and the entry is absent there.
    EXPECT_EQ(menuKeys(), (QStringList{QStringLiteral("add"), QStringLiteral("clear_done"), QStringLiteral("clear_all"),
                                       QStringLiteral("refresh")}));
    // The first delete passes and the second throws. The run must stop there: "c" is not tried,
    // which leaves two calls for three tasks.
    todoEnv.failDeleteNumber = 2;
    chooseMenu(QStringLiteral("clear_all"));
    QString message;
    ASSERT_TRUE(answerConfirm(true, &message));
    EXPECT_TRUE(message.contains(QStringLiteral("Alle 3 TODOs löschen?"))) << message.toStdString();
    ASSERT_TRUE(pollUntil([&] { return todoEnv.calls.size() == 2; }));
    EXPECT_EQ(todoEnv.calls, (QStringList{QStringLiteral("delete:a"), QStringLiteral("delete:b")}));
    EXPECT_TRUE(snackText().contains(QStringLiteral("Löschen fehlgeschlagen")));
    // The list follows the watch, which sees the first delete.
    EXPECT_EQ(part().todos().size(), 3);
    // Stands for what the backend holds after the partial run: "a" is gone, "b" and "c" remain.
    todoEnv.deliver({todoEnv.todos[1], todoEnv.todos[2]});
    EXPECT_EQ(todoIds(part().todos()), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
}

TEST_F(GameTasksTest, CheckingOffMovesTheTaskAtOnceAndAFailedWriteMovesItBack) {
    // One open task in lower case, one open in upper case, and one already done, so finished tasks
    // have a group that the checked one can join.
    todoEnv.todos = {task(QStringLiteral("b"), QStringLiteral("beta")),
                     task(QStringLiteral("a"), QStringLiteral("Alpha")),
                     task(QStringLiteral("z"), QStringLiteral("zulu"), std::nullopt, true)};
    openScreen();
    auto *box = find<QCheckBox>(QStringLiteral("gameday_todo_done_a"));
    ASSERT_NE(box, nullptr);
    box->click();
    // Read right after the click, with no event processing in between, so the change must be
    // applied before the write answers. "b" is still open and stays in front; "Alpha" joins the
    // finished tasks ahead of "zulu".
    EXPECT_EQ(todoIds(part().todos()), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("z")}));
    EXPECT_TRUE(part().todos()[1].done);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("gameday_todo_completed_separator")) != nullptr);

    todoEnv.failWrites = true;
    find<QCheckBox>(QStringLiteral("gameday_todo_done_b"))->click();
    // While the change is applied all three tasks are done, whichever comes first, so an open task
    // at index 0 means the restore has happened.
    ASSERT_TRUE(pollUntil([&] { return !part().todos()[0].done; }));
    EXPECT_EQ(todoIds(part().todos()), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("z")}));
    EXPECT_TRUE(snackText().contains(QStringLiteral("Aktualisierung fehlgeschlagen")));
}

TEST_F(GameTasksTest, WhatEachMemberMayDoWithTheTasks) {
    // kMember is assignee of the first task, has no part in the second, and is neither creator nor
    // assignee of the private third. The third therefore appears in the expectations of the admin
    // alone.
    const GameTodoEnvironment::Todos list{
        task(QStringLiteral("mine"), QStringLiteral("Mir zugewiesen"), kMember),
        task(QStringLiteral("open"), QStringLiteral("Offen")),
        task(QStringLiteral("private"), QStringLiteral("Privat von Sam"), kThird, false, true, kOther)};
    struct Case {
        const char *name;
        QStringList keys;
        bool notice;
        QStringList menu;
        QStringList toggles, edits;
        bool noPermission;
    };
    // No case expects the read-only notice: even the read-only member can still check off the task
    // assigned to them. No task is done, so "clear_done" is missing from the menus.
    const std::vector<Case> cases{
        // The keys as the server answers them: the older key expands there to the task management
        // it stands for, so it also deletes.
        {"create only",
         {"can_access_gameday", "gameday_protocol_view", "can_make_todo", "game_manage_todos"},
         false,
         {"add", "clear_all", "refresh"},
         {"mine", "open"},
         {"mine", "open"},
         false},
        {"editor without admin",
         {"can_access_gameday", "gameday_protocol_view", "can_edit_todo", "game_manage_todos"},
         false,
         {"add", "clear_all", "refresh"},
         {"mine", "open"},
         {"mine", "open"},
         false},
        {"admin",
         {"admin"},
         false,
         {"add", "clear_all", "refresh"},
         {"mine", "open", "private"},
         {"mine", "open", "private"},
         false},
        {"read only with an own task",
         {"can_access_gameday", "gameday_protocol_view", "can_read_todo", "game_manage_todos"},
         false,
         {"refresh"},
         {"mine"},
         {},
         false},
    };
    for (const Case &c : cases) {
        // Removes the previous case's screen before the rights change, so lookups by name cannot
        // find its widgets.
        window.reset();
        todoEnv.todos = list;
        env->permissions = c.keys;
        openScreen();
        EXPECT_EQ(menuKeys(), c.menu) << c.name;
        EXPECT_EQ(find<QWidget>(QStringLiteral("gameday_todo_read_only"))->isVisibleTo(window.get()), c.notice)
            << c.name;
        QStringList toggles, edits;
        for (const GameTodo &todo : list) {
            // A checkbox may be shown but disabled, so its presence alone does not count as a
            // right to check off. The edit button below counts by being there at all.
            if (auto *box = find<QCheckBox>(QStringLiteral("gameday_todo_done_") + todo.id); box && box->isEnabled()) {
                toggles << todo.id;
            }
            if (find<QToolButton>(QStringLiteral("gameday_todo_edit_") + todo.id)) {
                edits << todo.id;
            }
        }
        EXPECT_EQ(toggles, c.toggles) << c.name;
        EXPECT_EQ(edits, c.edits) << c.name;
    }

    // Reading only, with no own task: the read-only notice.
    window.reset();
    // The unassigned task on its own: there is nothing left that this member could check off, so
    // the notice appears that the read-only case above did not show.
    todoEnv.todos = {list[1]};
    env->permissions = {QStringLiteral("can_access_gameday"), QStringLiteral("gameday_protocol_view"),
                        QStringLiteral("can_read_todo"), QStringLiteral("game_manage_todos")};
    openScreen();
    EXPECT_TRUE(find<QWidget>(QStringLiteral("gameday_todo_read_only"))->isVisibleTo(window.get()));

    // No task right and no own task: only the notice of the missing right.
    window.reset();
    todoEnv.todos = {list[1]};
    // The same task, but without a right to read tasks, so the page shows its missing-right text
    // in place of the read-only notice.
    env->permissions = {QStringLiteral("can_access_gameday")};
    openScreen();
    EXPECT_TRUE(find<QWidget>(QStringLiteral("gameday_todo_no_permission"))->isVisibleTo(window.get()));
    EXPECT_EQ(find<QLabel>(QStringLiteral("gameday_todo_no_permission"))->text(),
              QStringLiteral("Keine Berechtigung für die TODO-Liste."));
}

TEST_F(GameTasksTest, AddingWritesLocallyAndShowsTheTaskSorted) {
    todoEnv.todos = {task(QStringLiteral("b"), QStringLiteral("Bier kühlen"))};
    openScreen();
    chooseMenu(QStringLiteral("add"));
    GameTodoEditorForm *form = editorForm();
    ASSERT_NE(form, nullptr);
    form->textField()->setText(QStringLiteral("   "));
    form->submit();
    drainEvents(20ms);
    EXPECT_TRUE(todoEnv.calls.isEmpty()) << "blank text does not save";
    // The blanks around the text must be gone in both the write and the list: the logged call is
    // "create:Ansage vorbereiten".
    form->textField()->setText(QStringLiteral("  Ansage vorbereiten "));
    // Chosen before the private box is clicked, because the box follows the assignee: with an
    // editable assignee field and nobody in it, the box is disabled and the click would do
    // nothing.
    form->assigneeField()->choose(todoEnv.assignees[1]);
    form->privateBox()->click();
    form->submit();
    ASSERT_TRUE(pollUntil([&] { return part().todos().size() == 2; }));
    EXPECT_EQ(todoEnv.calls, QStringList{QStringLiteral("create:Ansage vorbereiten")});
    // Created last but listed first: "Ansage" sorts ahead of "Bier".
    EXPECT_EQ(part().todos().first().text, QStringLiteral("Ansage vorbereiten"));
    EXPECT_EQ(part().todos().first().assignedMemberId, kOther);
    EXPECT_TRUE(part().todos().first().isPrivate);
}

TEST_F(GameTasksTest, ATextEditOfAPrivateTaskWithoutAssigneeIsWrittenWithoutTheAssignRight) {
    env->permissions = {QStringLiteral("can_access_gameday"), QStringLiteral("gameday_todos")};
    // Created by kMember and without an assignee, so this member may edit it as their own private
    // task.
    todoEnv.todos = {task(QStringLiteral("p"), QStringLiteral("Alt"), std::nullopt, false, true, kMember)};
    openScreen();
    clickEdit(part().todos().first().id);
    GameTodoEditorForm *form = editorForm();
    ASSERT_NE(form, nullptr);
    // Without the right to assign, the form has no assignee field at all, so callers must expect
    // null here.
    EXPECT_EQ(form->assigneeField(), nullptr);
    form->textField()->setText(QStringLiteral("Neu"));
    form->submit();
    ASSERT_TRUE(pollUntil([&] { return part().todos().first().text == QStringLiteral("Neu"); }));
    ASSERT_TRUE(todoEnv.lastUpdate);
    // The assignment is left out of the write, so a member without the right does not appear to
    // change it. The task also stays private though it has no assignee; with the field present, an
    // empty assignee would switch that off.
    EXPECT_FALSE(todoEnv.lastUpdate->updateAssignment);
    EXPECT_EQ(todoEnv.lastUpdate->isPrivate, std::optional<bool>(true));
}

// ---- the editor ----

TEST_F(GameTasksTest, ASecondEditorOpeningGivesNoneAtOnceAndTheFirstStays) {
    window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    window->show();
    auto guard = std::make_shared<GameTodoEditorRouteGuard>();
    // Two levels: the outer value says that show() has returned, the inner one whether the member
    // saved something. Closing without saving gives an outer value that holds nothing.
    std::optional<std::optional<GameTodoEditorResult>> first;
    auto open = [](QWidget *host, std::shared_ptr<GameTodoEditorRouteGuard> guard,
                   std::optional<std::optional<GameTodoEditorResult>> *out) -> QCoro::Task<void> {
        auto showing = GameTodoEditorSheet::show(host, {}, false, guard, QStringLiteral("Neues TODO"), std::nullopt);
        *out = co_await showing;
    };
    fireAndForget(open(window.get(), guard, &first), QStringLiteral("test"), QStringLiteral("first"));
    ASSERT_TRUE(guard->isOpen());
    // Given 2 seconds to finish; a second opening that waited for the first editor would exceed
    // that, since nobody closes the first one here.
    const auto second = runTask(
        GameTodoEditorSheet::show(window.get(), {}, false, guard, QStringLiteral("Neues TODO"), std::nullopt), 2s);
    // The refused opening must leave the first alone: the guard stays taken, the first call is
    // still pending and the window has one form.
    EXPECT_FALSE(second.has_value());
    EXPECT_TRUE(guard->isOpen());
    EXPECT_FALSE(first.has_value());
    EXPECT_EQ(window->findChildren<GameTodoEditorForm *>().size(), 1);

    guard->dismiss();
    ASSERT_TRUE(pollUntil([&] { return first.has_value(); }));
    EXPECT_FALSE(first->has_value());
    EXPECT_FALSE(guard->isOpen());

    // A close asked for before the sheet is known closes it as soon as it is.
    const auto token = guard->begin(QStringLiteral("x"));
    ASSERT_TRUE(token);
    guard->dismiss();
    auto *sheet = widgets::AppFormSheet::open(window.get(), {}, QStringLiteral("add"), QStringLiteral("x"));
    // The sheet may already be deleted when the polling looks at it, so a null pointer counts as
    // closed too.
    QPointer<widgets::SheetOverlay> watched(sheet);
    guard->attach(sheet, *token);
    EXPECT_TRUE(pollUntil([&] { return watched.isNull() || watched->isClosing(); }));
    guard->finish(*token);
    EXPECT_TRUE(guard->begin(std::nullopt).has_value()) << "the next opening works";
}

TEST_F(GameTasksTest, TheAssigneeFieldMatchesAndThePrivateBoxFollowsTheAssignee) {
    // The second person has leading blanks, a lower-case first name, no last name and the guest
    // mark, which the matching, the initials and the number line each have to cope with.
    const QList<GameTodoAssignee> people{
        person(QStringLiteral("1"), QStringLiteral("First"), QStringLiteral("Last"), QStringLiteral("1234")),
        person(QStringLiteral("2"), QStringLiteral("  ella"), QString(), QStringLiteral("77"), true)};
    const GameTodoEditorStrings strings = GameTodoEditorStrings::fromCatalogue();
    struct Case {
        const char *query;
        QStringList found;
    };
    // An empty query offers everybody. "Last 12" finds person 1, but "First 12" finds nobody, so
    // the words are not matched one by one. "23" is found inside the number 1234, and "ELLA" shows
    // that case does not matter.
    for (const Case &c :
         std::vector<Case>{{"", {"1", "2"}}, {"Last 12", {"1"}}, {"First 12", {}}, {"23", {"1"}}, {"ELLA", {"2"}}}) {
        GameTodoAssigneeField field(strings, people, std::nullopt, false, {});
        field.edit()->setText(QString::fromUtf8(c.query));
        QStringList found;
        for (const GameTodoAssignee &a : field.matches()) {
            found << a.id;
        }
        EXPECT_EQ(found, c.found) << c.query;
    }
    EXPECT_EQ(GameTodoAssigneeField::initials(people[0]), QStringLiteral("FL"));
    // The blanks are skipped, the letter is raised to upper case, and the missing last name adds
    // nothing.
    EXPECT_EQ(GameTodoAssigneeField::initials(people[1]), QStringLiteral("E"));
    {
        // Each suggestion is a person's row: the initials in their circle, the name over the number.
        GameTodoAssigneeField field(strings, people, std::nullopt, false, {});
        // "l" occurs in "Last" and in "ella", so both people get a row and the two kinds of second
        // line can be compared.
        field.edit()->setText(QStringLiteral("l"));
        auto *list = field.findChild<QListWidget *>(QStringLiteral("gameTodoAssigneeSuggestions"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 2);
        // For a guest, the word for guest stands before the number; a regular member shows the
        // number alone.
        const struct {
            const char *initials;
            QString second;
        } rows[] = {{"FL", QStringLiteral("1234")}, {"E", strings.guest + QStringLiteral(" · 77")}};
        for (int i = 0; i < 2; ++i) {
            QWidget *row = list->itemWidget(list->item(i));
            ASSERT_NE(row, nullptr) << i;
            EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("gameTodoAssigneeInitials"))->text(),
                      QString::fromLatin1(rows[i].initials));
            EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("gameTodoAssigneeName"))->text(), people[i].fullName());
            EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("gameTodoAssigneeNumber"))->text(), rows[i].second);
        }
    }

    // A private task whose assignee is not offered keeps its id until the field is edited.
    std::optional<GameTodoEditorResult> result;
    GameTodoEditorForm form(strings, people,
                            task(QStringLiteral("t"), QStringLiteral("Text"), QStringLiteral("gone"), false, true),
                            true, [&](GameTodoEditorResult r) { result = r; });
    // The id "gone" belongs to nobody in `people`, so there is no name to show. The empty field
    // must not be taken for a removed assignee.
    EXPECT_TRUE(form.assigneeField()->edit()->text().isEmpty());
    EXPECT_TRUE(form.privateBox()->isChecked());
    EXPECT_TRUE(form.privateBox()->isEnabled());
    form.submit();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->assignedMemberId, QStringLiteral("gone"));
    EXPECT_TRUE(result->isPrivate);
    form.assigneeField()->edit()->setFocus();
    // A key press makes QLineEdit emit textEdited, which setText() does not, so this counts as the
    // member's own edit. It drops the hidden id, and with it the private mark.
    QTest::keyClick(form.assigneeField()->edit(), Qt::Key_S);
    EXPECT_FALSE(form.privateBox()->isChecked());
    EXPECT_FALSE(form.privateBox()->isEnabled());
    form.submit();
    EXPECT_FALSE(result->assignedMemberId.has_value());
    EXPECT_FALSE(result->isPrivate);

    form.assigneeField()->choose(people[0]);
    EXPECT_TRUE(form.privateBox()->isEnabled());
    // The typing above left the box unchecked, so this click checks it. clear() then has something
    // to undo: removing the assignee must uncheck the box again.
    form.privateBox()->click();
    form.assigneeField()->clear();
    EXPECT_FALSE(form.privateBox()->isChecked());
    form.submit();
    EXPECT_FALSE(result->isPrivate);
}

// ---- how it looks and reads ----

TEST_F(GameTasksTest, AnAssigneeThisDeviceCannotNameShowsAsAssignedInTheAppsLanguage) {
    const GameTodo assigned = task(QStringLiteral("a"), QStringLiteral("Ordner einteilen"), kOther);
    for (const auto &[language, chip] : {std::pair{"de", "Zugewiesen"}, std::pair{"en", "Assigned"}}) {
        setLanguage(QString::fromLatin1(language));
        // The empty second argument is the person this device could not find for the assignee's
        // id. The strings are fetched after setLanguage(), inside the loop, so they come in the
        // language of this round.
        GameTodoAssignmentBadges badges(assigned, std::nullopt, GameTodoEditorStrings::fromCatalogue());
        const auto *text = badges.findChild<QLabel *>(QStringLiteral("gameTodoBadgeText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), QString::fromUtf8(chip)) << language;
    }
}

TEST_F(GameTasksTest, ThePageAndTheEditorPassTheReaderInBothLanguages) {
    // Covers an assigned task, a private one and a finished one, so their different marks are all
    // on the page when it is looked at.
    todoEnv.todos = {task(QStringLiteral("a"), QStringLiteral("Ordner einteilen"), kMember),
                     task(QStringLiteral("b"), QStringLiteral("Kasse besetzen"), kOther, false, true, kMember),
                     task(QStringLiteral("c"), QStringLiteral("Flutlicht prüfen"), std::nullopt, true)};
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    // Collects what is found across both languages and both sizes and is checked once at the end,
    // so one faulty view does not hide the others.
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            openScreen(size);
            // Texts that come from the records or the game and so read the same in both languages.
            // The clock is taken from its label, because the test does not fix its value.
            QStringList data{QStringLiteral("Ordner einteilen"),
                             QStringLiteral("Kasse besetzen"),
                             QStringLiteral("Flutlicht prüfen"),
                             QStringLiteral("Dana Lead"),
                             QStringLiteral("Sam Steward"),
                             QStringLiteral("FDQ 0 | 0 SB"),
                             find<QLabel>(QStringLiteral("gameday_clock"))->text()};
            lookAt(*window, AccessibilityWalk{language, data}, language + QStringLiteral(" page"), folder,
                   QStringLiteral("tasks_page_%1_%2.png").arg(language).arg(size.width()), faults);
            clickEdit(part().todos()[1].id);
            GameTodoEditorForm *form = editorForm();
            ASSERT_NE(form, nullptr);
            auto *sheet = window->findChild<widgets::SheetOverlay *>();
            // Jumps to the end of the opening animation, so the editor is looked at in its final
            // position and not halfway in.
            if (sheet && sheet->animation()) {
                sheet->animation()->setCurrentTime(sheet->animation()->duration());
            }
            form->assigneeField()->edit()->setFocus();
            drainEvents(30ms);
            lookAt(*window, AccessibilityWalk{language, data}, language + QStringLiteral(" editor"), folder,
                   QStringLiteral("tasks_editor_%1_%2.png").arg(language).arg(size.width()), faults);
            // Closes the editor before the next round builds a new screen, so the following page
            // view is not covered by it.
            part().editorGuard()->dismiss();
            drainEvents(30ms);
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel::test
