// The session the game day and the game workspace share: the rulebook's answers for the member
// on both screens, the access read, the refresh passes under the lifecycle, and the denial.

#include "screens/game_unified/game_unified_screen_state.h"
#include "screens/gameday/gameday_screen_state.h"
#include "services/gameday/game_session.h"
#include "services/gameday/gameday_rights.h"
#include "services/permissions/permission_policy.h"
#include "widgets/kit_environment.h"

#include "../game_unified/fake_game_unified_environment.h"
#include "club_game.h"
#include "fake_gameday_environment.h"

#include "../support/coro_test.h"
#include "../support/fake_clock.h"
#include "services/accounts/account_session.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Builds the game anew on each call. The last test relies on two such games counting as unchanged
// when one is set over the other.
Game sessionGame() {
    return clubGame(kGame, kOrg);
}

// Only what the session itself reads.
class SessionEnvironment final : public GameSessionEnvironment {
public:
    explicit SessionEnvironment(QString prefsPath) : prefs(std::move(prefsPath)) {}

    Clock &clock() override { return fakeClock; }
    PreferencesStore &preferences() override { return prefs; }
    const AccountSession &account() override { return accountSession; }
    // Constant on purpose of the interface only: the tests switch the lifecycle through the
    // session's setLifecycleState, not through this answer.
    AppLifecycleState lifecycleState() const override { return AppLifecycleState::resumed; }
    std::optional<QString> sessionUserId() const override { return QStringLiteral("user-1"); }
    bool remoteAllowed() const override { return true; }

    QCoro::Task<QStringList> getPermissions(QString) override {
        // Raised inside the coroutine, so the session meets it when it awaits the read, as it
        // would a failed request.
        if (permissionError) {
            std::rethrow_exception(permissionError);
        }
        QStringList copy = permissions; // a returned member would be moved from
        co_return copy;
    }
    QCoro::Task<std::optional<GuestPermissions>> getGuestPermissions(QString, QString) override {
        std::optional<GuestPermissions> copy = guest;
        co_return copy;
    }
    QCoro::Task<MemberRoleGameScope> getMemberRoleGameScope(QString memberId) override {
        // Built from the fields at the time of the read, so a test can narrow the scope between
        // two reads of the same session.
        co_return MemberRoleGameScope{memberId, QStringLiteral("role"), scopeMode, scopeGames, true, true};
    }
    QCoro::Task<std::vector<GameTodo>> getGameTodosLocalFirst(QString) override {
        // Counted so that a test can tell a read that was skipped from one whose result was
        // dropped.
        ++todoReads;
        std::vector<GameTodo> copy = todos;
        co_return copy;
    }
    QCoro::Task<void> markGameNotificationsRead(QString, QString memberId) override {
        markedFor << memberId;
        co_return;
    }

    FakeClock fakeClock;
    // Declared before accountSession, which takes it in its constructor.
    PreferencesStore prefs;
    AccountSession accountSession{prefs};
    QStringList permissions;
    std::exception_ptr permissionError;
    std::optional<GuestPermissions> guest;
    QString scopeMode = QStringLiteral("all");
    QStringList scopeGames;
    std::vector<GameTodo> todos;
    int todoReads = 0;
    QStringList markedFor;
};

class GameSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The provider is set on the kit as a whole, not on this fixture, which is why TearDown
        // puts an empty one back.
        widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
        env = std::make_unique<SessionEnvironment>(dir.filePath(QStringLiteral("session.json")));
        // Member and organisation are stored before the session is built, so they are there
        // whenever it first looks.
        env->prefs.setString(QStringLiteral("member_id"), kMember);
        env->prefs.setString(QStringLiteral("organization_uuid"), kOrg);
        // The last limit, 400 ms, is the time between a denial and the closing of the screen; the
        // denial test steps up to it with 399 ms and then 1 ms.
        session = std::make_unique<GameSession>(*env, sessionGame(), QStringLiteral("Test"),
                                                GameSession::Limits{5000ms, 1000ms, 400ms});
    }
    void TearDown() override {
        // The session refers to the environment and has to go first. Moving the clock ten minutes
        // then wakes coroutines still asleep on it, and draining the events lets them end while
        // the environment they use exists.
        session.reset();
        env->fakeClock.advance(10min);
        drainEvents(20ms);
        widgets::KitEnvironment::setLanguageProvider({});
    }

    // Members are destroyed from the last to the first, so the directory outlives the environment
    // whose preference file lies in it.
    QTemporaryDir dir;
    std::unique_ptr<SessionEnvironment> env;
    std::unique_ptr<GameSession> session;
};

