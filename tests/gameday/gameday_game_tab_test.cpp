// The game page of the game day as a person meets it: the primary phase button and the
// management button by right, the clock box, goal and undo buttons by status and score, the chat
// and stadium tiles, the unit tiles with their information and their entry overlay, the keyboard
// and the screen reader.
// With $QUORVEL_RENDER_DIR set, the page is saved at 1280x720 and 1920x1080 in both languages.

#include "screens/core/game_day_routes.h"
#include "screens/core/game_routes.h"
#include "screens/gameday/gameday_entry_overlay.h"
#include "screens/gameday/gameday_game_state.h"
#include "screens/gameday/gameday_game_tab.h"
#include "screens/gameday/gameday_screen.h"
#include "services/accounts/signed_in_member.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/kit_environment.h"

#include "club_game.h"
#include "fake_chat_environment.h"
#include "fake_entry_environment.h"
#include "fake_gameday_environment.h"
#include "fake_match_environment.h"

#include "../support/accessibility_walk.h"
#include "../support/coro_test.h"
#include "gameday_environment_test.h"
#include "support/route_log.h"
#include "support/sample_records.h"
#include "support/screen_in_window.h"
#include "support/screen_look.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

Game pageGame(const QString &status, qint64 home, qint64 guest) {
    Game game = clubGame(kGame, kOrg, QStringLiteral("FC Demo Quorvel"), QStringLiteral("SV Beispielstadt"), status);
    game.homeScore = home;
    game.guestScore = guest;
    game.kickoffAt = Timestamp::parse(u"2026-01-01T11:00:00Z");
    // The first half ran 46 minutes, but the second counts on from 45:00, so the extra minute does
    // not enter the clock shown later.
    game.firstHalfEndAt = Timestamp::parse(u"2026-01-01T11:46:00Z");
    game.secondHalfStartAt = Timestamp::parse(u"2026-01-01T11:48:55Z");
    return game;
}

// From the id "1" come the tile gameday_unit_1 and the unit id "unit-1" that a stored entry
// carries. Without a person and a phone number the unit has nothing for its information dialog.
GameUnit pageUnit(const QString &id, const QString &name, std::optional<QString> responsible,
                  std::optional<QString> phone) {
    GameUnit u;
    u.id = id;
    u.gameId = kGame;
    u.unitId = QStringLiteral("unit-") + id;
    u.position = 1;
    Unit unit = clubUnit(u.unitId, name);
    unit.defaultResponsible = std::move(responsible);
    unit.phoneNumber = std::move(phone);
    u.unit = unit;
    return u;
}

// Owns the window and the fakes behind it. The environment receives plain pointers to the match,
// entry and chat fakes, so the fixture has to keep them alive for as long as a page can use them.
class GameDayGameTabTest : public GameDayEnvironmentTest {
protected:
    void SetUp() override {
        // Comes first, since it opens the environment that the lines below fill.
        openGameDayScreenEnvironment();
        // As the server answers the older key: with the newer one it translates into.
        env->permissions = {QStringLiteral("gameday_settings"), QStringLiteral("gameday_chat"),
                            QStringLiteral("gameday_stadium_view"), QStringLiteral("can_log_events"),
                            QStringLiteral("gameday_protocol_edit")};
        env->units = {pageUnit(QStringLiteral("1"), QStringLiteral("Ordnungsdienst Nord"), QStringLiteral("M. Kraus"),
                               QStringLiteral("0170 1234567")),
                      pageUnit(QStringLiteral("2"), QStringLiteral("Sanitäter"), std::nullopt, std::nullopt)};
        // The unread count behind the badge on the chat tile.
        env->unread = 2;
        env->fakeClock.setNow(Timestamp::parse(u"2026-01-01T12:00:00Z"));
        // Shares the environment's clock, so page and match services agree on the time.
        matchEnv = std::make_unique<FakeMatchEnvironment>(env->fakeClock);
        env->matchEnv = matchEnv.get();
    }
    // The window has to go before the environment its page refers to. The entry and chat fakes are
    // declared after the window and would otherwise be destroyed while the page still exists.
    void TearDown() override {
        window.reset();
        closeEnvironment();
    }

