// The workspace as a person sees it: the header, the tab bar with its cues and task badge, the
// summary card and the settings selector, the menu, the layout picker, the keyboard and the
// screen reader in German and English. With $QUORVEL_RENDER_DIR set, the screen is saved at
// 1280x720 and 1920x1080.

#include "screens/core/game_day_routes.h"
#include "screens/core/game_routes.h"
#include "screens/game_unified/game_unified_game_data_state.h"
#include "screens/game_unified/game_unified_game_data_tab.h"
#include "screens/game_unified/game_unified_screen.h"
#include "screens/game_unified/game_unified_units_state.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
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

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Gives the game that the screens open with, by value, so a test can change its copy freely. The
// expected texts are worked out from these fields: the team names make the title "FC Demo Quorvel
// vs SV Beispielstadt", and the date and time make the subtitle "14.03.2026 18:30". A change here
// has to be carried into those expectations and into the data list of the accessibility walk.
Game shownGame() {
    Game game = clubGame(kWsGame, kWsOrg, QStringLiteral("FC Demo Quorvel"), QStringLiteral("SV Beispielstadt"));
    game.gameDate = Timestamp::parse(u"2026-03-14T00:00:00Z");
    game.gameTime = QStringLiteral("18:30:00");
    game.location = QStringLiteral("Demo-Arena");
    game.securityCategory = GameSecurityCategory::yellow;
    game.ownTeamSide = QStringLiteral("away");
    return game;
}

// One id fills two arguments of gameTodo, so a single string is enough to name a task.
GameTodo task(const QString &id, bool done) {
    return gameTodo(id, kWsGame, id, done);
}

// Each test sets up env first and then calls open(), which builds the screen on it. Anything a
// screen must see from its start, such as permissions, units or features, therefore has to be set
// before open().
class GameUnifiedScreenTest : public WorkspaceEnvironmentTest {
protected:
    void SetUp() override {
        openWorkspaceScreenEnvironment();
        // One task done and one still to do, so a badge that counts the open tasks shows 1, while
        // one that counted the listed tasks would show 2.
        env->todos = {task(QStringLiteral("a"), true), task(QStringLiteral("b"), false)};
    }
    void TearDown() override {
        // The screen is built on *env, so the window that holds it goes first, while the
        // environment still stands.
        window.reset();
        closeEnvironment();
    }

    // Can be called more than once in a test. Each call points screen at the newly built one, so
    // widgets found before the call belong to the previous screen and have to be looked up again.
    GameUnifiedScreen &open(Game game = shownGame(), int preferred = kTabGame, QSize size = {1280, 720}) {
        screen = placeInNavigator<GameUnifiedScreen>(window, size, *env, GameUnifiedScreen::Services{}, std::move(game),
                                                     std::nullopt, preferred);
        AppNavigator &routes = navigator(window);
        // Each log notes the string its function draws from the route, so a test reads in `opened`
        // both that a page was asked for and for which game or organisation.
        gameDays.answer<GameDayRoute>(routes, [](const GameDayRoute &route) { return route.game.id; });
        stadiums.answer<StadiumSettingsRoute>(routes,
                                              [](const StadiumSettingsRoute &route) { return route.organizationId; });
        // The page builder is handed over here, so a test that needs a real page in the navigator
        // sets guestAccessPage before open(). The same holds for competitionsPage below.
        guestAccess.answer<GameGuestAccessRoute>(
            routes, [](const GameGuestAccessRoute &route) { return route.game.id; }, guestAccessPage);
        competitions.answer<CompetitionsRoute>(
            routes, [](const CompetitionsRoute &route) { return route.organizationId; }, competitionsPage);
        radioLogs.answer<RadioProtocolRoute>(routes, [](const RadioProtocolRoute &route) {
            // Folds both fields of the route into one string: the organisation's id alone, or the
            // id followed by " managed" when canManage is set.
            return route.organizationId + (route.canManage ? QStringLiteral(" managed") : QString());
        });
        // Shown only after the routes have their answers. The events are then run for a moment so
        // that layout and the first reads can settle before a test looks at the screen.
        window->show();
        drainEvents(40ms);
        return *screen;
    }
    // Searches below the screen only and returns null when nothing has the name. Pages of the
    // stack that are not in front are searched too. Dialogs and sheets are looked up through
    // window instead.
    template <typename W> W *find(const QString &name) const { return screen->findChild<W *>(name); }

    std::unique_ptr<QWidget> window;
    GameUnifiedScreen *screen = nullptr;
    RouteLog gameDays, stadiums, guestAccess, competitions, radioLogs;
    // Empty unless a test sets them. A test uses them to hold on to the page that a route opens
    // and to delete it later, which stands for leaving that page.
    std::function<QWidget *(const GameGuestAccessRoute &)> guestAccessPage;
    std::function<QWidget *(const CompetitionsRoute &)> competitionsPage;
};

