// The game management of the game day: the rules it shows (typed game time, check-in code,
// enabled buttons, the two-column width), and its corrections run through the real offline
// repositories over a temporary local database, with a store wrapper that notes each step and
// fails or holds the ones a test names.

#include "screens/gameday/gameday_game_state.h"
#include "screens/gameday/gameday_management_sheet.h"
#include "screens/gameday/gameday_management_state.h"
#include "screens/gameday/gameday_screen_state.h"
#include "services/core/service_errors.h"
#include "services/gameday/game_corrections.h"
#include "services/gameday/offline_game_corrections_store.h"
#include "services/local_db/local_database_service.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/completion.h"
#include "widgets/kit_environment.h"

#include "club_game.h"
#include "fake_gameday_environment.h"
#include "fake_match_environment.h"

#include "../support/coro_test.h"
#include "gameday_environment_test.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using corrections::Action;

// SetUp sets the fake clock to this moment, so the tests can state expected stamps as exact
// offsets from it. The odd 20 seconds would reveal any rounding to the minute.
const Timestamp kNow = Timestamp::parse(u"2026-03-14T18:30:20Z");

// ---- rules ----

TEST(GameCorrectionRules, TypedGameTime) {
    // Each row gives either an expected error key or the expected numbers. Rows with an error
    // leave the numbers at 0, and those are not compared.
    struct Case {
        const char *typed;
        const char *error; // nullptr: accepted
        qint64 minutes, seconds;
    };
    // The rows sit on the limits: 120:00 is the last minute value accepted and 121:00 is refused,
    // 59 seconds pass and 60 do not. Text without exactly one colon gives the format error, as
    // "1230" and "12:30:00" show.
    const Case cases[] = {
        {"45:00", nullptr, 45, 0},
        {"44:59", nullptr, 44, 59},
        {"120:00", nullptr, 120, 0},
        {"2:15", nullptr, 2, 15},
        {"121:00", "mgmtCustomMinutes", 0, 0},
        {"-1:00", "mgmtCustomMinutes", 0, 0},
        {"ab:10", "mgmtCustomMinutes", 0, 0},
        {"ab:99", "mgmtCustomMinutes", 0, 0}, // the minutes are checked first
        {"12:60", "mgmtCustomSeconds", 0, 0},
        {"12:", "mgmtCustomSeconds", 0, 0},
        {"12:30:00", "mgmtCustomFormat", 0, 0},
        {"1230", "mgmtCustomFormat", 0, 0},
        {"", "mgmtCustomFormat", 0, 0},
    };
    for (const Case &c : cases) {
        const auto parsed = corrections::parseCustomGameTime(QString::fromLatin1(c.typed));
        // The result is a variant holding either an error key or the parsed time. The ASSERT in
        // each branch stops the test on the wrong alternative, because std::get would then throw
        // instead of naming the failing input.
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<const char *>(parsed)) << c.typed;
            // Compares the text of the keys, since equal literals in two translation units may
            // have different addresses.
            EXPECT_STREQ(std::get<const char *>(parsed), c.error) << c.typed;
        } else {
            ASSERT_TRUE(std::holds_alternative<corrections::CustomGameTime>(parsed)) << c.typed;
            EXPECT_EQ(std::get<corrections::CustomGameTime>(parsed).minutes, c.minutes) << c.typed;
            EXPECT_EQ(std::get<corrections::CustomGameTime>(parsed).seconds, c.seconds) << c.typed;
        }
    }
    // Padding fills up to two digits and does not cut: 5:07 becomes "05:07", while 120 keeps its
    // three digits.
    EXPECT_EQ(corrections::paddedGameTime(5, 7), QStringLiteral("05:07"));
    EXPECT_EQ(corrections::paddedGameTime(120, 0), QStringLiteral("120:00"));
}

TEST(GameCorrectionRules, CheckinCode) {
    // An empty code is accepted, so a game may have none. " 12" is three characters long, so it
    // passes the length check and fails on the blank; "12" already fails on its length.
    const std::pair<QString, const char *> cases[] = {
        {QString(), nullptr},
        {QStringLiteral("12"), "mgmtCheckinLength"},
        {QStringLiteral("1234"), "mgmtCheckinLength"},
        {QStringLiteral("007"), nullptr},
        {QStringLiteral("12a"), "mgmtCheckinDigits"},
        {QStringLiteral(" 12"), "mgmtCheckinDigits"},
        {QStringLiteral("١٢٣"), "mgmtCheckinDigits"}, // digits, but not ASCII ones
    };
    for (const auto &[code, error] : cases) {
        const char *found = corrections::checkinCodeError(code);
        if (error) {
            EXPECT_STREQ(found, error) << code.toStdString();
        } else {
            EXPECT_EQ(found, nullptr) << code.toStdString();
        }
    }
}

