// The workspace's Tasks tab and task actions, the clearing of the protocol and of the task list,
// the PDF export, and the game tab's overview values. With $QUORVEL_RENDER_DIR set, the Tasks
// tab is saved at 1280x720 and 1920x1080 in German and English.

#include "screens/core/game_day_routes.h"
#include "screens/core/game_routes.h"
#include "screens/game_unified/game_unified_menu_state.h"
#include "screens/game_unified/game_unified_overview_cards.h"
#include "screens/game_unified/game_unified_protocol_state.h"
#include "screens/game_unified/game_unified_screen.h"
#include "screens/game_unified/game_unified_tasks_state.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/game_todo_editor_sheet.h"
#include "widgets/kit_environment.h"

#include "fake_game_unified_environment.h"
#include "gameday/club_game.h"
#include "workspace_environment_test.h"

#include "../support/accessibility_walk.h"
#include "../support/coro_test.h"
#include "support/fake_environment_test.h"
#include "support/route_log.h"
#include "support/sample_records.h"
#include "support/screen_in_window.h"
#include "support/screen_look.h"
#include "tasks/confirm_answer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Any id that differs from kWsMember would do. The rights tests use it as assignee and creator of
// tasks that belong to somebody else.
const QString kOtherMember = QStringLiteral("44444444-4444-4444-8444-444444444444");

// Date and kick-off are stored apart, the date as midnight UTC and the time as text. The tie card
// joins them to "14.03.2026 18:30", and the export takes its file name from the date and the home
// team, so changing a value here changes expected texts further down.
Game tasksGame() {
    Game game = clubGame(kWsGame, kWsOrg, QStringLiteral("FC Demo Quorvel"), QStringLiteral("SV Beispielstadt"));
    game.gameDate = Timestamp::parse(u"2026-03-14T00:00:00Z");
    game.gameTime = QStringLiteral("18:30");
    game.location = QStringLiteral("Demo-Arena");
    return game;
}

// Binds a task to kWsGame. By default it is open, public, unassigned and without a creator, so a
// test names just the facts that its rights or its sorting depend on.
GameTodo todo(const QString &id, const QString &text, bool done = false, std::optional<QString> assignee = {},
              bool isPrivate = false, std::optional<QString> creator = {}) {
    return gameTodo(id, kWsGame, text, done, std::move(assignee), isPrivate, std::move(creator));
}

// Puts a GameUnifiedScreen into a window on top of the fake environment and records what leaves
// it: snack texts, workspaces opened and export settings asked for. A test fills env first, calls
// open(), acts through the screen or its states and then compares the records with the writes env
// has noted. A test may call open() again after changing permissions or data.
class GameUnifiedTasksTest : public WorkspaceEnvironmentTest {
protected:
    void SetUp() override { openWorkspaceScreenEnvironment(); }
    void TearDown() override {
        // The order matters: the screen works on *env by reference, so its window has to be gone
        // before the environment is closed.
        env->todoWrites.releaseReads();
        window.reset();
        closeEnvironment();
    }
    // Can be called several times in one test. The snacks, configuredFor and workspaces records
    // are not cleared in between, so later checks see the entries of earlier screens too. Data and
    // permissions meant for the first load must be set in env before the call.
    GameUnifiedScreen &open(int preferred = kTabTasks, QSize size = {1280, 720}, Game game = tasksGame(),
                            std::optional<QString> memberId = std::nullopt) {
        screen = placeInNavigator<GameUnifiedScreen>(window, size, *env, GameUnifiedScreen::Services{}, std::move(game),
                                                     std::move(memberId), preferred);
        // Notes a workspace as game id and tab key, so opening leg-2 with tab key 2 is recorded as
        // "leg-2@2".
        workspaces.answer<GameWorkspaceRoute>(navigator(window), [](const GameWorkspaceRoute &route) {
            return route.game.id + QStringLiteral("@%1").arg(route.tabKey);
        });
        // The export settings page answers at once: the settings chosen, or none (gone back).
        navigator(window).addRoute<ProtocolPdfExportRoute>([this](const ProtocolPdfExportRoute &route) -> QWidget * {
            // The game id is noted before the answer is given, so a test can tell "asked and left
            // without settings" from "never asked".
            configuredFor << route.gameId;
            route.chosen->setValue(exportSettings);
            return new QWidget;
        });
        // The screen is the context object, so the connection ends with it. Snacks sent while the
        // screen is being constructed come too early to be recorded.
        QObject::connect(&screen->state(), &GameUnifiedScreenState::snack, screen,
                         [this](GameUnifiedScreenState::SnackKind, const QString &text) { snacks << text; });
        window->show();
        // Lets the work queued at the start run. The time is fixed and proves nothing about
        // loading being done, so tests that depend on loaded data poll for it after open().
        drainEvents(40ms);
        return *screen;
    }
    GameUnifiedScreenState &state() { return screen->state(); }
    GameUnifiedTasksState &tasks() { return screen->state().tasks(); }
    // On the page shown now: a rebuild leaves the old pages around until their deletion runs.
    template <typename W> W *find(const QString &name) const {
        // Gives null when the page has no such widget, and the rights tests use that to show that
        // a button was not built at all.
        return screen->pages()->currentWidget()->findChild<W *>(name);
    }
    // Waits up to five seconds for the question, answers it and, when message is given, hands back
    // the text it showed. False means that no question could be answered, so callers assert on the
    // result.
    bool answerConfirm(bool accept, QString *message = nullptr) {
        return answerConfirmIn(*window, accept, message, 5s);
    }
    // The editor appears some turns of the event loop after the action was started, so this polls
    // and gives null after five seconds. It searches the whole window and takes the first form
    // found, so the form of an editor that is still closing can be returned as well.
    GameTodoEditorForm *editorForm() {
        GameTodoEditorForm *form = nullptr;
        pollUntil([&] { return (form = window->findChild<GameTodoEditorForm *>()) != nullptr; }, 5s);
        return form;
    }

