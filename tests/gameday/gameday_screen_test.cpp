// The game-day screen as a person sees it: loading, no permission, the layout with its header,
// pages and bottom navigation, the lock, the keyboard and the screen reader, in German and
// English. With $QUORVEL_RENDER_DIR set, the screen is saved at 1280x720 and 1920x1080.

#include "screens/core/game_day_routes.h"
#include "screens/gameday/gameday_screen.h"
#include "services/outbox/outbox_operation_types.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include "club_game.h"
#include "fake_chat_environment.h"
#include "fake_gameday_environment.h"

#include "../support/accessibility_walk.h"
#include "../support/coro_test.h"
#include "gameday_environment_test.h"
#include "support/route_log.h"
#include "support/sample_records.h"
#include "support/screen_in_window.h"
#include "support/screen_look.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// The running game most tests open. The header title follows from it: initials of both club names
// around the score, so 2 and 1 give "FDQ 2 | 1 SB". Its status counts as live, so leaving with
// Escape would ask first.
Game liveGame() {
    Game game = clubGame(kGame, kOrg, QStringLiteral("FC Demo Quorvel"), QStringLiteral("SV Beispielstadt"),
                         QStringLiteral("second_half"));
    game.homeScore = 2;
    game.guestScore = 1;
    return game;
}

// Builds the screen on a fake environment and records where leaving leads. Tests set permissions,
// units, prefs or the chat environment on env first and call open() afterwards, so the screen
// already finds them when it loads. What open() places lasts until the next open() or TearDown,
// while env, homeOpenedFor and replaced carry over between several open() calls in one test.
class GameDayScreenTest : public GameDayEnvironmentTest {
protected:
    void SetUp() override {
        openGameDayScreenEnvironment();
        // Both rights are the default; tests about missing rights overwrite the list before
        // open().
        env->permissions = {QStringLiteral("gameday_chat"), QStringLiteral("gameday_protocol_view")};
        env->unread = 3;
    }
    void TearDown() override {
        // The screen was built on *env, so the window goes first and the environment is closed
        // after it.
        window.reset();
        closeEnvironment();
    }

    // Places a fresh screen in the window's navigator, shows it and lets queued events run, so the
    // returned screen has normally finished loading. Calling it again gives a new screen, and
    // pointers to widgets of the earlier one must not be kept.
    GameDayScreen &open(Game game = liveGame(), int page = 2, QSize size = {1280, 720}) {
        // In a navigator as in the app's window; leaving opens the dashboard by name in its place.
        screen = placeInNavigator<GameDayScreen>(window, size, *env, std::move(game), page, false);
        // Stands in for the dashboard: it notes organisation and member as "org/member" and counts
        // the opening. A replaced of 0 therefore means that the screen was not left.
        navigator(window).addRoute<DashboardRoute>([this](const DashboardRoute &route) {
            homeOpenedFor = route.organizationId + QLatin1Char('/') + route.memberId;
            ++replaced;
            return new QWidget;
        });
        window->show();
        drainEvents(40ms);
        return *screen;
    }
    // Searches below the screen only and gives null for an unknown name. Most callers use the
    // result at once, so the object names are part of what these tests fix. Dialogs are looked up
    // through the window instead.
    template <typename W> W *find(const char *name) const { return screen->findChild<W *>(QLatin1String(name)); }
    QStackedWidget *pages() const { return find<QStackedWidget>("gameday_pages"); }
    // A widget that does not exist counts as not shown. Visibility is asked relative to the
    // window, so a hidden parent in between also makes it false.
    bool shown(const char *name) const {
        auto *w = find<QWidget>(name);
        return w && w->isVisibleTo(window.get());
    }

    std::unique_ptr<QWidget> window;
    GameDayScreen *screen = nullptr;
    QString homeOpenedFor;
    // Number of times the dashboard was opened; a test that leaves more than once sets it back
    // itself.
    int replaced = 0;
};