    // In a navigator as in the app's window; the workspace, the finish page and the stadium page
    // answered by name.
    GameDayScreen &open(Game game, QSize size = {1280, 720}) {
        // Both logs start empty with each page, so a test that opens several checks only what the
        // latest one opened.
        routes.opened.clear();
        stadiums.opened.clear();
        screen = placeInNavigator<GameDayScreen>(window, size, *env, std::move(game), 2, false);
        // Writes game and member as one string, with a dash for a missing member, so a whole route
        // can be compared at once.
        const auto opened = [](const Game &game, const std::optional<QString> &member) {
            return game.id + QLatin1Char('/') + member.value_or(QStringLiteral("-"));
        };
        routes.answer<GameWorkspaceRoute>(navigator(window), [opened](const GameWorkspaceRoute &route) {
            return opened(route.game, route.memberId) + QStringLiteral("@%1").arg(route.tabKey);
        });
        routes.answer<GameFinishRoute>(navigator(window), [opened](const GameFinishRoute &route) {
            return QStringLiteral("finish ") + opened(route.game, route.actorMemberId);
        });
        // Kept in a log of its own, so a stadium page never mixes with the workspace and finish
        // routes.
        stadiums.answer<GamePositionCheckinsRoute>(
            navigator(window), [](const GamePositionCheckinsRoute &route) { return route.game.id; });
        window->show();
        // Gives the loads started by the new page time to arrive before a test looks at it.
        drainEvents(40ms);
        return *screen;
    }
    // The object name of the navigator's topmost page.
    QString topPage() const {
        QWidget *page = navigator(window).topPage();
        return page ? page->objectName() : QString();
    }
    // Searches the screen only. Dialogs, sheets and the entry overlay are looked up from the
    // window instead.
    template <typename W> W *find(const char *name) const { return screen->findChild<W *>(QLatin1String(name)); }
    // A missing widget and a hidden one both count as not shown.
    bool shown(const char *name) const {
        auto *w = find<QWidget>(name);
        return w && w->isVisibleTo(window.get());
    }
    // Joins the visible labels of the whole window, including those of the page under a dialog.
    // Tests therefore look for a text within it and do not compare the whole.
    QString dialogTitleAndText() const {
        QStringList texts;
        for (auto *label : window->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty()) {
                texts << label->text();
            }
        }
        return texts.join(QLatin1Char('|'));
    }

    std::unique_ptr<FakeMatchEnvironment> matchEnv;
    std::unique_ptr<QWidget> window;
    // Owned by the window. Opening another page or resetting the window leaves older pointers to
    // its widgets invalid, so they have to be looked up again.
    GameDayScreen *screen = nullptr;
    // The unit entries of a database, for the taps on unit tiles.
    void useEntries() {
        // Built on the page's clock, so advancing that one clock also runs the entry countdown.
        entries = std::make_unique<FakeGameEntryEnvironment>(env->fakeClock, dir.filePath(QStringLiteral("media")));
        env->entryEnv = entries.get();
    }
    // Clicks the first unit's tile and returns the overlay, or null when the tap opened none,
    // which some tests expect.
    GameDayEntryOverlay *tapUnit() {
        auto *tile = find<QToolButton>("gameday_unit_1");
        // The fatal ASSERT macros need a function returning void, so a missing tile is reported
        // here and the click skipped by hand.
        EXPECT_TRUE(tile);
        if (tile) {
            tile->click();
        }
        drainEvents(300ms);
        return window->findChild<GameDayEntryOverlay *>();
    }
    template <typename W> W *inEntryOverlay(GameDayEntryOverlay *overlay, const char *name) {
        return overlay->findChild<W *>(QLatin1String(name));
    }

    RouteLog routes;
    RouteLog stadiums;
    FakeGameChatEnvironment chat;
    std::unique_ptr<FakeGameEntryEnvironment> entries;
};