    std::unique_ptr<QWidget> window;
    // Not owned here: it points to the screen of the latest open() and dangles once the window is
    // reset.
    GameUnifiedScreen *screen = nullptr;
    QStringList snacks, configuredFor;
    RouteLog workspaces;
    // What the export settings page answers with. Empty stands for leaving the page without
    // choosing, which is the state each test starts in.
    std::optional<Json> exportSettings;
};

// ---- overview values ----

TEST(GameUnifiedOverview, TheFieldChecksOfDateAndKickOff) {
    using workspace_overview::gameInfoTimeError;
    // Each text is paired with the message key expected, or nullptr when it is accepted. Outer
    // blanks are ignored, so " 23:59 " passes and "   " counts as missing. A well-formed time out
    // of range ("24:00", "12:60") gives another key than a wrong shape: a dot, three hour digits
    // or a single minute digit.
    const std::vector<std::pair<const char *, const char *>> times{
        {"7:05", nullptr},
        {"07:05", nullptr},
        {" 23:59 ", nullptr},
        {"", "wsOverviewTimeRequired"},
        {"   ", "wsOverviewTimeRequired"},
        {"24:00", "wsOverviewTimeInvalid"},
        {"12:60", "wsOverviewTimeInvalid"},
        {"7.05", "wsOverviewTimeFormat"},
        {"123:00", "wsOverviewTimeFormat"},
        {"7:5", "wsOverviewTimeFormat"},
    };
    for (const auto &[text, expected] : times) {
        // nullptr means no error. It is turned into an empty text on both sides so that the
        // contents are compared, not the pointers, and a mismatch prints readable keys.
        const char *got = gameInfoTimeError(QString::fromLatin1(text));
        EXPECT_EQ(QString::fromLatin1(got ? got : ""), QString::fromLatin1(expected ? expected : "")) << text;
    }
    EXPECT_STREQ(workspace_overview::gameInfoDateError(QString()), "wsOverviewDateRequired");
    EXPECT_EQ(workspace_overview::gameInfoDateError(QStringLiteral("14.03.2026")), nullptr);
}

// Date, kick-off and place come from the form when typed there, and from the stored game
// otherwise. The team names always come from the game, so "Getippt" must not turn up in the
// result.
TEST(GameUnifiedOverview, TheSummaryTakesTypedValuesButTheStoredTeams) {
    Game game = tasksGame();
    // Without this the stored date would step in for the empty form field and the missing-date
    // case would not be reached.
    game.gameDate.reset();
    // A blank is not the same as an empty text: the abbreviation has to be trimmed before it is
    // judged missing and replaced by the full team name.
    game.homeAbbreviation = QStringLiteral(" ");
    game.guestAbbreviation = QStringLiteral("SVB");
    workspace_edit::GameDataForm form;
    form.homeTeam = QStringLiteral("Getippt");
    form.location = QStringLiteral("  Nordtribüne ");
    auto in = workspace_overview::designOverview(game, form, true);
    EXPECT_EQ(in.date, QString()) << "no date typed or stored: the card's placeholder";
    // The form's time is still empty here, so this is the stored kick-off. Further down the typed
    // 20:15 takes its place.
    EXPECT_EQ(in.time, QStringLiteral("18:30"));
    EXPECT_EQ(in.location, QStringLiteral("Nordtribüne"));
    EXPECT_EQ(in.homeTeam, QStringLiteral("FC Demo Quorvel"));
    EXPECT_EQ(in.homeAbbreviation, QStringLiteral("FC Demo Quorvel"));
    EXPECT_EQ(in.awayAbbreviation, QStringLiteral("SVB"));
    EXPECT_TRUE(in.compact);
    form.gameDate = QStringLiteral("01.05.2026");
    form.gameTime = QStringLiteral(" 20:15 ");
    form.securityCategory = GameSecurityCategory::red;
    in = workspace_overview::designOverview(game, form, false);
    EXPECT_EQ(in.date, QStringLiteral("01.05.2026"));
    EXPECT_EQ(in.time, QStringLiteral("20:15"));
    EXPECT_EQ(in.securityCategory, GameSecurityCategory::red);
}