TEST_F(GameDayScreenTest, ShowsTheLayoutWithTitleBadgeAndPages) {
    // Page 7 does not exist; the screen falls back to the last page, index 2, which is checked
    // below.
    open(liveGame(), 7);
    EXPECT_TRUE(shown("gameday_layout"));
    EXPECT_EQ(find<QLabel>("gameday_header_title")->text(), QStringLiteral("FDQ 2 | 1 SB"));
    EXPECT_FALSE(screen->headerStacked());
    EXPECT_EQ(pages()->currentIndex(), 2);
    EXPECT_TRUE(shown("gameday_chat_badge"));
    EXPECT_EQ(find<QLabel>("gameday_chat_badge")->text(), QStringLiteral("3"));
    EXPECT_TRUE(shown("gameday_nav_back"));
    // Choosing an item must do two things: turn the page and report the new index to the presence
    // stack.
    find<QToolButton>("gameday_nav_protocol")->click();
    EXPECT_EQ(pages()->currentIndex(), 0);
    EXPECT_EQ(env->presenceStack.gamedayTabIndex(), 0);
    EXPECT_TRUE(shown("gameday_page_protocol"));
}

TEST_F(GameDayScreenTest, WithoutTheProtocolRightThePageSaysSo) {
    // The chat right stays, which separates this case from having no permission at all: only the
    // protocol page is refused, not the whole screen.
    env->permissions = {QStringLiteral("gameday_chat")};
    open(liveGame(), 0);
    EXPECT_EQ(find<QLabel>("gameday_page_protocol_text")->text(),
              QStringLiteral("Sie haben keine Berechtigung zum Zugriff auf Protokolle."));
}

TEST_F(GameDayScreenTest, LoadingThenNoPermission) {
    env->permissions = {};
    // Longer than the 1 s limit, so the answer cannot arrive first and it is the limit that ends
    // the loading. The delay runs on the fake clock, so nothing waits for real.
    env->permissionDelay = 5000ms;
    open();
    EXPECT_TRUE(shown("gameday_loading"));
    env->fakeClock.advance(1000ms); // the 1 s limit ends the loading
    drainEvents(20ms);
    EXPECT_TRUE(shown("gameday_no_permission"));
    EXPECT_EQ(find<QLabel>("gameday_no_permission_title")->text(), QStringLiteral("Keine Berechtigung"));
}

TEST_F(GameDayScreenTest, TheLockHidesBackToAppAndRefusesLeaving) {
    // The lock is remembered by game id in the prefs. Set before open(), it makes the screen start
    // locked.
    env->prefs.setString(QStringLiteral("locked_game_id"), kGame);
    open();
    EXPECT_FALSE(shown("gameday_nav_back"));
    EXPECT_TRUE(find<QToolButton>("gameday_lock")->property("locked").toBool());
    // Counts the visible items: four of the five names remain, because only "Back to app"
    // disappears.
    int items = 0;
    for (const char *name :
         {"gameday_nav_protocol", "gameday_nav_tasks", "gameday_nav_game", "gameday_nav_lock", "gameday_nav_back"}) {
        items += shown(name) ? 1 : 0;
    }
    EXPECT_EQ(items, 4);
    // Keys are sent to the focused widget, so something inside the screen must hold the focus
    // before Escape is pressed.
    find<QToolButton>("gameday_nav_game")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    drainEvents(20ms);
    EXPECT_EQ(replaced, 0);
    auto *snack = widgets::CustomSnackBar::current(screen);
    ASSERT_TRUE(snack);
    EXPECT_EQ(snack->text(), QStringLiteral("Spiel ist gesperrt. Bitte entsperren Sie das Spiel, um zurückzukehren."));
    // Calling leave() directly is refused as well, so the lock does not depend on the key
    // handling.
    screen->leave();
    EXPECT_EQ(replaced, 0);

    // Unlocked, "Back to app" opens the dashboard of the game's organisation.
    screen->state().applyLockChoice(true);
    drainEvents(20ms);
    EXPECT_TRUE(shown("gameday_nav_back"));
    // The game is still in its second half, yet this item leaves at once; the question about a
    // running game belongs to Escape.
    find<QToolButton>("gameday_nav_back")->click();
    EXPECT_EQ(homeOpenedFor, kOrg + QLatin1Char('/') + kMember);
    EXPECT_EQ(replaced, 1);
}