TEST(GameCorrectionRules, EnabledButtonsFollowTheStatus) {
    // All nine actions are tried against each status below, so a button wrongly disabled is caught
    // as well as one wrongly enabled.
    const std::vector<Action> all{Action::scheduled,   Action::preparation,   Action::fulltimeAt,
                                  Action::conclude,    Action::beforeKickoff, Action::halftime,
                                  Action::fulltimeNow, Action::customTime,    Action::fullReset};
    // Lists just the disabled actions per status. Concluding is open in the "fulltime" row alone,
    // and that row blocks fulltimeAt but leaves fulltimeNow enabled.
    const std::vector<std::pair<QString, std::vector<Action>>> disabledByStatus{
        {QStringLiteral("scheduled"), {Action::scheduled, Action::beforeKickoff, Action::conclude}},
        {QStringLiteral("preparation"), {Action::preparation, Action::conclude}},
        {QStringLiteral("fulltime"), {Action::fulltimeAt}},
        {QStringLiteral("gameday_finish"), {Action::conclude}},
        {QStringLiteral("second_half"), {Action::conclude}},
        {QStringLiteral("penalty_shootout"), {Action::conclude}},
    };
    for (const auto &[status, disabled] : disabledByStatus) {
        for (const Action action : all) {
            // An action counts as enabled when it is missing from the status's list.
            const bool expected = std::find(disabled.begin(), disabled.end(), action) == disabled.end();
            EXPECT_EQ(corrections::actionEnabled(action, status), expected)
                << status.toStdString() << " action " << int(action);
        }
    }
}

// The flow changes from one column to two at a width of 560. With a 10 pixel gap each column is
// (560 - 10) / 2 = 275 wide, and the second starts at 275 + 10 = 285.
TEST(GameCorrectionRules, TwoButtonsSideBySideFrom560) {
    ManagementButtonFlow flow;
    QList<QWidget *> buttons;
    // Three buttons are the fewest that show both a shared row and the wrap into the next one.
    for (int i = 0; i < 3; ++i) {
        auto *b =
            new ManagementButton(QStringLiteral("b%1").arg(i), QStringLiteral("settings"), ManagementButton::kNavy);
        flow.addItem(b);
        buttons << b;
    }
    // Qt holds back the resize event of a hidden widget until it is shown, so the flow is shown
    // before the widths are tried.
    flow.show();
    // One pixel below the limit, each button takes the full width and the second one sits under
    // the first.
    flow.resize(559, flow.heightForWidth(559));
    EXPECT_EQ(buttons[0]->width(), 559);
    EXPECT_LT(buttons[0]->y(), buttons[1]->y());
    flow.resize(560, flow.heightForWidth(560));
    EXPECT_EQ(buttons[0]->width(), 275);
    EXPECT_EQ(buttons[0]->y(), buttons[1]->y());
    EXPECT_EQ(buttons[1]->x(), 285);
    EXPECT_LT(buttons[1]->y(), buttons[2]->y());
}

// A management button's frame and label follow its tone and whether it is enabled.
TEST(GameCorrectionRules, ManagementButtonsTakeTheirToneFromTheSheet) {
    // The cast is unchecked, so the test program must have created a QApplication and not just a
    // QCoreApplication.
    theme::AppTheme::lightTheme(*static_cast<QApplication *>(QCoreApplication::instance()));
    struct Case {
        QColor colour;
        bool enabled;
        QRgb label;
    };
    // Both tones fall back to the same faint label once the button is disabled, so the tone shows
    // only while it can be pressed.
    const Case cases[] = {
        {ManagementButton::kNavy, true, theme::AppColors::brand},
        {QColor(theme::AppColors::destructive), true, theme::AppColors::destructive},
        {ManagementButton::kNavy, false, theme::AppColors::textFaint},
        {QColor(theme::AppColors::destructive), false, theme::AppColors::textFaint},
    };
    for (const Case &c : cases) {
        ManagementButton button(QStringLiteral("b"), QStringLiteral("settings"), c.colour);
        button.setEnabled(c.enabled);
        // Qt normally polishes a widget when it is first shown. This button never is, so the
        // styling has to be forced before the label's palette is read.
        button.ensurePolished();
        auto *label = button.findChild<QLabel *>(QStringLiteral("gameday_management_button_label"));
        ASSERT_TRUE(label);
        // A palette keeps separate colours per group, so the group has to match the button's
        // state, or the disabled rows would read the enabled colour.
        const QPalette::ColorGroup group = c.enabled ? QPalette::Active : QPalette::Disabled;
        // rgb() reports full opacity on both sides, so the comparison covers red, green and blue
        // and ignores alpha.
        EXPECT_EQ(label->palette().color(group, QPalette::WindowText).rgb(), QColor::fromRgba(c.label).rgb())
            << c.colour.name().toStdString() << (c.enabled ? " enabled" : " disabled");
    }
}