// The card describes the leg that is not being shown, so the leg passed in and the leg in
// texts.linked are always opposite ones.
TEST(GameUnifiedOverview, TheTieCardNamesTheOtherLegAndTheAggregate) {
    TwoLegGameTieResult tie;
    tie.firstLeg = tasksGame();
    tie.firstLeg.id = QStringLiteral("leg-1");
    tie.firstLeg.legNumber = 1;
    tie.firstLeg.homeScore = 2;
    tie.firstLeg.guestScore = 1;
    tie.secondLeg.id = QStringLiteral("leg-2");
    tie.secondLeg.legNumber = 2;
    // The teams swap sides in the second leg. Goals must therefore be added per team and not per
    // side: FC Demo Quorvel has 2 at home and 1 away, SV Beispielstadt 1 away and 1 at home, which
    // makes 3:2. Adding by side would also give 3:2 here, so these numbers do not tell the two
    // ways apart.
    tie.secondLeg.homeTeam = QStringLiteral("SV Beispielstadt");
    tie.secondLeg.guestTeam = QStringLiteral("FC Demo Quorvel");
    tie.secondLeg.homeScore = 1;
    tie.secondLeg.guestScore = 1;

    auto texts = workspace_overview::twoLegTieCardTexts(tie.firstLeg, tie);
    EXPECT_EQ(texts.title, QStringLiteral("Rückspiel"));
    EXPECT_EQ(texts.linked.id, QStringLiteral("leg-2"));
    // The second leg was given neither date nor place, and each gap is shown as a dash rather than
    // left out.
    EXPECT_EQ(texts.game, QStringLiteral("SV Beispielstadt – FC Demo Quorvel · —  · —"));
    EXPECT_EQ(texts.aggregate, QStringLiteral("Gesamt 3:2"));

    // The rule adds a note to the text and leaves the sum alone. Seen from the second leg the
    // aggregate is still 3:2, so it is written from the first leg's home team in both cases.
    tie.tie.awayGoalsRule = true;
    texts = workspace_overview::twoLegTieCardTexts(tie.secondLeg, tie);
    EXPECT_EQ(texts.title, QStringLiteral("Hinspiel"));
    EXPECT_EQ(texts.linked.id, QStringLiteral("leg-1"));
    EXPECT_EQ(texts.game, QStringLiteral("FC Demo Quorvel – SV Beispielstadt · 14.03.2026 18:30 · Demo-Arena"));
    EXPECT_EQ(texts.aggregate, QStringLiteral("Gesamt 3:2 · Auswärtstorregel aktiv"));
}

TEST(GameUnifiedTasksOrder, OpenFirstThenByLetterWhateverTheCase) {
    QList<GameTodo> list{todo("z", "Zebra"), todo("d", "aaa", true), todo("a", "apple"), todo("m", "Mango")};
    // Sorts in place. "aaa" would come first by letter but is done and goes last. "apple" stands
    // before "Mango" because case is ignored; by character code the capital M would win.
    GameUnifiedTasksState::sortTodosLocal(list);
    EXPECT_EQ(todoIds(list), (QStringList{"a", "m", "z", "d"}));
}

// ---- the tab and its actions ----

TEST_F(GameUnifiedTasksTest, ARefusedOfflineTickMovesTheTaskBackAndSaysSo) {
    // The ids follow the order expected on screen: the open tasks by text, then the done one.
    env->todos = {todo("a", "Absperrung"), todo("b", "Bier kühlen"), todo("c", "Catering", true)};
    open();
    ASSERT_EQ(todoIds(state().visibleTodos()), (QStringList{"a", "b", "c"}));
    QList<QStringList> seen;
    // Records the order at each change. The tick and its undoing both happen before the final
    // check, so the short-lived order in between can be seen nowhere else.
    QObject::connect(&state(), &GameUnifiedScreenState::changed, screen,
                     [&] { seen << todoIds(state().visibleTodos()); });
    env->todoWrites.failWrites = true;
    auto *box = find<QCheckBox>(QStringLiteral("game_unified_task_done_a"));
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->isEnabled());
    box->click();
    // The snack marks the end of the refused write; checking the list earlier could catch the
    // ticked state.
    ASSERT_TRUE(pollUntil([&] { return snacks.contains(QStringLiteral("Aktualisierung fehlgeschlagen")); }, 5s));
    ASSERT_FALSE(seen.isEmpty());
    // With "a" ticked, "b" is the one open task left. "Absperrung" then sorts before "Catering"
    // among the done ones, which gives b, a, c.
    EXPECT_EQ(seen.first(), (QStringList{"b", "a", "c"})) << "at once below the open tasks";
    EXPECT_EQ(todoIds(state().visibleTodos()), (QStringList{"a", "b", "c"}));
    EXPECT_FALSE(state().visibleTodos().first().done);
    // The refused write was tried once and not repeated.
    EXPECT_EQ(env->todoWrites.calls, QStringList{"update:a"});

    // A write that goes through keeps the flipped task, sorted among the done ones.
    env->todoWrites.failWrites = false;
    // The box is looked up again, since the list has changed in the meantime and the old pointer
    // may belong to a page that was replaced.
    find<QCheckBox>(QStringLiteral("game_unified_task_done_a"))->click();
    ASSERT_TRUE(pollUntil([&] { return env->todoWrites.calls.size() == 2; }, 5s));
    // The call is noted when the write starts, so its result needs a little longer to reach the
    // list.
    drainEvents(20ms);
    EXPECT_EQ(todoIds(state().visibleTodos()), (QStringList{"b", "a", "c"}));
    ASSERT_TRUE(env->todoWrites.lastUpdate);
    // Compared as an optional, so an update that leaves the done field out fails as well as one
    // that sets it to false.
    EXPECT_EQ(env->todoWrites.lastUpdate->done, std::optional<bool>(true));
}

