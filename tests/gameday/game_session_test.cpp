// The session the game day and the game workspace share: the rulebook's answers for the member
// on both screens, the access read, the refresh passes under the lifecycle, and the denial.

#include "screens/gameday/gameday_screen_state.h"
#include "screens/workspace/game_unified_screen_state.h"
#include "services/gameday/game_session.h"
#include "services/gameday/gameday_rights.h"
#include "services/permissions/permission_policy.h"
#include "widgets/kit_environment.h"

#include "../workspace/fake_workspace_environment.h"
#include "fake_gameday_environment.h"

#include "../support/coro_test.h"
#include "../support/fake_clock.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

Game sessionGame() {
    Game game;
    game.id = kGame;
    game.organizationId = kOrg;
    return game;
}

// Only what the session itself reads.
class SessionEnvironment final : public GameSessionEnvironment {
public:
    explicit SessionEnvironment(QString prefsPath) : prefs(std::move(prefsPath)) {}

    Clock &clock() override { return fakeClock; }
    PreferencesStore &preferences() override { return prefs; }
    AppLifecycleState lifecycleState() const override { return AppLifecycleState::resumed; }
    std::optional<QString> sessionUserId() const override { return QStringLiteral("user-1"); }
    bool remoteAllowed() const override { return true; }

    QCoro::Task<QStringList> getPermissions(QString) override {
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
        co_return MemberRoleGameScope{memberId, QStringLiteral("role"), scopeMode, scopeGames, true, true};
    }
    QCoro::Task<std::vector<GameTodo>> getGameTodosLocalFirst(QString) override {
        ++todoReads;
        std::vector<GameTodo> copy = todos;
        co_return copy;
    }
    QCoro::Task<void> markGameNotificationsRead(QString, QString memberId) override {
        markedFor << memberId;
        co_return;
    }

    FakeClock fakeClock;
    PreferencesStore prefs;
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
        widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
        env = std::make_unique<SessionEnvironment>(dir.filePath(QStringLiteral("session.json")));
        env->prefs.setString(QStringLiteral("member_id"), kMember);
        env->prefs.setString(QStringLiteral("organization_uuid"), kOrg);
        session = std::make_unique<GameSession>(*env, sessionGame(), QStringLiteral("Test"),
                                                GameSession::Limits{5000ms, 1000ms, 400ms});
    }
    void TearDown() override {
        session.reset();
        env->fakeClock.advance(10min);
        drainEvents(20ms);
        widgets::KitEnvironment::setLanguageProvider({});
    }

    QTemporaryDir dir;
    std::unique_ptr<SessionEnvironment> env;
    std::unique_ptr<GameSession> session;
};

// ---- the rulebook on both screens ----

TEST_F(GameSessionTest, TheSameMemberGetsTheRulebooksAnswerOnBothScreens) {
    const QStringList actions{QStringLiteral("createGameChatMessage"), QStringLiteral("createGameLog"),
                              QStringLiteral("setGameTimeSetup"), QStringLiteral("upsertGameTodo"),
                              QStringLiteral("read:protocol")};
    struct Case {
        const char *name;
        QStringList keys;
        std::optional<GuestPermissions> guest;
        QList<bool> allowed; // in the order of actions
    };
    const std::vector<Case> cases{
        {"chat", {QStringLiteral("gameday_chat")}, std::nullopt, {true, false, false, false, false}},
        {"game time", {QStringLiteral("gameday_settings")}, std::nullopt, {false, false, true, false, false}},
        {"game-day tasks", {QStringLiteral("gameday_todos")}, std::nullopt, {false, false, false, true, false}},
        {"older event key", {QStringLiteral("can_log_events")}, std::nullopt, {false, true, false, false, true}},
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
        FakeGameDayEnvironment dayEnv(dir.filePath(QStringLiteral("day.json")));
        dayEnv.prefs.setString(QStringLiteral("member_id"), kMember);
        dayEnv.prefs.setString(QStringLiteral("organization_uuid"), kOrg);
        dayEnv.scope = MemberRoleGameScope{kMember, QStringLiteral("role"), QStringLiteral("all"), {}, false, true};
        dayEnv.permissions = c.keys;
        dayEnv.guest = c.guest;
        FakeWorkspaceEnvironment workspaceEnv(dir.filePath(QStringLiteral("workspace.json")));
        workspaceEnv.prefs.setString(QStringLiteral("member_id"), kWsMember);
        workspaceEnv.prefs.setString(QStringLiteral("organization_uuid"), kWsOrg);
        workspaceEnv.permissions = c.keys;
        workspaceEnv.guest = c.guest;
        {
            GameDayScreenState day(dayEnv, sessionGame(), 2, false);
            GameUnifiedScreenState workspace(workspaceEnv, sessionGame(), std::nullopt, kTabGame);
            day.start();
            workspace.start();
            drainEvents(20ms);
            ASSERT_EQ(day.session().accessMemberId(), std::optional<QString>(kMember));
            ASSERT_EQ(workspace.session().accessMemberId(), std::optional<QString>(kMember));
            for (qsizetype i = 0; i < actions.size(); ++i) {
                SCOPED_TRACE(actions.at(i).toStdString());
                EXPECT_EQ(day.session().allows(actions.at(i)), c.allowed.at(i));
                EXPECT_EQ(workspace.session().allows(actions.at(i)), c.allowed.at(i));
            }
            // The game day's chat button is the rulebook's answer for a message.
            EXPECT_EQ(day.rights().canChat, day.session().allows(QStringLiteral("createGameChatMessage")));
            day.close();
            workspace.close();
        }
        dayEnv.fakeClock.advance(10min);
        workspaceEnv.fakeClock.advance(10min);
        drainEvents(20ms);
    }
}