TEST_F(GameUnifiedScreenTest, HeaderTabsAndBadge) {
    open();
    EXPECT_EQ(find<QLabel>(QStringLiteral("game_unified_title"))->text(),
              QStringLiteral("FC Demo Quorvel vs SV Beispielstadt"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("game_unified_subtitle"))->text(), QStringLiteral("14.03.2026 18:30"));
    EXPECT_EQ(screen->pages()->count(), 7);
    // The number in the object name is the tab's key, not its position in the stack; the page and
    // the badge of kTabTasks both end in 1.
    EXPECT_EQ(screen->pages()->currentWidget()->objectName(), QStringLiteral("game-unified-tab-2"));
    QToolButton *tasks = screen->tabBar()->tabButton(kTabTasks);
    ASSERT_TRUE(tasks);
    auto *badge = tasks->findChild<QLabel *>(QStringLiteral("game_unified_tab_badge_1"));
    ASSERT_TRUE(badge);
    // isVisibleTo looks at the widget and its parents up to the window, so the result does not
    // depend on whether the window itself is on show.
    EXPECT_TRUE(badge->isVisibleTo(window.get()));
    // Of the two tasks from SetUp only "b" is not done.
    EXPECT_EQ(badge->text(), QStringLiteral("1"));
    // The line break is part of the label's text: the long word is split after its hyphen to fit a
    // narrow tab.
    EXPECT_EQ(screen->tabBar()->tabButton(kTabAwayStadium)->text(), QStringLiteral("Auswärts-\nzudariv"));

    tasks->click();
    drainEvents(20ms);
    EXPECT_EQ(screen->state().currentGlobalTabKey(), kTabTasks);
    EXPECT_EQ(screen->pages()->currentWidget()->objectName(), QStringLiteral("game-unified-tab-1"));

    // Every listed task done, or none listed: no badge.
    env->todos = {task(QStringLiteral("a"), true)};
    runTask(screen->state().loadTodos());
    drainEvents(20ms);
    EXPECT_FALSE(badge->isVisibleTo(window.get()));
    env->todos.clear();
    runTask(screen->state().loadTodos());
    drainEvents(20ms);
    EXPECT_FALSE(badge->isVisibleTo(window.get()));
}

// The cues tell whether the strip can be scrolled to either side, so they are tried at the start,
// at the edge of the slack, at the end, and on a window with room for every tab.
TEST_F(GameUnifiedScreenTest, TheStripScrollsWithItsCuesWhenNarrow) {
    open(shownGame(), kTabGame, QSize(420, 720));
    GameUnifiedBottomTabBar *bar = screen->tabBar();
    drainEvents(40ms);
    QScrollBar *scroll = bar->strip()->horizontalScrollBar();
    // Without an overflow at 420 pixels the checks below would have nothing to scroll, so the test
    // stops here.
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(0);
    EXPECT_FALSE(bar->canScrollLeft());
    EXPECT_TRUE(bar->canScrollRight());
    // A strip moved by exactly kHintSlack still counts as standing at its start. The left cue
    // needs a position beyond that.
    scroll->setValue(GameUnifiedBottomTabBar::kHintSlack);
    EXPECT_FALSE(bar->canScrollLeft());
    scroll->setValue(scroll->maximum());
    EXPECT_TRUE(bar->canScrollLeft());
    EXPECT_FALSE(bar->canScrollRight());

    // Wide enough for every tab: nothing to scroll, both cues off.
    open(shownGame(), kTabGame, QSize(1920, 1080));
    // The scroll range comes from the layout, so the events run before the cues are read.
    drainEvents(40ms);
    EXPECT_FALSE(screen->tabBar()->canScrollLeft());
    EXPECT_FALSE(screen->tabBar()->canScrollRight());
}

TEST_F(GameUnifiedScreenTest, SummaryCardFactsAndSelector) {
    // Text made of spaces alone counts as no value and becomes the dash, just as an empty one
    // does.
    EXPECT_EQ(GameUnifiedSummaryCard::valueOrPlaceholder(QStringLiteral("   ")), QStringLiteral("–"));
    // A game without a category gets a label and a grey of its own rather than the dash.
    EXPECT_EQ(GameUnifiedSummaryCard::securityLabel(std::nullopt), QStringLiteral("0 - Keine Kategorie"));
    EXPECT_EQ(GameUnifiedSummaryCard::securityValueColor(std::nullopt), QColor(0x6B, 0x72, 0x80));
    EXPECT_EQ(GameUnifiedSummaryCard::securityLabel(GameSecurityCategory::red), QStringLiteral("Kat. I - Rot"));
    EXPECT_EQ(GameUnifiedSummaryCard::securityValueColor(GameSecurityCategory::yellow), QColor(0x6B, 0x4E, 0x00));

    // Covers the different ways a value can be missing: date and time are unset, the location
    // holds only spaces and the home team is an empty string. All four end up as the same dash.
    Game bare = shownGame();
    bare.gameDate.reset();
    bare.gameTime.reset();
    bare.location = QStringLiteral("  ");
    bare.homeTeam.clear();
    open(bare);
    for (const char *name : {"game-unified-summary-date-value", "game-unified-summary-time-value",
                             "game-unified-summary-location-value", "game-unified-home-name"}) {
        auto *label = find<QLabel>(QString::fromLatin1(name));
        ASSERT_TRUE(label) << name;
        EXPECT_EQ(label->text(), QStringLiteral("–")) << name;
    }
    // With neither date nor time the subtitle has nothing to say, so it is hidden instead of
    // showing a dash as the card does.
    EXPECT_TRUE(find<QLabel>(QStringLiteral("game_unified_subtitle"))->isHidden());

    screen->state().switchToTabKey(kTabSettings);
    drainEvents(20ms);
    // The segments are looked up within this page. The pointer stays good for the rest of the
    // test, because choosing a segment leaves the page in place.
    QWidget *settingsPage = screen->pages()->currentWidget();
    auto *second = settingsPage->findChild<QPushButton *>(QStringLiteral("game-settings-segment-1"));
    ASSERT_TRUE(second);
    second->click();
    // The choice is kept in the screen's state, and the buttons are checked against it below.
    EXPECT_EQ(screen->state().settingsSegment(), 1);
    EXPECT_TRUE(second->isChecked());
    EXPECT_FALSE(settingsPage->findChild<QPushButton *>(QStringLiteral("game-settings-segment-0"))->isChecked());
    second->click(); // the selected segment again keeps it selected
    EXPECT_TRUE(second->isChecked());
}