// The management's workspace button opens the game's workspace by name, for the member signed in
// on this device.
TEST_F(GameDayGameTabTest, TheWorkspaceOpensByNameForTheSignedInMember) {
    // Set before the page opens. The id is the test's own, so finding it in the route shows that
    // it was read from this preference.
    env->prefs.setString(SignedInMember::memberIdKey(), QStringLiteral("member-here"));
    open(pageGame(QStringLiteral("second_half"), 0, 2));
    find<QToolButton>("gameday_game_settings")->click();
    drainEvents(400ms);
    // Looked up from the window because the management sheet is not part of the screen.
    auto *administration = window->findChild<QPushButton *>(QStringLiteral("gameday_mgmt_workspace"));
    ASSERT_TRUE(administration && administration->isVisible());
    administration->click();
    drainEvents(400ms);
    EXPECT_EQ(routes.opened, QStringList{kGame + QStringLiteral("/member-here@2")});
}

// Walks through the statuses with all rights given. The goal buttons need a running phase, the
// undo buttons a goal of their side, and the primary button a game day that has not ended.
TEST_F(GameDayGameTabTest, ControlsFollowTheRightAndTheStatus) {
    open(pageGame(QStringLiteral("second_half"), 0, 2));
    auto *primary = find<QPushButton>("gameday_primary_action");
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->text(), QStringLiteral("Abpfiff"));
    EXPECT_TRUE(primary->property("controlling").toBool());
    EXPECT_TRUE(primary->accessibleDescription().isEmpty());
    EXPECT_TRUE(find<QToolButton>("gameday_game_settings")->isEnabled());
    EXPECT_TRUE(find<QToolButton>("gameday_home_goal")->isEnabled());
    // The clock box: 45:00 + 11:05 since the restart.
    EXPECT_EQ(find<QLabel>("gameday_match_clock")->text(), QStringLiteral("56:05"));
    // No home goal to undo; two away goals. The goal controls sit in the grid's navigator bar.
    EXPECT_FALSE(find<QToolButton>("gameday_home_goal_undo")->isEnabled());
    EXPECT_TRUE(find<QToolButton>("gameday_guest_goal_undo")->isEnabled());
    EXPECT_TRUE(find<QWidget>("gameday_page_navigator")->isAncestorOf(find<QToolButton>("gameday_home_goal")));

    // A goal tap shows and stores the goal.
    find<QToolButton>("gameday_home_goal")->click();
    drainEvents(20ms);
    EXPECT_EQ(find<QLabel>("gameday_score")->text(), QStringLiteral("1:2"));
    // One tap makes one write, besides the new score on the page.
    ASSERT_EQ(matchEnv->writes.size(), 1u);
    EXPECT_TRUE(find<QToolButton>("gameday_home_goal_undo")->isEnabled());

    // The settings button opens the game management; its last button the administration's stand-in.
    find<QToolButton>("gameday_game_settings")->click();
    drainEvents(400ms);
    auto *administration = window->findChild<QPushButton *>(QStringLiteral("gameday_mgmt_workspace"));
    ASSERT_TRUE(administration && administration->isVisible());
    administration->click();
    drainEvents(400ms);
    ASSERT_EQ(routes.opened.size(), 1);
    // Only the game's part is compared, since this test stores no signed-in member.
    EXPECT_TRUE(routes.opened.value(0).startsWith(kGame + QLatin1Char('/'))) << routes.opened.value(0).toStdString();

    // In breaks the goal controls rest even with the right; in the shoot-out they count.
    for (const char *status :
         {"halftime", "regular_time_ended", "extra_time_halftime", "extra_time_ended", "fulltime"}) {
        // Each status gets a fresh page, so the buttons are looked up again every time.
        open(pageGame(QString::fromLatin1(status), 1, 1));
        EXPECT_FALSE(find<QToolButton>("gameday_home_goal")->isEnabled()) << status;
    }
    open(pageGame(QStringLiteral("penalty_shootout"), 1, 1));
    EXPECT_TRUE(find<QToolButton>("gameday_guest_goal")->isEnabled());
    find<QToolButton>("gameday_guest_goal")->click();
    drainEvents(20ms);
    // Goals of the shoot-out are counted in brackets; the 1:1 before it stays as it was.
    EXPECT_EQ(find<QLabel>("gameday_score")->text(), QStringLiteral("1:1 (0:1)"));

    // After the game day ended the primary button is off for good.
    open(pageGame(QStringLiteral("gameday_finish"), 1, 1));
    EXPECT_FALSE(find<QPushButton>("gameday_primary_action")->isEnabled());
    EXPECT_EQ(find<QPushButton>("gameday_primary_action")->text(), QStringLiteral("Abgeschlossen"));
}

