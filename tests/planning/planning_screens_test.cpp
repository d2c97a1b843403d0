// The finish of a match day and the season's game list as a member meets them: the checks and
// the write of the finish with a failing location stop, a stored comment that never overwrites
// typed text, the list's pages, rights and empty state, the keyboard and the screen reader.
// With $QUORVEL_RENDER_DIR set, the screens are saved at 1280x720 and 1920x1080 in both languages.

#include "screens/planning/game_finish_screen.h"
#include "screens/planning/season_games_list.h"
#include "screens/planning/season_games_screen.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include "gameday/club_game.h"
#include "planning_screen_fixture.h"

#include "../support/accessibility_walk.h"
#include "../support/coro_test.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Only the home score is set, so the finish screen starts with one filled goal field and one empty
// one. The status is not yet the finished one, which the tests expect to be written.
Game finishGame() {
    Game game = clubGame(QStringLiteral("game-1"), QStringLiteral("org-1"), QStringLiteral("FC Demo Quorvel"),
                         QStringLiteral("SV Beispielstadt"), QStringLiteral("fulltime"));
    game.gameDate = Timestamp::parse(u"2026-08-10");
    game.location = QStringLiteral("Waldstadion");
    game.homeScore = 2;
    return game;
}

// Gives null when no line edit has this object name. The callers use the result at once, so
// renaming a field in the screen crashes these tests instead of failing them politely.
QLineEdit *field(QWidget *screen, const char *name) {
    return screen->findChild<QLineEdit *>(QString::fromLatin1(name));
}

class PlanningScreensTest : public PlanningScreenTest {
protected:
    // The base class sets English, so German must be set after it. The error text expected further
    // down, "Fehler: ...", depends on this.
    void SetUp() override {
        PlanningScreenTest::SetUp();
        setLanguage(QStringLiteral("de"));
    }
};

TEST_F(PlanningScreensTest, FinishChecksTheCountsBeforeAsking) {
    struct Case {
        const char *total, *guests;
        bool asks;
    };
    // The same limits as in finishRefusal, seen from the screen: equal counts pass, 101 guests of
    // 100 do not, and an empty total leaves 50 guests unchecked. A refusal shows as the
    // confirmation never opening.
    const Case cases[] = {{"100", "100", true}, {"100", "101", false}, {"", "50", true}};
    for (const Case &c : cases) {
        std::optional<bool> result;
        // Each open replaces the window and with it the previous row's screen, so no text or
        // dialog is carried over. The environment is shared, though, so a write made by an earlier
        // row would show up in the later ones.
        auto *screen =
            open<GameFinishScreen>({1280, 720}, env, finishGame(), std::optional<QString>(QStringLiteral("m-1")),
                                   [&result](bool done) { result = done; });
        field(screen, "gameFinishTotalSpectators")->setText(QString::fromLatin1(c.total));
        field(screen, "gameFinishGuestSpectators")->setText(QString::fromLatin1(c.guests));
        screen->findChild<QPushButton *>(QStringLiteral("gameFinishButton"))->click();
        drainEvents(300ms);
        EXPECT_EQ(window->findChild<QPushButton *>(QStringLiteral("app_confirm_accept")) != nullptr, c.asks)
            << c.guests;
        // After the question is cancelled the screen must be where a refusal leaves it: nothing
        // written, the button usable again and the callback not called. That is why the checks
        // below serve both kinds of row.
        if (c.asks) {
            answer(false);
        }
        EXPECT_TRUE(env.updates.empty());
        EXPECT_TRUE(screen->findChild<QPushButton *>(QStringLiteral("gameFinishButton"))->isEnabled());
        EXPECT_FALSE(result.has_value());
    }
}

