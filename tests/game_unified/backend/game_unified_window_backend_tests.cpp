// The workspace through the running application's window against the local backend: the demo
// club's lead opens a game's workspace from the dashboard's game card and finds it on its game
// tab with the tabs the lead's rights show. With $QUORVEL_RENDER_DIR set, the screen is saved.

#include "backend_harness.h"
#include "demo_window_test.h"
#include "domain_seed.h"
#include "own_gateway.h"
#include "window_app.h"
#include "window_steps.h"
#include "workspace_protocol_answers.h"

#include "screens/core/main_window.h"
#include "screens/game_unified/game_unified_game_data_state.h"
#include "screens/game_unified/game_unified_menu_state.h"
#include "screens/game_unified/game_unified_protocol_state.h"
#include "screens/game_unified/game_unified_protocol_tab.h"
#include "screens/game_unified/game_unified_screen.h"
#include "screens/game_unified/game_unified_tasks_state.h"
#include "screens/gameday/gameday_screen.h"
#include "screens/protocol/protocol_entry_view.h"
#include "services/outbox/offline_queue_service.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "support/coro_test.h"
#include "support/screen_look.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/game_todo_editor_sheet.h"
#include "widgets/kit_environment.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Drives the application's real window and checks results in three places: the widgets, the
// workspace's state and the backend's rows. A test signs in, opens the first game's workspace,
// acts on it and then polls, because syncs, the outbox and page rebuilds finish later. The longer
// bodies are methods here so that the English fixture can run them too, each caller passing its
// own picture name. Rows that these methods change by SQL are put back by scope guards, which also
// run when an ASSERT leaves the method early.
class GameUnifiedWindowTest : public DemoWindowTest {
protected:
    // With $QUORVEL_RENDER_DIR set, the window as it looks now, once its last paints are done.
    void saveWindow(const QString &file) {
        const QString folder = renderFolder();
        // Without a folder the method returns at once and skips the 300 ms of event handling too,
        // so code after a call must not count on events having been processed here.
        if (!folder.isEmpty()) {
            drainEvents(std::chrono::milliseconds(300));
            app->window()->grab().save(folder + QLatin1Char('/') + file);
        }
    }
    // The protocol tab's questions go to prompts until the test ends; the screen may outlive them
    // until the window closes.
    static auto answerWith(GameUnifiedScreen *screen, GameUnifiedProtocolPrompts &prompts) {
        // The state is handed a plain pointer. The caller must declare the prompts before the
        // guard it gets back: locals are destroyed in reverse order, so the pointer is cleared
        // while the prompts still exist.
        screen->state().protocol().setPrompts(&prompts);
        // Becomes null if the screen is deleted first, and the guard then does nothing.
        QPointer<GameUnifiedScreen> alive(screen);
        return qScopeGuard([alive] {
            if (alive) {
                alive->state().protocol().setPrompts(nullptr);
            }
        });
    }
    // What is typed, where the page stands and which field has the focus stay while another device's
    // change of the game reaches the workspace.
    void aBackendChangeKeepsTheGameTabAsItWas(const QString &render) {
        // The caller must have signed in already; the other shared bodies do that themselves.
        GameUnifiedScreen *screen = openFirstGameWorkspace(*app);
        ASSERT_TRUE(screen) << app->topName().toStdString();
        ASSERT_EQ(screen->state().currentGlobalTabKey(), kTabGame);
        const QString gameId = screen->state().current().id;
        // Kept as the page's identity. A rebuild would put another widget in its place, which the
        // comparison further down would notice.
        auto *page = qobject_cast<QScrollArea *>(screen->pages()->currentWidget());
        ASSERT_TRUE(page);
        auto *referee = page->findChild<QLineEdit *>(QStringLiteral("game_data_referee"));
        ASSERT_TRUE(referee && referee->isVisible());
        referee->setFocus();
        QTest::keyClicks(referee, QStringLiteral("Schmidt"));
        QScrollBar *bar = page->verticalScrollBar();
        // A page that cannot scroll has maximum 0, and its value 0 would equal that of a freshly
        // built page. With a real range, say 300, the bar is set to 150 and a jump back to the top
        // shows.
        ASSERT_GT(bar->maximum(), 0);
        bar->setValue(bar->maximum() / 2);
        const int scrolled = bar->value();

        const QString moved = QStringLiteral("Ausweichplatz Süd");
        // The demo game's place comes back for the suite's other tests.
        const std::optional<std::string> place =
            backendValue("SELECT location FROM public.games WHERE id = $1", {gameId.toStdString()});
        // The old place has to be read before the update below, or the guard would write the new
        // one back.
        const auto restore = qScopeGuard([&] {
            b.sql("UPDATE public.games SET location = $2 WHERE id = $1", {gameId.toStdString(), place});
        });
        b.sql("UPDATE public.games SET location = $2 WHERE id = $1", {gameId.toStdString(), moved.toStdString()});
        // The update went straight into the database, so it reaches the workspace only by way of
        // the device's sync. Without waiting for it, the checks below would pass before anything
        // had changed.
        ASSERT_TRUE(pollUntil([&] { return screen->state().current().location == moved; }, std::chrono::seconds(40)));
        // The state can hold the new place before the widgets have reacted, so a late rebuild gets
        // its chance to happen before the checks.
        drainEvents(std::chrono::milliseconds(300));
        EXPECT_EQ(screen->pages()->currentWidget(), page);
        EXPECT_EQ(bar->value(), scrolled);
        // The window's focusWidget() is the child that last took the focus within it, so this
        // holds even when the desktop has not made the window active.
        EXPECT_EQ(app->window()->focusWidget(), referee);
        EXPECT_EQ(referee->text(), QStringLiteral("Schmidt"));
        saveWindow(render);
    }
    // A unit's contact from the backend shows in the units card's information dialog, which copies
    // the number.
    void theUnitsCardShowsAUnitsContact(const QString &render) {
        // The club set a contact for one of the game's units.
        const std::string unit = "d0000000-0000-4000-8000-000000000801";
        // Written before the sign-in, so the contact is already on the backend when the device
        // first fetches the game.
        b.sql("UPDATE public.game_units SET responsible = 'Anna Berg', phone_number = '0151 2345678' WHERE id = $1",
              {unit});
        // Sets both columns to NULL whatever they held before, so other tests find the unit
        // unchanged only as long as the seed gives it no contact.
        const auto restore = qScopeGuard([&] {
            b.sql("UPDATE public.game_units SET responsible = NULL, phone_number = NULL WHERE id = $1", {unit});
        });
        ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
        GameUnifiedScreen *screen = openFirstGameWorkspace(*app);
        ASSERT_TRUE(screen) << app->topName().toStdString();
        QToolButton *info = nullptr;
        ASSERT_TRUE(pollUntil(
            [&] {
                // The page is looked up again on each poll because a rebuild may have replaced it.
                // The loop does not stop at a match, so the last visible button wins; were it
                // another unit's, the comparison of the values below would fail.
                const auto buttons = screen->pages()->currentWidget()->findChildren<QToolButton *>();
                for (QToolButton *button : buttons) {
                    if (button->objectName().startsWith(QStringLiteral("game_data_unit_info_")) &&
                        button->isVisible()) {
                        info = button;
                    }
                }
                return info != nullptr;
            },
            std::chrono::seconds(30)));
        // The English fixture runs this line as well, so the tooltip has to read the same in both
        // languages.
        EXPECT_EQ(info->toolTip(), QStringLiteral("Information"));
        info->click();
        QWidget *content = nullptr;
        ASSERT_TRUE(pollUntil([&] {
            // The assignment inside the condition is intended: the poll leaves the dialog's
            // content in the variable for the steps below.
            return (content = app->window()->findChild<QWidget *>(QStringLiteral("game_unit_info"))) != nullptr;
        }));
        QStringList values;
        for (QLabel *value : content->findChildren<QLabel *>(QStringLiteral("app_info_row_value"))) {
            values << value->text();
        }
        // Compares order and number too: the name comes before the phone number, and a third row
        // would fail.
        EXPECT_EQ(values, (QStringList{QStringLiteral("Anna Berg"), QStringLiteral("0151 2345678")}));
        saveWindow(render);
        content->findChild<QToolButton *>(QStringLiteral("game_unit_info_copy_phone"))->click();
        // Read without polling, so the copy has to be done by the time click() returns.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0151 2345678"));
    }
    // The settings tab's chosen game time opens the workspace's own sheet: its note, a refused time
    // said as information while the sheet stays open. Closed without a time, nothing is stored.
    void theChosenTimeSheetIsTheWorkspacesOwn(const QString &render) {
        ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
        GameUnifiedScreen *screen = openFirstGameWorkspace(*app);
        ASSERT_TRUE(screen) << app->topName().toStdString();
        // Remembered to show at the end that opening the sheet, a refused time and closing it left
        // the game's status alone.
        const std::optional<QString> status = screen->state().current().status;
        screen->state().switchToTabKey(kTabSettings);
        QAbstractButton *manual = nullptr;
        ASSERT_TRUE(pollUntil([&] {
            // Searched on the page shown at that moment, since the tab switch or a rebuild can
            // change it between two polls. The button must also be enabled, because click() on a
            // disabled one does nothing.
            manual = screen->pages()->currentWidget()->findChild<QAbstractButton *>(QStringLiteral("settings_manual"));
            return manual && manual->isVisible() && manual->isEnabled();
        }));
        manual->click();
        QWidget *sheet = nullptr;
        ASSERT_TRUE(pollUntil(
            [&] { return (sheet = app->window()->findChild<QWidget *>(QStringLiteral("gameday_custom_time"))); }));
        EXPECT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("gameday_custom_time_markers_note")));
        // The named widget is only the frame of the field; the keys must go to the line edit
        // inside it.
        auto *time = sheet->findChild<QWidget *>(QStringLiteral("gameday_custom_time_field"))->findChild<QLineEdit *>();
        // The hour is valid, but minutes end at 59, so 60 is the first value past the range and
        // the sheet has to refuse it.
        QTest::keyClicks(time, QStringLiteral("12:60"));
        sheet->findChild<QPushButton *>(QStringLiteral("gameday_custom_time_set"))->click();
        widgets::SnackBarWidget *snack = nullptr;
        ASSERT_TRUE(pollUntil([&] { return (snack = widgets::CustomSnackBar::current(screen)) != nullptr; }));
        EXPECT_EQ(snack->kind(), widgets::CustomSnackBar::Kind::Info);
        // The refusal must leave the sheet open, so it is looked up again after the message has
        // appeared.
        EXPECT_TRUE(app->window()->findChild<QWidget *>(QStringLiteral("gameday_custom_time")));
        saveWindow(render);
        // Emptied first, so that Escape closes a sheet that holds no time, not one with the
        // refused text still in it.
        time->clear();
        QTest::keyClick(time, Qt::Key_Escape);
        // findChild also finds hidden widgets, so this waits until the sheet has really left the
        // window's object tree.
        ASSERT_TRUE(
            pollUntil([&] { return !app->window()->findChild<QWidget *>(QStringLiteral("gameday_custom_time")); }));
        // A status change started by mistake would need a moment to show, so events run before the
        // comparison.
        drainEvents(std::chrono::milliseconds(300));
        EXPECT_EQ(screen->state().current().status, status);
    }
    // An entry with a synced photo: its protocol card carries the photo as its thumbnail.
    void aPhotoEntryCarriesItsThumbnail() {
        const std::string file = "d0000000-0000-4000-8000-000000000952";
        const std::string entry = "d0000000-0000-4000-8000-000000000831";
        // Inserted before the sign-in so that the first sync brings the row along. The last value
        // links the file to the protocol entry; without it the photo would belong to the game but
        // to no card.
        b.sql("INSERT INTO public.game_files (id, organization_id, game_id, file_path, file_type, game_log_id) "
              "VALUES ($1, 'd0000000-0000-4000-8000-000000000001', $2, $3, 'photo', $4)",
              {file, kDemoGame1.toStdString(), kDemoGame1.toStdString() + "/block-c.jpg", entry});
        const auto restore = qScopeGuard([&] { b.sql("DELETE FROM public.game_files WHERE id = $1", {file}); });
        ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
        // Lets the first sync come to rest before the workspace opens, so the wait below is mainly
        // for the photo to be matched to its entry.
        ASSERT_TRUE(app->waitForQuietSync());
        GameUnifiedScreen *screen = openFirstGameWorkspace(*app);
        ASSERT_TRUE(screen) << app->topName().toStdString();
        GameUnifiedScreenState &state = screen->state();
        state.switchToTabKey(kTabProtocol);
        ASSERT_TRUE(pollUntil(
            [&] {
                // Looks the entry up afresh on each poll. Both parts matter: the entry must have a
                // first photo, and it must be the file inserted above, not some other one.
                const auto photo = state.firstPhotoByLog().constFind(QString::fromStdString(entry));
                return photo != state.firstPhotoByLog().cend() && photo->fileId == QString::fromStdString(file);
            },
            std::chrono::seconds(60)));
        auto *tab = qobject_cast<GameUnifiedProtocolTab *>(screen->pages()->currentWidget());
        ASSERT_TRUE(tab);
        QAbstractItemModel *model = tab->list()->model();
        bool withFiles = false;
        for (int row = 0; row < model->rowCount(); ++row) {
            // The cast is unchecked, so the list has to use a ProtocolEntryModel directly; a proxy
            // model in between would break it. rowAt() can give null for a row, hence the test on
            // the next line.
            const auto *view = static_cast<ProtocolEntryModel *>(model)->rowAt(row);
            // One matching row is enough, and later rows cannot undo it. What is read is the row's
            // hasFiles flag, not the painted card.
            withFiles = withFiles || (view && view->id == QString::fromStdString(entry) && view->hasFiles);
        }
        EXPECT_TRUE(withFiles);
    }
    // An empty result compares unequal to any text, so a check for equality fails and a check for
    // inequality passes when the backend gives no place.
    std::optional<QString> backendLocation(const QString &gameId) {
        const auto location = backendValue("SELECT location FROM public.games WHERE id = $1", {gameId.toStdString()});
        return location ? std::optional(QString::fromStdString(*location)) : std::nullopt;
    }
};