TEST_F(GameDayGameTabTest, WithoutTimeControlTheButtonIsGreyYetAsksAfresh) {
    // Replaces the rights from SetUp, leaving the chat as the only one.
    env->permissions = {QStringLiteral("gameday_chat")};
    open(pageGame(QStringLiteral("second_half"), 0, 0));
    auto *primary = find<QPushButton>("gameday_primary_action");
    EXPECT_FALSE(primary->property("controlling").toBool());
    // Missing control is carried by the "controlling" property, not by disabling the button, so
    // that a press can still ask for the rights again.
    EXPECT_TRUE(primary->isEnabled());
    // Grey yet pressable: a screen reader hears why before pressing.
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(primary);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->text(QAccessible::Description), QStringLiteral("Keine Berechtigung für Spielzeit-Steuerung."));
    EXPECT_FALSE(find<QToolButton>("gameday_game_settings")->isEnabled());
    EXPECT_FALSE(find<QToolButton>("gameday_home_goal")->isEnabled());
    primary->click();
    drainEvents(40ms);
    // The press loads the rights once more, and the refusal is shown only because the fresh answer
    // still lacks them.
    EXPECT_EQ(matchEnv->permissionLoads, 1);
    EXPECT_TRUE(dialogTitleAndText().contains(QStringLiteral("Keine Berechtigung für Spielzeit-Steuerung.")));
}

// Whether a tile looks available and whether it can be pressed are separate: the stadium tile
// loses both together, while the chat tile offline loses only the look.
TEST_F(GameDayGameTabTest, TilesShowAvailabilityAndKeepTheirActions) {
    // An away game without a map: the stadium tile rests and has no action.
    Game away = pageGame(QStringLiteral("first_half"), 0, 0);
    away.ownTeamSide = QStringLiteral("away");
    // Stays off for the rest of the test, so the home game below shows its stadium tile without a
    // map.
    env->stadiumMap = false;
    open(away);
    EXPECT_FALSE(find<QToolButton>("gameday_tile_stadium")->property("available").toBool());
    EXPECT_FALSE(find<QToolButton>("gameday_tile_stadium")->isEnabled());
    // A home game shows it with the stadium right, and it opens the positions.
    open(pageGame(QStringLiteral("first_half"), 0, 0));
    EXPECT_TRUE(find<QToolButton>("gameday_tile_stadium")->property("available").toBool());
    find<QToolButton>("gameday_tile_stadium")->click();
    EXPECT_EQ(stadiums.opened, QStringList{kGame});

    // Offline the chat tile looks unavailable, yet opens the chat for a member with the chat right.
    env->offlineMode = true;
    env->chatEnv = &chat;
    open(pageGame(QStringLiteral("first_half"), 0, 0));
    EXPECT_FALSE(find<QToolButton>("gameday_tile_chat")->property("available").toBool());
    EXPECT_TRUE(shown("gameday_tile_chat_badge"));
    find<QToolButton>("gameday_tile_chat")->click();
    EXPECT_EQ(topPage(), QStringLiteral("gameday_chat_screen"));
    EXPECT_TRUE(routes.opened.isEmpty());
}

TEST_F(GameDayGameTabTest, UnitTilesLogAndInform) {
    open(pageGame(QStringLiteral("first_half"), 0, 0));
    ASSERT_TRUE(shown("gameday_unit_1"));
    // Without the entry services of a database the tap opens nothing.
    find<QToolButton>("gameday_unit_1")->click();
    // A depth of 1 means that the game page is still alone on the navigator.
    EXPECT_EQ(navigator(window).depth(), 1);
    EXPECT_TRUE(routes.opened.isEmpty());

    auto *tab = find<GameDayGameTab>("gameday_page_game");
    // The second unit has neither a person nor a number, so the dialog falls back to its sentence
    // for missing information.
    tab->showUnitInfoDialog(screen->state().gameUnits().at(1));
    drainEvents(400ms);
    EXPECT_TRUE(dialogTitleAndText().contains(QStringLiteral("Keine weiteren Informationen verfügbar.")));
    auto *overlay = window->findChild<widgets::DialogOverlay *>();
    ASSERT_TRUE(overlay);
    // The first dialog has to be gone before the next opens, or its labels would still be among
    // the visible texts and break the last check.
    overlay->closeWith({});
    drainEvents(400ms);
    tab->showUnitInfoDialog(screen->state().gameUnits().at(0));
    drainEvents(400ms);
    const QString shownTexts = dialogTitleAndText();
    EXPECT_TRUE(shownTexts.contains(QStringLiteral("M. Kraus")));
    EXPECT_TRUE(shownTexts.contains(QStringLiteral("0170 1234567")));
    EXPECT_FALSE(shownTexts.contains(QStringLiteral("Keine weiteren Informationen verfügbar.")));
}