TEST_F(PlanningScreensTest, FinishWritesTheGameAndKeepsEmptyFieldsAsTheyAre) {
    std::optional<bool> result;
    env.comment = QStringLiteral("stored comment");
    auto *screen = open<GameFinishScreen>({1280, 720}, env, finishGame(), std::optional<QString>(QStringLiteral("m-1")),
                                          [&result](bool done) { result = done; });
    // A known score is filled in, while a missing one shows as an empty field and not as 0. The
    // update below relies on that difference.
    EXPECT_EQ(field(screen, "gameFinishHomeGoals")->text(), QStringLiteral("2"));
    EXPECT_EQ(field(screen, "gameFinishGuestGoals")->text(), QString());
    EXPECT_EQ(screen->findChild<QPlainTextEdit *>(QStringLiteral("gameFinishComment"))->toPlainText(),
              QStringLiteral("stored comment"));
    // Blanking a comment that was loaded is a deliberate change. The three spaces are trimmed to
    // nothing, and the update carries an empty comment with its flag set, which clears the stored
    // one.
    screen->findChild<QPlainTextEdit *>(QStringLiteral("gameFinishComment"))->setPlainText(QStringLiteral("   "));
    screen->findChild<QPushButton *>(QStringLiteral("gameFinishButton"))->click();
    answer(true);
    ASSERT_EQ(env.updates.size(), 1u);
    const GameUpdateArgs &args = env.updates.front().second;
    EXPECT_EQ(args.homeScore, 2);
    // Fields left empty stay without a value in the update. A 0 here would record a score or a
    // crowd that nobody entered.
    EXPECT_FALSE(args.guestScore.has_value());
    EXPECT_FALSE(args.totalSpectators.has_value());
    EXPECT_EQ(args.status, QStringLiteral("gameday_finish"));
    EXPECT_TRUE(args.updateGamedayComment);
    // The optional must hold an empty text. No value at all would fail this comparison, and it
    // stands for a comment that is left alone.
    EXPECT_EQ(args.gamedayComment, QString());
    // On success the location sharing of this very game is stopped, one push is made and the
    // callback gets true. The test with a failing stop shows what is left out when this step
    // breaks.
    EXPECT_EQ(env.stopped, QStringList{QStringLiteral("game-1")});
    EXPECT_EQ(env.pushes, 1);
    EXPECT_EQ(result, true);
}

TEST_F(PlanningScreensTest, AnUntouchedEmptyCommentLeavesTheStoredOneAndATypedOneIsWritten) {
    // No stored comment reached this device: finishing must not clear the backend's.
    for (const QString &typed : {QString(), QStringLiteral(" Ruhiger Spieltag ")}) {
        // The environment outlives the round, so without clearing it the second round would count
        // two updates.
        env.updates.clear();
        // The empty callback is spelled out with its type because open forwards its arguments
        // through a template, which can't deduce a type from {}. Finishing has to work without a
        // callback too.
        auto *screen =
            open<GameFinishScreen>({1280, 720}, env, finishGame(), std::nullopt, std::function<void(bool)>{});
        // A null string stands for "never touched"; an empty but non-null one would mean something
        // was typed. So the first round leaves the field alone and the second fills it.
        if (!typed.isNull()) {
            screen->findChild<QPlainTextEdit *>(QStringLiteral("gameFinishComment"))->setPlainText(typed);
        }
        screen->findChild<QPushButton *>(QStringLiteral("gameFinishButton"))->click();
        answer(true);
        ASSERT_EQ(env.updates.size(), 1u);
        const GameUpdateArgs &args = env.updates.front().second;
        // The flag and the value go together: untouched gives false and no value, while " Ruhiger
        // Spieltag " gives true and the text without its outer spaces.
        EXPECT_EQ(args.updateGamedayComment, !typed.isNull());
        EXPECT_EQ(args.gamedayComment, typed.isNull() ? std::nullopt : std::optional<QString>(typed.trimmed()));
    }
}