TEST_F(GameUnifiedTasksTest, WhatEachMemberMaySeeAndDoOnACard) {
    // No task right, one task assigned: the tab shows it with its tick box only.
    env->permissions = {QStringLiteral("can_read_protocol")};
    // The member has no right to read tasks, so "mine" is visible through its assignment alone and
    // "other" stays hidden.
    env->todos = {todo("mine", "Meins", false, kWsMember), todo("other", "Fremd", false, kOtherMember)};
    open();
    ASSERT_TRUE(state().rights().hasAssignedTodo);
    ASSERT_TRUE(state().visibleTabKeys().contains(kTabTasks));
    EXPECT_EQ(todoIds(state().visibleTodos()), QStringList{"mine"});
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("game_unified_task_done_mine"))->isEnabled());
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("game_unified_task_edit_mine")));
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("game_unified_task_delete_mine")));
    // The add button is built and then hidden, unlike edit and delete, which are missing from the
    // card. Hence the look at visibility here instead of at null.
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("game_unified_tasks_add"))->isVisibleTo(window.get()));

    // An editor who is no administrator: a private task of another member has neither edit nor
    // delete, and its tick box works only when it is assigned to the member.
    env->permissions = {QStringLiteral("can_read_todo"), QStringLiteral("can_edit_todo")};
    // Both private tasks were created by the other member and differ in the assignee alone, so the
    // tick box of "p2" can be working for no other reason than the assignment.
    env->todos = {todo("p1", "Privat fremd", false, kOtherMember, true, kOtherMember),
                  todo("p2", "Privat mir", false, kWsMember, true, kOtherMember), todo("o", "Offen")};
    // A fresh screen, so that the new permissions and tasks are read from the start.
    open();
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("game_unified_task_edit_p1")));
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("game_unified_task_delete_p1")));
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("game_unified_task_done_p1"))->isEnabled());
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("game_unified_task_done_p2"))->isEnabled());
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("game_unified_task_edit_o")));
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("game_unified_tasks_add"))->isVisibleTo(window.get()));

    // A task a refresh has removed answers every action with its no-permission message.
    const GameTodo gone = todo("gone", "Weg");
    runTask(tasks().toggleTodoDone(gone));
    runTask(tasks().editTodo(gone));
    runTask(tasks().deleteTodo(gone));
    // The whole list is compared, so this also shows that neither of the two screens opened above
    // reported anything.
    EXPECT_EQ(snacks, (QStringList{QStringLiteral("Keine Berechtigung, TODOs abzuhaken."),
                                   QStringLiteral("Keine Berechtigung, TODOs zu bearbeiten."),
                                   QStringLiteral("Keine Berechtigung, TODOs zu löschen.")}));
    // The refusals come before the write: nothing reached the store, not even a call that failed
    // there.
    EXPECT_TRUE(env->todoWrites.calls.isEmpty());
}

TEST_F(GameUnifiedTasksTest, AddingWithAFailingAssigneeLoadOpensTheEditorWithoutAssignees) {
    env->permissions = {QStringLiteral("can_read_todo"), QStringLiteral("can_make_todo"),
                        QStringLiteral("game_assign_todos")};
    env->todos = {todo("z", "Zaun prüfen")};
    open();
    // Set after open(), so it is the load started by adding a task that fails, not the one at the
    // start.
    env->todoWrites.assigneeError = true;
    // addTodo() goes on until the editor is answered, so it is started without waiting. Waiting
    // for it here would keep the test from ever filling in the form.
    fireAndForget(tasks().addTodo(), QStringLiteral("test"), QStringLiteral("add"));
    GameTodoEditorForm *form = editorForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(snacks.contains(QStringLiteral("Fehler beim Laden: Zugewiesen an")));
    // With nobody to choose from, the form leaves the field out instead of showing an empty one;
    // the task can still be added.
    EXPECT_EQ(form->assigneeField(), nullptr);
    // The blanks around the text are there on purpose: the write below is expected to carry it
    // trimmed.
    form->textField()->setText(QStringLiteral("  Ansage vorbereiten "));
    form->submit();
    ASSERT_TRUE(pollUntil([&] { return state().visibleTodos().size() == 2; }, 5s));
    EXPECT_EQ(env->todoWrites.calls, QStringList{"create:Ansage vorbereiten"});
    // "Ansage vorbereiten" sorts before "Zaun prüfen", so the new task comes first although it was
    // added last.
    EXPECT_EQ(todoIds(state().visibleTodos()).first(), QStringLiteral("new-1")) << "sorted in by its text";
    EXPECT_EQ(state().visibleTodos().first().createdByMemberId, kWsMember);

    // A refused create changes nothing and says so.
    env->todoWrites.failWrites = true;
    fireAndForget(tasks().addTodo(), QStringLiteral("test"), QStringLiteral("add"));
    form = editorForm();
    ASSERT_NE(form, nullptr);
    form->textField()->setText(QStringLiteral("Noch eins"));
    form->submit();
    // The message is the sign that the refused create has ended, so the count that follows is the
    // final one.
    ASSERT_TRUE(pollUntil([&] { return snacks.contains(QStringLiteral("TODO konnte nicht angelegt werden")); }, 5s));
    EXPECT_EQ(state().visibleTodos().size(), 2);
}