TEST_F(GameUnifiedWindowTest, TheLeadOpensAGamesWorkspaceFromTheDashboard) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    auto *screen = openFirstGameWorkspace(*app);
    ASSERT_TRUE(screen) << app->topName().toStdString();
    ASSERT_TRUE(screen->state().hasGameAccess());
    // The lead holds every right of the club: every tab of a home game, on the game tab.
    const QList<int> keys = screen->state().visibleTabKeys();
    EXPECT_TRUE(keys.contains(kTabProtocol));
    EXPECT_TRUE(keys.contains(kTabGame));
    EXPECT_TRUE(keys.contains(kTabSettings));
    EXPECT_EQ(screen->state().currentGlobalTabKey(), kTabGame);
    // The state's key alone would not show that the stacked pages followed it, so the widget on
    // view is checked as well.
    EXPECT_EQ(screen->pages()->currentWidget()->objectName(), QStringLiteral("game-unified-tab-2"));
    // The state decides which tabs are visible and the bar draws them; a key without a button
    // means the two have drifted apart.
    for (int key : keys) {
        EXPECT_TRUE(screen->tabBar()->tabButton(key)) << key;
    }
    saveWindow(QStringLiteral("workspace_window_de_1280x720.png"));

    // The way back returns to the dashboard.
    screen->findChild<QToolButton *>(QStringLiteral("game_unified_back"))->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("homeFrame"); }))
        << app->topName().toStdString();
}