// ---- the rulebook on both screens ----

// Each control of the two screens that offers a write or a read of the backend, with the action
// whose rulebook answer it must be.
struct SessionScreenFlag {
    // A null member pointer means that the screen has no control for the action, and the comparing
    // loops skip that side. The two screens may name the same right differently: createGameLog is
    // canLogEvents on one and canEditProtocol on the other.
    const char *action;
    bool GameDayRights::*day;
    bool GameUnifiedRights::*workspace;
};
const std::vector<SessionScreenFlag> &sessionScreenFlags() {
    // Built once and shared by the two tests that compare flags with the rulebook. A new right
    // needs a row here, or neither of those tests will look at it.
    static const std::vector<SessionScreenFlag> flags{
        {"setGameTimeSetup", &GameDayRights::canControlGame, &GameUnifiedRights::canControlGame},
        {"createGameLog", &GameDayRights::canLogEvents, &GameUnifiedRights::canEditProtocol},
        {"applyGoalMutation", &GameDayRights::canLogGoals, nullptr},
        {"clearGameLogs", &GameDayRights::canClearProtocol, &GameUnifiedRights::canClearProtocol},
        {"applyScoreCorrection", &GameDayRights::canCorrectScore, &GameUnifiedRights::canCorrectScore},
        {"read:protocol", &GameDayRights::canViewProtocol, &GameUnifiedRights::canReadProtocol},
        {"read:protocol_pdf", nullptr, &GameUnifiedRights::canExportProtocolPdf},
        {"createGameChatMessage", &GameDayRights::canChat, nullptr},
        {"togglePositionCheckin", &GameDayRights::canCheckInPositions, nullptr},
        {"read:tasks", &GameDayRights::canViewTodos, &GameUnifiedRights::canReadTodos},
        {"upsertGameTodo", &GameDayRights::canCreateTodos, &GameUnifiedRights::canCreateTodos},
        {"deleteGameTodo", &GameDayRights::canEditTodos, &GameUnifiedRights::canEditTodos},
        {"updateGame", nullptr, &GameUnifiedRights::canEditGameData},
        {"deleteGame", nullptr, &GameUnifiedRights::canManageGameData},
        {"assignGameUnits", nullptr, &GameUnifiedRights::canManageRadio},
    };
    return flags;
}