TEST_F(PlanningScreensTest, AFailingLocationStopShowsAfterTheGameWasQueued) {
    // Makes the stop of the location sharing fail, which comes after the game's update and before
    // the push.
    env.failStop = true;
    std::optional<bool> result;
    auto *screen =
        open<GameFinishScreen>({1280, 720}, env, finishGame(), std::nullopt, [&result](bool done) { result = done; });
    screen->findChild<QPushButton *>(QStringLiteral("gameFinishButton"))->click();
    answer(true);
    // The update already made is kept, not taken back. The failure ends the run before the push
    // and the callback, and the button is enabled again so that the member can retry.
    EXPECT_EQ(env.updates.size(), 1u);
    EXPECT_EQ(env.pushes, 0);
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(screen->findChild<QPushButton *>(QStringLiteral("gameFinishButton"))->isEnabled());
    EXPECT_TRUE(window->findChild<QWidget *>()); // still open
    // Unlike the fixture's shown(), this takes hidden labels as well, so the count of one below
    // also rules out a second copy of the error that isn't visible.
    const QStringList texts = [&] {
        QStringList out;
        for (auto *bar : window->findChildren<widgets::SnackBarWidget *>()) {
            out << bar->text();
        }
        for (QLabel *label : window->findChildren<QLabel *>()) {
            out << label->text();
        }
        return out;
    }();
    // filter looks for a part of the text, so words around the message do no harm. The message is
    // the one the failing stop raised, after the German prefix.
    EXPECT_TRUE(texts.filter(QStringLiteral("Fehler: location share stuck")).size() == 1)
        << texts.join('|').toStdString();
}

TEST_F(PlanningScreensTest, AStoredCommentNeverReplacesTypedText) {
    // The stored comment arrives after the first event loop turn; what was typed before stays.
    env.comment = QStringLiteral("stored");
    // The window is built by hand because open runs the event loop for 60 ms before it returns.
    // The stored comment could arrive in that time, and the typed text would no longer be first.
    window = std::make_unique<QWidget>();
    auto *screen = new GameFinishScreen(env, finishGame(), std::nullopt, {}, window.get());
    screen->findChild<QPlainTextEdit *>(QStringLiteral("gameFinishComment"))
        ->setPlainText(QStringLiteral("typed first"));
    // Gives the stored comment time to arrive; only then does the check say anything about
    // overwriting.
    drainEvents(100ms);
    EXPECT_EQ(screen->findChild<QPlainTextEdit *>(QStringLiteral("gameFinishComment"))->toPlainText(),
              QStringLiteral("typed first"));
}

// The kick-off is the same for every game, so the day alone sets the order. The id is part of the
// guest team's name, which lets a search or a card's text pick out a single game. The day must
// exist in September, so 1 to 30.
Game seasonGame(const char *id, int day, const char *status) {
    Game game;
    game.id = QString::fromLatin1(id);
    game.homeTeam = QStringLiteral("FC Demo");
    game.guestTeam = QStringLiteral("SV %1").arg(QString::fromLatin1(id));
    game.gameDate = Timestamp::fromQDateTime(QDateTime(QDate(2026, 9, day), QTime(0, 0)));
    game.gameTime = QStringLiteral("15:30");
    game.status = QString::fromLatin1(status);
    return game;
}

// What a reader hears for each card of the shown page, in order; nothing while no list shows.
QStringList shownRows(const SeasonGamesScreen &screen) {
    // The texts are read from the model, not from painted cards, so rows scrolled out of view
    // count too. The list is hidden while the empty state shows, and then the result is empty
    // whatever the model holds.
    const planning_ui::SeasonGamesListView *list = screen.pageList(screen.selectedPage());
    QStringList rows;
    if (!list->isVisible()) {
        return rows;
    }
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        rows << list->model()->index(i, 0).data(Qt::AccessibleTextRole).toString();
    }
    return rows;
}

// The club is "org-1", the same one the fixture sets up the data refresh for. With another id the
// refresh notices in the tests would not be meant for this list.
SeasonGamesScreen::Arguments seasonArgs(std::optional<QString> member) {
    GameSeason season;
    season.id = QStringLiteral("season-1");
    season.season = QStringLiteral("2026/27");
    return {QStringLiteral("org-1"), season, std::move(member), true};
}