// The workspace opens its game's match day by name; the match day's way back returns to it.
TEST_F(GameUnifiedWindowTest, TheWorkspaceOpensItsGameDayWhoseWayBackReturnsToIt) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    // Guarded because the workspace must survive beneath the match day without the test owning it.
    // If it were deleted meanwhile, the pointer would turn null and the last check would fail
    // instead of reading freed memory.
    QPointer<GameUnifiedScreen> workspace = openFirstGameWorkspace(*app);
    ASSERT_TRUE(workspace) << app->topName().toStdString();
    const QString gameId = workspace->state().current().id;
    workspace->chooseMenuItem(QStringLiteral("open_gameday"));
    // The condition accepts any match day screen; whether it belongs to the right game is checked
    // right after.
    auto *gameDay = topOnceReady<GameDayScreen>(
        *app, [](GameDayScreen &) { return true; }, std::chrono::seconds(20));
    ASSERT_TRUE(gameDay) << app->topName().toStdString();
    EXPECT_EQ(gameDay->state().current().id, gameId);
    EXPECT_EQ(app->shell().window()->navigator().topRoute().name, QStringLiteral("/game/match-day"));
    gameDay->leave();
    // Compares the object, not just the route's name, so a newly opened workspace for the same
    // game would not pass.
    ASSERT_TRUE(pollUntil([&] { return workspace && app->top() == workspace.data(); })) << app->topName().toStdString();
}

