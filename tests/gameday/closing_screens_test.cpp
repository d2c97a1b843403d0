// Screens closed while their work waits: the protocol list, the audit, the entry editor and the
// game day with its entry overlay and recorder. Nothing crashes (the tests run under
// AddressSanitizer), nothing is written or shown after the close, and a typed report survives.
// Then the denial of the game day: it closes its own route, also under its chat, and gives way
// to the dashboard when nothing lies below it.

#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/game_day_routes.h"
#include "screens/gameday/gameday_entry_overlay.h"
#include "screens/gameday/gameday_screen.h"
#include "screens/media/game_audit_state.h"
#include "screens/protocol/edit_game_log_state.h"
#include "screens/protocol/game_logs_state.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include "club_game.h"
#include "fake_entry_environment.h"
#include "fake_gameday_environment.h"
#include "fake_match_environment.h"
#include "held_action.h"

#include "../protocol/fake_edit_game_log_environment.h"
#include "../protocol/fake_protocol_environment.h"
#include "../protocol_media/fake_media_environments.h"
#include "../support/coro_test.h"
#include "screens/core/navigation.h"
#include "support/sample_records.h"
#include "support/screen_in_window.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Typed into the report field by typeReport and compared later with the kept and the stored text,
// so a report that was cut or altered on the way fails the comparison.
const QString kTyped = QStringLiteral("Rauch im Gästeblock, Ordner informiert");

// Every question answered yes; every notice recorded.
class YesPrompts final : public GameLogsPrompts {
public:
    // The answers in this class are coroutines that return without awaiting anything, so an action
    // passes its questions at once and the gate of the environment is the place where it waits.
    QCoro::Task<bool> confirm(QString, QString, QString) override { co_return true; }
    QCoro::Task<std::optional<std::pair<int, int>>> askScore(QString, QString, int, int) override {
        // Differs from the 0:0 that gameOf sets, so the correction carries a real change.
        co_return std::make_pair(1, 0);
    }
    QCoro::Task<std::optional<QStringList>> pickGoals(QString, std::vector<GameLog>, int) override {
        // An engaged optional with an empty list: the question was answered and no goal was
        // picked. The nullopt of structuredAction is the other case, no answer at all.
        co_return QStringList();
    }
    QCoro::Task<std::optional<QTime>> pickTime(QString, QTime) override { co_return QTime(12, 30); }
    QCoro::Task<std::optional<QString>> structuredAction(GameLog) override { co_return std::nullopt; }
    void success(const QString &text) override { notices << text; }
    void error(const QString &text) override { notices << text; }
    void info(const QString &text) override { notices << text; }
    void standin(const QString &text) override { notices << text; }
    // All four kinds of notice land in this one list, because after a close a success is as wrong
    // as an error.
    QStringList notices;
};

class EditorNotices final : public EditGameLogPrompts {
public:
    void success(const QString &text) override { notices << text; }
    void info(const QString &text) override { notices << text; }
    void error(const QString &text) override { notices << text; }
    QStringList notices;
};

class AuditNotices final : public GameAuditNotices {
public:
    void success(const QString &text) override { notices << text; }
    // The exception is dropped; the text alone is enough to show that something was said after the
    // close.
    void failure(const QString &text, std::exception_ptr) override { notices << text; }
    QStringList notices;
};

// A running match at 0:0 that kicked off at 11:00 UTC. The times elsewhere in the tests follow
// from it: the protocol's goal falls at 12:10 and the game day's clock starts at 12:00, an hour
// after kickoff.
Game gameOf(const QString &id, const QString &organization) {
    Game game = clubGame(id, organization, QStringLiteral("FC Demo Quorvel"), QStringLiteral("SV Beispielstadt"),
                         QStringLiteral("first_half"));
    game.homeScore = 0;
    game.guestScore = 0;
    game.kickoffAt = Timestamp::parse(u"2026-01-01T11:00:00Z");
    return game;
}

// The id and the position are both 1, the number at the end of the object name gameday_unit_1 that
// tapUnit looks for. Change them together with that name; unitId is a separate key.
GameUnit northUnit() {
    GameUnit unit;
    unit.id = QStringLiteral("1");
    unit.gameId = kGame;
    unit.unitId = QStringLiteral("unit-1");
    unit.position = 1;
    unit.unit = clubUnit(unit.unitId, QStringLiteral("Ordnungsdienst Nord"));
    return unit;
}