// The game day's own key rules and the rulebook agree on the chat for every single role key and
// guest key, so the chat button may ask the rulebook.
TEST_F(GameSessionTest, TheChatRightOfTheGameDayIsTheRulebooksForEveryKey) {
    QStringList keys = fullPermissionKeySet();
    keys << QStringLiteral("org_admin");
    for (const QString &key : keys) {
        SCOPED_TRACE(key.toStdString());
        GameAccessRead read;
        read.memberId = kMember;
        read.roleKeys = {key};
        EXPECT_EQ(computeGameDayRights(resolveGameDayRoleAccess(read.roleKeys), std::nullopt).canChat,
                  rights::allows(QStringLiteral("createGameChatMessage"), GameSession::subjectOf(read)));
    }
    for (const char *guestKey : {"chat", "protocol_view", "protocol_edit", "todos_view", "todos_create", "todos_edit",
                                 "stadium_view", "stadium_edit", "game_control", "game_data_view", "radio_manage"}) {
        SCOPED_TRACE(guestKey);
        GameAccessRead read;
        read.memberId = kMember;
        read.guest = GuestPermissions{{QString::fromLatin1(guestKey), true}};
        EXPECT_EQ(computeGameDayRights(resolveGameDayRoleAccess({}), read.guest).canChat,
                  rights::allows(QStringLiteral("createGameChatMessage"), GameSession::subjectOf(read)));
    }
}

// ---- the access read ----

TEST_F(GameSessionTest, TheAccessReadStopsAtTheScopeAndReadsTasksOnlyWhenAsked) {
    env->permissions = {QStringLiteral("gameday_chat")};
    env->todos = {GameTodo{}};
    const auto noTaskRight = [](const GameAccessRead &read) {
        return !read.roleKeys.contains(QStringLiteral("gameday_todos"));
    };

    GameAccessRead read = runTask(session->readAccess(kMember, noTaskRight));
    EXPECT_EQ(read.outcome, GameAccessRead::Outcome::read);
    EXPECT_EQ(read.roleKeys, env->permissions);
    ASSERT_TRUE(read.todos.has_value());
    EXPECT_EQ(read.todos->size(), 1);

    env->permissions = {QStringLiteral("gameday_todos")};
    read = runTask(session->readAccess(kMember, noTaskRight));
    EXPECT_EQ(read.outcome, GameAccessRead::Outcome::read);
    EXPECT_FALSE(read.todos.has_value());
    EXPECT_EQ(env->todoReads, 1);

    env->permissionError = std::make_exception_ptr(std::runtime_error("offline"));
    EXPECT_EQ(runTask(session->readAccess(kMember)).outcome, GameAccessRead::Outcome::failed);

    env->permissionError = nullptr;
    env->scopeMode = QStringLiteral("selected");
    env->scopeGames = {QStringLiteral("another-game")};
    EXPECT_EQ(runTask(session->readAccess(kMember)).outcome, GameAccessRead::Outcome::outsideScope);

    // Without kept access the rulebook allows nothing; with it, what the keys give.
    EXPECT_FALSE(session->allows(QStringLiteral("createGameChatMessage")));
    GameAccessRead chat;
    chat.memberId = kMember;
    chat.roleKeys = {QStringLiteral("gameday_chat")};
    session->keepAccess(chat);
    EXPECT_TRUE(session->allows(QStringLiteral("createGameChatMessage")));
    EXPECT_FALSE(session->allows(QStringLiteral("no such action")));
    session->clearAccess();
    EXPECT_FALSE(session->allows(QStringLiteral("createGameChatMessage")));
}