// The menu is put together for the tab in front, so the list is read again after each switch of
// tab.
TEST_F(GameUnifiedScreenTest, MenuItemsAndTheirActions) {
    open();
    EXPECT_EQ(screen->menuTexts(), (QStringList{QStringLiteral("Neu laden"), QStringLiteral("Spielansicht öffnen"),
                                                QStringLiteral("PDF Export")}));
    // Items are chosen by their id, not by their text, so the choice does not depend on the
    // language.
    screen->chooseMenuItem(QStringLiteral("open_gameday"));
    EXPECT_EQ(gameDays.opened, QStringList{kWsGame});
    screen->state().switchToTabKey(kTabAwayStadium);
    EXPECT_EQ(screen->menuTexts(), (QStringList{QStringLiteral("Neu laden"), QStringLiteral("Zudariv Einstellungen")}));
    // The stadium settings open the stadium page of the game's organisation.
    screen->chooseMenuItem(QStringLiteral("open_stadium_settings"));
    EXPECT_EQ(stadiums.opened, QStringList{shownGame().organizationId});
    // Neither of the two routes opened so far may have ended up at the radio log.
    EXPECT_TRUE(radioLogs.opened.isEmpty());
    screen->state().switchToTabKey(kTabSettings);
    EXPECT_EQ(screen->menuTexts(), QStringList{QStringLiteral("Neu laden")});
    // With the organisation's AI radio log flag on, every tab offers it.
    env->enabledFeatures = {QStringLiteral("ai_radio_protocol")};
    open(shownGame(), kTabSettings);
    EXPECT_EQ(screen->menuTexts(), (QStringList{QStringLiteral("Neu laden"), QStringLiteral("KI-Funkprotokoll")}));
    screen->chooseMenuItem(QStringLiteral("radio_protocol"));
    // The hub opens for the game's club, with the management of its recording for a member who
    // manages the game's settings.
    EXPECT_EQ(radioLogs.opened, QStringList{shownGame().organizationId + QStringLiteral(" managed")});
    // The four counters are added up after the screen has loaded. With the settings tab in front,
    // "reload" must leave the sum as it is: that tab causes no read of the game, the logs, the
    // units or the tasks.
    const int reads = env->gameReads + env->logReads + env->unitReads + env->todoReads;
    screen->chooseMenuItem(QStringLiteral("reload"));
    drainEvents(20ms);
    EXPECT_EQ(env->gameReads + env->logReads + env->unitReads + env->todoReads, reads);
}

TEST_F(GameUnifiedScreenTest, TheInvitationCodesOpenOncePerVisitOfTheirPage) {
    // A QPointer turns null once the page is deleted, so it never points at a page that has gone.
    QPointer<QWidget> page;
    guestAccessPage = [&](const GameGuestAccessRoute &) -> QWidget * {
        page = new QWidget;
        return page;
    };
    open(shownGame(), kTabSettings);
    // A failed ASSERT inside this lambda leaves only the lambda, not the test. The button is
    // looked up anew on each press.
    const auto press = [&] {
        auto *button = find<QPushButton>(QStringLiteral("settings_manage_invites"));
        ASSERT_TRUE(button);
        button->click();
        drainEvents(20ms);
    };
    press();
    // The second press comes while the page of the first is still open and must not open another,
    // so the log below holds a single entry.
    press();
    EXPECT_EQ(guestAccess.opened, QStringList{kWsGame});
    // Once the page is gone the button opens it again.
    delete page.data();
    // Lets the screen take note that the page has ended before the button is pressed again.
    drainEvents(20ms);
    press();
    EXPECT_EQ(guestAccess.opened, (QStringList{kWsGame, kWsGame}));
    delete page.data();
}