TEST_F(GameUnifiedTasksTest, AnAssignmentChangeAfterTheAssignRightWentWritesNothing) {
    env->permissions = {QStringLiteral("can_read_todo"), QStringLiteral("can_edit_todo"),
                        QStringLiteral("game_assign_todos")};
    env->todos = {todo("t", "Tor 3", false, kWsMember, false, kWsMember)};
    GameTodoAssignee me;
    me.id = kWsMember;
    me.firstName = QStringLiteral("Lea");
    me.lastName = QStringLiteral("Lead");
    env->todoWrites.assignees = {me};
    open();
    // Loaded here and awaited, so that the list is surely filled before the right goes. Otherwise
    // the check that it gets emptied could pass without anything having been removed.
    ASSERT_TRUE(runTask(tasks().loadTodoAssignees()));
    fireAndForget(tasks().editTodo(state().visibleTodos().first()), QStringLiteral("test"), QStringLiteral("edit"));
    GameTodoEditorForm *form = editorForm();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->privateBox());
    // Leaves an unsaved change in the form, so the editor has something that could be written by
    // mistake when it is closed.
    form->privateBox()->click();
    // The assign right goes while the editor is open: the editor closes, the people to assign
    // to go, and nothing is written.
    env->permissions = {QStringLiteral("can_read_todo"), QStringLiteral("can_edit_todo")};
    // Turns null once the form is deleted, which makes the end of the old editor visible to the
    // wait below.
    QPointer<GameTodoEditorForm> first(form);
    runTask(state().checkPermissions());
    ASSERT_FALSE(state().rights().canAssignTodos);
    // Both conditions are needed. The guard must be free for the next editor, and the old form
    // must be deleted, or editorForm() would find it again.
    ASSERT_TRUE(pollUntil([&] { return first.isNull() && !tasks().editorGuard()->isOpen(); }, 5s));
    EXPECT_TRUE(tasks().assignees().isEmpty());
    EXPECT_TRUE(env->todoWrites.calls.isEmpty());

    // The text alone is written, and the list shows the returned task.
    fireAndForget(tasks().editTodo(state().visibleTodos().first()), QStringLiteral("test"), QStringLiteral("edit"));
    form = editorForm();
    ASSERT_NE(form, nullptr);
    form->textField()->setText(QStringLiteral("Tor 4"));
    form->submit();
    ASSERT_TRUE(pollUntil([&] { return state().visibleTodos().first().text == QStringLiteral("Tor 4"); }, 5s));
    ASSERT_TRUE(env->todoWrites.lastUpdate);
    // Without the assign right the update has to leave the assignment out altogether. Sending the
    // known assignee along unchanged would still be a write to it.
    EXPECT_FALSE(env->todoWrites.lastUpdate->updateAssignment);
}

TEST_F(GameUnifiedTasksTest, TheAssigneesAreThereBeforeAnyAddAndFollowThePeriodicPass) {
    env->permissions = {QStringLiteral("can_read_todo"), QStringLiteral("can_edit_todo"),
                        QStringLiteral("game_assign_todos")};
    env->todos = {todo("t", "Tor 3")};
    GameTodoAssignee me;
    me.id = kWsMember;
    me.firstName = QStringLiteral("Lea");
    me.lastName = QStringLiteral("Lead");
    env->todoWrites.assignees = {me};
    open();
    // No add or edit has been started yet, so the list can only come from the loading that open()
    // set off.
    ASSERT_TRUE(pollUntil([&] { return tasks().assignees().contains(kWsMember); }, 5s));
    // Editing the first task already offers them.
    fireAndForget(tasks().editTodo(state().visibleTodos().first()), QStringLiteral("test"), QStringLiteral("edit"));
    GameTodoEditorForm *form = editorForm();
    ASSERT_NE(form, nullptr);
    EXPECT_NE(form->assigneeField(), nullptr);
    // Closes the editor without submitting, and the wait after it makes sure that no open editor
    // reaches the permission change below.
    tasks().editorGuard()->dismiss();
    ASSERT_TRUE(pollUntil([&] { return !tasks().editorGuard()->isOpen(); }, 5s));

    // Each periodic pass reads them again; without the right it reads none.
    const int reads = env->todoWrites.assigneeReads;
    runTask(state().runPeriodicSync());
    // Exactly one read more than before the pass, so a pass that reads twice fails too.
    EXPECT_EQ(env->todoWrites.assigneeReads, reads + 1);
    env->permissions = {QStringLiteral("can_read_todo")};
    runTask(state().checkPermissions());
    // Losing the right also drops the people loaded earlier; the list does not wait for the next
    // pass.
    EXPECT_TRUE(tasks().assignees().isEmpty());
    runTask(state().runPeriodicSync());
    // Still the count from the pass that had the right, so the pass just run added none.
    EXPECT_EQ(env->todoWrites.assigneeReads, reads + 1);
}

TEST_F(GameUnifiedTasksTest, TheListFollowsTheLocalStoreUntilTheScreenEnds) {
    env->permissions = {QStringLiteral("can_read_todo")};
    env->todos = {todo("a", "A")};
    open();
    // The delivery below reaches the screen through its subscription, so that has to stand first;
    // a list with the right size could come from the initial read alone.
    ASSERT_TRUE(pollUntil([&] { return state().visibleTodos().size() == 1 && state().hasTodosSubscription(); }, 5s));
    // A task another screen stored shows at once, without a read.
    const int reads = env->todoReads;
    // Hands the whole list to the watcher, not just the new task. The result is checked without
    // waiting, so the state has to take it over at once.
    env->todoWrites.deliver({todo("a", "A"), todo("b", "B", false, kOtherMember)});
    EXPECT_EQ(todoIds(state().visibleTodos()), (QStringList{"a", "b"}));
    EXPECT_EQ(env->todoReads, reads);
    // The periodic pass reads without following a second time.
    runTask(state().runPeriodicSync());
    // A second watch would survive unnoticed in the list itself, since both would deliver the same
    // tasks.
    EXPECT_EQ(env->todoWrites.liveWatches(), 1);

    // The screen's end ends the watch.
    state().close();
    // Checked straight after close() and while the window still exists, so it is the state that
    // ends the watch and not its destruction.
    EXPECT_EQ(env->todoWrites.liveWatches(), 0);
}