TEST_F(PlanningScreensTest, SeasonListRightsGateTheMenuAndTheAddButton) {
    env.games = {seasonGame("a", 3, "scheduled"), seasonGame("b", 1, "gameday_finish")};
    struct Case {
        std::optional<QString> member;
        QStringList granted;
        QStringList menu;
        bool add;
    };
    // Without a member a granted right has no effect. Reading the protocol is enough for its menu
    // entry, and so is editing it; managing the data adds "create" and the add button. The
    // expected menu is compared as a list, so the order of the entries counts as well.
    const Case cases[] = {
        {std::nullopt, {QStringLiteral("game_manage_data")}, {}, false},
        {QStringLiteral("m-1"), {QStringLiteral("can_read_protocol")}, {QStringLiteral("protocol_center")}, false},
        {QStringLiteral("m-1"),
         {QStringLiteral("game_manage_data"), QStringLiteral("can_edit_protocol")},
         {QStringLiteral("protocol_center"), QStringLiteral("create")},
         true},
    };
    for (const Case &c : cases) {
        env.granted = c.granted;
        auto *screen = open<SeasonGamesScreen>({1280, 720}, env, navigation, seasonArgs(c.member));
        EXPECT_EQ(screen->menuValues(), c.menu);
        // With no entries the options button is hidden instead of opening an empty menu.
        // isVisibleTo asks about the widget within the window, whether or not the window itself is
        // on the screen.
        EXPECT_EQ(screen->optionsButton()->isVisibleTo(window.get()), !c.menu.isEmpty());
        EXPECT_EQ(screen->addButton()->isVisibleTo(window.get()), c.add);
    }
    // Without the right the empty state's button only explains.
    env.games.clear();
    env.granted.clear();
    auto *screen = open<SeasonGamesScreen>({1280, 720}, env, navigation, seasonArgs(std::nullopt));
    // Calls the action directly, as the empty state's button would, although the menu doesn't
    // offer it here. The right is checked again at this point: a dialog opens and nothing is
    // navigated to.
    screen->chooseMenu(QStringLiteral("create"));
    drainEvents(200ms);
    EXPECT_TRUE(navigation.opened.isEmpty());
    EXPECT_TRUE(window->findChild<widgets::DialogOverlay *>());
}

// A notice of the club's games reloads the open list; one of another area does not. A right given
// while the list is open shows its entries without a reload of the games.
TEST_F(PlanningScreensTest, SeasonListFollowsRefreshNoticesAndRightChanges) {
    env.games = {seasonGame("a", 3, "scheduled")};
    auto *screen = open<SeasonGamesScreen>({1280, 720}, env, navigation, seasonArgs(QStringLiteral("m-1")));
    ASSERT_TRUE(screen->refreshBoundary());
    EXPECT_EQ(screen->state()->games().size(), 1u);
    env.games.push_back(seasonGame("b", 5, "scheduled"));
    // The environment already holds two games, so any reload would show the second. The count
    // staying at 1 through half a second proves that the notice about units was passed over.
    coordinator->invalidateCurrent({DataRefreshArea::units}, std::nullopt);
    drainEvents(500ms);
    EXPECT_EQ(screen->state()->games().size(), 1u);
    coordinator->invalidateCurrent({DataRefreshArea::games}, std::nullopt);
    // The reload runs on the event loop at a time the test doesn't control, so it polls for up to
    // five seconds instead of waiting a fixed time.
    EXPECT_TRUE(pollUntil([&] { return screen->state()->games().size() == 2u; }, 5s));

    EXPECT_FALSE(screen->state()->canManageData());
    // Changing the rights in the environment is not enough; the screen hears of it through the
    // notice. Both directions are tried, since a right taken away must hide the button as surely
    // as a new one shows it.
    env.granted = {QStringLiteral("game_manage_data")};
    env.notifyPermissions();
    EXPECT_TRUE(pollUntil([&] { return screen->state()->canManageData(); }, 5s));
    EXPECT_TRUE(screen->addButton()->isVisibleTo(window.get()));
    env.granted.clear();
    env.notifyPermissions();
    EXPECT_TRUE(pollUntil([&] { return !screen->state()->canManageData(); }, 5s));
    EXPECT_FALSE(screen->addButton()->isVisibleTo(window.get()));
}

