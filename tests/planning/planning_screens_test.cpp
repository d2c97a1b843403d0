// The finish of a match day and the season's game list as a member meets them: the checks and
// the write of the finish with a failing location stop, a stored comment that never overwrites
// typed text, the list's pages, rights and empty state, the keyboard and the screen reader.
// With $QUORVEL_RENDER_DIR set, the screens are saved at 1280x720 and 1920x1080 in both languages.

#include "screens/planning/game_finish_screen.h"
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

Game finishGame() {
    Game game = clubGame(QStringLiteral("game-1"), QStringLiteral("org-1"), QStringLiteral("FC Demo Quorvel"),
                         QStringLiteral("SV Beispielstadt"), QStringLiteral("fulltime"));
    game.gameDate = Timestamp::parse(u"2026-08-10");
    game.location = QStringLiteral("Waldstadion");
    game.homeScore = 2;
    return game;
}

QLineEdit *field(QWidget *screen, const char *name) {
    return screen->findChild<QLineEdit *>(QString::fromLatin1(name));
}

class PlanningScreensTest : public PlanningScreenTest {
protected:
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
    const Case cases[] = {{"100", "100", true}, {"100", "101", false}, {"", "50", true}};
    for (const Case &c : cases) {
        std::optional<bool> result;
        auto *screen =
            open<GameFinishScreen>({1280, 720}, env, finishGame(), std::optional<QString>(QStringLiteral("m-1")),
                                   [&result](bool done) { result = done; });
        field(screen, "gameFinishTotalSpectators")->setText(QString::fromLatin1(c.total));
        field(screen, "gameFinishGuestSpectators")->setText(QString::fromLatin1(c.guests));
        screen->findChild<QPushButton *>(QStringLiteral("gameFinishButton"))->click();
        drainEvents(300ms);
        EXPECT_EQ(window->findChild<QPushButton *>(QStringLiteral("app_confirm_accept")) != nullptr, c.asks)
            << c.guests;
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
    EXPECT_EQ(field(screen, "gameFinishHomeGoals")->text(), QStringLiteral("2"));
    EXPECT_EQ(field(screen, "gameFinishGuestGoals")->text(), QString());
    EXPECT_EQ(screen->findChild<QPlainTextEdit *>(QStringLiteral("gameFinishComment"))->toPlainText(),
              QStringLiteral("stored comment"));
    screen->findChild<QPlainTextEdit *>(QStringLiteral("gameFinishComment"))->setPlainText(QStringLiteral("   "));
    screen->findChild<QPushButton *>(QStringLiteral("gameFinishButton"))->click();
    answer(true);
    ASSERT_EQ(env.updates.size(), 1u);
    const GameUpdateArgs &args = env.updates.front().second;
    EXPECT_EQ(args.homeScore, 2);
    EXPECT_FALSE(args.guestScore.has_value());
    EXPECT_FALSE(args.totalSpectators.has_value());
    EXPECT_EQ(args.status, QStringLiteral("gameday_finish"));
    EXPECT_TRUE(args.updateGamedayComment);
    EXPECT_EQ(args.gamedayComment, QString());
    EXPECT_EQ(env.stopped, QStringList{QStringLiteral("game-1")});
    EXPECT_EQ(env.pushes, 1);
    EXPECT_EQ(result, true);
}

TEST_F(PlanningScreensTest, AnUntouchedEmptyCommentLeavesTheStoredOneAndATypedOneIsWritten) {
    // No stored comment reached this device: finishing must not clear the backend's.
    for (const QString &typed : {QString(), QStringLiteral(" Ruhiger Spieltag ")}) {
        env.updates.clear();
        auto *screen =
            open<GameFinishScreen>({1280, 720}, env, finishGame(), std::nullopt, std::function<void(bool)>{});
        if (!typed.isNull()) {
            screen->findChild<QPlainTextEdit *>(QStringLiteral("gameFinishComment"))->setPlainText(typed);
        }
        screen->findChild<QPushButton *>(QStringLiteral("gameFinishButton"))->click();
        answer(true);
        ASSERT_EQ(env.updates.size(), 1u);
        const GameUpdateArgs &args = env.updates.front().second;
        EXPECT_EQ(args.updateGamedayComment, !typed.isNull());
        EXPECT_EQ(args.gamedayComment, typed.isNull() ? std::nullopt : std::optional<QString>(typed.trimmed()));
    }
}

TEST_F(PlanningScreensTest, AFailingLocationStopShowsAfterTheGameWasQueued) {
    env.failStop = true;
    std::optional<bool> result;
    auto *screen =
        open<GameFinishScreen>({1280, 720}, env, finishGame(), std::nullopt, [&result](bool done) { result = done; });
    screen->findChild<QPushButton *>(QStringLiteral("gameFinishButton"))->click();
    answer(true);
    EXPECT_EQ(env.updates.size(), 1u);
    EXPECT_EQ(env.pushes, 0);
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(screen->findChild<QPushButton *>(QStringLiteral("gameFinishButton"))->isEnabled());
    EXPECT_TRUE(window->findChild<QWidget *>()); // still open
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
    EXPECT_TRUE(texts.filter(QStringLiteral("Fehler: location share stuck")).size() == 1)
        << texts.join('|').toStdString();
}

TEST_F(PlanningScreensTest, AStoredCommentNeverReplacesTypedText) {
    // The stored comment arrives after the first event loop turn; what was typed before stays.
    env.comment = QStringLiteral("stored");
    window = std::make_unique<QWidget>();
    auto *screen = new GameFinishScreen(env, finishGame(), std::nullopt, {}, window.get());
    screen->findChild<QPlainTextEdit *>(QStringLiteral("gameFinishComment"))
        ->setPlainText(QStringLiteral("typed first"));
    drainEvents(100ms);
    EXPECT_EQ(screen->findChild<QPlainTextEdit *>(QStringLiteral("gameFinishComment"))->toPlainText(),
              QStringLiteral("typed first"));
}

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
        EXPECT_EQ(screen->optionsButton()->isVisibleTo(window.get()), !c.menu.isEmpty());
        EXPECT_EQ(screen->addButton()->isVisibleTo(window.get()), c.add);
    }
    // Without the right the empty state's button only explains.
    env.games.clear();
    env.granted.clear();
    auto *screen = open<SeasonGamesScreen>({1280, 720}, env, navigation, seasonArgs(std::nullopt));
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
    EXPECT_EQ(screen->games().size(), 1u);
    env.games.push_back(seasonGame("b", 5, "scheduled"));
    coordinator->invalidateCurrent({DataRefreshArea::units}, std::nullopt);
    drainEvents(500ms);
    EXPECT_EQ(screen->games().size(), 1u);
    coordinator->invalidateCurrent({DataRefreshArea::games}, std::nullopt);
    EXPECT_TRUE(pollUntil([&] { return screen->games().size() == 2u; }, 5s));

    EXPECT_FALSE(screen->canManageData());
    env.granted = {QStringLiteral("game_manage_data")};
    env.notifyPermissions();
    EXPECT_TRUE(pollUntil([&] { return screen->canManageData(); }, 5s));
    EXPECT_TRUE(screen->addButton()->isVisibleTo(window.get()));
    env.granted.clear();
    env.notifyPermissions();
    EXPECT_TRUE(pollUntil([&] { return !screen->canManageData(); }, 5s));
    EXPECT_FALSE(screen->addButton()->isVisibleTo(window.get()));
}