TEST_F(GameUnifiedWindowTest, TheLeadAddsAndTicksOffATaskThatTheBackendThenHolds) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    GameUnifiedScreen *screen = openFirstGameWorkspace(*app);
    ASSERT_TRUE(screen) << app->topName().toStdString();
    const QString gameId = screen->state().current().id;
    QToolButton *tab = screen->tabBar()->tabButton(kTabTasks);
    ASSERT_TRUE(tab);
    // Goes through the tab bar's own button, where other tests switch the state directly, so this
    // also covers the link from button to state.
    tab->click();
    ASSERT_TRUE(pollUntil([&] { return screen->state().currentGlobalTabKey() == kTabTasks; }));
    // On the page shown now: a rebuild leaves the old pages around until their deletion runs.
    QToolButton *add = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        add = screen->pages()->currentWidget()->findChild<QToolButton *>(QStringLiteral("game_unified_tasks_add"));
        return add && add->isVisible();
    }));
    add->click();
    GameTodoEditorForm *form = nullptr;
    ASSERT_TRUE(pollUntil([&] { return (form = app->window()->findChild<GameTodoEditorForm *>()) != nullptr; }));
    const QString text = QStringLiteral("Fluchtwege Block C prüfen");
    form->textField()->setText(text);
    form->submit();
    QString todoId;
    // The app gives the new task its id, so the test finds the task by its text and keeps the id
    // to name the checkbox later.
    ASSERT_TRUE(pollUntil([&] {
        for (const GameTodo &todo : screen->state().visibleTodos()) {
            if (todo.text == text) {
                todoId = todo.id;
            }
        }
        return !todoId.isEmpty();
    }));
    // Three outcomes: true, false, and no value while the row is missing or its flag is NULL.
    // Before the task has arrived, "no value == false" is false, so the first wait goes on; a
    // plain bool would take a missing row for an open task. PostgreSQL writes true as "t".
    const auto backendDone = [&]() -> std::optional<bool> {
        const auto rows = b.sql("SELECT done FROM public.game_todos WHERE game_id = $1 AND text = $2",
                                {gameId.toStdString(), text.toStdString()});
        if (rows.empty() || !rows.at(0).at(0)) {
            return std::nullopt;
        }
        return *rows.at(0).at(0) == "t";
    };
    // The new task must be stored as open before it is ticked. Otherwise the second wait could not
    // tell a sent tick from a task that arrived already done.
    ASSERT_TRUE(app->sendOutboxUntil([&] { return backendDone() == false; }, std::chrono::seconds(60)));

    QCheckBox *box = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        // The box's name ends in the task's id, so another task's box cannot be ticked by mistake.
        box = screen->pages()->currentWidget()->findChild<QCheckBox *>(QStringLiteral("game_unified_task_done_") +
                                                                       todoId);
        return box && box->isEnabled();
    }));
    box->click();
    ASSERT_TRUE(app->sendOutboxUntil([&] { return backendDone() == true; }, std::chrono::seconds(60)));
    saveWindow(QStringLiteral("workspace_tasks_window_de_1280x720.png"));
}