// Each helper that returns a HeldAction builds one screen or state, starts its work and hands back
// three steps: close it, let the held work go on, and list what happened since. The environments
// and notice lists belong to the fixture and not to the closed object, so they can still be read
// after the close.
class ClosingScreensTest : public ::testing::Test {
protected:
    void SetUp() override { useLightGermanLook(); }
    void TearDown() override {
        // Must come first: the game day screen works on the environment in gameDay, and window,
        // being declared earlier, would otherwise be destroyed after it.
        window.reset();
        if (gameDay) {
            // Waits of up to ten minutes still pending on the fake clock come due here, and the
            // drain below lets their coroutines run on while the environments still exist.
            gameDay->fakeClock.advance(std::chrono::minutes(10));
        }
        drainEvents(20ms);
        // The provider is static and would outlast this fixture, so it is emptied for the tests
        // that follow.
        widgets::KitEnvironment::setLanguageProvider({});
    }
    QString prefsPath(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // --- the protocol list, the audit, the editor

    HeldAction protocolList(bool correction) {
        // Replacing the environment is allowed because the close step of an earlier case has
        // already destroyed the state that referred to it.
        protocol = std::make_unique<FakeProtocolEnvironment>(prefsPath("protocol.json"));
        protocol->prefs.setString(QStringLiteral("member_id"), QStringLiteral("m1"));
        const Game game = gameOf(kProtocolGame, kProtocolOrg);
        protocol->backendGame = game;
        const GameLog goal =
            protocolEntry(QStringLiteral("goal-1"), QStringLiteral("Tor"), Timestamp::parse(u"2026-01-01T12:10:00Z"),
                          QStringLiteral("goal"), QStringLiteral("home"));
        protocol->logs = {goal};
        GameLogsArguments args;
        args.game = game;
        args.canControlGame = true;
        args.onGameUpdated = [this](const Game &) { callbacks << QStringLiteral("game handed to the opener"); };
        logs = std::make_unique<GameLogsState>(*protocol, std::move(args), logPrompts);
        logs->start();
        drainEvents(5ms);
        // Starting the list has already read, so the later check compares with this count instead
        // of zero. If start read twice, a sum of 2 afterwards means no new read and 3 reports
        // "read again".
        const int readsBefore = protocol->localFirstReads + protocol->gameReads;
        // Set after start and its drain, so that loading runs freely and the write alone is held.
        // The release step keeps its own share of the gate and can open it whatever becomes of the
        // environment's member.
        protocol->writeGate = std::make_shared<Completion<void>>();
        auto gate = protocol->writeGate;
        if (correction) {
            fireAndForget(logs->correctScore(), QStringLiteral("test"));
        } else {
            fireAndForget(logs->deleteLog(goal), QStringLiteral("test"));
        }
        drainEvents(5ms);
        // Resetting logs destroys the state while its action is still suspended at the gate;
        // opening the gate then resumes that action without its state, which is the moment under
        // test.
        return {[this] { logs.reset(); }, [gate] { gate->setValue(); },
                [this, readsBefore] {
                    QStringList after = callbacks + logPrompts.notices;
                    // The goal is the one entry in the list, so an empty list means that it was
                    // deleted locally.
                    if (protocol->logs.empty()) {
                        after << QStringLiteral("local entry deleted");
                    }
                    if (protocol->localFirstReads + protocol->gameReads != readsBefore) {
                        after << QStringLiteral("read again");
                    }
                    return after;
                }};
    }

    HeldAction auditRestore() {
        audit = std::make_unique<FakeAuditEnvironment>();
        // This state is not started, so nothing has been read beforehand and the checks below can
        // compare with zero: a single game read or history call counts as work done after the
        // close.
        audit->restoreGate = std::make_shared<Completion<void>>();
        auto gate = audit->restoreGate;
        auditState = std::make_unique<GameAuditState>(
            *audit, gameOf(QStringLiteral("game-1"), kProtocolOrg),
            [this](const Game &) { callbacks << QStringLiteral("game handed to the opener"); }, auditNotices);
        fireAndForget(auditState->restore(GameAuditEntry::fromJson(Json{{"row_pk", "log-1"}})), QStringLiteral("test"));
        drainEvents(5ms);
        return {[this] { auditState.reset(); }, [gate] { gate->setValue(); },
                [this] {
                    QStringList after = callbacks + auditNotices.notices;
                    if (audit->gameReads > 0) {
                        after << QStringLiteral("game read");
                    }
                    if (!audit->calls.empty()) {
                        after << QStringLiteral("history read");
                    }
                    return after;
                }};
    }

    HeldAction editorSave() {
        editor = std::make_unique<FakeEditGameLogEnvironment>(prefsPath("editor.json"));
        // The edited entry is still waiting in the outbox: its id local_op9 is the prefix local_
        // followed by the id op9 of this operation. Both carry the old text "alt", which
        // setMessage then changes to "neu", so there is something to save.
        editor->operations = {Json{
            {"id", "op9"}, {"type", "createGameLog"}, {"payload", Json{{"id", "draft-uuid"}, {"message", "alt"}}}}};
        EditGameLogArguments args;
        args.entry.id = QStringLiteral("local_op9");
        args.entry.gameId = kProtocolGame;
        args.entry.eventType = QStringLiteral("unit_log");
        args.entry.message = QStringLiteral("alt");
        args.entry.occurredAt = Timestamp::parse(u"2026-05-02T13:05:42Z");
        args.currentMemberId = QStringLiteral("m-editor");
        editorState = std::make_unique<EditGameLogState>(*editor, std::move(args), editorNotices);
        editorState->start();
        drainEvents(10ms);
        editorState->setMessage(QStringLiteral("neu"));
        // Placed after start, which may therefore load the entry without waiting; save is what
        // runs into the gate.
        editor->pendingGate = std::make_shared<Completion<void>>();
        auto gate = editor->pendingGate;
        fireAndForget(editorState->save(), QStringLiteral("test"));
        drainEvents(5ms);
        return {[this] { editorState.reset(); }, [gate] { gate->setValue(); },
                [this] {
                    QStringList after = editorNotices.notices;
                    // An edit can end up in the queue or among the saved entries, so both lists
                    // have to stay empty.
                    if (!editor->queuedEdits.empty() || !editor->saved.empty()) {
                        after << QStringLiteral("entry written");
                    }
                    return after;
                }};
    }

    // --- the game day

    void prepareGameDay() {
        // Created before match and entries because both are given its fake clock. It gets plain
        // pointers to them in return, while the fixture keeps the ownership. A test that calls
        // this again must have reset window first, since an open screen would be left with a
        // destroyed environment.
        gameDay = std::make_unique<FakeGameDayEnvironment>(prefsPath("gameday.json"));
        gameDay->prefs.setString(QStringLiteral("member_id"), kMember);
        gameDay->prefs.setString(QStringLiteral("organization_uuid"), kOrg);
        gameDay->scope = MemberRoleGameScope{kMember, QStringLiteral("role"), QStringLiteral("all"), {}, false, true};
        // As the server answers the older key: with the newer one it translates into.
        gameDay->permissions = {QStringLiteral("gameday_chat"), QStringLiteral("can_log_events"),
                                QStringLiteral("gameday_protocol_edit")};
        gameDay->units = {northUnit()};
        gameDay->fakeClock.setNow(Timestamp::parse(u"2026-01-01T12:00:00Z"));
        match = std::make_unique<FakeMatchEnvironment>(gameDay->fakeClock);
        gameDay->matchEnv = match.get();
        entries = std::make_unique<FakeGameEntryEnvironment>(gameDay->fakeClock, dir.filePath(QStringLiteral("media")));
        gameDay->entryEnv = entries.get();
    }
    // The game day in a window of its own (closed by deleting it) or on a navigator's routes.
    GameDayScreen *openGameDay(AppNavigator *navigator = nullptr) {
        // With a navigator, the caller must already have put it into window, because the lines
        // below resize and show window in either case.
        if (!navigator) {
            window = std::make_unique<QWidget>();
        }
        auto *screen = new GameDayScreen(*gameDay, gameOf(kGame, kOrg), 2, false, navigator ? nullptr : window.get());
        if (navigator) {
            // Leaving opens the dashboard by name in the game day's place.
            navigator->addRoute<DashboardRoute>([](const DashboardRoute &) {
                auto *home = new QWidget;
                home->setObjectName(QStringLiteral("home"));
                return home;
            });
            navigator->push(screen);
        } else {
            // The plain window has no layout to size its child, so the screen is given the
            // window's size by hand.
            screen->resize(1280, 720);
        }
        window->resize(1280, 720);
        window->show();
        drainEvents(40ms);
        return screen;
    }
    GameDayEntryOverlay *tapUnit(GameDayScreen *screen) {
        // Checked with EXPECT, since ASSERT cannot be used in a function that returns a value. The
        // result is null when no overlay opened, and callers that go on to use it need one.
        auto *tile = screen->findChild<QToolButton *>(QStringLiteral("gameday_unit_1"));
        EXPECT_TRUE(tile);
        if (tile) {
            tile->click();
        }
        drainEvents(300ms);
        // Searched from the window and not from the screen, so the overlay is found wherever below
        // the window it is parented.
        return window->findChild<GameDayEntryOverlay *>();
    }
    // Needs an open overlay. The edit button is clicked first, as a user would do, and the text is
    // then set in the field as a whole.
    void typeReport(GameDayEntryOverlay *overlay) {
        overlay->findChild<QPushButton *>(QStringLiteral("gameday_draft_edit"))->click();
        overlay->findChild<QPlainTextEdit *>(QStringLiteral("gameday_draft_message"))->setPlainText(kTyped);
    }
    // What the window shows of the game day and what the entries kept, after the close.
    QStringList gameDayAfter() const {
        QStringList after;
        for (const GameLog &entry : entries->stored) {
            after << QStringLiteral("stored: ") + entry.message;
        }
        if (window->findChild<GameDayEntryOverlay *>()) {
            after << QStringLiteral("overlay left");
        }
        if (window->findChild<GameDayAudioSheetBody *>()) {
            after << QStringLiteral("recorder left");
        }
        for (auto it = entries->unsaved.cbegin(); it != entries->unsaved.cend(); ++it) {
            after << QStringLiteral("kept: ") + it.value();
        }
        for (auto *snack : window->findChildren<widgets::SnackBarWidget *>()) {
            if (snack->text() == widgets::kitText("entryKeptAsDraft")) {
                after << QStringLiteral("said: kept as draft");
            }
        }
        return after;
    }
    HeldAction gameDayOverlay(bool typed, bool recorder) {
        prepareGameDay();
        GameDayScreen *screen = openGameDay();
        GameDayEntryOverlay *overlay = tapUnit(screen);
        EXPECT_TRUE(overlay);
        if (overlay && typed) {
            typeReport(overlay);
        }
        // The recorder is opened after typing, so its sheet lies over an overlay that already
        // holds unsaved text.
        if (overlay && recorder) {
            overlay->findChild<QToolButton *>(QStringLiteral("gameday_draft_audio"))->click();
            drainEvents(400ms);
            EXPECT_TRUE(window->findChild<GameDayAudioSheetBody *>());
        }
        // Turns null if the screen is destroyed by other means before the close step, and deleting
        // null does nothing, so there is no double deletion.
        QPointer<GameDayScreen> shown(screen);
        // Deletes the screen and leaves window standing, so that gameDayAfter can still search it
        // for leftovers and for the notice about the draft.
        return {[shown] { delete shown.data(); },
                // The countdown's time passes; a commit of its own would come now.
                [this] {
                    // Far more than the three seconds the countdown takes, so a timer that
                    // survived the close would have fired.
                    gameDay->fakeClock.advance(20s);
                    drainEvents(20ms);
                },
                [this] { return gameDayAfter(); }};
    }

    // Declared first and therefore destroyed last: the preferences and media paths of the
    // environments lie in this folder.
    QTemporaryDir dir;
    std::unique_ptr<QWidget> window;
    QStringList callbacks;
    // Members are destroyed in reverse order, so each environment and notice list stands before
    // the state that refers to it. Keep that order when adding a screen.
    std::unique_ptr<FakeProtocolEnvironment> protocol;
    YesPrompts logPrompts;
    std::unique_ptr<GameLogsState> logs;
    std::unique_ptr<FakeAuditEnvironment> audit;
    AuditNotices auditNotices;
    std::unique_ptr<GameAuditState> auditState;
    std::unique_ptr<FakeEditGameLogEnvironment> editor;
    EditorNotices editorNotices;
    std::unique_ptr<EditGameLogState> editorState;
    // Stands before match and entries, which use its clock and so have to be destroyed earlier.
    std::unique_ptr<FakeGameDayEnvironment> gameDay;
    std::unique_ptr<FakeMatchEnvironment> match;
    std::unique_ptr<FakeGameEntryEnvironment> entries;
};

TEST_F(ClosingScreensTest, ClosedWhileTheActionWaits) {
    // An empty last field means that nothing at all may happen after the close. The cases with a
    // typed report expect two lines, the text kept and the notice about it. Each start is a
    // lambda, so a screen is built when its turn comes and not while the table is filled.
    const HeldCase cases[] = {
        {"protocol list", "delete a goal online", [this] { return protocolList(false); }, {}},
        {"protocol list", "correct the score", [this] { return protocolList(true); }, {}},
        {"audit", "restore an entry", [this] { return auditRestore(); }, {}},
        {"entry editor", "save a queued entry", [this] { return editorSave(); }, {}},
        {"game day", "entry overlay counting down", [this] { return gameDayOverlay(false, false); }, {}},
        {"game day",
         "entry overlay with a typed report",
         [this] { return gameDayOverlay(true, false); },
         {QStringLiteral("kept: ") + kTyped, QStringLiteral("said: kept as draft")}},
        {"game day",
         "recorder sheet over a typed report",
         [this] { return gameDayOverlay(true, true); },
         {QStringLiteral("kept: ") + kTyped, QStringLiteral("said: kept as draft")}},
    };
    for (const HeldCase &c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " / " + c.action);
        // The list belongs to the fixture and is shared by the cases; without this a callback from
        // one case would be blamed on the next.
        callbacks.clear();
        EXPECT_EQ(afterClosingWhileHeld(c.start(), 20ms), c.expected);
        // Comes after the comparison, which still searches the window, and before the next case
        // replaces the environment under it.
        window.reset();
        drainEvents(5ms);
    }
}

