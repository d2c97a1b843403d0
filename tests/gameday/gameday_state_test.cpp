// The game-day screen's state against a fake environment: the rights check and its guard, the
// refresh pass, the unit load, the unread count, presence and the game lock.

#include "screens/gameday/gameday_screen_state.h"
#include "services/offline_data/cache_service.h"
#include "services/outbox/outbox_operation_types.h"
#include "widgets/kit_environment.h"

#include "club_game.h"
#include "fake_gameday_environment.h"
#include "game_state_fixture.h"

#include "../support/coro_test.h"
#include "../support/log_capture.h"
#include "../support/sample_records.h"
#include "gameday_environment_test.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Checks GameDayScreenState from outside: a test sets fields of the fake env, opens a state,
// triggers a step and then reads the state's getters, env's counters and the signal spies. A step
// comes from a direct call, from an env signal, from a listener the state registered with env, or
// from moving the fake clock. Delays and timeouts run on that clock, so a slow task has to be
// started first, the clock moved next and the task awaited last. env outlives the state, so fields
// set for one open() still hold at the next.
Game demoGame(const QString &status = QStringLiteral("scheduled")) {
    return clubGame(kGame, kOrg, QStringLiteral("Rot Weiss"), QStringLiteral("Eintracht"), status);
}

// The rights check takes a task as the member's own when it is assigned to them, or when it is
// private and they created it. That is why assignee, isPrivate and creator are parameters while
// the rest is fixed.
GameTodo todo(const QString &id, std::optional<QString> assignee, bool isPrivate = false,
              std::optional<QString> creator = std::nullopt) {
    return gameTodo(id, kGame, QStringLiteral("Task ") + id, false, std::move(assignee), isPrivate, std::move(creator));
}

GameUnit unit(const QString &id, qint64 position) {
    GameUnit u;
    u.id = id;
    u.gameId = kGame;
    u.unitId = QStringLiteral("unit-") + id;
    u.position = position;
    return u;
}

class GameDayStateTest : public GameStateFixture<GameDayEnvironmentTest, GameDayScreenState> {
protected:
    // The tests compare literal German texts, so the language is pinned to "de" before a state can
    // produce one.
    void SetUp() override {
        widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
        openGameDayEnvironment();
    }

    // Page 2 is the highest page, as the clamping test shows. The returned reference is to the
    // state the fixture holds and must not be used after state.reset().
    GameDayScreenState &open(Game game = demoGame(), int page = 2) { return startState(std::move(game), page, false); }
};

// ---- rights ----