TEST_F(GameUnifiedWindowTest, EditingTheFirstTaskOffersTheBackendsAssigneesBeforeAnyAdd) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    GameUnifiedScreen *screen = openFirstGameWorkspace(*app);
    ASSERT_TRUE(screen) << app->topName().toStdString();
    GameUnifiedScreenState &state = screen->state();
    ASSERT_TRUE(state.rights().canAssignTodos);
    // The assignees load with the workspace, not only with the first new task.
    ASSERT_TRUE(pollUntil([&] { return !state.tasks().assignees().isEmpty(); }, std::chrono::seconds(30)));
    state.switchToTabKey(kTabTasks);
    ASSERT_TRUE(pollUntil([&] { return !state.visibleTodos().isEmpty(); }, std::chrono::seconds(30)));
    // Started without waiting for its end, since the test has to look at the open editor and close
    // it itself.
    fireAndForget(state.tasks().editTodo(state.visibleTodos().first()), QStringLiteral("test"), QStringLiteral("edit"));
    GameTodoEditorForm *form = nullptr;
    ASSERT_TRUE(pollUntil([&] { return (form = app->window()->findChild<GameTodoEditorForm *>()) != nullptr; }));
    EXPECT_TRUE(form->assigneeField());
    saveWindow(QStringLiteral("workspace_task_editor_de_1280x720.png"));
    // Closes the editor through its guard and waits until it is shut, so the edit is not left open
    // when the fixture is torn down.
    state.tasks().editorGuard()->dismiss();
    ASSERT_TRUE(pollUntil([&] { return !state.tasks().editorGuard()->isOpen(); }));
}