// The sheet draws the navigation from the items' state: the current page's item in the brand's
// colour and bold, the others muted, the lock red while the game is locked.
TEST_F(GameDayScreenTest, TheNavigationTakesItsColoursFromTheItemsState) {
    // Reads the colour the style sheet gave the item. Without ensurePolished() the palette could
    // still hold the colours from before the sheet was applied.
    const auto textColour = [this](const char *name) {
        auto *item = find<QToolButton>(name);
        item->ensurePolished();
        return item->palette().color(QPalette::ButtonText).rgb();
    };
    const QRgb brand = QColor(theme::AppColors::brand).rgb();
    const QRgb muted = QColor(theme::AppColors::textBody).rgb();
    const QRgb alert = QColor(theme::AppColors::danger).rgb();
    open(liveGame(), 2);
    EXPECT_EQ(textColour("gameday_nav_game"), brand);
    EXPECT_TRUE(find<QToolButton>("gameday_nav_game")->font().bold());
    EXPECT_EQ(textColour("gameday_nav_protocol"), muted);
    EXPECT_FALSE(find<QToolButton>("gameday_nav_protocol")->font().bold());
    EXPECT_EQ(textColour("gameday_nav_lock"), muted);

    // The click changes the state of two items, so both colours are checked again: the new page's
    // item gains the brand colour and the old one loses it.
    find<QToolButton>("gameday_nav_protocol")->click();
    drainEvents(20ms);
    EXPECT_EQ(textColour("gameday_nav_protocol"), brand);
    EXPECT_EQ(textColour("gameday_nav_game"), muted);

    // Locks here, because the game is open at this point.
    screen->state().applyLockChoice(true);
    drainEvents(20ms);
    EXPECT_EQ(textColour("gameday_nav_lock"), alert);
    // The same call with the same argument now unlocks. The argument is not the wanted lock state;
    // the call turns the present state round.
    screen->state().applyLockChoice(true);
    drainEvents(20ms);
    EXPECT_EQ(textColour("gameday_nav_lock"), muted);
}

TEST_F(GameDayScreenTest, EscapeAsksBeforeLeavingALiveGameDay) {
    struct Case {
        const char *status;
        bool asks;
    };
    // Both ends of the rule: a half being played and a shootout ask first, while a game not yet
    // started or already over is left at once.
    for (const Case &c : {Case{"first_half", true}, Case{"penalty_shootout", true}, Case{"scheduled", false},
                          Case{"preparation", false}, Case{"fulltime", false}, Case{"gameday_finish", false}}) {
        SCOPED_TRACE(c.status);
        // The counter belongs to the fixture and would otherwise still hold the leave from the
        // previous status.
        replaced = 0;
        Game game = liveGame();
        game.status = QString::fromLatin1(c.status);
        open(game);
        auto pressEscape = [&] {
            find<QToolButton>("gameday_nav_game")->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            drainEvents(20ms);
        };
        // ASSERT_TRUE returns only from this lambda, not from the test, so the checks after the
        // call still run when the button is missing.
        auto answer = [&](const char *name) {
            auto *button = window->findChild<QPushButton *>(QLatin1String(name));
            ASSERT_TRUE(button && button->isVisible());
            button->click();
            // The dialog fades out before it answers.
            EXPECT_TRUE(pollUntil([&] { return !window->findChild<QPushButton *>(QLatin1String(name)); }));
            drainEvents(20ms);
        };
        pressEscape();
        if (!c.asks) {
            EXPECT_FALSE(window->findChild<QPushButton *>(QStringLiteral("app_confirm_accept")));
            EXPECT_EQ(replaced, 1);
            continue;
        }
        EXPECT_EQ(replaced, 0);
        EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("app_dialog_message"))->text(),
                  QStringLiteral("Das Spiel läuft noch. Möchten Sie den Spieltag wirklich verlassen?"));
        // A second Escape closes the question, not the screen.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Waits until the dialog is gone before going on; otherwise the next Escape could still
        // reach the closing question.
        EXPECT_TRUE(pollUntil([&] { return !window->findChild<QPushButton *>(QStringLiteral("app_confirm_accept")); }));
        drainEvents(20ms);
        EXPECT_EQ(replaced, 0);
        EXPECT_TRUE(shown("gameday_layout"));
        // A dismissed question must come again on the next Escape; this time it is accepted and
        // the dashboard opens exactly once.
        pressEscape();
        answer("app_confirm_accept");
        EXPECT_EQ(replaced, 1);
    }
}