// ---- corrections ----

struct CountingDrain final : OfflineWriteWake {
    // Counts the request and starts no sending, so the rows a correction queues stay in the outbox
    // for the tests to read.
    void requestDrain() override { ++count; }
    int count = 0;
};

// The real offline store, noting each step; a named step fails, and one may be held until the
// test lets it go.
class RecordingStore final : public GameCorrectionsStore {
public:
    // The context is passed as a function, so the real store asks for its database, lease and
    // clock through it instead of being handed them here.
    explicit RecordingStore(std::function<OfflineWriteContext()> context) : _real(std::move(context)) {}

    // Notes "time:" plus the status, with "+scores" when the scores are to be reset, for example
    // "time:scheduled+scores". The suffix lets a test tell a plain time setup from one that also
    // wipes the result.
    QCoro::Task<Game> setTimeSetup(Game game, QString status, GameTimeSetupArgs args) override {
        auto noting = note(QStringLiteral("time:") + status + (args.resetScores ? QStringLiteral("+scores") : ""));
        co_await noting;
        // QCoro tasks start running as soon as they are called, so the real call must come after
        // the note has been awaited. Otherwise a step meant to fail or wait would already have
        // begun writing.
        auto setting = _real.setTimeSetup(game, status, args);
        co_return co_await setting;
    }
    // The half is noted as 1 or 0, so 45:00 in the second half reads "custom:1:45:0".
    QCoro::Task<Game> setCustomGameTime(Game game, bool secondHalf, qint64 minutes, qint64 seconds) override {
        auto noting = note(QStringLiteral("custom:%1:%2:%3").arg(secondHalf).arg(minutes).arg(seconds));
        co_await noting;
        auto setting = _real.setCustomGameTime(game, secondHalf, minutes, seconds);
        co_return co_await setting;
    }
    // Notes status and code, with a blank for whichever is not given: "update:gameday_finish:"
    // changes the status, "update::007" the code. Other fields do not appear here, which is why
    // the tests also look into the queued payload.
    QCoro::Task<Game> update(Game game, GameUpdateArgs args) override {
        auto noting = note(QStringLiteral("update:") + args.status.value_or(QString()) + QLatin1Char(':') +
                           args.checkinCode.value_or(QString()));
        co_await noting;
        auto updating = _real.update(game, args);
        co_return co_await updating;
    }
    QCoro::Task<Game> fullReset(Game game) override {
        auto noting = note(QStringLiteral("reset"));
        co_await noting;
        auto resetting = _real.fullReset(game);
        co_return co_await resetting;
    }
    QCoro::Task<void> clearChat(QString gameId, QString organizationId) override {
        auto noting = note(QStringLiteral("chat"));
        co_await noting;
        auto clearing = _real.clearChat(gameId, organizationId);
        co_await clearing;
    }
    // Stops at the note and does not pass the call on to the real store, so it adds no outbox row.
    // It can still be failed or held like the other steps.
    QCoro::Task<void> stopLiveLocationForFinishedGame(QString) override {
        auto noting = note(QStringLiteral("live"));
        co_await noting;
    }

    // Steps in call order, including those that then fail. The list grows until a test clears it,
    // so a test checking one action after another empties it in between.
    QStringList steps;
    // Empty means that nothing fails. Being a prefix, "time:" hits a time setup for whatever
    // status, and "update" hits both status and code writes.
    QString failing; // the prefix of a step that fails
    // While set, each step stops after being noted until the test completes it; null lets the
    // steps run straight through.
    std::shared_ptr<Completion<void>> hold;

private:
    QCoro::Task<void> note(QString step) {
        // Noted before the wait and the failure, so a test can see that a step was reached even
        // when it is still held or was refused.
        steps << step;
        if (hold) {
            // The local copy keeps the completion alive while this coroutine is suspended, even if
            // the test replaces or resets the member meanwhile.
            const std::shared_ptr<Completion<void>> waiting = hold;
            co_await Completion<void>::wait(waiting);
        }
        // The empty check is needed because each string starts with the empty string, which would
        // make every step fail.
        if (!failing.isEmpty() && step.startsWith(failing)) {
            throw StateError(QStringLiteral("refused"), QStringLiteral("test_refused"));
        }
    }
    OfflineGameCorrectionsStore _real;
};