TEST_F(GameDayGameTabTest, LoadingAndFailedUnits) {
    // The answer would take 20 s, longer than the page waits: after 15 s the load counts as failed
    // and the retry button appears.
    env->unitsDelay = 20000ms;
    open(pageGame(QStringLiteral("first_half"), 0, 0));
    EXPECT_EQ(find<QLabel>("gameday_units_empty_text")->text(), QStringLiteral("Wird geladen..."));
    EXPECT_TRUE(shown("gameday_units_loading"));
    env->fakeClock.advance(15000ms);
    drainEvents(20ms);
    EXPECT_TRUE(screen->state().unitsLoadFailed());
    ASSERT_TRUE(shown("gameday_units_retry"));
    EXPECT_EQ(find<QLabel>("gameday_units_empty_text")->text(), QStringLiteral("Fehler beim Laden der Funkpartner"));
    EXPECT_FALSE(shown("gameday_units_loading"));
    // Taken before the press, so the check shows that a retry makes exactly one new read.
    const int reads = env->unitReads;
    // Must change before the press, otherwise the retry would wait on the fake clock again.
    env->unitsDelay = 0ms;
    find<QPushButton>("gameday_units_retry")->click();
    drainEvents(20ms);
    EXPECT_EQ(env->unitReads, reads + 1);
    EXPECT_TRUE(shown("gameday_unit_1"));
}