// ---- lifecycle and refresh passes ----

TEST_F(GameSessionTest, PassesRunOneAtATimeOnlyWhileActiveAndEndWithTheSession) {
    int passes = 0;
    session->setRefreshPass([this] { return session->isActive(); },
                            [this, &passes]() -> QCoro::Task<void> {
                                ++passes;
                                co_await sleepFor(env->fakeClock, 100ms);
                            });
    session->startRefreshing(1000ms, nullptr);
    EXPECT_TRUE(session->refreshesPeriodically());

    env->fakeClock.advance(1000ms);
    drainEvents(5ms);
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(session->isRefreshing());
    // A burst of live changes during the pass brings exactly one more.
    session->liveChange();
    session->liveChange();
    env->fakeClock.advance(100ms);
    drainEvents(5ms);
    EXPECT_EQ(passes, 2);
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
    for (const Gate &g : {Gate{"paused", AppLifecycleState::paused, true, false},
                          Gate{"covered by another screen", AppLifecycleState::resumed, false, false},
                          Gate{"resumed on top", AppLifecycleState::resumed, true, true}}) {
        SCOPED_TRACE(g.name);
        session->setLifecycleState(g.lifecycle);
        session->setRouteIsCurrent([&g] { return g.routeCurrent; });
        EXPECT_EQ(session->isActive(), g.runs);
        const int before = passes;
        env->fakeClock.advance(900ms);
        drainEvents(5ms);
        env->fakeClock.advance(100ms);
        drainEvents(5ms);
        EXPECT_EQ(passes - before, g.runs ? 1 : 0);
    }
    session->setRouteIsCurrent(nullptr);

    // A finished game's screen closes: no pass, no live refresh, the periodic one stops.
    session->close();
    session->close();
    EXPECT_TRUE(session->isClosed());
    EXPECT_FALSE(session->isActive());
    EXPECT_FALSE(session->refreshesPeriodically());
    session->liveChange();
    runTask(session->refresh());
    env->fakeClock.advance(5000ms);
    drainEvents(5ms);
    EXPECT_EQ(passes, 3);
}

TEST_F(GameSessionTest, ADenialIsSaidEachTimeAndClosesTheScreenOnce) {
    QSignalSpy unauthorized(session.get(), &GameSession::unauthorized);
    QSignalSpy closes(session.get(), &GameSession::closeScreen);
    session->denyAndClose(QStringLiteral("Keine Berechtigung."));
    session->denyAndClose(QStringLiteral("Keine Berechtigung."));
    EXPECT_EQ(unauthorized.count(), 2);
    env->fakeClock.advance(399ms);
    EXPECT_EQ(closes.count(), 0);
    env->fakeClock.advance(1ms);
    EXPECT_EQ(closes.count(), 1);
    env->fakeClock.advance(1000ms);
    EXPECT_EQ(closes.count(), 1);

    // Closed before the delay ends: the screen is gone, nothing follows.
    auto other = std::make_unique<GameSession>(*env, sessionGame(), QStringLiteral("Test"),
                                               GameSession::Limits{5000ms, 1000ms, 400ms});
    QSignalSpy otherCloses(other.get(), &GameSession::closeScreen);
    other->denyAndClose(QStringLiteral("Keine Berechtigung."));
    other->close();
    env->fakeClock.advance(400ms);
    EXPECT_EQ(otherCloses.count(), 0);
}

TEST_F(GameSessionTest, TheGameChangesOnlyForANewerVersionAndNotificationsAreMarkedForTheMember) {
    Game same = sessionGame();
    EXPECT_FALSE(session->setGame(same));
    same.status = QStringLiteral("firstHalf");
    EXPECT_TRUE(session->setGame(same));
    EXPECT_EQ(session->game().status, QStringLiteral("firstHalf"));

    runTask(session->markNotificationsSeen(QStringLiteral("  ")));
    runTask(session->markNotificationsSeen(kMember));
    EXPECT_EQ(env->markedFor, QStringList{kMember});
}

} // namespace
} // namespace quorvel::test