// Stands in for the user: it answers from the fields below without opening a window, and records
// what it was asked or offered so a test can check that a dialog was reached at all.
class ScriptedManagementDialogs final : public GameManagementDialogs {
public:
    QCoro::Task<bool> confirm(Confirm question) override {
        // Recorded before the answer is known, so a declined or still open question counts too.
        questions << question.title;
        // While pendingConfirm is set it takes precedence over confirmAnswer and leaves the dialog
        // open until the test completes it.
        if (pendingConfirm) {
            const std::shared_ptr<Completion<bool>> waiting = pendingConfirm;
            co_return co_await Completion<bool>::wait(waiting);
        }
        co_return confirmAnswer;
    }
    QCoro::Task<void> managementSheet(GameDayManagementState &) override {
        ++sheets;
        co_return;
    }
    // An empty customTime plays the user closing the sheet without choosing a time.
    QCoro::Task<std::optional<CustomTime>> customGameTime(bool secondHalf) override {
        offeredSecondHalf = secondHalf;
        co_return customTime;
    }
    QCoro::Task<std::optional<Timestamp>> gameEndMoment(Timestamp now) override {
        offeredEnd = now;
        co_return endMoment;
    }
    void openWorkspace(const Game &, const std::optional<QString> &) override { ++workspaces; }

    bool confirmAnswer = true;
    std::shared_ptr<Completion<bool>> pendingConfirm;
    std::optional<CustomTime> customTime;
    std::optional<Timestamp> endMoment;
    // Optional, so that "never asked" stays distinct from a value: an empty offeredSecondHalf does
    // not compare equal to false.
    std::optional<Timestamp> offeredEnd;
    std::optional<bool> offeredSecondHalf;
    QStringList questions;
    int sheets = 0, workspaces = 0;
};

// A field counts as not written whether its key is absent or holds null. The presence check comes
// first because at() throws on a missing key.
bool nullOrMissing(const Json &payload, const char *key) {
    return !payload.contains(key) || payload.at(key).is_null();
}

// Starts from a 2:1 score, so that a reset to 0 can be told from a score that was left alone.
Game managedGame(const QString &status) {
    Game game = clubGame(kGame, kOrg, QStringLiteral("Blau Weiss Neustadt"), QStringLiteral("Kickers"), status);
    game.homeScore = 2;
    game.guestScore = 1;
    return game;
}

// Runs the management part against the real offline store and a temporary database. A test sets
// permissions first, calls open() once, scripts the dialogs, passes an action to run(), and then
// checks four places: the noted steps, the game on screen, the messages, and the outbox rows.
class GameDayManagementTest : public GameDayEnvironmentTest {
protected:
    void SetUp() override {
        // The tests compare message texts literally, so the language is fixed to German.
        widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
        openGameDayEnvironment();
        env->prefs.setString(QStringLiteral("auth_user_id"), QStringLiteral("user-1"));
        // This right alone gives game control but not the right to change game data; tests that
        // conclude a game or save a code add "game_manage_data" before open().
        env->permissions = {QStringLiteral("gameday_settings")};
        env->fakeClock.setNow(kNow);
        // Shares the fake clock with the game day environment, so both see the same time.
        matchEnv = std::make_unique<FakeMatchEnvironment>(env->fakeClock);
        env->matchEnv = matchEnv.get();
        LocalDatabaseService::Options options;
        options.folder = dir.path();
        localDb = std::make_unique<LocalDatabaseService>(env->prefs, options);
        lease = std::make_unique<OfflineWriteLease>(env->fakeClock);
        // The function reads the members when it is called, so the database, the lease and the
        // fixture itself must exist for as long as the store may ask for its context.
        store = std::make_unique<RecordingStore>([this] {
            OfflineWriteContext context;
            context.localDb = localDb.get();
            context.currentUserId = [] { return std::optional<QString>(QStringLiteral("user-1")); };
            context.lease = lease.get();
            context.wake = &drain;
            context.clock = &env->fakeClock;
            return context;
        });
        // Has to be in place before open(), which builds the screen state on this environment.
        env->correctionsStore = store.get();
    }
    void TearDown() override {
        // Goes first because it was built on the screen state, which in turn was built on the
        // environment.
        part.reset();
        state.reset();
        // Lets work still waiting on the fake clock come due, and the drain lets it finish, while
        // the store and the database still exist.
        env->fakeClock.advance(std::chrono::minutes(10));
        drainEvents(20ms);
        store.reset();
        // The database was given the environment's preferences, so it is closed before the
        // environment goes.
        localDb.reset();
        env.reset();
        // The provider is global to the process; without clearing it, German would carry over into
        // later tests.
        widgets::KitEnvironment::setLanguageProvider({});
    }