TEST_F(GameUnifiedTasksTest, DeletingAsksAndRemovesOnlyAfterTheWrite) {
    env->todos = {todo("a", "A"), todo("b", "B")};
    open();
    fireAndForget(tasks().deleteTodo(state().visibleTodos().first()), QStringLiteral("test"), QStringLiteral("delete"));
    // Declining must leave no trace, which is why the calls are checked before the first accepted
    // delete.
    ASSERT_TRUE(answerConfirm(false));
    EXPECT_TRUE(env->todoWrites.calls.isEmpty());
    // The number of the delete that fails, counted from the first one sent. The declined question
    // sent none, so the next delete fails and the one after it goes through.
    env->todoWrites.failDeleteNumber = 1;
    fireAndForget(tasks().deleteTodo(state().visibleTodos().first()), QStringLiteral("test"), QStringLiteral("delete"));
    ASSERT_TRUE(answerConfirm(true));
    ASSERT_TRUE(pollUntil([&] { return snacks.contains(QStringLiteral("Löschen fehlgeschlagen")); }, 5s));
    // A refused delete leaves both tasks in the list, so nothing is taken out ahead of the answer.
    EXPECT_EQ(state().visibleTodos().size(), 2);
    fireAndForget(tasks().deleteTodo(state().visibleTodos().first()), QStringLiteral("test"), QStringLiteral("delete"));
    QString message;
    ASSERT_TRUE(answerConfirm(true, &message));
    EXPECT_TRUE(message.contains(QStringLiteral("Dieses TODO wird gelöscht."))) << message.toStdString();
    ASSERT_TRUE(pollUntil([&] { return snacks.contains(QStringLiteral("TODO gelöscht")); }, 5s));
    EXPECT_EQ(todoIds(state().visibleTodos()), QStringList{"b"});

    // The menu item acts on the tab that is shown, which is why the message speaks of tasks.
    screen->chooseMenuItem(QStringLiteral("reload"));
    ASSERT_TRUE(pollUntil([&] { return snacks.contains(QStringLiteral("TODOs neu geladen")); }, 5s));
}

// ---- clearing and export ----

TEST_F(GameUnifiedTasksTest, ClearingTheListDeletesOnlyWhatTheMemberMayAndSkipsWhatVanished) {
    env->permissions = {QStringLiteral("can_read_todo"), QStringLiteral("can_edit_todo")};
    // Without the administrator right "p" is out of reach, as another member created it and holds
    // it. The done task "b" counts for the clearing like an open one.
    env->todos = {todo("a", "A"), todo("b", "B", true), todo("p", "Privat", false, kOtherMember, true, kOtherMember)};
    open();
    EXPECT_TRUE(screen->state().menuItems().contains(QStringLiteral("clear_todos")));
    screen->chooseMenuItem(QStringLiteral("clear_todos"));
    QString message;
    // While the question is open, another device deletes task b.
    ASSERT_TRUE(pollUntil([&] { return window->findChild<widgets::DialogOverlay *>() != nullptr; }, 5s));
    env->todos = {todo("a", "A"), todo("p", "Privat", false, kOtherMember, true, kOtherMember)};
    // Runs while the question is up, so the list shrinks between asking and answering.
    runTask(state().loadTodos());
    ASSERT_TRUE(answerConfirm(true, &message));
    // The number was fixed when the question was asked: "a" and "b", without "p". It stays at 2
    // although "b" has gone since.
    EXPECT_TRUE(message.contains(QStringLiteral("Alle 2 TODOs löschen?"))) << message.toStdString();
    ASSERT_TRUE(pollUntil([&] { return snacks.contains(QStringLiteral("TODO-Liste geleert")); }, 5s));
    // The tasks are matched with the current list after the answer, so no delete is sent for "b".
    EXPECT_EQ(env->todoWrites.calls, QStringList{"delete:a"});
    EXPECT_EQ(todoIds(state().visibleTodos()), QStringList{"p"});
    // Only the private task of another member is left: nothing to clear, no menu item.
    EXPECT_FALSE(screen->state().menuItems().contains(QStringLiteral("clear_todos")));

    // A failing delete stops the loop and says so; the list waits for the stored state.
    env->permissions = {QStringLiteral("admin")};
    env->todos = {todo("x", "X"), todo("y", "Y"), todo("z", "Z")};
    env->todoWrites.calls.clear();
    // The failing delete is found by counting, and the first part of this test has already sent
    // one. Without this reset the failure would hit "x" instead of "y".
    env->todoWrites.deletes = 0;
    env->todoWrites.failDeleteNumber = 2;
    open();
    screen->chooseMenuItem(QStringLiteral("clear_todos"));
    ASSERT_TRUE(answerConfirm(true));
    ASSERT_TRUE(pollUntil([&] { return snacks.contains(QStringLiteral("Fehler beim Leeren der TODO-Liste")); }, 5s));
    // "x" was deleted and "y" refused; "z" is never tried, because the loop ends at the first
    // failure.
    EXPECT_EQ(env->todoWrites.calls, (QStringList{"delete:x", "delete:y"}));
    EXPECT_EQ(state().visibleTodos().size(), 3);
}