// Who asks: every single role key, every guest key, and the demo club's roles.
struct SessionAsker {
    // The name only serves the failure trace. Role askers have no guest value and guest askers
    // have no role keys, so an answer can come from one source alone.
    QString name;
    QStringList keys;
    std::optional<GuestPermissions> guest;
};
std::vector<SessionAsker> sessionAskers() {
    std::vector<SessionAsker> askers;
    QStringList keys = fullPermissionKeySet();
    // Added by hand so that this key is asked whatever the full set contains; a repeated key would
    // only be checked twice.
    keys << QStringLiteral("org_admin");
    // One key at a time, so that a flag which accepts or misses a key shows up under that key's
    // name instead of being covered by another key.
    for (const QString &key : keys) {
        askers.push_back({QStringLiteral("role key ") + key, {key}, std::nullopt});
    }
    // Each guest gets a single permission set to true and an empty list of role keys. The list is
    // written out here, so a new guest key is tested only once it is added.
    for (const char *key :
         {"game_data_view", "game_data_edit", "game_control", "todos_view", "todos_create", "todos_edit",
          "protocol_view", "protocol_edit", "radio_create", "radio_edit", "radio_manage", "chat", "stadium_view",
          "stadium_edit", "location_view", "location_share", "position_qr_checkin", "settings_manage"}) {
        askers.push_back(
            {QStringLiteral("guest key ") + QLatin1String(key), {}, GuestPermissions{{QLatin1String(key), true}}});
    }
    // The demo club's steward and game-day lead, and a settings manager.
    askers.push_back(
        {QStringLiteral("steward"),
         {QStringLiteral("gameday_stadium_view"), QStringLiteral("gameday_chat"), QStringLiteral("can_read_todo")},
         std::nullopt});
    // The combined askers check that keys held together still give both sides the same result,
    // which the single keys above cannot show.
    askers.push_back({QStringLiteral("game-day lead"),
                      {QStringLiteral("gameday_settings"), QStringLiteral("gameday_protocol_edit"),
                       QStringLiteral("gameday_todos"), QStringLiteral("gameday_chat")},
                      std::nullopt});
    askers.push_back({QStringLiteral("settings manager"), {QStringLiteral("game_manage_settings")}, std::nullopt});
    return askers;
}