    // The returned reference is valid until TearDown. Permissions must be set beforehand, since
    // the screen state is started here.
    GameDayManagementState &open(Game game) {
        state = std::make_unique<GameDayScreenState>(*env, std::move(game), 2, false);
        // Both spies are attached before start(), so signals sent while starting are counted as
        // well.
        unauthorized = std::make_unique<QSignalSpy>(state.get(), &GameDayScreenState::unauthorized);
        snacks = std::make_unique<QSignalSpy>(state.get(), &GameDayScreenState::snack);
        state->start();
        drainEvents(20ms);
        part = std::make_unique<GameDayManagementState>(*state, dialogs);
        return *part;
    }
    // Runs the task to its end and then drains the event loop briefly, so that follow-up work it
    // queued is done before the checks.
    void run(QCoro::Task<void> task) {
        runTask(std::move(task));
        drainEvents(5ms);
    }
    QStringList snackTexts() const {
        QStringList texts;
        for (const QList<QVariant> &args : *snacks) {
            // The text is the second argument of the snack signal.
            texts << args.at(1).toString();
        }
        return texts;
    }
    // Reads the queued writes from the real database in the order they were added, so a test can
    // compare operation types as a sequence.
    SqlRows outbox() {
        auto db = runTask(localDb->database());
        return runTask(
            db.query(QStringLiteral("SELECT operation_type, payload_json FROM offline_outbox ORDER BY rowid")));
    }
    std::optional<Timestamp> stamp(const std::optional<Timestamp> &value) const { return value; }

    std::unique_ptr<FakeMatchEnvironment> matchEnv;
    std::unique_ptr<LocalDatabaseService> localDb;
    std::unique_ptr<OfflineWriteLease> lease;
    CountingDrain drain;
    std::unique_ptr<RecordingStore> store;
    // Declared ahead of part, which works with this same object; that is why a test can change the
    // answers between two actions.
    ScriptedManagementDialogs dialogs;
    std::unique_ptr<GameDayScreenState> state;
    std::unique_ptr<GameDayManagementState> part;
    std::unique_ptr<QSignalSpy> unauthorized, snacks;
};

TEST_F(GameDayManagementTest, TheGateUsesTheFlagElseTheFreshCheck) {
    // The role alone opens the game day but grants no game control; the fresh check decides.
    env->permissions = {QStringLiteral("can_access_gameday")};
    // The match environment answers the fresh permission check. With both sources empty, the flag
    // is off and the check refuses too.
    matchEnv->permissions = {};
    GameDayManagementState &management = open(managedGame(QStringLiteral("first_half")));
    ASSERT_FALSE(state->rights().canControlGame);
    run(management.showGameManagementDialog());
    run(management.setGameToHalftime());
    EXPECT_EQ(dialogs.sheets, 0);
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_TRUE(store->steps.isEmpty());
    // One signal per refused action, and neither got as far as a dialog or a store step.
    ASSERT_EQ(unauthorized->count(), 2);
    EXPECT_EQ(unauthorized->at(0).at(0).toString(), QStringLiteral("Keine Berechtigung für Spiel-Steuerung."));

    // Granted after the screen was opened, so the rights held on screen are out of date and the
    // fresh check has to notice the change.
    matchEnv->permissions = {QStringLiteral("can_configure_gametime")};
    run(management.showGameManagementDialog());
    EXPECT_EQ(dialogs.sheets, 1);
    EXPECT_TRUE(state->rights().canControlGame);
    // Taken after the sheet's check has turned the flag on, so that a further load by the next
    // action would show as a difference.
    const int loads = matchEnv->permissionLoads;
    run(management.setGameToHalftime());
    EXPECT_EQ(matchEnv->permissionLoads, loads); // the flag is set now: no further check
    EXPECT_EQ(store->steps, QStringList{QStringLiteral("time:halftime")});
    EXPECT_EQ(state->current().status, QStringLiteral("halftime"));
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Halbzeit gesetzt - Zeit auf 45:00"));
}