TEST_F(GameUnifiedWindowTest, TheLeadSearchesDeletesAndAddsProtocolEntriesThatTheBackendKeeps) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    GameUnifiedScreen *screen = openFirstGameWorkspace(*app);
    ASSERT_TRUE(screen) << app->topName().toStdString();
    GameUnifiedScreenState &state = screen->state();
    ASSERT_TRUE(state.rights().canEditProtocol);
    const QString gameId = state.current().id;
    const std::string removed = "d0000000-0000-4000-8000-000000000832";
    // The entry to delete is addressed by a fixed id, so the test only makes sense on the demo
    // game that holds it.
    ASSERT_EQ(gameId, kDemoGame1);
    AnsweringProtocolPrompts prompts;
    prompts.message = QStringLiteral("Ordnerdienst am Gästeblock verstärkt");
    prompts.entryTime = QTime(10, 15);
    auto restore = answerWith(screen, prompts);

    state.switchToTabKey(kTabProtocol);
    // At least two entries are needed: only then does a single row after the search prove that the
    // filter took some away.
    ASSERT_TRUE(pollUntil([&] { return state.logsLoadedOnce() && state.protocolEntriesShown().size() >= 2; },
                          std::chrono::seconds(30)));
    // The page shown now: one that a rebuild replaced may still wait for its deletion.
    auto *tab = qobject_cast<GameUnifiedProtocolTab *>(screen->pages()->currentWidget());
    ASSERT_TRUE(tab && tab->isVisible());
    tab->findChild<QPushButton *>(QStringLiteral("workspace_protocol_filter_toggle"))->click();
    QLineEdit *search = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        tab = qobject_cast<GameUnifiedProtocolTab *>(screen->pages()->currentWidget());
        search = tab ? tab->findChild<QLineEdit *>(QStringLiteral("workspace_protocol_search")) : nullptr;
        return search && search->isVisible();
    }));
    QTest::keyClicks(search, QStringLiteral("SANITÄT"));
    // A newer copy of the game rebuilds the pages; the search stays with the workspace.
    const auto currentTab = [&] { return qobject_cast<GameUnifiedProtocolTab *>(screen->pages()->currentWidget()); };
    ASSERT_TRUE(pollUntil([&] { return currentTab() && currentTab()->list()->model()->rowCount() == 1; }));
    // The one row left must be the entry meant for deletion, and the state's list must be filtered
    // like the model.
    ASSERT_EQ(state.protocolEntriesShown().at(0).id.toStdString(), removed);

    // The entry's menu deletes it; the backend archives it once the outbox has sent it.
    tab = currentTab();
    tab->openEntryMenu(QString::fromStdString(removed));
    auto *menu = tab->findChild<QMenu *>(QStringLiteral("workspace_protocol_entry_menu"));
    ASSERT_TRUE(menu);
    auto *remove =
        menu->findChild<QAction *>(QStringLiteral("workspace_protocol_delete_") + QString::fromStdString(removed));
    ASSERT_TRUE(remove);
    remove->trigger();
    // trigger() runs the action without a click in the menu, so the menu does not close by itself.
    menu->close();
    // The search is still set, so the list is empty once its only hit is gone, although the game's
    // other entries remain.
    ASSERT_TRUE(pollUntil([&] { return state.protocolEntriesShown().isEmpty(); }, std::chrono::seconds(20)));
    // Deleting keeps the row and fills deleted_at. A missing row therefore does not count as
    // archived, and neither does one with the column still NULL.
    const auto archived = [&] {
        const auto rows = b.sql("SELECT deleted_at IS NOT NULL FROM public.game_logs WHERE id = $1", {removed});
        return !rows.empty() && rows.at(0).at(0) && *rows.at(0).at(0) == "t";
    };

    // A new entry from the add button's sheet, written offline-first.
    state.protocol().resetSearch();
    currentTab()->findChild<QToolButton *>(QStringLiteral("workspace_protocol_add"))->click();
    // The row must name a member too; the message alone is not enough.
    const auto added = [&] {
        const auto rows = b.sql("SELECT member_id::text FROM public.game_logs WHERE game_id = $1 AND message = $2",
                                {gameId.toStdString(), prompts.message.toStdString()});
        return !rows.empty() && rows.at(0).at(0) && !rows.at(0).at(0)->empty();
    };
    // One wait covers both changes, so the order in which the outbox sends them does not matter.
    ASSERT_TRUE(app->sendOutboxUntil([&] { return archived() && added(); }, std::chrono::seconds(150)));
    EXPECT_TRUE(pollUntil([&] {
        for (const GameLog &log : state.protocolEntriesShown()) {
            if (log.message == prompts.message) {
                return true;
            }
        }
        return false;
    }));
    saveWindow(QStringLiteral("workspace_protocol_window_de_1280x720.png"));
}