TEST_F(GameUnifiedScreenTest, EditingTheCompetitionsOpensTheirScreenAndReadsThemAgainWhenItCloses) {
    QPointer<QWidget> page;
    competitionsPage = [&](const CompetitionsRoute &) -> QWidget * {
        page = new QWidget;
        return page;
    };
    open();
    auto *picker = find<QComboBox>(QStringLiteral("game_data_competition"));
    ASSERT_TRUE(picker);
    // The entry for editing sits among the competitions and is told apart by its data. findData
    // answers -1 when it is missing, which the next line catches.
    const int manage = picker->findData(QStringLiteral("_edit_competitions"));
    ASSERT_GE(manage, 0);
    const int readsBefore = env->competitionReads;
    // Setting the index from code would not send activated, which Qt keeps for a choice made by
    // the user. The signal is therefore sent directly, without opening the list.
    emit picker->activated(manage);
    drainEvents(20ms);
    EXPECT_EQ(competitions.opened, QStringList{shownGame().organizationId});
    // The workspace and the competitions page on top of it.
    EXPECT_EQ(navigator(window).depth(), 2);
    // Opening the page reads nothing. The one further read belongs to its closing, when the list
    // may have changed.
    EXPECT_EQ(env->competitionReads, readsBefore);
    // Deleting the page stands for closing it.
    delete page.data();
    drainEvents(40ms);
    EXPECT_EQ(env->competitionReads, readsBefore + 1);
}

TEST_F(GameUnifiedScreenTest, TheLayoutDialogListsConfirmsAndApplies) {
    open();
    screen->state().switchToTabKey(kTabRadioPartners);
    drainEvents(20ms);
    // No layouts: a notice and no picker.
    screen->chooseMenuItem(QStringLiteral("load_layout"));
    drainEvents(40ms);
    // With an empty list the menu item must end without applying anything.
    EXPECT_TRUE(env->appliedLayouts.isEmpty());

    RadioPartnerLayout home;
    home.id = QStringLiteral("layout-home");
    home.name = QStringLiteral("Heimaufstellung");
    home.layoutType = QStringLiteral("home");
    // The layouts are read when the menu item is chosen, so the same open screen finds the new one
    // without being opened again.
    env->layouts = {home};
    screen->chooseMenuItem(QStringLiteral("load_layout"));
    drainEvents(300ms);
    // The row's name ends in the layout's id, which ties the click below to this layout.
    auto *row = window->findChild<QWidget *>(QStringLiteral("layout_picker_item_layout-home"));
    ASSERT_TRUE(row);
    auto *badge = row->findChild<QLabel *>(QStringLiteral("layout_picker_badge"));
    ASSERT_TRUE(badge);
    // The badge translates the layout's type: "home" is shown as "Heimspiel".
    EXPECT_EQ(badge->text(), QStringLiteral("Heimspiel"));
    // The row is held as a plain QWidget, which has no click(), so a real mouse click is sent.
    QTest::mouseClick(row, Qt::LeftButton);
    drainEvents(400ms);
    QPushButton *confirm = nullptr;
    // The confirm button is found by its text, and the check for visibility leaves out buttons
    // that carry the same text but are not on show.
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Laden") && button->isVisible()) {
            confirm = button;
        }
    }
    ASSERT_TRUE(confirm);
    confirm->click();
    // Applying runs on after the click, so the result is waited for. The five seconds are an upper
    // limit, as the wait ends once the condition holds.
    ASSERT_TRUE(pollUntil([&] { return !env->appliedLayouts.isEmpty(); }, 5s));
    EXPECT_EQ(env->appliedLayouts, QStringList{QStringLiteral("layout-home")});
    // A layout changes the game's units, so after it has been applied they are read again with the
    // forced flag set.
    ASSERT_TRUE(pollUntil([&] { return env->lastUnitsForced; }, 5s));
}