// Opens both real screen states on separate fakes with the same keys and guest, then checks twice:
// the session's answers against a written table, and the screens' flags against the session's
// answers.
TEST_F(GameSessionTest, TheSameMemberGetsTheRulebooksAnswerOnBothScreens) {
    // The order is part of the test, because the results in each case are matched by index. The
    // "game time" case has its only true at index 2, which is setGameTimeSetup.
    const QStringList actions{QStringLiteral("createGameChatMessage"), QStringLiteral("createGameLog"),
                              QStringLiteral("setGameTimeSetup"), QStringLiteral("upsertGameTodo"),
                              QStringLiteral("read:protocol")};
    // Each case needs five results, one for each action, since the loop reads allowed at every
    // action's index.
    struct Case {
        const char *name;
        QStringList keys;
        std::optional<GuestPermissions> guest;
        QList<bool> allowed; // in the order of actions
    };
    // Writing the protocol brings reading it along: the guest with protocol_edit gets {false,
    // true, false, false, true}, which is createGameLog at index 1 and read:protocol at index 4. A
    // permission present but false, as in the chat guest, grants nothing.
    const std::vector<Case> cases{
        {"chat", {QStringLiteral("gameday_chat")}, std::nullopt, {true, false, false, false, false}},
        {"game time", {QStringLiteral("gameday_settings")}, std::nullopt, {false, false, true, false, false}},
        {"game-day tasks", {QStringLiteral("gameday_todos")}, std::nullopt, {false, false, false, true, false}},
        // As the server answers the older key: with the newer one it translates into, and no more.
        {"older event key",
         {QStringLiteral("can_log_events"), QStringLiteral("gameday_protocol_edit")},
         std::nullopt,
         {false, true, false, false, true}},
        {"administrator", {QStringLiteral("admin")}, std::nullopt, {true, true, true, true, true}},
        {"guest with chat",
         {},
         GuestPermissions{{"chat", true}, {"protocol_edit", false}},
         {true, false, false, false, false}},
        {"guest writing the protocol",
         {},
         GuestPermissions{{"protocol_edit", true}},
         {false, true, false, false, true}},
        {"guest making tasks", {}, GuestPermissions{{"todos_create", true}}, {false, false, false, true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New fakes for each case, so no keys, counters or pending waits carry over from the case
        // before.
        FakeGameDayEnvironment dayEnv(dir.filePath(QStringLiteral("day.json")));
        dayEnv.prefs.setString(QStringLiteral("member_id"), kMember);
        dayEnv.prefs.setString(QStringLiteral("organization_uuid"), kOrg);
        // Without this the fake throws from the scope read. The mode "all" with an empty game list
        // keeps the scope from shutting out the game, so the keys alone decide.
        dayEnv.scope = MemberRoleGameScope{kMember, QStringLiteral("role"), QStringLiteral("all"), {}, false, true};
        dayEnv.permissions = c.keys;
        dayEnv.guest = c.guest;
        FakeGameUnifiedEnvironment workspaceEnv(dir.filePath(QStringLiteral("workspace.json")));
        workspaceEnv.prefs.setString(QStringLiteral("member_id"), kWsMember);
        workspaceEnv.prefs.setString(QStringLiteral("organization_uuid"), kWsOrg);
        workspaceEnv.permissions = c.keys;
        workspaceEnv.guest = c.guest;
        {
            // The inner block ends the lives of both screens before the clocks move on and before
            // the environments they refer to are destroyed.
            GameDayScreenState day(dayEnv, sessionGame(), 2, false);
            GameUnifiedScreenState workspace(workspaceEnv, sessionGame(), std::nullopt, kTabGame);
            day.start();
            workspace.start();
            // The starts only set the access reads going; their results arrive while the events
            // are drained.
            drainEvents(20ms);
            // Asserted, not just expected: a session without access refuses every action, so the
            // many false results below would pass without proving anything.
            ASSERT_EQ(day.session().accessMemberId(), std::optional<QString>(kMember));
            ASSERT_EQ(workspace.session().accessMemberId(), std::optional<QString>(kMember));
            for (qsizetype i = 0; i < actions.size(); ++i) {
                SCOPED_TRACE(actions.at(i).toStdString());
                EXPECT_EQ(day.session().allows(actions.at(i)), c.allowed.at(i));
                EXPECT_EQ(workspace.session().allows(actions.at(i)), c.allowed.at(i));
            }
            // The controls of both opened screens are the rulebook's answers for their actions.
            for (const SessionScreenFlag &flag : sessionScreenFlags()) {
                SCOPED_TRACE(flag.action);
                if (flag.day) {
                    // Compared with the session's answer and not with the table, which also covers
                    // actions that have no column there, such as clearGameLogs.
                    EXPECT_EQ(day.rights().*flag.day, day.session().allows(QLatin1String(flag.action)));
                }
                if (flag.workspace) {
                    EXPECT_EQ(workspace.rights().*flag.workspace,
                              workspace.session().allows(QLatin1String(flag.action)));
                }
            }
            day.close();
            workspace.close();
        }
        // With the screens gone, this runs out the waits they left on the two clocks while both
        // fakes are still there to be used.
        dayEnv.fakeClock.advance(10min);
        workspaceEnv.fakeClock.advance(10min);
        drainEvents(20ms);
    }
}

// The screens offer exactly what the rulebook (and so the backend) answers, for every key alone,
// every guest key and the demo roles, on both screens.
TEST_F(GameSessionTest, EveryControlOfBothScreensIsTheRulebooksAnswer) {
    // Works on the plain functions without opening a screen, which keeps the full product of
    // askers and actions cheap.
    for (const SessionAsker &asker : sessionAskers()) {
        SCOPED_TRACE(asker.name.toStdString());
        // Filled by hand in place of a read from the environment; subjectOf turns it into the form
        // the rulebook asks for.
        GameAccessRead read;
        read.memberId = kMember;
        read.roleKeys = asker.keys;
        read.guest = asker.guest;
        const rights::Subject subject = GameSession::subjectOf(read);
        const GameDayRights day = computeGameDayRights(asker.keys, asker.guest);
        const GameUnifiedRights workspace = computeGameUnifiedRights(asker.keys, asker.guest, false);
        for (const SessionScreenFlag &flag : sessionScreenFlags()) {
            SCOPED_TRACE(flag.action);
            // The rulebook's answer is the yardstick here, so this test proves agreement and not
            // that a rule itself is right. The tests with written tables pin the values.
            const bool allowed = rights::allows(QLatin1String(flag.action), subject);
            if (flag.day) {
                EXPECT_EQ(day.*flag.day, allowed) << "game day";
            }
            if (flag.workspace) {
                EXPECT_EQ(workspace.*flag.workspace, allowed) << "workspace";
            }
        }
    }
}

// The three places where the screens once decided apart from the backend.
TEST_F(GameSessionTest, GameControlEventsAndReadsFollowTheBackendsKeys) {
    // The field entries stands for canLogEvents on the game day and canEditProtocol in the
    // workspace; the other fields match flags with similar names.
    struct Case {
        const char *name;
        QStringList keys;
        std::optional<GuestPermissions> guest;
        bool control;
        bool entries;
        bool goals;
        bool protocol;
        bool tasks;
    };
    // The booleans run control, entries, goals, protocol, tasks. The protocol manager's {false,
    // true, false, true, false} means writing and reading the protocol without logging goals,
    // while the game-day protocol editor has a third true and may log them.
    const std::vector<Case> cases{
        // The start key moves the clock on the backend; settings management alone does not.
        {"start key", {QStringLiteral("can_start_gameday")}, std::nullopt, true, false, false, false, false},
        {"settings manager", {QStringLiteral("game_manage_settings")}, std::nullopt, false, false, false, false, false},
        {"guest game control", {}, GuestPermissions{{"game_control", true}}, true, false, false, false, false},
        // A guest adds entries but no goals; a game-day protocol editor both.
        {"guest protocol edit", {}, GuestPermissions{{"protocol_edit", true}}, false, true, false, true, false},
        {"game-day protocol editor",
         {QStringLiteral("gameday_protocol_edit")},
         std::nullopt,
         false,
         true,
         true,
         true,
         false},
        // The newer keys read the protocol and the tasks in the workspace too.
        {"game-day protocol view",
         {QStringLiteral("gameday_protocol_view")},
         std::nullopt,
         false,
         false,
         false,
         true,
         false},
        {"protocol manager", {QStringLiteral("game_manage_protocol")}, std::nullopt, false, true, false, true, false},
        {"game-day tasks", {QStringLiteral("gameday_todos")}, std::nullopt, false, false, false, false, true},
        {"task manager", {QStringLiteral("game_manage_todos")}, std::nullopt, false, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GameDayRights day = computeGameDayRights(c.keys, c.guest);
        const GameUnifiedRights workspace = computeGameUnifiedRights(c.keys, c.guest, false);
        EXPECT_EQ(day.canControlGame, c.control);
        EXPECT_EQ(workspace.canControlGame, c.control);
        EXPECT_EQ(day.canLogEvents, c.entries);
        EXPECT_EQ(workspace.canEditProtocol, c.entries);
        // Checked on the game day alone, since the workspace has no flag for goals.
        EXPECT_EQ(day.canLogGoals, c.goals);
        EXPECT_EQ(day.canViewProtocol, c.protocol);
        EXPECT_EQ(workspace.canReadProtocol, c.protocol);
        EXPECT_EQ(day.canViewTodos, c.tasks);
        EXPECT_EQ(workspace.canReadTodos, c.tasks);
    }
}

// ---- the access read ----

TEST_F(GameSessionTest, TheAccessReadStopsAtTheScopeAndReadsTasksOnlyWhenAsked) {
    env->permissions = {QStringLiteral("gameday_chat")};
    env->todos = {GameTodo{}};
    // Handed to readAccess to decide, from the keys just read, whether the tasks are wanted too.
    // It is true for a member with only gameday_chat and false once gameday_todos is among the
    // keys.
    const auto noTaskRight = [](const GameAccessRead &read) {
        return !read.roleKeys.contains(QStringLiteral("gameday_todos"));
    };

    GameAccessRead read = runTask(session->readAccess(kMember, noTaskRight));
    EXPECT_EQ(read.outcome, GameAccessRead::Outcome::read);
    EXPECT_EQ(read.roleKeys, env->permissions);
    // An empty optional means that the tasks were not read, which is different from a game with no
    // tasks. The assertion also guards the access on the next line.
    ASSERT_TRUE(read.todos.has_value());
    EXPECT_EQ(read.todos->size(), 1);

    env->permissions = {QStringLiteral("gameday_todos")};
    read = runTask(session->readAccess(kMember, noTaskRight));
    EXPECT_EQ(read.outcome, GameAccessRead::Outcome::read);
    EXPECT_FALSE(read.todos.has_value());
    // Still 1 from the first read: the second one never asked for the tasks, rather than asking
    // and discarding them.
    EXPECT_EQ(env->todoReads, 1);

    // A failing read comes back as an outcome; the exception does not leave the task.
    env->permissionError = std::make_exception_ptr(std::runtime_error("offline"));
    EXPECT_EQ(runTask(session->readAccess(kMember)).outcome, GameAccessRead::Outcome::failed);

    // The error has to be cleared first, or the read would fail at the permissions and never get
    // as far as the scope.
    env->permissionError = nullptr;
    env->scopeMode = QStringLiteral("selected");
    // The session's own game is kGame, which this list does not contain, so the mode "selected"
    // leaves it outside.
    env->scopeGames = {QStringLiteral("another-game")};
    EXPECT_EQ(runTask(session->readAccess(kMember)).outcome, GameAccessRead::Outcome::outsideScope);

    // Without kept access the rulebook allows nothing; with it, what the keys give.
    EXPECT_FALSE(session->allows(QStringLiteral("createGameChatMessage")));
    // Reading does not keep: the first read above already returned gameday_chat, yet the session
    // still refused the chat until keepAccess was called.
    GameAccessRead chat;
    chat.memberId = kMember;
    chat.roleKeys = {QStringLiteral("gameday_chat")};
    session->keepAccess(chat);
    EXPECT_TRUE(session->allows(QStringLiteral("createGameChatMessage")));
    // An action the rulebook does not know is refused even for a member with access.
    EXPECT_FALSE(session->allows(QStringLiteral("no such action")));
    session->clearAccess();
    EXPECT_FALSE(session->allows(QStringLiteral("createGameChatMessage")));
}

// ---- lifecycle and refresh passes ----

TEST_F(GameSessionTest, PassesRunOneAtATimeOnlyWhileActiveAndEndWithTheSession) {
    // Counts the passes that were started, not those that finished.
    int passes = 0;
    session->setRefreshPass([this] { return session->isActive(); },
                            [this, &passes]() -> QCoro::Task<void> {
                                ++passes;
                                // The pass lasts 100 ms of fake time, which leaves room to send
                                // live changes while it is still running.
                                co_await sleepFor(env->fakeClock, 100ms);
                            });
    session->startRefreshing(1000ms, nullptr);
    EXPECT_TRUE(session->refreshesPeriodically());

    // One full period brings the first tick. Its pass now sleeps until 1100 ms, so the session
    // counts as refreshing.
    env->fakeClock.advance(1000ms);
    drainEvents(5ms);
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(session->isRefreshing());
    // A burst of live changes during the pass brings exactly one more.
    session->liveChange();
    session->liveChange();
    // Ends the first pass at 1100 ms, and the one the burst asked for starts right after it, which
    // makes two.
    env->fakeClock.advance(100ms);
    drainEvents(5ms);
    EXPECT_EQ(passes, 2);
    // The second pass ends at 1200 ms and no third follows, so two live changes left a single
    // request behind.
    env->fakeClock.advance(100ms);
    drainEvents(5ms);
    EXPECT_EQ(passes, 2);
    EXPECT_FALSE(session->isRefreshing());

    struct Gate {
        const char *name;
        AppLifecycleState lifecycle;
        bool routeCurrent;
        bool runs;
    };
    // The first two cases each close one condition and keep the other open, which shows that both
    // are needed. The third opens both again and proves that the periodic refresh survived the
    // pause.
    for (const Gate &g : {Gate{"paused", AppLifecycleState::paused, true, false},
                          Gate{"covered by another screen", AppLifecycleState::resumed, false, false},
                          Gate{"resumed on top", AppLifecycleState::resumed, true, true}}) {
        SCOPED_TRACE(g.name);
        session->setLifecycleState(g.lifecycle);
        // The callback holds a reference to g, which lives only as long as the loop's list; it is
        // therefore taken out again right after the loop.
        session->setRouteIsCurrent([&g] { return g.routeCurrent; });
        EXPECT_EQ(session->isActive(), g.runs);
        // The count runs on across the cases, so each one looks at its own difference.
        const int before = passes;
        // The two steps make up one period of 1000 ms. A pass started in the first step sleeps for
        // 100 ms and can finish in the second, so it does not reach into the next case.
        env->fakeClock.advance(900ms);
        drainEvents(5ms);
        env->fakeClock.advance(100ms);
        drainEvents(5ms);
        EXPECT_EQ(passes - before, g.runs ? 1 : 0);
    }
    session->setRouteIsCurrent(nullptr);

    // A finished game's screen closes: no pass, no live refresh, the periodic one stops.
    session->close();
    // A second close must change nothing.
    session->close();
    EXPECT_TRUE(session->isClosed());
    EXPECT_FALSE(session->isActive());
    EXPECT_FALSE(session->refreshesPeriodically());
    session->liveChange();
    // An explicit refresh on a closed session still has to complete, or this line would never
    // return.
    runTask(session->refresh());
    env->fakeClock.advance(5000ms);
    drainEvents(5ms);
    // Two passes from before the loop and one from the last gate. The live change, the explicit
    // refresh and five more periods after closing have added none.
    EXPECT_EQ(passes, 3);
}

TEST_F(GameSessionTest, ADenialIsSaidEachTimeAndClosesTheScreenOnce) {
    QSignalSpy unauthorized(session.get(), &GameSession::unauthorized);
    QSignalSpy closes(session.get(), &GameSession::closeScreen);
    // Denied twice at the same moment: both are announced, but only one closing may come of it.
    session->denyAndClose(QStringLiteral("Keine Berechtigung."));
    session->denyAndClose(QStringLiteral("Keine Berechtigung."));
    EXPECT_EQ(unauthorized.count(), 2);
    // One millisecond short of the 400 ms limit, so nothing may have closed yet.
    env->fakeClock.advance(399ms);
    EXPECT_EQ(closes.count(), 0);
    env->fakeClock.advance(1ms);
    EXPECT_EQ(closes.count(), 1);
    // Long enough for a second closing to show up if the second denial had started a wait of its
    // own.
    env->fakeClock.advance(1000ms);
    EXPECT_EQ(closes.count(), 1);

    // Closed before the delay ends: the screen is gone, nothing follows.
    auto other = std::make_unique<GameSession>(*env, sessionGame(), QStringLiteral("Test"),
                                               GameSession::Limits{5000ms, 1000ms, 400ms});
    QSignalSpy otherCloses(other.get(), &GameSession::closeScreen);
    other->denyAndClose(QStringLiteral("Keine Berechtigung."));
    // Closing while the wait is pending has to cancel its effect, since the clock still passes the
    // 400 ms afterwards.
    other->close();
    env->fakeClock.advance(400ms);
    EXPECT_EQ(otherCloses.count(), 0);
}

TEST_F(GameSessionTest, TheGameChangesOnlyForANewerVersionAndNotificationsAreMarkedForTheMember) {
    Game same = sessionGame();
    // False tells the caller that nothing changed, and a difference in the status alone is enough
    // to get true.
    EXPECT_FALSE(session->setGame(same));
    same.status = QStringLiteral("firstHalf");
    EXPECT_TRUE(session->setGame(same));
    EXPECT_EQ(session->game().status, QStringLiteral("firstHalf"));

    // A member id of nothing but spaces is dropped before it reaches the environment.
    runTask(session->markNotificationsSeen(QStringLiteral("  ")));
    runTask(session->markNotificationsSeen(kMember));
    // Comparing the whole list proves both calls at once: the blank id left no entry, and the real
    // one left exactly one.
    EXPECT_EQ(env->markedFor, QStringList{kMember});
}

} // namespace
} // namespace quorvel::test