TEST_F(GameDayStateTest, RightsTable) {
    struct Case {
        const char *name;
        QStringList keys;
        std::optional<GuestPermissions> guest;
        std::vector<GameTodo> todos;
        bool access, chat, protocol, logEvents, viewTodos, personal, control;
        int visibleTodos;
    };
    const std::vector<Case> cases{
        {"guest with chat only",
         {},
         GuestPermissions{{"chat", true}, {"todos_edit", false}},
         {},
         true,
         true,
         false,
         false,
         false,
         false,
         false,
         0},
        {"one assigned task",
         {},
         std::nullopt,
         {todo("a", kMember), todo("b", QStringLiteral("other"))},
         true,
         false,
         false,
         false,
         false,
         true,
         false,
         1},
        {"own private task",
         {},
         std::nullopt,
         {todo("p", std::nullopt, true, kMember)},
         true,
         false,
         false,
         false,
         false,
         true,
         false,
         1},
        {"nothing",
         {},
         std::nullopt,
         {todo("b", QStringLiteral("other"))},
         false,
         false,
         false,
         false,
         false,
         false,
         false,
         0},
        {"protocol editor",
         {"gameday_protocol_edit"},
         std::nullopt,
         {},
         true,
         false,
         true,
         true,
         false,
         false,
         false,
         0},
        {"admin", {"admin"}, std::nullopt, {}, true, true, true, true, true, false, true, 0},
        {"guest game control",
         {},
         GuestPermissions{{"game_control", true}},
         {},
         true,
         false,
         false,
         false,
         false,
         false,
         true,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env->permissions = c.keys;
        env->guest = c.guest;
        env->todos = c.todos;
        GameDayScreenState &s = open();
        EXPECT_FALSE(s.isLoading());
        EXPECT_EQ(s.hasAccess(), c.access);
        EXPECT_EQ(s.rights().canChat, c.chat);
        EXPECT_EQ(s.rights().canViewProtocol, c.protocol);
        EXPECT_EQ(s.rights().canLogEvents, c.logEvents);
        EXPECT_EQ(s.rights().canViewTodos, c.viewTodos);
        EXPECT_EQ(s.rights().hasPersonalTodos, c.personal);
        EXPECT_EQ(s.rights().canControlGame, c.control);
        EXPECT_EQ(s.todos().size(), c.visibleTodos);
        // Initialisation hangs on access: a denied state ends its loading but is not initialised.
        EXPECT_EQ(s.isInitialized(), c.access);
        // "nothing" expects one signal and the next row none, so this relies on the spy starting
        // afresh with each open().
        EXPECT_EQ(unauthorized->count(), c.access ? 0 : 1);
        state.reset();
    }
}

TEST_F(GameDayStateTest, RoleScopeDecidesBeforeTheRights) {
    // The admin key stays set in every row, so a denial here can come only from the scope and not
    // from a missing right.
    env->permissions = {QStringLiteral("admin")};
    struct Case {
        const char *name;
        QString accountType, organization, mode;
        QStringList games;
        bool allowed;
        std::optional<GuestPermissions> guest = std::nullopt;
    };
    // The last row would fail twice as a club account, with another organisation and an empty list
    // of selected games. It is allowed because a private account is judged by its guest
    // permissions, here chat.
    const std::vector<Case> cases{
        {"selected without the game", {}, kOrg, QStringLiteral("selected"), {QStringLiteral("another")}, false},
        {"selected with the game", {}, kOrg, QStringLiteral("selected"), {kGame}, true},
        {"all", {}, kOrg, QStringLiteral("all"), {}, true},
        {"another organisation", {}, QStringLiteral("other-org"), QStringLiteral("all"), {}, false},
        {"private account elsewhere",
         QStringLiteral("private"),
         QStringLiteral("other-org"),
         QStringLiteral("selected"),
         {},
         true,
         GuestPermissions{{"chat", true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        env->prefs.setString(QStringLiteral("account_type"), c.accountType);
        env->prefs.setString(QStringLiteral("organization_uuid"), c.organization);
        env->guest = c.guest;
        env->scope = MemberRoleGameScope{kMember, QStringLiteral("role"), c.mode, c.games, true, true};
        GameDayScreenState &s = open();
        EXPECT_EQ(s.hasAccess(), c.allowed);
        EXPECT_FALSE(s.isLoading());
        if (!c.allowed) {
            // ASSERT rather than EXPECT, because at(0) on an empty spy would read out of range.
            ASSERT_EQ(unauthorized->count(), 1);
            EXPECT_EQ(unauthorized->at(0).at(0).toString(),
                      QStringLiteral("Sie haben keine Berechtigung, um auf den Spieltag zuzugreifen."));
            // A second evaluation shows no second dialog; the screen closes a second later.
            check();
            EXPECT_EQ(unauthorized->count(), 1);
            EXPECT_EQ(closes->count(), 0);
            env->fakeClock.advance(1000ms);
            EXPECT_EQ(closes->count(), 1);
        }
        state.reset();
    }
    // A private account's own keys are those of no club: without guest access it has none here.
    env->prefs.setString(QStringLiteral("account_type"), QStringLiteral("private"));
    // Only the guest grant is taken away. The admin key, the other organisation and the last row's
    // scope remain, so the change from allowed to denied comes from the guest record alone.
    env->guest.reset();
    EXPECT_FALSE(open().hasAccess());
    state.reset();
}

TEST_F(GameDayStateTest, OfflineTheStoredScopeDecidesAndWithoutOneTheScopeDenies) {
    env->permissions = {QStringLiteral("admin")};
    // Offline there is no scope read to fall back on, which the count of 0 confirms both times.
    // With nothing stored, even the admin key does not open the screen.
    env->online = false;
    open();
    EXPECT_FALSE(state->hasAccess());
    EXPECT_EQ(env->scopeReads, 0);
    state.reset();
    // The entry is stored under the user and the organisation. Mode "all" covers the game although
    // the list of games is empty.
    MemberGameScopeCache(env->prefs)
        .save(QStringLiteral("user-1"), kOrg,
              MemberRoleGameScope{kMember, QStringLiteral("role"), QStringLiteral("all"), {}, false, true});
    open();
    EXPECT_TRUE(state->hasAccess());
    EXPECT_EQ(env->scopeReads, 0);
}

TEST_F(GameDayStateTest, APermissionReadOverOneSecondKeepsTheFlagsAndEndsTheLoading) {
    env->permissions = {QStringLiteral("gameday_chat")};
    // 1500 ms lies beyond the one-second limit. At 1000 ms the wait ends without an answer, and
    // the flags keep the value they had, which for a fresh state is false.
    env->permissionDelay = 1500ms;
    open();
    EXPECT_TRUE(state->isLoading());
    env->fakeClock.advance(1000ms);
    settle();
    EXPECT_FALSE(state->isLoading());
    EXPECT_FALSE(state->hasAccess());
    EXPECT_FALSE(state->rights().canChat);
    EXPECT_EQ(unauthorized->count(), 0); // the no-permission page, no dialog
    // With access granted, a later slow read changes nothing either.
    env->permissionDelay = 0ms;
    check();
    ASSERT_TRUE(state->rights().canChat);
    env->permissionDelay = 1500ms;
    env->permissions = {};
    // The call runs up to its wait at once, so its timeout is armed before the clock moves.
    // Awaiting it before the advance would block, since nothing else moves the fake clock.
    auto slow = state->checkPermissions();
    env->fakeClock.advance(1000ms);
    runTask(std::move(slow));
    EXPECT_TRUE(state->rights().canChat);
    EXPECT_TRUE(state->hasAccess());
}

TEST_F(GameDayStateTest, AnEmptyResultAfterAccessIsIgnoredOnceWithItsDebugLine) {
    env->permissions = {QStringLiteral("gameday_chat")};
    open();
    ASSERT_TRUE(state->hasAccess());
    // Captured after open(), so that the line found below stems from the second check and not from
    // the first.
    LogCapture log;
    env->permissions = {};
    check();
    EXPECT_TRUE(state->hasAccess());
    EXPECT_TRUE(state->rights().canChat);
    EXPECT_EQ(unauthorized->count(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[GameDay] Ignoring transient empty permission update for game=") + kGame +
                             QStringLiteral(", member=") + kMember));
    // Empty again: the access was revoked, and the screen says so and closes.
    check();
    EXPECT_FALSE(state->hasAccess());
    EXPECT_EQ(unauthorized->count(), 1);
    env->fakeClock.advance(1000ms);
    EXPECT_EQ(closes->count(), 1);
}

TEST_F(GameDayStateTest, WithoutAMemberIdTheNoPermissionPageShowsWithoutADialog) {
    env->prefs.remove(QStringLiteral("member_id"));
    open();
    EXPECT_FALSE(state->isLoading());
    EXPECT_FALSE(state->hasAccess());
    EXPECT_EQ(unauthorized->count(), 0);
    // Without a member id the check stops before it reads permissions, so there is no denial to
    // report and no dialog.
    EXPECT_EQ(env->permissionReads, 0);
}

TEST_F(GameDayStateTest, TheMemberIdFallsBackToTheSessionsMemberNeverToTheUserId) {
    env->prefs.remove(QStringLiteral("member_id"));
    open();
    EXPECT_EQ(state->resolveMemberId(), std::nullopt);
    // The session's member is set after the first call returned nullopt and is still found, so an
    // empty result is not remembered.
    env->sessionMember = kMember;
    EXPECT_EQ(state->resolveMemberId(), kMember);
}

TEST_F(GameDayStateTest, AccessStartsTheGameDayOnce) {
    env->permissions = {QStringLiteral("gameday_chat")};
    open();
    check();
    check();
    EXPECT_EQ(env->connectivityStarts, 1);
    EXPECT_EQ(env->count(QStringLiteral("log:") + kMember), 1);
    // The order of the start is fixed: seen, cleanup, clear, then the first presence log. Only the
    // first four calls are compared, so later ones may follow freely.
    EXPECT_EQ(env->calls.mid(0, 4),
              (QStringList{QStringLiteral("seen:") + kMember, QStringLiteral("cleanup"),
                           QStringLiteral("clear:") + kMember, QStringLiteral("log:") + kMember}));
}

// ---- refresh ----

TEST_F(GameDayStateTest, ThePassRunsOnlyOnlineActiveAndOnce) {
    env->permissions = {QStringLiteral("gameday_chat")};
    open();
    // Read after open(), because opening may refresh the game too; the checks below count from
    // here.
    const int base = env->gameRefreshes;
    runTask(state->runPeriodicSync());
    EXPECT_EQ(env->gameRefreshes, base + 1);

    // A tick while a pass still runs does nothing.
    env->unitsDelay = 3000ms;
    auto first = state->runPeriodicSync();
    EXPECT_TRUE(state->isPeriodicSyncRunning());
    runTask(state->runPeriodicSync());
    EXPECT_EQ(env->gameRefreshes, base + 2);
    env->fakeClock.advance(3000ms);
    runTask(std::move(first));
    EXPECT_FALSE(state->isPeriodicSyncRunning());
    env->unitsDelay = 0ms;

    struct Gate {
        const char *name;
        bool online, offlineMode, authRequired;
        AppLifecycleState lifecycle;
        bool routeCurrent;
    };
    // Each row breaks exactly one condition and leaves the others good, so a pass that runs points
    // to the one gate that failed. "offline mode" keeps online true to show that the user's
    // setting alone is enough.
    for (const Gate &g : {Gate{"offline", false, false, false, AppLifecycleState::resumed, true},
                          Gate{"offline mode", true, true, false, AppLifecycleState::resumed, true},
                          Gate{"sign-in needed", true, false, true, AppLifecycleState::resumed, true},
                          Gate{"in the background", true, false, false, AppLifecycleState::paused, true},
                          Gate{"covered", true, false, false, AppLifecycleState::resumed, false}}) {
        SCOPED_TRACE(g.name);
        env->online = g.online;
        env->offlineMode = g.offlineMode;
        env->authRequired = g.authRequired;
        state->setLifecycleState(g.lifecycle);
        // Copied into a local and captured by value, because the state keeps the callback after
        // this round and g does not live that long.
        const bool current = g.routeCurrent;
        state->setRouteIsCurrent([current] { return current; });
        const int before = env->gameRefreshes;
        runTask(state->runPeriodicSync());
        EXPECT_EQ(env->gameRefreshes, before);
    }
}

// Another device changed the game, its units or tasks: the realtime feed starts a pass at once
// instead of at the next 30 s tick, and changes during a pass get one pass more, not one each.
TEST_F(GameDayStateTest, ALiveChangeStartsAPassAndABurstOneMore) {
    env->permissions = {QStringLiteral("gameday_chat")};
    open();
    // One watcher covers the three tables, so a change in any of them arrives at the same place
    // and can be merged with the others.
    ASSERT_EQ(env->liveWatchers.size(), 1u);
    EXPECT_EQ(env->liveWatchers[0].first,
              (QStringList{QStringLiteral("games"), QStringLiteral("game_units"), QStringLiteral("game_todos")}));
    int base = env->gameRefreshes;
    env->liveChange(QStringLiteral("games"));
    drainEvents(2ms);
    EXPECT_EQ(env->gameRefreshes, base + 1);

    // The first change starts a pass that hangs at its unit read, and the next two arrive
    // meanwhile. They leave a single follow-up, so the total is base + 2 and not base + 3.
    env->unitsDelay = 3000ms;
    base = env->gameRefreshes;
    env->liveChange(QStringLiteral("game_units"));
    ASSERT_TRUE(state->isPeriodicSyncRunning());
    env->liveChange(QStringLiteral("games"));
    env->liveChange(QStringLiteral("game_todos"));
    EXPECT_EQ(env->gameRefreshes, base + 1);
    env->fakeClock.advance(3000ms);
    drainEvents(2ms);
    // The follow-up has its own unit read of 3000 ms, hence a second advance. With one advance it
    // would still be running at the checks below.
    env->fakeClock.advance(3000ms);
    drainEvents(2ms);
    EXPECT_EQ(env->gameRefreshes, base + 2);
    EXPECT_FALSE(state->isPeriodicSyncRunning());

    // After close() a change from the feed must not start a pass on a screen that is gone.
    state->close();
    base = env->gameRefreshes;
    env->liveChange(QStringLiteral("games"));
    drainEvents(2ms);
    EXPECT_EQ(env->gameRefreshes, base);
}

TEST_F(GameDayStateTest, OfflineModeMakesTheScreenOfflineAndSkipsTheCoreSync) {
    env->permissions = {QStringLiteral("gameday_chat")};
    env->offlineMode = true;
    // Stored before open(), since offline the stored scope decides. Without it access would be
    // denied, and the missing core sync would prove nothing about offline mode.
    MemberGameScopeCache(env->prefs).save(QStringLiteral("user-1"), kOrg, *env->scope);
    open();
    ASSERT_TRUE(state->hasAccess());
    EXPECT_FALSE(state->isOnline());
    EXPECT_TRUE(state->offlineModeShown());
    EXPECT_EQ(env->coreSyncs, 0);
    // Two operations wait and the network is there, yet offline mode keeps the connectivity check
    // from sending them.
    env->pending = 2;
    runTask(state->checkConnectivity());
    EXPECT_EQ(env->outboxRuns, 0);
}

TEST_F(GameDayStateTest, AReconnectReplaysTheOutboxUnlessADialogIsOpen) {
    env->permissions = {QStringLiteral("gameday_chat")};
    open();
    EXPECT_EQ(env->coreSyncs, 1);
    env->pending = 2;
    // The open dialog holds back the replay although operations are pending. The signal is sent
    // again after the dialog is marked closed, and then a single run starts, not one per pending
    // operation.
    state->setDialogOpen(true);
    emit env->connectivityChanged();
    settle();
    EXPECT_EQ(env->outboxRuns, 0);
    state->setDialogOpen(false);
    emit env->connectivityChanged();
    settle();
    EXPECT_EQ(env->outboxRuns, 1);
}

TEST_F(GameDayStateTest, UnitLoads) {
    env->permissions = {QStringLiteral("gameday_chat")};
    open();
    // The first list is stored even when empty.
    EXPECT_TRUE(state->unitsLoaded());
    EXPECT_TRUE(state->gameUnits().empty());
    // The first list counts as a rebuild even though it is empty, because it moves the screen from
    // "not loaded" to "no units".
    EXPECT_EQ(state->unitsRebuilds(), 1);

    env->units = {unit("a", 1), unit("b", 2)};
    runTask(state->loadUnits());
    EXPECT_EQ(state->gameUnits().size(), 2u);
    EXPECT_EQ(state->unitsRebuilds(), 2);
    // An equal list causes no rebuild.
    runTask(state->loadUnits());
    EXPECT_EQ(state->unitsRebuilds(), 2);

    // A failed load keeps the list and marks it; the next load clears the mark at its start.
    env->unitsError = std::make_exception_ptr(std::runtime_error("Game unit snapshot unavailable"));
    runTask(state->loadUnits());
    EXPECT_TRUE(state->unitsLoadFailed());
    EXPECT_EQ(state->gameUnits().size(), 2u);
    env->unitsError = nullptr;
    // 20 s is longer than the 15 s limit, so the timeout and not an answer ends this load. The
    // mark is already gone right after the call, before the clock moves.
    env->unitsDelay = 20000ms;
    auto slow = state->loadUnits();
    EXPECT_FALSE(state->unitsLoadFailed());
    // The 15 s limit ends the wait and marks the failure.
    env->fakeClock.advance(15000ms);
    runTask(std::move(slow));
    EXPECT_TRUE(state->unitsLoadFailed());
    env->unitsDelay = 0ms;

    // A fresh list from the backend during the read wins over the local answer.
    env->freshUnits = std::vector<GameUnit>{unit("c", 1)};
    runTask(state->loadUnits());
    ASSERT_EQ(state->gameUnits().size(), 1u);
    EXPECT_EQ(state->gameUnits()[0].id, QStringLiteral("c"));
    EXPECT_FALSE(state->unitsLoadFailed());
}

TEST_F(GameDayStateTest, TheGameWatchAndTheAwayMap) {
    env->permissions = {QStringLiteral("gameday_chat")};
    open();
    EXPECT_TRUE(state->stadiumMapAvailable()); // a home game needs no read
    EXPECT_EQ(env->stadiumReads, 0);
    ASSERT_TRUE(env->gameListener);
    Game away = demoGame();
    away.ownTeamSide = QStringLiteral("away");
    // Set before the listener is called, because the switch to an away game triggers the stadium
    // read that returns this value.
    env->stadiumMap = false;
    env->gameListener(away);
    settle();
    EXPECT_EQ(env->stadiumReads, 1);
    EXPECT_FALSE(state->stadiumMapAvailable());
    EXPECT_FALSE(state->stadiumMapLoading());
    // A vanished row keeps the last game.
    env->gameListener(std::nullopt);
    EXPECT_EQ(state->current().ownTeamSide, QStringLiteral("away"));
}

TEST_F(GameDayStateTest, TheUnreadCountStaysWhileTheChatIsOpen) {
    env->permissions = {QStringLiteral("gameday_chat")};
    env->unread = 2;
    open();
    EXPECT_EQ(state->shownUnreadCount(), 2);
    // chatOpening() both asks for leave and marks the chat as open, and from here on the count is
    // frozen.
    ASSERT_TRUE(state->chatOpening());
    // Two sources try to change the count while the chat is open: the listener with 5 and the
    // timed read with 7. Both are ignored and 2 stays.
    env->unreadListener(5);
    env->unread = 7;
    env->fakeClock.advance(15000ms);
    settle();
    EXPECT_EQ(state->shownUnreadCount(), 2);
    EXPECT_EQ(state->unreadCount(), 2);
    state->chatClosed();
    // The count is read anew within 500 ms of closing. It shows 7, the value env holds now, and
    // not the 5 that was pushed in between.
    env->fakeClock.advance(500ms);
    settle();
    EXPECT_EQ(state->shownUnreadCount(), 7);
}

TEST_F(GameDayStateTest, TheChatNeedsItsRight) {
    // This key opens the screen but gives no chat right, so the refusal names the area and not the
    // game day as a whole.
    env->permissions = {QStringLiteral("gameday_protocol_view")};
    open();
    EXPECT_FALSE(state->chatOpening());
    ASSERT_EQ(unauthorized->count(), 1);
    EXPECT_EQ(unauthorized->at(0).at(0).toString(), QStringLiteral("Sie haben keinen Zugriff auf diesen Bereich."));
    EXPECT_FALSE(state->isChatOpen());
}

TEST_F(GameDayStateTest, TheHeartbeatFollowsTheTopPresenceEntry) {
    env->permissions = {QStringLiteral("gameday_chat")};
    open();
    EXPECT_TRUE(state->shouldRunGameDayPresenceHeartbeat());
    ASSERT_TRUE(state->chatOpening());
    // The route is no longer current, which would stop the refresh pass. The heartbeat goes on,
    // because it looks at the presence stack and the lifecycle instead.
    state->setRouteIsCurrent([] { return false; }); // the chat covers the screen
    EXPECT_TRUE(state->shouldRunGameDayPresenceHeartbeat());
    // The inbox entry lies on top of the game day's, so the heartbeat pauses. leave() takes the id
    // returned here, and the entry below is on top again.
    const int inbox = env->presenceStack.enterNotificationsInbox();
    EXPECT_FALSE(state->shouldRunGameDayPresenceHeartbeat());
    env->presenceStack.leave(inbox);
    EXPECT_TRUE(state->shouldRunGameDayPresenceHeartbeat());
    state->setLifecycleState(AppLifecycleState::paused);
    EXPECT_FALSE(state->shouldRunGameDayPresenceHeartbeat());
    state->setLifecycleState(AppLifecycleState::resumed);
    // Earlier steps have logged already, so the heartbeat is measured as a difference: one
    // interval of 30 s gives one log more.
    const int logs = env->count(QStringLiteral("log:") + kMember);
    env->fakeClock.advance(30000ms);
    settle();
    EXPECT_EQ(env->count(QStringLiteral("log:") + kMember), logs + 1);
    // Closing removes this session's row and the entries.
    state->close();
    settle();
    EXPECT_EQ(env->count(QStringLiteral("remove:") + kMember), 1);
    EXPECT_EQ(env->presenceStack.depth(), 0);
}

TEST_F(GameDayStateTest, AFailedPresenceStartLeavesTheHeartbeatOff) {
    env->permissions = {QStringLiteral("gameday_chat")};
    env->presenceError = std::make_exception_ptr(std::runtime_error("refused"));
    open();
    EXPECT_FALSE(state->presenceStarted());
    const int logs = env->count(QStringLiteral("log:") + kMember);
    // 60 s would cover two heartbeats of 30 s, so an unchanged count shows that none was started
    // after the failed first log.
    env->fakeClock.advance(60000ms);
    settle();
    EXPECT_EQ(env->count(QStringLiteral("log:") + kMember), logs);
}

// ---- lock, pages, settings ----

TEST_F(GameDayStateTest, TheLockIsOneGamePerDevice) {
    env->permissions = {QStringLiteral("gameday_chat")};
    // The key holds a single game id. A lock on another game does not lock this one, and
    // confirming below overwrites it, which moves the lock here.
    env->prefs.setString(GameLockStore::kKey, QStringLiteral("another-game"));
    open();
    EXPECT_FALSE(state->isLocked());
    EXPECT_TRUE(state->mayLeave());
    state->applyLockChoice(false); // cancelled
    EXPECT_EQ(env->prefs.getString(GameLockStore::kKey), QStringLiteral("another-game"));
    state->applyLockChoice(true);
    EXPECT_TRUE(state->isLocked());
    EXPECT_EQ(env->prefs.getString(GameLockStore::kKey), kGame);
    EXPECT_FALSE(state->mayLeave());
    EXPECT_FALSE(state->requestSystemBack());
    ASSERT_GE(snacks->count(), 2);
    EXPECT_EQ(snacks->at(0).at(1).toString(), QStringLiteral("Spiel-Sperre aktiviert"));
    EXPECT_EQ(snacks->last().at(1).toString(),
              QStringLiteral("Spiel ist gesperrt. Bitte entsperren Sie das Spiel, um zurückzukehren."));
    // The same argument now unlocks: true means "confirmed", and the direction follows from the
    // present lock. Unlocking removes the key instead of storing an empty value.
    state->applyLockChoice(true);
    EXPECT_FALSE(state->isLocked());
    EXPECT_EQ(env->prefs.getString(GameLockStore::kKey), std::nullopt);
    EXPECT_TRUE(state->requestSystemBack());
}

TEST_F(GameDayStateTest, AStepAnotherDeviceMadeOfThisGameIsNoticed) {
    open();
    const qsizetype before = snacks->count();
    emit env->phaseStepDoneElsewhere(QStringLiteral("another-game"));
    EXPECT_EQ(snacks->count(), before);
    // The signal reaches the state for every game, so it compares the id itself; the first emit
    // above must leave the snacks untouched.
    emit env->phaseStepDoneElsewhere(kGame);
    ASSERT_EQ(snacks->count(), before + 1);
    EXPECT_EQ(snacks->last().at(0).value<GameDayScreenState::SnackKind>(), GameDayScreenState::SnackKind::info);
    EXPECT_EQ(snacks->last().at(1).toString(), QStringLiteral("Bereits auf einem anderen Gerät erledigt"));
}

TEST_F(GameDayStateTest, ARefusedWriteOfThisGameIsSaidHere) {
    env->permissions = {QStringLiteral("gameday_chat")};
    open();
    const QString goal = outbox::typeText(OperationType::applyGoalMutation);
    const QString chatMessage = outbox::typeText(OperationType::createGameChatMessage);
    struct Case {
        RefusedWrite refused;
        bool chatOpen;
        const char *shown; // null: nothing
    };
    // The last member of the refused write picks the text: true gives the permission message,
    // false the general one. A write with another game's id or with none is not this screen's to
    // report.
    const Case cases[] = {
        {{goal, kGame, true}, false, "refusedWritePermission"},
        {{outbox::typeText(OperationType::applyPhaseMutation), kGame, false}, false, "refusedWriteOther"},
        {{outbox::typeText(OperationType::createGameLog), kGame, false}, true, "refusedWriteOther"},
        {{goal, QStringLiteral("another-game"), true}, false, nullptr},
        {{goal, QString(), false}, false, nullptr},
        // The open chat says its own messages' refusals; a closed one leaves them to this screen.
        {{chatMessage, kGame, false}, true, nullptr},
        {{chatMessage, kGame, false}, false, "refusedWriteOther"},
    };
    for (const Case &c : cases) {
        // The chat is opened and closed within the round, so that no row inherits an open chat
        // from the one before.
        if (c.chatOpen) {
            ASSERT_TRUE(state->chatOpening());
        }
        const qsizetype before = snacks->count();
        emit env->writeRefused(c.refused);
        if (c.shown) {
            ASSERT_EQ(snacks->count(), before + 1) << c.refused.operationType.toStdString();
            EXPECT_EQ(snacks->last().at(0).value<GameDayScreenState::SnackKind>(),
                      GameDayScreenState::SnackKind::error);
            EXPECT_EQ(snacks->last().at(1).toString(), widgets::kitText(c.shown));
        } else {
            EXPECT_EQ(snacks->count(), before) << c.refused.operationType.toStdString();
        }
        if (c.chatOpen) {
            state->chatClosed();
        }
    }
    const qsizetype before = snacks->count();
    state->close();
    emit env->writeRefused({goal, kGame, true});
    EXPECT_EQ(snacks->count(), before);
}

TEST_F(GameDayStateTest, PagesClampAndFollowThePresenceEntry) {
    // The valid pages are 0 to 2: 7 becomes 2, -1 becomes 0 and 1 stays. The presence entry gets
    // the clamped page, not the one asked for.
    for (const auto &[asked, shown] : {std::pair{7, 2}, std::pair{-1, 0}, std::pair{1, 1}}) {
        open(demoGame(), asked);
        EXPECT_EQ(state->currentPage(), shown);
        EXPECT_EQ(env->presenceStack.gamedayTabIndex(), shown);
        state.reset();
    }
    open();
    state->goToPage(0);
    EXPECT_EQ(env->presenceStack.gamedayTabIndex(), 0);
    EXPECT_EQ(env->presenceStack.screen(), QStringLiteral("gameday"));
}

TEST_F(GameDayStateTest, DisplaySettingsAreClamped) {
    // The range is 1 to 10 seconds, so 0 is raised to 1, 25 is cut to 10 and 4 passes unchanged.
    for (const auto &[stored, used] : {std::pair{0, 1}, std::pair{25, 10}, std::pair{4, 4}}) {
        env->prefs.setInt(QStringLiteral("gameday_entry_popup_seconds"), stored);
        open();
        EXPECT_EQ(state->entryPopupSeconds(), used);
        state.reset();
    }
    // A text where a bool belongs makes the settings load fail. The failure is logged, the screen
    // still opens, and the flag is true. The log is captured before open(), since the settings are
    // read there.
    env->prefs.setString(QStringLiteral("show_todo_info"), QStringLiteral("not a bool"));
    LogCapture log;
    open();
    EXPECT_TRUE(state->showTodoInfo());
    EXPECT_TRUE(log.contains(QStringLiteral("Error loading display settings: ")));
}

TEST_F(GameDayStateTest, TheUploadCounterStaysInRange) {
    open();
    // A decrement at 0 must not go below it. If it left -1, the two increments and one decrement
    // that follow would end at 0 instead of 1.
    state->decrementBgTasks();
    EXPECT_EQ(state->backgroundTaskCount(), 0);
    state->incrementBgTasks();
    state->incrementBgTasks();
    state->decrementBgTasks();
    EXPECT_EQ(state->backgroundTaskCount(), 1);
}

TEST_F(GameDayStateTest, ClosingWithoutAccessReleasesEverything) {
    env->permissions = {};
    open();
    EXPECT_FALSE(env->gameListener);
    state.reset();
    settle();
    EXPECT_EQ(env->presenceStack.depth(), 0);
    EXPECT_EQ(env->fakeClock.pendingTimers(), 1u); // only the denial's close timer, which then does nothing
    // Passes the one-second close delay after the state is destroyed, so the timer fires with no
    // state left to touch.
    env->fakeClock.advance(2000ms);
}

} // namespace
} // namespace quorvel::test