TEST_F(GameDayManagementTest, SetToScheduledStoresTheTimeFirstAndKeepsTheChatWhenThatFails) {
    GameDayManagementState &management = open(managedGame(QStringLiteral("fulltime")));
    // Fails the first of the two steps. The chat step must then be absent, since clearing it for a
    // game that was not set back would lose messages.
    store->failing = QStringLiteral("time:");
    run(management.setGameStatusToScheduled());
    EXPECT_EQ(store->steps, QStringList{QStringLiteral("time:scheduled+scores")});
    EXPECT_EQ(state->current().status, QStringLiteral("fulltime"));
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Fehler beim Setzen des Spielstatus"));
    EXPECT_TRUE(outbox().empty());

    // The chat failing after the stored time setup: the screen shows what was stored.
    store->steps.clear();
    store->failing = QStringLiteral("chat");
    run(management.setGameStatusToScheduled());
    EXPECT_EQ(store->steps, (QStringList{QStringLiteral("time:scheduled+scores"), QStringLiteral("chat")}));
    EXPECT_EQ(state->current().status, QStringLiteral("scheduled"));
    EXPECT_EQ(state->current().homeScore, 0);
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Fehler beim Setzen des Spielstatus"));

    store->steps.clear();
    store->failing.clear();
    // Remembered so that the successful run can be shown to ask for a refresh of the games.
    const int refreshes = env->gameRefreshes;
    run(management.setGameStatusToScheduled());
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Spiel auf \"Kommendes Spiel\" gesetzt"));
    EXPECT_GT(env->gameRefreshes, refreshes);
    QStringList types;
    for (const Json &row : outbox()) {
        types << QString::fromStdString(row["operation_type"].get<std::string>());
    }
    // Three rows from three attempts: the first failed before writing, the second stored its time
    // setup but not the chat, the third stored both.
    EXPECT_EQ(types, (QStringList{QStringLiteral("setGameTimeSetup"), QStringLiteral("setGameTimeSetup"),
                                  QStringLiteral("clearGameChatMessages")}));

    // Declined: nothing is stored, nothing is said.
    dialogs.confirmAnswer = false;
    store->steps.clear();
    // Messages pile up over the whole test, so silence is checked by an unchanged count.
    const qsizetype said = snacks->count();
    run(management.setGameStatusToScheduled());
    EXPECT_TRUE(store->steps.isEmpty());
    EXPECT_EQ(snacks->count(), said);
}

TEST_F(GameDayManagementTest, ACupGameSetBackLeavesNoExtraTimeOrShootoutBehind) {
    // A game that went through extra time and penalties, with stamps and shootout scores all
    // filled, so that each leftover would be visible.
    Game game = managedGame(QStringLiteral("penalty_shootout"));
    game.kickoffAt = kNow.addSeconds(-9000);
    game.regularTimeEndAt = kNow.addSeconds(-3000);
    game.extraTimeEndAt = kNow.addSeconds(-600);
    game.penaltyShootoutStartAt = kNow.addSeconds(-300);
    game.homePenaltyScore = 4;
    game.guestPenaltyScore = 3;
    GameDayManagementState &management = open(game);
    // Goes back to full time without a score reset: the three later stamps are cleared and the
    // shootout result stays.
    run(management.setGameToFulltimeWithTime());
    EXPECT_EQ(state->current().status, QStringLiteral("fulltime"));
    EXPECT_FALSE(state->current().regularTimeEndAt);
    EXPECT_FALSE(state->current().extraTimeEndAt);
    EXPECT_FALSE(state->current().penaltyShootoutStartAt);
    EXPECT_EQ(state->current().homePenaltyScore, 4); // the scores stay without the reset
    // This action does ask for the score reset, so the shootout scores go to 0 along with the
    // goals.
    run(management.setGameStatusToScheduled());
    EXPECT_EQ(state->current().homePenaltyScore, 0);
    EXPECT_EQ(state->current().guestPenaltyScore, 0);
    EXPECT_EQ(state->current().homeScore, 0);
}