TEST_F(GameUnifiedScreenTest, ATextFieldWithTheFocusStopsTheSwipeAndAPressOutsideEndsTheTyping) {
    // The interaction view is tried here on its own, with a small stack of pages and a counter,
    // without the workspace or its environment.
    QWidget frame;
    frame.resize(800, 600);
    auto *pages = new QStackedWidget;
    auto *first = new QWidget;
    auto *field = new QLineEdit(first);
    field->setGeometry(10, 10, 200, 30);
    auto *free = new QLabel(QStringLiteral("x"), first);
    // 400 pixels wide, so a drag that starts at x = 200 and moves 150 either way ends at 50 or
    // 350, still on the label.
    free->setGeometry(10, 300, 400, 100);
    pages->addWidget(first);
    int swipes = 0;
    auto *bar = new GameUnifiedBottomTabBar([](int) {});
    auto *view = new GameUnifiedInteractionView(
        pages, bar, [&swipes](int step) { swipes += step; }, &frame);
    view->resize(frame.size());
    frame.show();
    drainEvents(20ms);
    // Moves dx sideways and only 2 pixels down, so the gesture is clearly horizontal.
    const auto drag = [&](QWidget *on, int dx) {
        QTest::mousePress(on, Qt::LeftButton, {}, QPoint(200, 50));
        QTest::mouseRelease(on, Qt::LeftButton, {}, QPoint(200 + dx, 52));
    };
    // A drag to the left is a step of +1, so the sum goes from 0 to 1.
    drag(free, -150);
    EXPECT_EQ(swipes, 1);
    field->setFocus();
    drainEvents(20ms);
    ASSERT_TRUE(view->textInputFocused());
    EXPECT_FALSE(view->swipeEnabled());
    // This moves 145 pixels to the right and would be a step of -1 on free space. With the field
    // holding the focus the sum stays at 1.
    QTest::mousePress(field, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(field, Qt::LeftButton, {}, QPoint(150, 6));
    EXPECT_EQ(swipes, 1);
    // A press on free space takes the focus away, and swiping works again.
    drag(free, 150);
    drainEvents(20ms);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(view->swipeEnabled());
    // The same drag that took the focus away has already counted: its press ended the typing, and
    // its release 150 pixels further right gave a step of -1, so 1 becomes 0.
    EXPECT_EQ(swipes, 0);
}

// The officials' fields stand one under the other: a list that opened again after its pick would
// lie over the next field.
TEST_F(GameUnifiedScreenTest, ASuggestionPickedClosesItsListAndTheTextItselfIsNoSuggestion) {
    Game earlier = shownGame();
    earlier.id = QStringLiteral("earlier");
    earlier.referee = QStringLiteral("Meier Anton");
    Game older = shownGame();
    older.id = QStringLiteral("older");
    older.referee = QStringLiteral("Meier Berta");
    // The suggestions come from the referees of the organisation's other games. Both names begin
    // with "Meier", so "Mei" matches the two of them.
    env->organizationGames = {earlier, older};
    // As the server answers the older keys: with the newer one they translate into.
    env->permissions = {QStringLiteral("can_see_game_data"), QStringLiteral("can_edit_game_data"),
                        QStringLiteral("game_manage_data")};
    open();
    QLineEdit *referee = nullptr;
    // The field is looked up afresh on each try, because the page in front may still be loading or
    // changing when open() returns.
    ASSERT_TRUE(pollUntil([&] {
        referee = screen->pages()->currentWidget()->findChild<QLineEdit *>(QStringLiteral("game_data_referee"));
        return referee && referee->isVisible();
    }));
    referee->setFocus();
    QTest::keyClicks(referee, QStringLiteral("Mei"));
    drainEvents(20ms);
    QCompleter *completer = referee->findChild<QCompleter *>();
    ASSERT_TRUE(completer);
    ASSERT_TRUE(completer->popup()->isVisible());
    // completionModel holds only the entries that match the typed text, so this counts the
    // suggestions on offer and not all known names.
    EXPECT_EQ(completer->completionModel()->rowCount(), 2);
    EXPECT_LE(completer->maxVisibleItems(), 6);

    // The keys go to the popup because it takes the keyboard while it is open. Down moves to the
    // first entry and Return picks it.
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    drainEvents(20ms);
    EXPECT_EQ(referee->text(), QStringLiteral("Meier Anton"));
    EXPECT_FALSE(completer->popup()->isVisible());
    // A pick has to reach the form as typing does. The field's text alone would not be saved.
    EXPECT_EQ(screen->state().gameData().form().referee, QStringLiteral("Meier Anton"));

    // Typing the whole of one name offers only the others.
    referee->clear();
    QTest::keyClicks(referee, QStringLiteral("Meier Berta"));
    drainEvents(20ms);
    // "Meier Berta" matches only itself, and a name equal to the text is left out. Nothing remains
    // to offer, so the list stays shut.
    EXPECT_FALSE(completer->popup()->isVisible());
}

TEST_F(GameUnifiedScreenTest, AGameChangeFromElsewhereKeepsTheGameTabsScrollFocusAndTyping) {
    open(shownGame(), kTabGame, {1280, 720});
    auto *page = qobject_cast<QScrollArea *>(screen->pages()->currentWidget());
    ASSERT_TRUE(page);
    QScrollBar *bar = page->verticalScrollBar();
    // The page has to be taller than its view, or a kept scroll position would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    auto *referee = page->findChild<QLineEdit *>(QStringLiteral("game_data_referee"));
    ASSERT_TRUE(referee);
    referee->setFocus();
    QTest::keyClicks(referee, QStringLiteral("Meier"));
    drainEvents(20ms);
    // Scrolled after the typing, so that focus and key presses can no longer move the position
    // that is compared later. Half way is neither the start nor the end, so a reset to either
    // would show.
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    // The stack holds its pages in the order of visibleTabKeys, so the position of a key there is
    // also the index of its page.
    const int settings = screen->state().visibleTabKeys().indexOf(kTabSettings);
    // If the page were rebuilt, this pointer would turn null and the comparison further down would
    // fail.
    QPointer<QWidget> settingsPage = screen->pages()->widget(settings);
    auto *conclude = settingsPage->findChild<QAbstractButton *>(QStringLiteral("settings_conclude"));
    ASSERT_TRUE(conclude);
    // The game has not ended yet, so there is nothing to conclude. The button changes only with
    // the status pushed below.
    EXPECT_FALSE(conclude->isEnabled());

    // Another device ended the game and changed its place.
    Game moved = shownGame();
    moved.status = QStringLiteral("fulltime");
    moved.location = QStringLiteral("Nordkurve");
    // The environment gets the new game as well as the push, so a read that follows the push
    // answers with the same game and does not bring back the old status.
    env->game = moved;
    ASSERT_TRUE(env->onGame);
    env->onGame(moved);
    drainEvents(40ms);
    // Shows that the change has arrived. Only then does it mean anything that page, scroll, focus
    // and text are unchanged.
    ASSERT_EQ(screen->state().current().status, QStringLiteral("fulltime"));
    EXPECT_EQ(screen->pages()->currentWidget(), page);
    EXPECT_EQ(bar->value(), scrolled);
    // The window remembers its focus widget even while it is not the active window, whereas
    // hasFocus() would also need it to be active.
    EXPECT_EQ(window->focusWidget(), referee);
    EXPECT_EQ(referee->text(), QStringLiteral("Meier"));
    // The typed text must survive in the form as well as in the field, because the new game
    // carries no referee that could replace it.
    EXPECT_EQ(screen->state().gameData().form().referee, QStringLiteral("Meier"));
    // The settings offer the corrections of the new status on the page as it stands.
    EXPECT_EQ(screen->pages()->widget(settings), settingsPage.data());
    EXPECT_TRUE(conclude->isEnabled());
    // At "fulltime" the two buttons swap: concluding becomes possible, and ending the game no
    // longer is.
    EXPECT_FALSE(settingsPage->findChild<QAbstractButton *>(QStringLiteral("settings_final"))->isEnabled());
    EXPECT_EQ(screen->pages()->count(), screen->state().visibleTabKeys().size());
}

TEST_F(GameUnifiedScreenTest, TheGameTabFollowsTheEditRightWhileTheOtherPagesStay) {
    open(shownGame(), kTabGame);
    ASSERT_TRUE(find<QLineEdit>(QStringLiteral("game_data_referee")));
    QPointer<QWidget> protocol = screen->pages()->widget(screen->state().visibleTabKeys().indexOf(kTabProtocol));
    // The edit right goes, the view right stays: the game tab turns read-only, the protocol page
    // it shares the screen with stays as it was.
    env->permissions = {QStringLiteral("can_read_protocol"), QStringLiteral("can_see_game_data")};
    Game scored = shownGame();
    scored.homeScore = 2;
    env->game = scored;
    env->onGame(scored);
    // The rights change only once they are read again. The push before it brings the new score in
    // the same step, so both changes meet on the open screen.
    runTask(screen->state().checkPermissions());
    drainEvents(40ms);
    // Makes sure the right is really gone before the game page is judged.
    ASSERT_FALSE(screen->state().rights().canEditGameData);
    // The game page is looked up again, because it may be replaced when it turns read-only. The
    // protocol page may not be.
    QWidget *game = screen->pages()->widget(screen->state().visibleTabKeys().indexOf(kTabGame));
    EXPECT_FALSE(game->findChild<QLineEdit *>(QStringLiteral("game_data_referee")));
    EXPECT_TRUE(game->findChild<QWidget *>(QStringLiteral("game_data_score_view")));
    EXPECT_EQ(screen->pages()->widget(screen->state().visibleTabKeys().indexOf(kTabProtocol)), protocol.data());
}

TEST_F(GameUnifiedScreenTest, TheUnitsCardsInformationShowsTheContactAndCopiesTheNumber) {
    Unit north = clubUnit(QStringLiteral("unit-north"), QStringLiteral("Ordner Nord"));
    Unit medics = clubUnit(QStringLiteral("unit-medics"), QStringLiteral("Sanitäter"));
    GameUnit withContact;
    withContact.id = QStringLiteral("gu-north");
    withContact.unitId = north.id;
    withContact.responsible = QStringLiteral(" Anna Berg ");
    withContact.phoneNumber = QStringLiteral(" 0151 2345678 ");
    withContact.unit = north;
    // Starts as a copy, so id, unit, responsible person and number all have to be replaced. The
    // person becomes blank and the number unset, which both count as missing.
    GameUnit bare = withContact;
    bare.id = QStringLiteral("gu-medics");
    bare.unitId = medics.id;
    bare.responsible = QStringLiteral("  ");
    bare.phoneNumber.reset();
    bare.unit = medics;
    env->units = {withContact, bare};
    open(shownGame(), kTabGame);
    QStringList snacks;
    // Collects the texts of the notices so that the one from copying can be compared. With screen
    // as the context, the connection ends together with it.
    QObject::connect(&screen->state(), &GameUnifiedScreenState::snack, screen,
                     [&snacks](GameUnifiedScreenState::SnackKind, const QString &text) { snacks << text; });
    QToolButton *info = nullptr;
    // The button appears once the units have been read, so the lookup is repeated and its result
    // kept in info.
    ASSERT_TRUE(
        pollUntil([&] { return (info = find<QToolButton>(QStringLiteral("game_data_unit_info_unit-north"))); }));
    EXPECT_EQ(info->toolTip(), QStringLiteral("Information"));
    // Without a responsible person or number a unit has no button.
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("game_data_unit_info_unit-medics")));

    info->click();
    drainEvents(20ms);
    // The dialog lies over the screen in the same window, so it is searched for from the window.
    auto *content = window->findChild<QWidget *>(QStringLiteral("game_unit_info"));
    ASSERT_TRUE(content);
    QStringList values;
    for (QLabel *value : content->findChildren<QLabel *>(QStringLiteral("app_info_row_value"))) {
        values << value->text();
    }
    // Both values are shown without their outer spaces, and there is no third row.
    EXPECT_EQ(values, (QStringList{QStringLiteral("Anna Berg"), QStringLiteral("0151 2345678")}));
    auto *copy = content->findChild<QToolButton *>(QStringLiteral("game_unit_info_copy_phone"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Kopieren"));
    copy->click();
    // The clipboard gets the trimmed number, as it is shown, not the stored one with its spaces.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0151 2345678"));
    EXPECT_EQ(snacks, QStringList{QStringLiteral("Telefonnummer in Zwischenablage kopiert")});
    window->findChild<QPushButton *>(QStringLiteral("app_info_close"))->click();
    drainEvents(20ms);

    // The dialog of a unit without either value holds its title and close button alone.
    widgets::DialogOverlay *overlay = showGameUnitInfoDialog(screen, screen->state(), bare);
    ASSERT_TRUE(overlay);
    auto *empty = overlay->findChild<QWidget *>(QStringLiteral("game_unit_info"));
    ASSERT_TRUE(empty);
    // The content widget exists but is hidden when it has no rows.
    EXPECT_FALSE(empty->isVisibleTo(overlay));
    EXPECT_TRUE(overlay->findChild<QPushButton *>(QStringLiteral("app_info_close")));
}

// The edit button of a picked unit opens its contacts sheet with the contacts as they stand; the
// saved sheet's trimmed values become unsaved picks that the row shows at once.
TEST_F(GameUnifiedScreenTest, APickedUnitsContactsSheetTakesItsValuesAsUnsavedPicks) {
    Unit north = clubUnit(QStringLiteral("unit-north"), QStringLiteral("Ordner Nord"));
    GameUnit assignedNorth;
    assignedNorth.id = QStringLiteral("gu-north");
    assignedNorth.unitId = north.id;
    assignedNorth.responsible = QStringLiteral("Anna Berg");
    assignedNorth.phoneNumber = QStringLiteral("0151 2345678");
    assignedNorth.unit = north;
    // orgUnits are the units that can be picked, units those already assigned to the game. The
    // same unit is in both, so its row starts out picked and has an edit button.
    env->orgUnits = {north};
    env->units = {assignedNorth};
    open(shownGame(), kTabRadioPartners);
    QToolButton *edit = nullptr;
    // Waits for the row first and then for the button inside it, as the list is filled only after
    // its read.
    ASSERT_TRUE(pollUntil([&] {
        auto *row = find<QWidget>(QStringLiteral("units_row_unit-north"));
        return row && (edit = row->findChild<QToolButton *>(QStringLiteral("units_row_edit")));
    }));
    // Loading the assigned contacts is not a change. This makes the later true the work of the
    // sheet alone.
    EXPECT_FALSE(screen->state().units().hasUnsavedChanges());

    edit->click();
    widgets::AppSheetField *responsible = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        return (responsible = window->findChild<widgets::AppSheetField *>(QStringLiteral("unit_contact_responsible")));
    }));
    auto *phone = window->findChild<widgets::AppSheetField *>(QStringLiteral("unit_contact_phone"));
    ASSERT_TRUE(phone);
    // The sheet starts from the contacts of the game's assignment.
    EXPECT_EQ(responsible->text(), QStringLiteral("Anna Berg"));
    EXPECT_EQ(phone->text(), QStringLiteral("0151 2345678"));
    responsible->setText(QStringLiteral("  Ben Kurz "));
    phone->setText(QStringLiteral(" 0170 111 "));
    auto *save = window->findChild<QPushButton *>(QStringLiteral("unit_contact_save"));
    ASSERT_TRUE(save);
    save->click();
    ASSERT_TRUE(pollUntil([&] { return screen->state().units().hasUnsavedChanges(); }));
    const auto &selection = screen->state().units().selection();
    // The picks are keyed by the unit's id, "unit-north", not by that of its assignment,
    // "gu-north".
    EXPECT_EQ(selection.responsibles.value(north.id), QStringLiteral("Ben Kurz"));
    EXPECT_EQ(selection.phones.value(north.id), QStringLiteral("0170 111"));
    // There is only one unit, so the label's name is enough to find the right row.
    ASSERT_TRUE(pollUntil([&] {
        auto *person = find<QLabel>(QStringLiteral("units_row_person"));
        return person && person->text() == QStringLiteral("Ben Kurz");
    }));
}