TEST_F(ClosingScreensTest, AKeptReportOpensWithTheNextEntryOfItsUnitWithoutACountdown) {
    prepareGameDay();
    GameDayScreen *screen = openGameDay();
    typeReport(tapUnit(screen));
    // Closing the screen is what moves the typed text into entries->unsaved. The same environment
    // then serves the second opening, so prepareGameDay must not be called again in between.
    delete screen;
    window.reset();

    GameDayEntryOverlay *overlay = tapUnit(openGameDay());
    ASSERT_TRUE(overlay);
    auto *field = overlay->findChild<QPlainTextEdit *>(QStringLiteral("gameday_draft_message"));
    // The edit button was not clicked this time: the overlay has opened straight into editing
    // because it found a kept text.
    EXPECT_TRUE(field->isVisibleTo(overlay));
    EXPECT_EQ(field->toPlainText(), kTyped);
    // takeUnsavedText removes what it returns, so the text now lives in the overlay alone.
    EXPECT_TRUE(entries->unsaved.isEmpty()) << "taken once";
    gameDay->fakeClock.advance(20s);
    drainEvents(10ms);
    EXPECT_TRUE(entries->stored.empty()) << "only Save stores a kept report";
    overlay->findChild<QPushButton *>(QStringLiteral("gameday_draft_save"))->click();
    drainEvents(400ms);
    ASSERT_EQ(entries->stored.size(), 1u);
    EXPECT_EQ(entries->stored[0].message, kTyped);
}