TEST_F(GameDayScreenTest, TabReachesTheUnitTilesBeforeTheNavigation) {
    GameUnit unit;
    // The tile's object name comes from this id, giving "gameday_unit_1", and not from unitId.
    unit.id = QStringLiteral("1");
    unit.gameId = kGame;
    unit.unitId = QStringLiteral("unit-1");
    unit.unit = clubUnit(unit.unitId, QStringLiteral("Ordnungsdienst Nord"));
    env->units = {unit};
    open();
    ASSERT_TRUE(shown("gameday_unit_1"));
    find<QToolButton>("gameday_chat_open")->setFocus();
    QString reached;
    // Stops at the first tile or navigation item, whichever Tab reaches first. The limit of 12
    // steps ends the loop when neither is in the chain, and reached then stays empty and fails the
    // check.
    for (int i = 0; i < 12 && reached.isEmpty(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString name = QApplication::focusWidget()->objectName();
        if (name.startsWith(QLatin1String("gameday_unit_")) || name.startsWith(QLatin1String("gameday_nav_"))) {
            reached = name;
        }
    }
    EXPECT_EQ(reached.toStdString(), "gameday_unit_1");
}

TEST_F(GameDayScreenTest, ANarrowWindowStacksTheTitle) {
    // 340 is below the width of 360 from which the title fits on one line at normal text size.
    open(liveGame(), 2, {340, 640});
    EXPECT_TRUE(screen->headerStacked());
    EXPECT_GT(find<QWidget>("gameday_header")->height(), 70);
    window->resize(1280, 720);
    // The screen is resized along with the window, so the check does not rely on the navigator
    // passing the new size on.
    screen->resize(1280, 720);
    drainEvents(20ms);
    EXPECT_FALSE(screen->headerStacked());
    EXPECT_EQ(find<QWidget>("gameday_header")->height(), 70);
}

TEST_F(GameDayScreenTest, AccessibilityWalkAndRenders) {
    const QString folder = renderFolder();
    // Collects the findings of every language and size and is checked once at the end, so one run
    // lists them all.
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            open(liveGame(), 2, size);
            // Title, clock and badge are the game's data rather than translated text. The clock is
            // read from its label instead of being written out here.
            const QStringList data{QStringLiteral("FDQ 2 | 1 SB"), find<QLabel>("gameday_clock")->text(),
                                   QStringLiteral("3")};
            lookAt(*window, AccessibilityWalk{language, data}, language, folder,
                   shotName(QStringLiteral("gameday"), language, size), faults);
        }
        env->prefs.setString(QStringLiteral("locked_game_id"), kGame);
        open(liveGame(), 0, {1280, 720});
        // The locked state is only saved as a picture; without a folder there is nothing to save.
        if (!folder.isEmpty()) {
            window->grab().save(QStringLiteral("%1/gameday_%2_locked.png").arg(folder, language));
        }
        // The lock lives in env and would carry over into the next open(), so it is removed before
        // the view without permission.
        env->prefs.remove(QStringLiteral("locked_game_id"));
        env->permissions = {};
        open();
        lookAt(*window, AccessibilityWalk{language, {}}, language + QStringLiteral(" (no permission)"), folder,
               QStringLiteral("gameday_%1_no_permission.png").arg(language), faults);
        // Gives the rights back for the next language, whose first screens need the full layout.
        env->permissions = {QStringLiteral("gameday_chat"), QStringLiteral("gameday_protocol_view")};
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST_F(GameDayScreenTest, TheKeyboardReachesEveryControlInReadingOrder) {
    open();
    find<QToolButton>("gameday_chat_open")->setFocus();
    QStringList order;
    // Each name is noted before Tab is pressed, so the control the walk starts from is the first
    // entry. Ten names are collected but nine compared; where the focus goes after the last item
    // is left open.
    for (int i = 0; i < 10; ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The game page's controls that this member may use stand between the header and the navigation;
    // a game without radio partners shows the grid's empty box, which takes no focus.
    EXPECT_EQ(order.mid(0, 9), (QStringList{"gameday_chat_open", "gameday_position_scanner", "gameday_lock",
                                            "gameday_primary_action", "gameday_nav_protocol", "gameday_nav_tasks",
                                            "gameday_nav_game", "gameday_nav_lock", "gameday_nav_back"}));
}

} // namespace
// A goal, phase step or entry refused while the chat covers the game day is said over the chat, as
// the chat's own messages' refusals are: the notice belongs to the window, above the page in front.
TEST_F(GameDayScreenTest, ARefusalWhileTheChatIsOpenShowsOverTheChat) {
    // Lives in this test's body, while the window lasts until TearDown. That is why the chat page
    // is deleted by hand at the end.
    FakeGameChatEnvironment chat;
    env->chatEnv = &chat;
    open();
    find<QToolButton>("gameday_chat_open")->click();
    drainEvents(40ms);
    // The chat is a page on top of the game day in the same navigator, not a window of its own.
    QWidget *chatPage = navigator(window).topPage();
    ASSERT_TRUE(chatPage);
    ASSERT_EQ(chatPage->objectName(), QStringLiteral("gameday_chat_screen"));
    ASSERT_TRUE(chatPage->isVisible());
    using outbox::OperationType;
    struct Case {
        OperationType type;
        bool permission;
    };
    // Four kinds of write, each refused once for lack of permission and once for another reason:
    // eight notices, each with the text its messageKey() names.
    const Case cases[] = {
        {OperationType::applyGoalMutation, true},     {OperationType::applyGoalMutation, false},
        {OperationType::applyPhaseMutation, true},    {OperationType::applyPhaseMutation, false},
        {OperationType::createGameLog, true},         {OperationType::createGameLog, false},
        {OperationType::createGameChatMessage, true}, {OperationType::createGameChatMessage, false},
    };
    for (const Case &c : cases) {
        const RefusedWrite refused{outbox::typeText(c.type), kGame, c.permission};
        SCOPED_TRACE(refused.operationType.toStdString() + (c.permission ? " permission" : " other"));
        // Clears earlier notices, so that current() can only return the one this case brings up.
        // findChildren() gives a list of its own, so deleting while walking it is fine.
        const auto before = window->findChildren<widgets::SnackBarWidget *>();
        for (auto *old : before) {
            delete old;
        }
        // The signal is sent by hand, so no real write has to fail.
        emit env->writeRefused(refused);
        drainEvents(5ms);
        widgets::SnackBarWidget *notice = widgets::CustomSnackBar::current(chatPage);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->text(), widgets::kitText(refused.messageKey()));
        EXPECT_TRUE(notice->isVisible());
        // Over the chat: the window's last child, and inside what the chat page covers.
        EXPECT_EQ(window->children().last(), notice);
        EXPECT_TRUE(chatPage->geometry().contains(notice->geometry().center()));
    }
    // Removes the page while the chat environment it works with still exists; chat goes out of
    // scope before TearDown destroys the window.
    delete chatPage;
}

} // namespace quorvel::test