TEST_F(GameUnifiedScreenTest, TheWorkspacesOwnTimeSheetsSayWhatTheyRecalculateAndRefuseAsInformation) {
    Game running = shownGame();
    running.status = QStringLiteral("second_half");
    // The environment answers with the same running game, so a read after opening does not take
    // the screen back to a status in which the buttons below are off.
    env->game = running;
    open(running, kTabSettings);
    // Checks that the button is enabled before the click, since a disabled button would ignore it
    // and the failure would only show up later as a missing sheet. The wait gives the sheet time
    // to open.
    const auto press = [&](const char *name) {
        auto *button = window->findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
        drainEvents(300ms);
    };
    press("settings_manual");
    QWidget *sheet = window->findChild<QWidget *>(QStringLiteral("gameday_custom_time"));
    ASSERT_TRUE(sheet);
    auto *note = sheet->findChild<QLabel *>(QStringLiteral("gameday_custom_time_markers_note"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("Hinweis: Es werden nur die Spielzeit-Marker")));
    auto *set = sheet->findChild<QPushButton *>(QStringLiteral("gameday_custom_time_set"));
    ASSERT_TRUE(set);
    // The sheet's button carries text only.
    EXPECT_TRUE(set->icon().isNull());
    // A refused time keeps the sheet open and says why as information.
    auto *time = sheet->findChild<QWidget *>(QStringLiteral("gameday_custom_time_field"))->findChild<QLineEdit *>();
    // 60 is past the highest value, 59, that the part after the colon can have, so the time is
    // refused.
    QTest::keyClicks(time, QStringLiteral("12:60"));
    set->click();
    drainEvents(60ms);
    EXPECT_TRUE(window->findChild<QWidget *>(QStringLiteral("gameday_custom_time")));
    widgets::SnackBarWidget *snack = widgets::CustomSnackBar::current(screen);
    ASSERT_TRUE(snack);
    // A refused input is a hint to the user and not a failure, so it is not shown as an error.
    EXPECT_EQ(snack->kind(), widgets::CustomSnackBar::Kind::Info);
    // The refused text is removed before Escape closes the sheet.
    time->clear();
    QTest::keyClick(time, Qt::Key_Escape);
    // findChild also finds hidden widgets, so the wait has to last until the closed sheet is
    // deleted and not merely out of sight.
    drainEvents(400ms);
    ASSERT_FALSE(window->findChild<QWidget *>(QStringLiteral("gameday_custom_time")));

    // The end of the game at a chosen moment: its finish button carries no icon either.
    press("settings_final");
    auto *finish = window->findChild<QPushButton *>(QStringLiteral("gameday_end_finish"));
    ASSERT_TRUE(finish);
    EXPECT_TRUE(finish->icon().isNull());
}