TEST_F(GameDayGameTabTest, AccessibilityWalkAndRenders) {
    const QString folder = renderFolder();
    // Gathered over all languages and sizes and checked once at the end, so one run shows them
    // all.
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Set before the page is built, so its texts are made in this language.
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            open(pageGame(QStringLiteral("second_half"), 2, 1), size);
            // Names, scores and the clock read the same in both languages, so the walk is given
            // them as data apart from the page's own texts.
            const QStringList data{QStringLiteral("FDQ 2 | 1 SB"),
                                   find<QLabel>("gameday_clock")->text(),
                                   QStringLiteral("2"),
                                   QStringLiteral("Ordnungsdienst Nord"),
                                   QStringLiteral("M. Kraus"),
                                   QStringLiteral("Sanitäter")};
            lookAt(*window, AccessibilityWalk{language, data}, language, folder,
                   shotName(QStringLiteral("gameday_game"), language, size), faults);
        }
        // The keyboard reaches the primary action and presses it with Enter.
        find<QPushButton>("gameday_primary_action")->setFocus();
        // Sent to whichever widget has the focus, not to the button, so it also shows that the
        // focus arrived there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        drainEvents(400ms);
        if (!folder.isEmpty()) {
            window->grab().save(QStringLiteral("%1/gameday_game_%2_confirm.png").arg(folder, language));
        }
        EXPECT_TRUE(dialogTitleAndText().contains(language == QStringLiteral("de") ? QStringLiteral("Bestätigen")
                                                                                   : QStringLiteral("Confirm")));
        // This walk knows no data texts and covers the page below as well, so only faults that
        // name the confirmation are kept.
        for (const QString &fault : AccessibilityWalk{language, {}}.faults(window.get())) {
            if (fault.contains(QStringLiteral("app_confirm"))) {
                faults << language + QStringLiteral(" (confirmation): ") + fault;
            }
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST_F(GameDayGameTabTest, GameManagementSheetsReadAndRender) {
    const QString folder = renderFolder();
    QStringList faults;
    // Walks the window in its present state and files faults and picture under the step's name.
    const auto walk = [&](const QString &language, const QString &step, const QSize size) {
        // The game page stays underneath the sheets with its units.
        const QStringList data{QStringLiteral("123"), QStringLiteral("Ordnungsdienst Nord"), QStringLiteral("M. Kraus"),
                               QStringLiteral("Sanitäter")};
        lookAt(*window, AccessibilityWalk{language, data}, language + QLatin1Char(' ') + step, folder,
               shotName(QStringLiteral("gameday_management_") + step, language, size), faults);
    };
    // ASSERT leaves only this lambda when a button is missing; the test itself goes on after the
    // recorded failure.
    const auto press = [&](const char *name) {
        auto *button = window->findChild<QPushButton *>(QLatin1String(name));
        ASSERT_TRUE(button) << name;
        button->click();
        drainEvents(60ms);
    };
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            Game game = pageGame(QStringLiteral("fulltime"), 2, 1);
            game.checkinCode = QStringLiteral("123");
            open(game, size);
            // The entered code "12" differs from the game's "123", so the check-in section is
            // walked while the two do not match.
            screen->findChild<GameDayGameTab *>()->management().setCheckinCodeText(QStringLiteral("12"));
            find<QToolButton>("gameday_game_settings")->click();
            drainEvents(400ms);
            ASSERT_TRUE(window->findChild<QWidget *>(QStringLiteral("gameday_management")));
            walk(language, QStringLiteral("collapsed"), size);
            press("gameday_management_section_checkin_header");
            walk(language, QStringLiteral("checkin"), size);
            // The same header opens and closes its section; this press folds it again before the
            // others are opened.
            press("gameday_management_section_checkin_header");
            press("gameday_management_section_status_header");
            press("gameday_management_section_time_header");
            press("gameday_management_section_reset_header");
            walk(language, QStringLiteral("expanded"), size);
            // Full time: only "finished after 90 min" is off, and concluding is on.
            EXPECT_FALSE(window->findChild<QPushButton *>(QStringLiteral("gameday_mgmt_fulltime_at"))->isEnabled());
            EXPECT_TRUE(window->findChild<QPushButton *>(QStringLiteral("gameday_mgmt_conclude"))->isEnabled());
            press("gameday_mgmt_custom_time");
            drainEvents(400ms);
            walk(language, QStringLiteral("custom_time"), size);
            // A refused time keeps the sheet open.
            auto *field = window->findChild<QWidget *>(QStringLiteral("gameday_custom_time_field"));
            ASSERT_TRUE(field);
            // The field itself accepts "12:60", although seconds end at 59. The refusal comes with
            // the set button, which leaves the sheet open.
            QTest::keyClicks(field->findChild<QLineEdit *>(), QStringLiteral("12:60"));
            EXPECT_EQ(field->findChild<QLineEdit *>()->text(), QStringLiteral("12:60"));
            press("gameday_custom_time_set");
            EXPECT_TRUE(window->findChild<QWidget *>(QStringLiteral("gameday_custom_time")));
            walk(language, QStringLiteral("custom_time_refused"), size);
        }
        // Opened anew in the second half, because at full time the button for the end moment is
        // off.
        open(pageGame(QStringLiteral("second_half"), 2, 1));
        find<QToolButton>("gameday_game_settings")->click();
        drainEvents(400ms);
        press("gameday_management_section_status_header");
        press("gameday_mgmt_fulltime_at");
        drainEvents(400ms);
        walk(language, QStringLiteral("end_moment"), QSize(1280, 720));
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// --- The unit entry overlay -------------------------------------------------------------------

TEST_F(GameDayGameTabTest, UnitTapOpensTheOverlayThatStoresOnePhotoReport) {
    // Called before the page opens; without entry services a tap opens nothing.
    useEntries();
    open(pageGame(QStringLiteral("first_half"), 0, 0));
    GameDayEntryOverlay *overlay = tapUnit();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(inEntryOverlay<QLabel>(overlay, "gameday_draft_unit")->text(), QStringLiteral("Ordnungsdienst Nord"));
    EXPECT_TRUE(inEntryOverlay<QLabel>(overlay, "gameday_draft_text")->text().startsWith(QStringLiteral("LOG ")));
    // The text field stays hidden until Edit; before that the report is shown as a label.
    EXPECT_FALSE(inEntryOverlay<QPlainTextEdit>(overlay, "gameday_draft_message")->isVisibleTo(overlay));

    inEntryOverlay<QPushButton>(overlay, "gameday_draft_edit")->click();
    auto *field = inEntryOverlay<QPlainTextEdit>(overlay, "gameday_draft_message");
    EXPECT_TRUE(field->isVisibleTo(overlay));
    field->setPlainText(QStringLiteral("Rauch im Gästeblock"));
    // Twenty seconds exceed the longest countdown of 10, so a countdown still running would have
    // stored the entry.
    env->fakeClock.advance(20s); // after Edit only Save commits
    drainEvents(10ms);
    EXPECT_TRUE(entries->stored.empty());

    // The fake picker returns this file at the next request, so no system dialog opens.
    entries->nextPick = PickedFile{QStringLiteral("block.jpg"), writeTestPhoto(dir.path()), 100, std::nullopt};
    inEntryOverlay<QToolButton>(overlay, "gameday_draft_gallery")->click();
    drainEvents(20ms);
    EXPECT_EQ(entries->picks, QList<bool>{false});
    EXPECT_TRUE(inEntryOverlay<QLabel>(overlay, "gameday_draft_photo")->isVisibleTo(overlay));

    inEntryOverlay<QPushButton>(overlay, "gameday_draft_save")->click();
    drainEvents(400ms);
    ASSERT_EQ(entries->stored.size(), 1u);
    EXPECT_EQ(entries->stored[0].message, QStringLiteral("Rauch im Gästeblock"));
    // Unit and member come from the tile and the environment; nobody typed them.
    EXPECT_EQ(entries->stored[0].unitId, std::optional<QString>(QStringLiteral("unit-1")));
    EXPECT_EQ(entries->stored[0].memberId, std::optional<QString>(kMember));
    EXPECT_EQ(entries->queuedOf(QStringLiteral("uploadGameFile")), 1);
    EXPECT_FALSE(window->findChild<GameDayEntryOverlay *>());
}

// By the keyboard: a bare tap stores nothing by itself; Enter on Edit opens the text after its
// log line; keys typed with a button focused go into the entry, after the log line, and the
// countdown stores what was typed once the typing pauses.
TEST_F(GameDayGameTabTest, TheOverlayTakesTheKeyboardAndStoresOnlyWhatWasTyped) {
    useEntries();
    open(pageGame(QStringLiteral("first_half"), 0, 0));
    // Focus and key checks need an active window, otherwise the application has no focus widget to
    // report.
    window->activateWindow();
    GameDayEntryOverlay *overlay = tapUnit();
    ASSERT_TRUE(overlay);
    // Read from the overlay because it holds the local time of the tap.
    const QString logLine = inEntryOverlay<QLabel>(overlay, "gameday_draft_text")->text();
    ASSERT_TRUE(logLine.startsWith(QStringLiteral("LOG ")));
    EXPECT_FALSE(inEntryOverlay<QWidget>(overlay, "gameday_draft_countdown")->isVisibleTo(overlay));
    env->fakeClock.advance(20s);
    drainEvents(20ms);
    EXPECT_TRUE(entries->stored.empty()) << "a bare tap is nobody's report";
    ASSERT_TRUE(window->findChild<GameDayEntryOverlay *>());

    auto *edit = inEntryOverlay<QPushButton>(overlay, "gameday_draft_edit");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    drainEvents(20ms);
    auto *field = inEntryOverlay<QPlainTextEdit>(overlay, "gameday_draft_message");
    ASSERT_TRUE(field->isVisibleTo(overlay));
    QTest::keyClicks(field, QStringLiteral("Rauch"));
    // The keys were only "Rauch": the overlay put the cursor behind the log line and added the
    // blank between them itself.
    EXPECT_EQ(field->toPlainText(), logLine + QStringLiteral(" Rauch"));
    inEntryOverlay<QPushButton>(overlay, "gameday_draft_cancel")->click();
    drainEvents(400ms);
    ASSERT_FALSE(window->findChild<GameDayEntryOverlay *>());

    // The clock has moved from 12:00:00 to 12:00:20, still the same minute, so the log line read
    // from the first overlay also fits this one.
    overlay = tapUnit();
    ASSERT_TRUE(overlay);
    auto *camera = inEntryOverlay<QToolButton>(overlay, "gameday_draft_camera");
    camera->setFocus();
    // The letter is typed on the focused camera button. It must open the text and be its first
    // character without asking the picker for a photo.
    QTest::keyClicks(camera, QStringLiteral("P"));
    drainEvents(20ms);
    field = inEntryOverlay<QPlainTextEdit>(overlay, "gameday_draft_message");
    ASSERT_TRUE(field->isVisibleTo(overlay));
    ASSERT_EQ(QApplication::focusWidget(), field) << "the next keys go into the text";
    QTest::keyClicks(field, QStringLiteral("yro"));
    // The "P" caught by the button and the "yro" typed into the field form one word, with no
    // letter lost or doubled as the focus moves.
    EXPECT_EQ(field->toPlainText(), logLine + QStringLiteral(" Pyro"));
    EXPECT_TRUE(entries->picks.isEmpty());
    EXPECT_TRUE(inEntryOverlay<QWidget>(overlay, "gameday_draft_countdown")->isVisibleTo(overlay));
    env->fakeClock.advance(20s);
    drainEvents(400ms);
    // One entry after two overlays: the cancelled one stored nothing, though it held typed text.
    ASSERT_EQ(entries->stored.size(), 1u);
    EXPECT_EQ(entries->stored[0].message, logLine + QStringLiteral(" Pyro"));
}

TEST_F(GameDayGameTabTest, WithoutTheRightATapOpensNoOverlay) {
    // The entry services are there, so it is the missing right that keeps the overlay closed.
    env->permissions = {QStringLiteral("gameday_settings")};
    useEntries();
    open(pageGame(QStringLiteral("first_half"), 0, 0));
    EXPECT_FALSE(tapUnit());
    EXPECT_TRUE(entries->stored.empty());
}

TEST_F(GameDayGameTabTest, OverlayAndRecorderPassTheWalkAndAreRendered) {
    const QString renderDir = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    useEntries();
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            setLanguage(language);
            open(pageGame(QStringLiteral("first_half"), 0, 0), size);
            GameDayEntryOverlay *overlay = tapUnit();
            ASSERT_TRUE(overlay);
            // Jumps to the end of the opening animation, so the walk and the picture see the
            // overlay in its final state.
            if (overlay->animation()) {
                overlay->animation()->setCurrentTime(overlay->animation()->duration());
            }
            drainEvents(300ms);
            const AccessibilityWalk walk{language, {QStringLiteral("Ordnungsdienst Nord")}};
            // The page below has its own walk; here the overlay that covers it.
            EXPECT_EQ(walk.faults(overlay), QStringList()) << language.toStdString();
            // Language and size make up the picture's name, for example de_1280x720, so the four
            // rounds do not overwrite each other.
            const QString tag = QStringLiteral("%1_%2x%3").arg(language).arg(size.width()).arg(size.height());
            if (!renderDir.isEmpty()) {
                window->grab().save(QDir(renderDir).filePath(QStringLiteral("entry_overlay_") + tag + ".png"));
            }
            inEntryOverlay<QToolButton>(overlay, "gameday_draft_audio")->click();
            drainEvents(400ms);
            auto *body = window->findChild<GameDayAudioSheetBody *>();
            ASSERT_TRUE(body);
            // The walk covers the sheet alone; the overlay underneath was checked a step earlier.
            EXPECT_EQ(walk.faults(body->window()->findChild<widgets::SheetOverlay *>()), QStringList())
                << language.toStdString();
            if (!renderDir.isEmpty()) {
                window->grab().save(QDir(renderDir).filePath(QStringLiteral("entry_recorder_") + tag + ".png"));
            }
            // Closes the recorder sheet through its own button before the window is taken down.
            body->findChild<QPushButton *>(QStringLiteral("gameday_audio_cancel"))->click();
            drainEvents(400ms);
            // Each round starts from a new window. The screen pointer is invalid from here until
            // open() sets it again.
            window.reset();
        }
    }
}

} // namespace
} // namespace quorvel::test