TEST_F(ClosingScreensTest, TheCountdownShowsItsSecondsAndStopsOnRequest) {
    prepareGameDay();
    GameDayEntryOverlay *overlay = tapUnit(openGameDay());
    ASSERT_TRUE(overlay);
    auto *text = overlay->findChild<QLabel *>(QStringLiteral("gameday_draft_countdown_text"));
    auto *stop = overlay->findChild<QPushButton *>(QStringLiteral("gameday_draft_countdown_stop"));
    ASSERT_TRUE(text && stop);
    // A bare tap counts nothing down; a key typed into the overlay starts the countdown.
    EXPECT_FALSE(text->isVisibleTo(overlay));
    // The key goes to the edit button, not to a text field, so it starts the countdown without
    // changing the report.
    QTest::keyClick(overlay->findChild<QPushButton *>(QStringLiteral("gameday_draft_edit")), Qt::Key_P);
    drainEvents(5ms);
    // The fake clock stood still meanwhile: the full three seconds are left.
    EXPECT_TRUE(text->isVisibleTo(overlay));
    EXPECT_EQ(text->text(), QStringLiteral("Wird in 3 s automatisch gespeichert"));
    // One of the three seconds passes, so the label must go from 3 to 2.
    gameDay->fakeClock.advance(1s);
    drainEvents(5ms);
    EXPECT_EQ(text->text(), QStringLiteral("Wird in 2 s automatisch gespeichert"));
    EXPECT_EQ(stop->accessibleName(), QStringLiteral("Nicht automatisch speichern"));
    stop->click();
    drainEvents(5ms);
    EXPECT_FALSE(text->isVisibleTo(overlay));
    gameDay->fakeClock.advance(20s);
    drainEvents(10ms);
    EXPECT_TRUE(entries->stored.empty()) << "a stopped countdown stores nothing";
    // Stopping ends the countdown but not the entry: the overlay stays open with its draft.
    EXPECT_TRUE(window->findChild<GameDayEntryOverlay *>());
}