TEST_F(GameUnifiedTasksTest, ClearingTheProtocolEmptiesTheShownEntriesOnlyAfterTheWrite) {
    GameLog entry;
    entry.id = QStringLiteral("log-1");
    entry.gameId = kWsGame;
    entry.eventType = QStringLiteral("unit_log");
    env->logs = {entry};
    open(kTabProtocol);
    ASSERT_TRUE(pollUntil([&] { return state().visibleLogs().size() == 1; }, 5s));
    // The error is kept ready in env and meets the clearing write until it is set back to null
    // below.
    env->clearError = std::make_exception_ptr(StateError(QStringLiteral("offline writes are not allowed")));
    screen->chooseMenuItem(QStringLiteral("clear_protocol"));
    QString message;
    ASSERT_TRUE(answerConfirm(true, &message));
    EXPECT_TRUE(message.contains(QStringLiteral("Protokoll leeren?"))) << message.toStdString();
    ASSERT_TRUE(pollUntil([&] { return snacks.contains(QStringLiteral("Fehler beim Leeren des Protokolls")); }, 5s));
    // The entry is still shown after the failure, so the list is not emptied ahead of the write.
    EXPECT_EQ(state().visibleLogs().size(), 1);
    env->clearError = nullptr;
    screen->chooseMenuItem(QStringLiteral("clear_protocol"));
    ASSERT_TRUE(answerConfirm(true));
    ASSERT_TRUE(pollUntil([&] { return snacks.contains(QStringLiteral("Protokoll geleert")); }, 5s));
    EXPECT_TRUE(state().visibleLogs().isEmpty());
    // The fake notes a call before it fails, so the refused clearing is in here next to the
    // successful one.
    EXPECT_EQ(env->clearedLogsOf, (QStringList{kWsGame, kWsGame}));

    // Without the edit right: the message, no question.
    env->permissions = {QStringLiteral("can_read_protocol")};
    open(kTabProtocol);
    // Called on the menu state directly, so that the check inside the action is met even if the
    // menu does not offer the item. That runTask() returns without an answer shows that no
    // question was asked.
    runTask(state().menu().clearProtocol());
    EXPECT_TRUE(snacks.contains(QStringLiteral("Sie haben keine Berechtigung, um Protokolle zu verwalten.")));
    EXPECT_EQ(env->clearedLogsOf.size(), 2);
}

TEST_F(GameUnifiedTasksTest, TheExportPrintsTheWholeStoredProtocolUnderTheGamesNameOnlyWithSettings) {
    std::vector<GameLog> logs;
    const char *messages[] = {"Tor Nord geöffnet", "Rauch in Block C", "Tor Süd geöffnet", "Tor West geöffnet"};
    // The entries are a minute apart, from 18:10 for log-0 to 18:13 for log-3, so newest first
    // means falling numbers.
    for (int i = 0; i < 4; ++i) {
        GameLog entry;
        entry.id = QStringLiteral("log-%1").arg(i);
        entry.gameId = kWsGame;
        entry.eventType = QStringLiteral("unit_log");
        entry.message = QString::fromUtf8(messages[i]);
        entry.occurredAt = Timestamp::parse(QStringLiteral("2026-03-14T18:%1:00Z").arg(10 + i));
        logs.push_back(entry);
    }
    env->logs = logs;
    // The backend refused to store log-3: it is no part of the signed protocol.
    env->deadLetters = {Json{{"id", "op-3"},
                             {"type", "createGameLog"},
                             {"status", "dead"},
                             {"payload", Json{{"id", "log-3"}, {"gameId", kWsGame.toStdString()}}}}};
    // The exporter is looked up among the members, so one with the id of the current member has to
    // exist there.
    Member me;
    me.id = kWsMember;
    env->members = {me};
    open(kTabProtocol);
    // The screen does show log-3. It is left out by the export alone.
    ASSERT_TRUE(pollUntil([&] { return state().visibleLogs().size() == 4; }, 5s));
    // The tab's search narrows the screen only.
    state().protocol().setSearchText(QStringLiteral("Tor"));
    // The search hides log-1, the smoke message, which the export must print all the same.
    ASSERT_EQ(state().visibleLogs().size(), 3);

    // The settings screen closed without a result: nothing is exported.
    screen->chooseMenuItem(QStringLiteral("export_pdf"));
    // Nothing happens that could be polled for, so the test gives an unwanted export a fixed time
    // to show up.
    drainEvents(30ms);
    EXPECT_EQ(configuredFor, QStringList{kWsGame});
    EXPECT_TRUE(env->rendered.empty());

    exportSettings = Json{{"include_checkins", true}};
    // The settings ask for the check-ins and reading them throws, so the export has to go on
    // without that part.
    env->checkinError = std::make_exception_ptr(StateError(QStringLiteral("no check-ins")));
    screen->chooseMenuItem(QStringLiteral("export_pdf"));
    // Saving is the last step, so the request that was rendered is complete by now.
    ASSERT_TRUE(pollUntil([&] { return !env->savedPdfNames.isEmpty(); }, 5s));
    ASSERT_EQ(env->rendered.size(), 1u);
    const ProtocolPdfRequest &request = env->rendered.front();
    QStringList printed;
    for (const GameLog &entry : request.logs) {
        printed << entry.id;
    }
    // Four entries less the refused log-3. That log-1 is among them shows that the search was not
    // applied.
    EXPECT_EQ(printed, (QStringList{"log-2", "log-1", "log-0"})) << "the whole protocol, newest first";
    EXPECT_EQ(request.settings, *exportSettings);
    ASSERT_TRUE(request.exporter);
    EXPECT_EQ(request.exporter->id, kWsMember);
    EXPECT_TRUE(request.checkins.isEmpty()) << "a failed check-in read exports without them";
    EXPECT_TRUE(env->savedPdfNames.first().startsWith(QStringLiteral("14.03.2026_FC_Demo_Quorvel")))
        << env->savedPdfNames.first().toStdString();
    EXPECT_TRUE(env->savedPdfNames.first().endsWith(QStringLiteral(".pdf")));
    EXPECT_FALSE(snacks.contains(QStringLiteral("PDF-Export fehlgeschlagen")));
}