TEST_F(GameDayManagementTest, ChosenGameTimesAndTheEndAtAChosenMoment) {
    GameDayManagementState &management = open(managedGame(QStringLiteral("first_half")));
    dialogs.customTime = GameManagementDialogs::CustomTime{{45, 0}, true};
    run(management.showCustomTimeReset());
    EXPECT_EQ(state->current().status, QStringLiteral("second_half"));
    // 45:00 in the second half puts kick-off 60 minutes back: 45 minutes played plus 15 for the
    // break, 3600 seconds.
    EXPECT_EQ(stamp(state->current().kickoffAt), kNow.addSeconds(-3600));
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Spielzeit auf 45:00 (2. HZ) gesetzt"));

    // The game was opened in the first half, so the box was offered unticked. An empty optional
    // would fail here, which also proves that the sheet was asked.
    EXPECT_EQ(dialogs.offeredSecondHalf, false);

    // In the second half the sheet starts with its box ticked.
    dialogs.customTime = GameManagementDialogs::CustomTime{{44, 59}, true};
    run(management.showCustomTimeReset());
    EXPECT_EQ(dialogs.offeredSecondHalf, true);
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Fehler beim Einstellen der Spielzeit"));
    EXPECT_EQ(state->current().status, QStringLiteral("second_half"));

    dialogs.customTime = GameManagementDialogs::CustomTime{{5, 7}, false};
    run(management.showCustomTimeReset());
    EXPECT_EQ(state->current().status, QStringLiteral("first_half"));
    // No break is added in the first half: 5 x 60 + 7 = 307 seconds.
    EXPECT_EQ(stamp(state->current().kickoffAt), kNow.addSeconds(-307));
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Spielzeit auf 05:07 (1. HZ) gesetzt"));

    // Full time yesterday at 19:45: kick-off 105 minutes before it.
    const Timestamp end = Timestamp::parse(u"2026-03-13T19:45:00Z");
    dialogs.endMoment = end;
    run(management.setGameStatusToFulltime());
    ASSERT_TRUE(dialogs.offeredEnd);
    // The current time is offered as the starting value for the end, and the chosen moment then
    // replaces it.
    EXPECT_EQ(*dialogs.offeredEnd, kNow);
    EXPECT_EQ(state->current().status, QStringLiteral("fulltime"));
    // 45 + 15 + 45 = 105 minutes, so an end at 19:45 gives a kick-off at 18:00. The message still
    // says 90:00 because the break is not playing time.
    EXPECT_EQ(stamp(state->current().kickoffAt), end.addSeconds(-105 * 60));
    EXPECT_EQ(stamp(state->current().fullTimeAt), end);
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Spiel beendet - Zeit auf 90:00"));

    // No chosen moment: nothing happens.
    dialogs.endMoment.reset();
    store->steps.clear();
    run(management.setGameStatusToFulltime());
    EXPECT_TRUE(store->steps.isEmpty());
}

TEST_F(GameDayManagementTest, ASecondResetWhileTheFirstRunsShowsNoDialog) {
    GameDayManagementState &management = open(managedGame(QStringLiteral("second_half")));
    dialogs.pendingConfirm = std::make_shared<Completion<bool>>();
    // The task runs until it waits at the open question and is kept here unfinished, so that a
    // second call can be made alongside it.
    auto first = management.fullGameReset();
    drainEvents(5ms);
    ASSERT_TRUE(management.fullResetRunning());
    run(management.fullGameReset()); // while its dialog is open
    EXPECT_EQ(dialogs.questions.size(), 1);

    // While its write is under way.
    store->hold = std::make_shared<Completion<void>>();
    dialogs.pendingConfirm->setValue(true);
    drainEvents(5ms);
    ASSERT_EQ(store->steps, QStringList{QStringLiteral("reset")});
    run(management.fullGameReset());
    EXPECT_EQ(dialogs.questions.size(), 1);
    // Released before the first task is awaited, as that task cannot finish while its write is
    // held.
    store->hold->setValue();
    runTask(std::move(first));
    drainEvents(5ms);
    EXPECT_FALSE(management.fullResetRunning());
    // Still a single reset: the two blocked calls were dropped, not queued for later.
    EXPECT_EQ(store->steps, QStringList{QStringLiteral("reset")});
    EXPECT_EQ(state->current().status, QStringLiteral("scheduled"));
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Spiel komplett zurückgesetzt"));

    // A declined or failed reset clears the flag as well.
    store->hold.reset();
    // This completion already holds "yes" and would go on answering; clearing it makes
    // confirmAnswer count again.
    dialogs.pendingConfirm.reset();
    dialogs.confirmAnswer = false;
    run(management.fullGameReset());
    EXPECT_FALSE(management.fullResetRunning());
    dialogs.confirmAnswer = true;
    store->failing = QStringLiteral("reset");
    run(management.fullGameReset());
    EXPECT_FALSE(management.fullResetRunning());
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Fehler beim Zurücksetzen des Spiels"));
    // The first, the declined and the failed reset each asked once, and the two blocked calls
    // asked nothing.
    EXPECT_EQ(dialogs.questions.size(), 3);
}

// Game control alone runs the clock; concluding and the check-in code change the games row, which
// the backend takes only with the game-data right, so neither is written nor is "finished" pushed.
TEST_F(GameDayManagementTest, WithoutTheGameDataRightNeitherConcludingNorTheCodeIsWrittenOrPushed) {
    Game game = managedGame(QStringLiteral("fulltime"));
    GameDayManagementState &management = open(game);
    ASSERT_TRUE(state->rights().canControlGame);
    run(management.concludeGameday());
    // A valid code, so the refusal can only come from the missing right and not from the code
    // check.
    management.setCheckinCodeText(QStringLiteral("007"));
    run(management.saveCheckinCode());
    EXPECT_TRUE(store->steps.isEmpty());
    // The right is checked before the question, so the user is not asked to confirm something that
    // would then be refused.
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_TRUE(env->calls.filter(QStringLiteral("push:")).isEmpty());
    EXPECT_TRUE(outbox().empty());
    // These refusals arrive as ordinary messages, one per action, as game control itself is
    // granted.
    EXPECT_EQ(snackTexts(), (QStringList{QStringLiteral("Keine Berechtigung für Spieldaten"),
                                         QStringLiteral("Keine Berechtigung für Spieldaten")}));
    EXPECT_EQ(state->current().status, QStringLiteral("fulltime"));
}