TEST_F(ClosingScreensTest, DenialClosesTheGameDayRouteAndKeepsTheReport) {
    // Over the dashboard with its chat on top; alone with its chat (a game locked at start).
    const struct Case {
        const char *name;
        bool homeBelow;
    } cases[] = {{"over the dashboard", true}, {"the only route", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepareGameDay();
        auto navigator = std::make_unique<AppNavigator>();
        // The navigator becomes the window itself, because tapUnit, openGameDay and gameDayAfter
        // all work through that member. The cast back is valid since the object was created as an
        // AppNavigator just above.
        window.reset(navigator.release());
        auto *navigatorWidget = static_cast<AppNavigator *>(window.get());
        if (c.homeBelow) {
            auto *home = new QWidget;
            home->setObjectName(QStringLiteral("dashboard"));
            navigatorWidget->push(home);
        }
        GameDayScreen *screen = openGameDay(navigatorWidget);
        QPointer<GameDayScreen> alive(screen);
        typeReport(tapUnit(screen));
        auto *chat = new QWidget;
        chat->setObjectName(QStringLiteral("chat"));
        navigatorWidget->push(chat);
        drainEvents(5ms);

        // The scope changes from all games to a selection that holds "another" and not this game.
        // The fake's field sends no signal when it is set, so the change is announced by hand.
        gameDay->scope = MemberRoleGameScope{
            kMember, QStringLiteral("role"), QStringLiteral("selected"), {QStringLiteral("another")}, false, true};
        emit gameDay->permissionsChanged();
        drainEvents(20ms);
        // Events are drained before this step, so that a wait begun by the signal is already on
        // the fake clock when it moves on by 1.1 seconds.
        gameDay->fakeClock.advance(1100ms);
        drainEvents(40ms);

        EXPECT_FALSE(alive) << "the game day is gone";
        // Both cases end at one page by different ways. Dashboard, game day and chat make three,
        // and two of them go. Game day and chat alone make two, both go, and the dashboard route
        // adds one.
        EXPECT_EQ(navigatorWidget->depth(), 1);
        ASSERT_TRUE(navigatorWidget->topPage());
        // The two names tell the ways apart: "dashboard" is the page that was there before, "home"
        // the one built by the route that openGameDay registers.
        EXPECT_EQ(navigatorWidget->topPage()->objectName(), c.homeBelow ? "dashboard" : "home");
        EXPECT_EQ(gameDayAfter(),
                  (QStringList{QStringLiteral("kept: ") + kTyped, QStringLiteral("said: kept as draft")}));
        window.reset();
        drainEvents(5ms);
    }
}

} // namespace
} // namespace quorvel::test