TEST_F(GameUnifiedScreenTest, AccessibilityWalkAndRenders) {
    const QString folder = renderFolder();
    // Collects the faults of all passes, so one run reports every one of them instead of stopping
    // at the first.
    QStringList faults;
    // Texts that come from the data and stay the same in both languages. The walk is given them so
    // that it can tell them from the screen's own wording.
    const QStringList data{QStringLiteral("FC Demo Quorvel vs SV Beispielstadt"), QStringLiteral("14.03.2026 18:30"),
                           QStringLiteral("Ordner Nord"), QStringLiteral("Sanitäter")};
    // The radio partner tab lists the organisation's units, one of them picked for the game.
    Unit north = clubUnit(QStringLiteral("unit-north"), QStringLiteral("Ordner Nord"));
    north.abbreviation = QStringLiteral("ON");
    north.defaultResponsible = QStringLiteral("Anna Berg");
    Unit medics = clubUnit(QStringLiteral("unit-medics"), QStringLiteral("Sanitäter"));
    medics.description = QStringLiteral("Erste Hilfe am Block C");
    env->orgUnits = {north, medics};
    GameUnit deployed;
    deployed.id = QStringLiteral("gu-north");
    deployed.unitId = north.id;
    deployed.responsible = QStringLiteral("Anna Berg");
    deployed.phoneNumber = QStringLiteral("0151 2345678");
    deployed.unit = north;
    env->units = {deployed};
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Set before open(), so that the screen is built in this language from the start.
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            // Two languages, two sizes and three tabs make twelve looks, and the pass without
            // permission adds one for each language.
            for (int tab : {kTabGame, kTabSettings, kTabRadioPartners}) {
                open(shownGame(), tab, size);
                // The name holds language, tab key and size, as in workspace_de_tab2_1280x720.png,
                // so no picture overwrites another.
                lookAt(*window, AccessibilityWalk{language, data}, language, folder,
                       QStringLiteral("workspace_%1_tab%2_%3x%4.png")
                           .arg(language)
                           .arg(tab)
                           .arg(size.width())
                           .arg(size.height()),
                       faults);
            }
        }
        // Leaves only a right that opens none of the tabs' contents, to look at the screen's
        // notice for missing permission.
        env->permissions = {QStringLiteral("can_export_protocol_pdf")};
        open();
        lookAt(*window, AccessibilityWalk{language, {}}, language + QStringLiteral(" (no permission)"), folder,
               QStringLiteral("workspace_%1_no_permission.png").arg(language), faults);
        // Gives full rights again, because the next language runs through the three tabs first.
        env->permissions = {QStringLiteral("admin")};
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel::test