// The desktop's swipe between the pages: Ctrl+PageDown/PageUp, a sideways wheel (or Shift with the
// wheel), and a sideways drag, which on a card is no tap; an upright wheel only scrolls.
TEST_F(PlanningScreensTest, SeasonListPagesTurnByKeysWheelAndDrag) {
    env.games = {seasonGame("a", 3, "scheduled"), seasonGame("b", 1, "gameday_finish")};
    auto *screen = open<SeasonGamesScreen>({1280, 720}, env, navigation, seasonArgs(QStringLiteral("m-1")));
    ASSERT_EQ(screen->selectedPage(), 0);
    screen->search()->setFocus();
    QTest::keyClick(screen->search(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(screen->selectedPage(), 1);
    QTest::keyClick(screen->search(), Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(screen->search(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(screen->selectedPage(), 2) << "the last page is the last";
    QTest::keyClick(screen->search(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(screen->selectedPage(), 1);
    drainEvents(50ms);

    QWidget *card = nullptr;
    for (auto *shown : screen->findChildren<QWidget *>(QStringLiteral("seasonGameCard"))) {
        card = shown->isVisibleTo(window.get()) ? shown : card;
    }
    ASSERT_TRUE(card);
    const auto wheel = [&](QPoint delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(card->width() / 2.0, card->height() / 2.0);
        QWheelEvent event(at, card->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(card, &event);
    };
    wheel({0, -120}, Qt::NoModifier);
    EXPECT_EQ(screen->selectedPage(), 1) << "an upright wheel scrolls";
    wheel({-120, 0}, Qt::NoModifier);
    EXPECT_EQ(screen->selectedPage(), 2);
    wheel({0, 120}, Qt::ShiftModifier);
    EXPECT_EQ(screen->selectedPage(), 1);
    for (int i = 0; i < 2; ++i) {
        wheel({40, 0}, Qt::NoModifier); // a touchpad's small steps add up
    }
    EXPECT_EQ(screen->selectedPage(), 1);
    wheel({40, 0}, Qt::NoModifier);
    EXPECT_EQ(screen->selectedPage(), 0);
    drainEvents(50ms);

    // A drag to the left across a card of the first page brings the next page and opens nothing.
    card = nullptr;
    for (auto *shown : screen->findChildren<QWidget *>(QStringLiteral("seasonGameCard"))) {
        card = shown->isVisibleTo(window.get()) ? shown : card;
    }
    ASSERT_TRUE(card);
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, card->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(card, &event);
    };
    const QPointF start(card->width() * 0.7, card->height() / 2.0);
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(QEvent::MouseMove, start - QPointF(40, 0), Qt::LeftButton);
    mouse(QEvent::MouseMove, start - QPointF(120, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, start - QPointF(120, 0), Qt::NoButton);
    drainEvents(50ms);
    EXPECT_EQ(screen->selectedPage(), 1);
    EXPECT_TRUE(navigation.opened.isEmpty()) << navigation.opened.join(',').toStdString();
}

TEST_F(PlanningScreensTest, ALongSeasonFillsInBatchesAndASearchMidwayStartsAgain) {
    std::vector<QByteArray> ids;
    for (int i = 0; i < 60; ++i) {
        ids.push_back(QStringLiteral("g%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1());
    }
    for (int i = 0; i < 60; ++i) {
        env.games.push_back(seasonGame(ids[std::size_t(i)].constData(), 1 + i % 28, "scheduled"));
    }
    auto *screen = open<SeasonGamesScreen>({1280, 720}, env, navigation, seasonArgs(QStringLiteral("m-1")));
    const auto shownCards = [&] {
        int shown = 0;
        for (auto *card : screen->findChildren<QWidget *>(QStringLiteral("seasonGameCard"))) {
            shown += card->isVisibleTo(window.get()) ? 1 : 0;
        }
        return shown;
    };
    // The fill runs between events: a busy machine takes longer, so wait for its end.
    EXPECT_TRUE(pollUntil([&] { return shownCards() == 60; }, 20s)) << shownCards();
    // A search while a fill of all 60 runs: that fill stops, only the match shows.
    screen->search()->setText(QStringLiteral("SV g0"));
    ASSERT_TRUE(pollUntil([&] { return shownCards() == 10; }, 20s)) << shownCards(); // g00 to g09
    screen->search()->clear();
    screen->search()->setText(QStringLiteral("SV g07"));
    EXPECT_TRUE(pollUntil([&] { return shownCards() == 1; }, 20s)) << shownCards();
    drainEvents(300ms);
    EXPECT_EQ(shownCards(), 1) << "a stopped fill added cards after all";
}

TEST_F(PlanningScreensTest, SeasonListPagesOpenTheWorkspaceAndReloadAfterIt) {
    env.games = {seasonGame("late", 20, "scheduled"), seasonGame("early", 2, "scheduled"),
                 seasonGame("done", 25, "gameday_finish")};
    env.granted = {QStringLiteral("game_manage_data")};
    auto *screen = open<SeasonGamesScreen>({1280, 720}, env, navigation, seasonArgs(QStringLiteral("m-1")));
    auto cards = [&] {
        QStringList titles;
        for (auto *card : screen->findChildren<QWidget *>(QStringLiteral("seasonGameCard"))) {
            if (card->isVisibleTo(window.get())) {
                titles << widgets::shownText(card);
            }
        }
        return titles;
    };
    const QStringList upcoming = cards();
    ASSERT_EQ(upcoming.size(), 2);
    EXPECT_TRUE(upcoming[0].contains(QStringLiteral("SV early")));
    EXPECT_TRUE(upcoming[0].contains(QStringLiteral("02.09.2026")));
    screen->selectPage(1);
    drainEvents(40ms);
    ASSERT_EQ(cards().size(), 1);
    EXPECT_FALSE(screen->addButton()->isVisibleTo(window.get()));
    auto *card = screen->findChildren<QWidget *>(QStringLiteral("seasonGameCard")).last();
    widgets::pressPressable(card);
    EXPECT_EQ(navigation.opened.value(0), QStringLiteral("workspace:done:2"));
    env.games.push_back(seasonGame("new", 4, "gameday_finish"));
    navigation.lastClosed();
    drainEvents(60ms);
    EXPECT_EQ(screen->games().size(), 4u);
    // A failed reload keeps the games.
    env.failGames = true;
    runTask(screen->loadGames());
    EXPECT_EQ(screen->games().size(), 4u);
    EXPECT_FALSE(screen->loading());
}

TEST_F(PlanningScreensTest, AccessibilityWalkAndRenders) {
    env.games = {seasonGame("a", 3, "scheduled"), seasonGame("b", 1, "gameday_finish")};
    env.granted = {QStringLiteral("game_manage_data"), QStringLiteral("can_read_protocol")};
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            const Game game = finishGame();
            open<GameFinishScreen>(size, env, game, std::nullopt, std::function<void(bool)>{});
            const QStringList data{game.homeTeam, game.guestTeam,
                                   game.homeTeam + QStringLiteral(" vs ") + game.guestTeam};
            walkAndRender(language, QStringLiteral("game_finish"), data, faults);
            open<SeasonGamesScreen>(size, env, navigation, seasonArgs(QStringLiteral("m-1")));
            const QStringList listData{QStringLiteral("FC Demo - SV a"), QStringLiteral("FC Demo - SV b")};
            walkAndRender(language, QStringLiteral("season_games"), listData, faults);
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel::test