TEST_F(GameUnifiedWindowTest, AnEntryUnderAColleaguesNameIsNotOfferedAndWhenRefusedMarkedAndLeftOutOfThePdf) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    GameUnifiedScreen *screen = openFirstGameWorkspace(*app);
    ASSERT_TRUE(screen) << app->topName().toStdString();
    GameUnifiedScreenState &state = screen->state();
    ASSERT_TRUE(state.rights().canEditProtocol);
    // A copy, so a sync that replaces the state's current game does not change what the later
    // steps work with.
    const Game game = state.current();
    const QString own = state.memberIdArgument().value_or(QString());
    ASSERT_FALSE(own.isEmpty());
    state.switchToTabKey(kTabProtocol);
    // Needs two known members: with one alone, offering a single reporter would prove nothing.
    ASSERT_TRUE(
        pollUntil([&] { return state.logsLoadedOnce() && state.memberNames().size() >= 2; }, std::chrono::seconds(30)));

    // The form offers the lead alone as reporter, though the club has more members.
    AnsweringProtocolPrompts prompts;
    prompts.message = QStringLiteral("Ordner am Gästeblock abgelöst");
    prompts.entryTime = QTime(10, 15);
    auto restore = answerWith(screen, prompts);
    // Runs the whole dialog to its end, as the prompts give the prepared answers, and they keep
    // what the form offered for the checks below.
    runTask(state.protocol().addEntry());
    ASSERT_EQ(prompts.offered.reporters.size(), 1);
    EXPECT_EQ(prompts.offered.reporters.front().first, own);

    // An entry under a colleague's name, as the form wrote it before: the backend refuses it.
    const ColleagueEntry foreign = writeUnderColleaguesName(*app, state, own, game);
    // An empty colleague means that no second member was found to write under.
    ASSERT_FALSE(foreign.colleague.isEmpty());
    const GameLog &refused = foreign.written;
    const auto stored = [&](const QString &message) {
        return !b.sql("SELECT 1 FROM public.game_logs WHERE game_id = $1 AND message = $2",
                      {game.id.toStdString(), message.toStdString()})
                    .empty();
    };
    // Waits for both outcomes. That the lead's own entry is stored shows that the outbox reached
    // the backend and that a refused entry does not hold up the others, so the absence checked
    // next is not merely a delay.
    ASSERT_TRUE(
        app->sendOutboxUntil([&] { return stored(prompts.message) && state.neverStoredLogIds().contains(refused.id); },
                             std::chrono::seconds(120)));
    EXPECT_FALSE(stored(refused.message));

    // Its card says so, and the export prints the rest of the protocol without it.
    const QString notSaved = widgets::kitText("gameLogsRefused");
    // Gives the text a screen reader gets for the entry's card. Without a protocol tab on view the
    // model is null, the loop is skipped and the text is empty, so polling simply goes on.
    const auto cardOf = [&](const QString &id) {
        auto *tab = qobject_cast<GameUnifiedProtocolTab *>(screen->pages()->currentWidget());
        QAbstractItemModel *model = tab ? tab->list()->model() : nullptr;
        for (int row = 0; model && row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (model->data(index, ProtocolEntryModel::IdRole).toString() == id) {
                return model->data(index, Qt::AccessibleTextRole).toString();
            }
        }
        return QString();
    };
    ASSERT_TRUE(pollUntil([&] { return cardOf(refused.id).contains(notSaved); }, std::chrono::seconds(20)))
        << "card: " << cardOf(refused.id).toStdString() << ", spinner: " << state.logsLoading();
    QStringList printed;
    for (const GameLog &entry : exportEntries(state)) {
        printed << entry.message;
    }
    EXPECT_FALSE(printed.contains(refused.message));
    EXPECT_TRUE(printed.contains(prompts.message));
    // Exactly one entry may be missing: of 5 in the log, 4 are printed. Together with the two
    // checks above, this shows that nothing but the refused one was dropped.
    EXPECT_EQ(printed.size(), state.allLogs().size() - 1);
}

TEST_F(GameUnifiedWindowTest, AGameChangedOnTheBackendKeepsTheWorkspacesScrollFocusAndTyping) {
    // The shared body expects a signed-in app, so the sign-in happens here.
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    aBackendChangeKeepsTheGameTabAsItWas(QStringLiteral("workspace_game_change_de_1280x720.png"));
}

TEST_F(GameUnifiedWindowTest, TheUnitsCardShowsAUnitsContactFromTheBackendAndCopiesItsNumber) {
    theUnitsCardShowsAUnitsContact(QStringLiteral("workspace_unit_info_de_1280x720.png"));
}

TEST_F(GameUnifiedWindowTest, TheSettingsChosenGameTimeOpensTheWorkspacesOwnSheet) {
    theChosenTimeSheetIsTheWorkspacesOwn(QStringLiteral("workspace_custom_time_de_1280x720.png"));
}

TEST_F(GameUnifiedWindowTest, APhotoEntrysProtocolCardCarriesItsThumbnail) {
    aPhotoEntryCarriesItsThumbnail();
}

class GameUnifiedEnglishWindowTest : public GameUnifiedWindowTest {
protected:
    // Set in the constructor because GoogleTest runs it before SetUp(). A derived fixture does not
    // repeat its base's tests, so the ones meant for English are listed again below.
    GameUnifiedEnglishWindowTest() { language = QStringLiteral("en"); }
};