TEST_F(GameUnifiedTasksTest, AnExportWithoutDateOrStoredMemberStillProducesTheDocument) {
    // Takes away the id the exporter is found by. The member is passed to open() instead, so
    // access to the game is kept while the exporter stays unknown.
    env->prefs.remove(QStringLiteral("member_id"));
    Game undated = tasksGame();
    undated.gameDate.reset();
    open(kTabProtocol, {1280, 720}, undated, kWsMember);
    ASSERT_TRUE(state().hasGameAccess());
    // Skips the settings page and passes an empty object, which counts as settings with nothing
    // chosen. The page's way of saying "cancelled" is no value at all.
    runTask(state().menu().exportProtocolPdf(Json::object()));
    ASSERT_EQ(env->savedPdfNames.size(), 1);
    // Without a game date the file takes today's date where the member is (the test clock's day in this zone).
    const QString today = state().clock().now().toLocal().toQDateTime().toString(QStringLiteral("dd.MM.yyyy"));
    EXPECT_TRUE(env->savedPdfNames.first().startsWith(today + QLatin1Char('_')))
        << env->savedPdfNames.first().toStdString();
    ASSERT_EQ(env->rendered.size(), 1u);
    // The document is produced with the exporter left empty instead of the export being refused.
    EXPECT_FALSE(env->rendered.front().exporter);

    // Without the export right: the message, no document.
    env->permissions = {QStringLiteral("can_read_protocol")};
    open(kTabProtocol, {1280, 720}, undated, kWsMember);
    runTask(state().menu().exportProtocolPdf(Json::object()));
    EXPECT_TRUE(snacks.contains(QStringLiteral("Keine Berechtigung, PDF zu exportieren")));
    // Still the one document from the first half, since env keeps what it rendered across both
    // screens.
    EXPECT_EQ(env->rendered.size(), 1u);
}

TEST_F(GameUnifiedTasksTest, AccessibilityWalkAndRenders) {
    const QString folder = renderFolder();
    env->todos = {todo("a", "Ordner einteilen", false, kWsMember), todo("b", "Bier kühlen"),
                  todo("c", "Catering prüfen", true)};
    // These texts come from the records and read the same in both languages, so the walk is told
    // about them.
    const QStringList data{QStringLiteral("FC Demo Quorvel vs SV Beispielstadt"), QStringLiteral("14.03.2026 18:30"),
                           QStringLiteral("Ordner einteilen"), QStringLiteral("Bier kühlen"),
                           QStringLiteral("Catering prüfen")};
    // Gathered over all languages, sizes and states and checked once at the end, so a single run
    // lists every fault found.
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Set before the screens are opened, so that their texts are built in this language.
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            open(kTabTasks, size);
            lookAt(*window, AccessibilityWalk{language, data}, language, folder,
                   shotName(QStringLiteral("workspace_tasks"), language, size), faults);
        }
        // The game tab of a first leg with the card about the return leg.
        Game leg = tasksGame();
        leg.gameTieId = QStringLiteral("tie-1");
        leg.legNumber = 1;
        leg.homeScore = 2;
        leg.guestScore = 1;
        TwoLegGameTieResult tie;
        tie.firstLeg = leg;
        tie.secondLeg.id = QStringLiteral("leg-2");
        tie.secondLeg.legNumber = 2;
        // The teams are taken from the first leg with sides swapped, so both legs stay a matching
        // pair if tasksGame() changes.
        tie.secondLeg.homeTeam = leg.guestTeam;
        tie.secondLeg.guestTeam = leg.homeTeam;
        tie.secondLeg.homeScore = 1;
        tie.secondLeg.guestScore = 1;
        tie.secondLeg.location = QStringLiteral("Beispielstadion");
        // The tie has to be in env before the screen opens, as the card is looked for right after.
        env->tie = tie;
        open(kTabGame, {1280, 720}, leg);
        EXPECT_TRUE(find<QWidget>(QStringLiteral("game_unified_tie_card")));
        lookAt(*window, AccessibilityWalk{language, data}, language + QStringLiteral(" (tie)"), folder,
               QStringLiteral("workspace_tie_%1.png").arg(language), faults);
        auto *openLinked = find<QToolButton>(QStringLiteral("game_unified_tie_open"));
        ASSERT_TRUE(openLinked);
        openLinked->click();
        EXPECT_EQ(workspaces.opened, QStringList{QStringLiteral("leg-2@2")});
        // The record outlives the screen, so without this the second language would find two
        // entries and fail the comparison.
        workspaces.opened.clear();
        env->tie.reset();
        // The empty look needs a list without tasks, and the next language needs the full one
        // again, so the tasks are put aside and restored.
        const std::vector<GameTodo> kept = env->todos;
        env->todos.clear();
        open(kTabTasks);
        lookAt(*window, AccessibilityWalk{language, data}, language + QStringLiteral(" (empty)"), folder,
               QStringLiteral("workspace_tasks_%1_empty.png").arg(language), faults);
        env->todos = kept;
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel::test