// The desktop's swipe between the pages: Ctrl+PageDown/PageUp, a sideways wheel (or Shift with the
// wheel), and a sideways drag, which on a card is no tap; an upright wheel only scrolls.
TEST_F(PlanningScreensTest, SeasonListPagesTurnByKeysWheelAndDrag) {
    env.games = {seasonGame("a", 3, "scheduled"), seasonGame("b", 1, "gameday_finish")};
    auto *screen = open<SeasonGamesScreen>({1280, 720}, env, navigation, seasonArgs(QStringLiteral("m-1")));
    ASSERT_EQ(screen->selectedPage(), 0);
    // The focus is in the search field on purpose: the page keys have to work while someone is
    // typing there.
    screen->search()->setFocus();
    QTest::keyClick(screen->search(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(screen->selectedPage(), 1);
    // From page 1 the first press goes to page 2 and the second has nowhere to go. It must not
    // wrap round to page 0.
    QTest::keyClick(screen->search(), Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(screen->search(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(screen->selectedPage(), 2) << "the last page is the last";
    QTest::keyClick(screen->search(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(screen->selectedPage(), 1);
    // Lets the newly chosen page be shown and laid out before its card's place is read.
    drainEvents(50ms);

    // The events go where the window sends them: to the shown list's viewport, over its first card.
    QWidget *card = screen->pageList(1)->viewport();
    // visualRect is given in the viewport's coordinates, the same ones the events below use. It is
    // invalid when the page has no row, which is why the season needs a finished game for page 1.
    QRect first = screen->pageList(1)->visualRect(screen->pageList(1)->model()->index(0, 0));
    ASSERT_TRUE(card->isVisible() && first.isValid());
    // The pixel delta stays empty and only the angle is given, where 120 is one notch of a usual
    // wheel. sendEvent delivers at once, so the page can be checked right after. The target stays
    // page 1's viewport, even when a wheel has turned to another page.
    const auto wheel = [&](QPoint delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at = QRectF(first).center();
        QWheelEvent event(at, card->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(card, &event);
    };
    wheel({0, -120}, Qt::NoModifier);
    EXPECT_EQ(screen->selectedPage(), 1) << "an upright wheel scrolls";
    // A negative sideways step goes forward and a positive one back. With Shift held, the upright
    // direction is read the same way, so +120 returns from page 2 to page 1.
    wheel({-120, 0}, Qt::NoModifier);
    EXPECT_EQ(screen->selectedPage(), 2);
    wheel({0, 120}, Qt::ShiftModifier);
    EXPECT_EQ(screen->selectedPage(), 1);
    // Two steps of 40 make 80, short of the full 120, so the page stays. The third one completes
    // it and turns back to page 0. The steps therefore have to be summed across events.
    for (int i = 0; i < 2; ++i) {
        wheel({40, 0}, Qt::NoModifier); // a touchpad's small steps add up
    }
    EXPECT_EQ(screen->selectedPage(), 1);
    wheel({40, 0}, Qt::NoModifier);
    EXPECT_EQ(screen->selectedPage(), 0);
    drainEvents(50ms);

    // A drag to the left across a card of the first page brings the next page and opens nothing.
    card = screen->pageList(0)->viewport();
    // Page 0 is shown now, so both the viewport and the rectangle are taken anew; those of page 1
    // belong to a hidden list.
    first = screen->pageList(0)->visualRect(screen->pageList(0)->model()->index(0, 0));
    ASSERT_TRUE(card->isVisible() && first.isValid());
    // Follows Qt's own convention: a move has no causing button but reports the held ones, while a
    // release names the left button and no longer reports it as held.
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, card->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(card, &event);
    };
    // Starts at 70% of the card's width, so the 120 pixels to the left still end on the card. The
    // release is then over a card, just where a click could be mistaken for a tap.
    const QPointF start(first.width() * 0.7, first.center().y());
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(QEvent::MouseMove, start - QPointF(40, 0), Qt::LeftButton);
    mouse(QEvent::MouseMove, start - QPointF(120, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, start - QPointF(120, 0), Qt::NoButton);
    drainEvents(50ms);
    EXPECT_EQ(screen->selectedPage(), 1);
    EXPECT_TRUE(navigation.opened.isEmpty()) << navigation.opened.join(',').toStdString();
}

TEST_F(PlanningScreensTest, ASearchNarrowsALongSeasonAndWideningShowsItAgain) {
    // seasonGame takes a plain character pointer, so the ids are kept alive in a list of their
    // own. They are padded to three digits, so that "g00" matches exactly the ten from g000 to
    // g009.
    std::vector<QByteArray> ids;
    for (int i = 0; i < 600; ++i) {
        ids.push_back(QStringLiteral("g%1").arg(i, 3, 10, QLatin1Char('0')).toLatin1());
    }
    for (int i = 0; i < 600; ++i) {
        // The days run from 1 to 28 and start again: game 27 falls on the 28th and game 28 on the
        // 1st. Every date is valid, and many games share a day.
        env.games.push_back(seasonGame(ids[std::size_t(i)].constData(), 1 + i % 28, "scheduled"));
    }
    auto *screen = open<SeasonGamesScreen>({1280, 720}, env, navigation, seasonArgs(QStringLiteral("m-1")));
    EXPECT_EQ(shownRows(*screen).size(), 600);
    // No events are run between setting the text and counting the rows, so the filter has to work
    // at once and not after a delay.
    screen->search()->setText(QStringLiteral("SV g00"));
    EXPECT_EQ(shownRows(*screen).size(), 10); // g000 to g009
    screen->search()->setText(QStringLiteral("SV g007"));
    ASSERT_EQ(shownRows(*screen).size(), 1);
    // Only the start is compared, since the date, the kick-off and the rest of the card follow the
    // comma. The comma also makes sure the guest's name ends there.
    EXPECT_TRUE(shownRows(*screen)[0].startsWith(QStringLiteral("FC Demo - SV g007, ")));
    screen->search()->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(shownRows(*screen).isEmpty());
    // Having no rows could also mean a blank page; this makes sure the empty state has taken the
    // list's place.
    EXPECT_TRUE(screen->pageEmpty(0)->isVisible());
    screen->search()->clear();
    EXPECT_EQ(shownRows(*screen).size(), 600);
    EXPECT_FALSE(screen->pageEmpty(0)->isVisible());
}

// A card opens its game's workspace by a click, or by Enter or Space on the current card; a click in
// the gap between two cards opens neither; the list reloads when the workspace closes.
TEST_F(PlanningScreensTest, SeasonListPagesOpenTheWorkspaceAndReloadAfterIt) {
    // The only game with a location, so the texts below show both forms of a card: "late" names
    // the arena between the kick-off and the last part, and "early" leaves no gap for it.
    Game placed = seasonGame("late", 20, "scheduled");
    placed.location = QStringLiteral("Demo-Arena");
    env.games = {placed, seasonGame("early", 2, "scheduled"), seasonGame("done", 25, "gameday_finish")};
    env.granted = {QStringLiteral("game_manage_data")};
    auto *screen = open<SeasonGamesScreen>({1280, 720}, env, navigation, seasonArgs(QStringLiteral("m-1")));
    // Taken from the text table in the current language, so the expected rows don't depend on the
    // German wording.
    const QString home = widgets::kitText("planningHomeGame");
    // The games were added with the later one first, but the page sorts them by day, so "early" is
    // row 0 and "late" row 1. "done" is missing here because of its status, not its date.
    EXPECT_EQ(shownRows(*screen),
              (QStringList{QStringLiteral("FC Demo - SV early, 02.09.2026   15:30, ") + home,
                           QStringLiteral("FC Demo - SV late, 20.09.2026   15:30, Demo-Arena, ") + home}));
    planning_ui::SeasonGamesListView *list = screen->pageList(0);
    const QRect first = list->visualRect(list->model()->index(0, 0));
    const QRect second = list->visualRect(list->model()->index(1, 0));
    // Four pixels above the second card lies the space between the two. The list must not count
    // that space as part of either card.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(first.center().x(), second.top() - 4));
    EXPECT_TRUE(navigation.opened.isEmpty()) << "the gap between two cards";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    // value(0) gives an empty string when nothing was opened, so a missed click fails here instead
    // of reading past the list.
    EXPECT_EQ(navigation.opened.value(0), QStringLiteral("workspace:late:2"));
    list->setFocus();
    // The current card is set explicitly, so the keys don't depend on what the click left behind.
    // Down and Return then open "late", Up and Space "early". Comparing the whole rest of the list
    // also shows that moving alone opens nothing.
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(navigation.opened.mid(1),
              (QStringList{QStringLiteral("workspace:late:2"), QStringLiteral("workspace:early:2")}));
    navigation.opened.clear();

    screen->selectPage(1);
    drainEvents(40ms);
    ASSERT_EQ(shownRows(*screen).size(), 1);
    // The add button is missing on this page even though the right to manage the data is granted.
    EXPECT_FALSE(screen->addButton()->isVisibleTo(window.get()));
    // Each page has a list of its own, so the pointer has to move along with the page.
    list = screen->pageList(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(navigation.opened.value(0), QStringLiteral("workspace:done:2"));
    // The new game exists before the workspace closes, but only the closing makes the list fetch
    // it. Three games become four, and the page of finished ones then shows two.
    env.games.push_back(seasonGame("new", 4, "gameday_finish"));
    navigation.lastClosed();
    drainEvents(60ms);
    EXPECT_EQ(screen->state()->games().size(), 4u);
    EXPECT_EQ(shownRows(*screen).size(), 2);
    // A failed reload keeps the games.
    env.failGames = true;
    // Loading is run directly to its end. The failure must leave the four games in place and also
    // end the loading state, or the page would go on looking busy.
    runTask(screen->state()->load());
    EXPECT_EQ(screen->state()->games().size(), 4u);
    EXPECT_FALSE(screen->state()->loading());
}

TEST_F(PlanningScreensTest, AccessibilityWalkAndRenders) {
    env.games = {seasonGame("a", 3, "scheduled"), seasonGame("b", 1, "gameday_finish")};
    env.granted = {QStringLiteral("game_manage_data"), QStringLiteral("can_read_protocol")};
    // The faults of all eight walks, two screens in two sizes and two languages, are gathered and
    // checked once at the end, so a single run reports them all.
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Set before the screens are opened, so that each of them is built in the language it is
        // then checked for.
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            const Game game = finishGame();
            open<GameFinishScreen>(size, env, game, std::nullopt, std::function<void(bool)>{});
            // Team names are the same in every language, so the walk is told to take them as data.
            // The combined "home vs guest" text is listed as well, because it appears as one
            // string.
            const QStringList data{game.homeTeam, game.guestTeam,
                                   game.homeTeam + QStringLiteral(" vs ") + game.guestTeam};
            walkAndRender(language, QStringLiteral("game_finish"), data, faults);
            // Replaces the finish screen in the window, so the walk and the picture that follow
            // see the season list only.
            open<SeasonGamesScreen>(size, env, navigation, seasonArgs(QStringLiteral("m-1")));
            // A card's name is its texts: the teams, the day and the kick-off are data.
            const QStringList listData{QStringLiteral("FC Demo - SV a"), QStringLiteral("FC Demo - SV b"),
                                       QStringLiteral("03.09.2026"), QStringLiteral("01.09.2026"),
                                       QStringLiteral("15:30")};
            walkAndRender(language, QStringLiteral("season_games"), listData, faults);
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel::test