TEST_F(GameDayManagementTest, ConcludingStoresOnlyTheStatusAndPushesOnceWithTheActor) {
    env->permissions = {QStringLiteral("gameday_settings"), QStringLiteral("game_manage_data")};
    Game game = managedGame(QStringLiteral("fulltime"));
    game.kickoffAt = kNow.addSeconds(-6300);
    game.fullTimeAt = kNow;
    GameDayManagementState &management = open(game);
    run(management.concludeGameday());
    // The live location is stopped only after the status has been stored.
    EXPECT_EQ(store->steps, (QStringList{QStringLiteral("update:gameday_finish:"), QStringLiteral("live")}));
    EXPECT_EQ(state->current().status, QStringLiteral("gameday_finish"));
    EXPECT_EQ(stamp(state->current().kickoffAt), kNow.addSeconds(-6300));
    // The push names the acting member, the game, the two teams and the organisation; comparing
    // the whole list also shows that it was sent once.
    EXPECT_EQ(env->calls.filter(QStringLiteral("push:")),
              QStringList{QStringLiteral("push:%1:%2:Blau Weiss Neustadt vs Kickers:%3").arg(kMember, kGame, kOrg)});
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Spieltag erfolgreich abgeschlossen"));
    const SqlRows rows = outbox();
    ASSERT_EQ(rows.size(), 1u);
    const Json payload = Json::parse(rows[0]["payload_json"].get<std::string>());
    EXPECT_EQ(payload["status"], "gameday_finish");
    // The game has a kick-off, a full-time stamp and a score, yet none may be in the payload,
    // where they could overwrite newer values with this screen's copy.
    for (const char *other : {"kickoffAt", "fullTimeAt", "checkinCode", "homeScore"}) {
        EXPECT_TRUE(nullOrMissing(payload, other)) << other;
    }

    // A refused status write sends no push.
    store->failing = QStringLiteral("update");
    run(management.concludeGameday());
    EXPECT_EQ(env->calls.filter(QStringLiteral("push:")).size(), 1);
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Fehler beim Abschließen des Spieltags"));
}

TEST_F(GameDayManagementTest, TheCheckinCodeWritesOnlyTheCode) {
    env->permissions = {QStringLiteral("gameday_settings"), QStringLiteral("game_manage_data")};
    Game game = managedGame(QStringLiteral("preparation"));
    // An invalid stored code shows that the text starts from the game's own value and is checked
    // on saving, not on loading.
    game.checkinCode = QStringLiteral("12x");
    GameDayManagementState &management = open(game);
    EXPECT_EQ(management.checkinCodeText(), QStringLiteral("12x"));
    run(management.saveCheckinCode());
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Ungültiger Code (3 Ziffern erforderlich)"));
    EXPECT_TRUE(store->steps.isEmpty());

    management.setCheckinCodeText(QStringLiteral("007"));
    run(management.saveCheckinCode());
    EXPECT_EQ(store->steps, QStringList{QStringLiteral("update::007")});
    EXPECT_EQ(state->current().checkinCode, QStringLiteral("007"));
    EXPECT_EQ(snackTexts().last(), QStringLiteral("Check-in Code gespeichert: 007"));
    // The refused "12x" queued nothing, so the single row is the one for "007".
    const SqlRows rows = outbox();
    ASSERT_EQ(rows.size(), 1u);
    const Json payload = Json::parse(rows[0]["payload_json"].get<std::string>());
    EXPECT_EQ(payload["checkinCode"], "007");
    for (const char *other : {"status", "homeScore", "guestScore", "homeTeam", "location"}) {
        EXPECT_TRUE(nullOrMissing(payload, other)) << other;
    }

    store->failing = QStringLiteral("update");
    management.setCheckinCodeText(QStringLiteral("123"));
    run(management.saveCheckinCode());
    // Only the beginning is compared, because the rest of the message carries details of the
    // error.
    EXPECT_TRUE(snackTexts().last().startsWith(QStringLiteral("Fehler beim Speichern des Codes: ")));
    // After a failed save the typed text stays for another try, while the game keeps the last code
    // that was stored.
    EXPECT_EQ(management.checkinCodeText(), QStringLiteral("123"));
    EXPECT_EQ(state->current().checkinCode, QStringLiteral("007"));
}

} // namespace
} // namespace quorvel::test