TEST_F(GameUnifiedEnglishWindowTest, TheUnitsCardShowsAUnitsContactFromTheBackendAndCopiesItsNumber) {
    theUnitsCardShowsAUnitsContact(QStringLiteral("workspace_unit_info_en_1280x720.png"));
}

TEST_F(GameUnifiedEnglishWindowTest, TheSettingsChosenGameTimeOpensTheWorkspacesOwnSheet) {
    theChosenTimeSheetIsTheWorkspacesOwn(QStringLiteral("workspace_custom_time_en_1280x720.png"));
}

TEST_F(GameUnifiedEnglishWindowTest, APhotoEntrysProtocolCardCarriesItsThumbnail) {
    aPhotoEntryCarriesItsThumbnail();
}

TEST_F(GameUnifiedEnglishWindowTest, AGameChangedOnTheBackendKeepsTheWorkspacesScrollFocusAndTyping) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    aBackendChangeKeepsTheGameTabAsItWas(QStringLiteral("workspace_game_change_en_1280x720.png"));
}

// The same workspace on a gateway of its own, which the test takes away and brings back.
class GameUnifiedOfflineWindowTest : public GameUnifiedWindowTest {
protected:
    // Has to be set before SetUp() runs, hence in the constructor.
    GameUnifiedOfflineWindowTest() { withOwnGateway = true; }
};

TEST_F(GameUnifiedOfflineWindowTest, AGameDataEditMadeOfflineReachesTheBackendOnce) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    GameUnifiedScreen *screen = openFirstGameWorkspace(*app);
    ASSERT_TRUE(screen) << app->topName().toStdString();
    ASSERT_TRUE(screen->state().rights().canEditGameData);
    const QString gameId = screen->state().current().id;
    const QString place = QStringLiteral("Ausweichplatz Nord");
    // If the game already had this place, the later checks could not tell whether the edit had
    // arrived.
    ASSERT_NE(backendLocation(gameId), place);

    // The backend goes away once the device holds the club's copy.
    ASSERT_TRUE(app->waitForQuietSync());
    own->stop();
    // Sent by hand so that the app reacts to the lost gateway now, not whenever it would notice by
    // itself.
    emit app->services().backendServices().core().connectivity().changed();
    drainEvents(std::chrono::milliseconds(500));
    auto *location = screen->findChild<QLineEdit *>(QStringLiteral("game_data_location"));
    ASSERT_TRUE(location);
    location->setText(place);
    // setText() does not emit textEdited, which Qt keeps for the user's typing, so the signal is
    // sent by hand for the form to see an edit.
    emit location->textEdited(place);
    ASSERT_TRUE(screen->state().gameData().hasChanges());
    auto *save = screen->findChild<QPushButton *>(QStringLiteral("game_data_save"));
    ASSERT_TRUE(save && save->isVisible() && save->isEnabled());
    save->click();
    ASSERT_TRUE(pollUntil(
        [&] {
            // Saving offline must finish on the device: the workspace shows the new place, the
            // save is no longer running and the form has nothing unsaved.
            return screen->state().current().location == place && !screen->state().isSaving() &&
                   !screen->state().gameData().hasChanges();
        },
        std::chrono::seconds(20)));
    EXPECT_NE(backendLocation(gameId), place) << "nothing leaves the device while the backend is away";
    const std::vector<Json> queued = runTask(app->services().backendServices().offlineQueue().getPending());
    // Counts queued rows whose serialised text contains the operation's name. Two would mean that
    // one click on save queued the edit twice.
    const auto updates = std::count_if(queued.begin(), queued.end(), [](const Json &row) {
        return row.dump().find("updateGame") != std::string::npos;
    });
    EXPECT_EQ(updates, 1) << "the game data only: the comment was not touched";

    // The gateway must be up before the signal goes out, or the app would look again and still
    // find nothing.
    ASSERT_TRUE(own->restart());
    emit app->services().backendServices().core().connectivity().changed();
    ASSERT_TRUE(app->sendOutboxUntil(
        [&] {
            // Both parts are needed: the place can be stored while its queue row still waits to be
            // removed, and an empty queue alone would not show that the edit arrived.
            return backendLocation(gameId) == place &&
                   runTask(app->services().backendServices().offlineQueue().getPending()).empty();
        },
        std::chrono::seconds(150)));
    // Sent once: nothing is left to send again, and a later pass changes nothing.
    drainEvents(std::chrono::milliseconds(1500));
    EXPECT_TRUE(runTask(app->services().backendServices().offlineQueue().getPending()).empty());
    EXPECT_EQ(backendLocation(gameId), place);
}

} // namespace
