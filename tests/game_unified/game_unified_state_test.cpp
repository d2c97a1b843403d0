// The workspace's state against a fake environment: the access check with its guard and losses,
// the 5 s poll gated by the route and the application, the protocol loads kept apart by
// generations, and the end of the screen.

#include "screens/game_unified/game_unified_screen_state.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include "fake_game_unified_environment.h"
#include "gameday/club_game.h"
#include "gameday/game_state_fixture.h"

#include "../support/coro_test.h"
#include "../support/log_capture.h"
#include "support/fake_environment_test.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// The side decides whether the away tab belongs to the workspace, so the default "home" keeps that
// tab out of the expected lists, and a test that needs it passes "away". The ids match the member
// and organisation that SetUp opens the environment with.
Game workspaceGame(const QString &side = QStringLiteral("home")) {
    Game game = clubGame(kWsGame, kWsOrg, QStringLiteral("Rot Weiss"), QStringLiteral("Eintracht"));
    game.ownTeamSide = side;
    return game;
}

// The minute is an offset from a fixed noon UTC, so order by time never depends on the real clock:
// entry("a", 1) occurs at 12:01 and entry("b", 5) at 12:05. The cast to qint64 comes before the
// multiplication, so the milliseconds are computed in 64 bits.
GameLog entry(const QString &id, int minute) {
    GameLog log;
    log.id = id;
    log.gameId = kWsGame;
    log.message = QStringLiteral("Entry ") + id;
    log.occurredAt = Timestamp::parse(u"2026-01-01T12:00:00Z").addMillis(qint64(minute) * 60000);
    return log;
}

// Each test prepares the fake environment first and then calls open(). Time moves only through
// env->fakeClock, and settle() comes before the counts are read, so that work started by a tick or
// a callback has had its turn.
class GameUnifiedStateTest
    : public GameStateFixture<FakeEnvironmentTest<FakeGameUnifiedEnvironment>, GameUnifiedScreenState> {
protected:
    void SetUp() override {
        // The denial message is compared as German text, so the language must be fixed before a
        // state is opened.
        widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
        openEnvironment(kWsMember, kWsOrg);
        // These two rights give the tabs {0, 2, 5}. Game data alone gives {2} and protocol reading
        // alone {0, 5}; several tests rely on that split when they take one right away.
        env->permissions = {QStringLiteral("can_read_protocol"), QStringLiteral("can_see_game_data")};
    }
    // Permissions, logs and delays that the first check or load should see must be set before this
    // call, because the access check has already ended when it returns.
    GameUnifiedScreenState &open(Game game = workspaceGame(), int preferred = kTabGame) {
        return startState(std::move(game), std::nullopt, preferred);
    }
};

TEST_F(GameUnifiedStateTest, ThePreferredTabOpensWhenVisibleAndTheFirstTabOtherwise) {
    GameUnifiedScreenState &s = open(workspaceGame(), kTabGame);
    EXPECT_FALSE(s.permissionsLoading());
    EXPECT_EQ(s.visibleTabKeys(), (QList<int>{0, 2, 5}));
    EXPECT_EQ(s.currentGlobalTabKey(), kTabGame);
    EXPECT_TRUE(s.dataInitialized());
    EXPECT_EQ(env->markedReadFor, QStringList{kWsMember});
    EXPECT_TRUE(env->tieReads.isEmpty()); // a game of no two-leg tie reads none

    // The first workspace is destroyed before the second is opened, so the reference s must not be
    // used from here on.
    state.reset();
    env->permissions = {QStringLiteral("can_read_protocol")};
    Game tied = workspaceGame();
    tied.gameTieId = QStringLiteral("tie-1");
    // A default-built result is enough, since only its presence is checked.
    env->tie = TwoLegGameTieResult{};
    GameUnifiedScreenState &other = open(tied, kTabSettings);
    EXPECT_EQ(env->tieReads, QStringList{QStringLiteral("tie-1")});
    EXPECT_TRUE(other.twoLegTie().has_value());
    EXPECT_EQ(other.visibleTabKeys(), (QList<int>{0, 5}));
    // The settings tab was asked for but is not among {0, 5}, so the selection falls to the first
    // visible tab.
    EXPECT_EQ(other.currentGlobalTabKey(), kTabProtocol);
}

// Competition editing alone opens nothing of a game (the PDF export reads the protocol it exports).
TEST_F(GameUnifiedStateTest, CompetitionEditingAloneIsDeniedAndTheScreenClosesAfterItsDialog) {
    env->permissions = {QStringLiteral("can_edit_competition")};
    GameUnifiedScreenState &s = open();
    EXPECT_FALSE(s.hasGameAccess());
    EXPECT_FALSE(s.permissionsLoading());
    ASSERT_EQ(unauthorized->count(), 1);
    EXPECT_EQ(unauthorized->at(0).at(0).toString(), QStringLiteral("Keine Berechtigung für dieses Spiel."));
    EXPECT_EQ(closes->count(), 0);
    // The two steps pin the delay before closing at exactly 400 ms: nothing at 399 ms, one close
    // at 399 + 1.
    env->fakeClock.advance(399ms);
    EXPECT_EQ(closes->count(), 0);
    env->fakeClock.advance(1ms);
    EXPECT_EQ(closes->count(), 1);
    EXPECT_FALSE(s.dataInitialized());
}

TEST_F(GameUnifiedStateTest, AnEmptyResultAfterAccessIsIgnoredWhileAPartialLossApplies) {
    env->logs = {entry("a", 1), entry("b", 5)};
    GameUnifiedScreenState &s = open();
    ASSERT_TRUE(s.hasGameAccess());
    EXPECT_EQ(s.visibleLogs().size(), 2);
    EXPECT_EQ(s.visibleLogs().first().id, QStringLiteral("b")); // newest first

    // The capture starts only after opening, so the message found below comes from the check with
    // the empty answer.
    LogCapture log;
    env->permissions = {};
    check();
    EXPECT_TRUE(s.hasGameAccess());
    EXPECT_EQ(s.visibleTabKeys(), (QList<int>{0, 2, 5}));
    EXPECT_TRUE(log.contains(QStringLiteral("Ignoring transient empty permission update")));
    EXPECT_EQ(unauthorized->count(), 0);

    // The protocol rights alone go: the entries and their watch go with them at once.
    const int generation = s.logsLoadGeneration().value();
    // One right is left, so the answer is not empty and the guard for empty answers does not hold
    // it back: a single check is enough to shrink the tabs to {2}.
    env->permissions = {QStringLiteral("can_see_game_data")};
    check();
    EXPECT_TRUE(s.hasGameAccess());
    EXPECT_EQ(s.visibleTabKeys(), (QList<int>{2}));
    EXPECT_TRUE(s.allLogs().isEmpty());
    EXPECT_FALSE(s.hasLogsSubscription());
    // The generation must rise with the loss, otherwise a load begun under the old rights could
    // still count as the newest and bring the entries back.
    EXPECT_GT(s.logsLoadGeneration().value(), generation);
}

TEST_F(GameUnifiedStateTest, AMemberWhoseAccessWasRevokedLeavesTheWorkspace) {
    GameUnifiedScreenState &s = open();
    ASSERT_TRUE(s.hasGameAccess());
    env->permissions = {};
    check(); // one empty answer may be a gap in the copy
    EXPECT_TRUE(s.hasGameAccess());
    check(); // the second is the revocation
    EXPECT_FALSE(s.hasGameAccess());
    ASSERT_EQ(unauthorized->count(), 1);
    EXPECT_EQ(unauthorized->at(0).at(0).toString(), QStringLiteral("Keine Berechtigung für dieses Spiel."));
    env->fakeClock.advance(400ms);
    EXPECT_EQ(closes->count(), 1);
}

TEST_F(GameUnifiedStateTest, NoPollTickWhileAnotherRouteIsOnTopOrTheAppIsAway) {
    bool onTop = true;
    GameUnifiedScreenState &s = open();
    s.setRouteIsCurrent([&onTop] { return onTop; });
    // Opening reads too, so the counts are compared with values taken afterwards and not with
    // zero.
    const int reads = env->permissionReads;
    const int gameReads = env->gameReads;

    onTop = false;
    // 15 s spans three poll intervals, so a gate that merely delays a tick would show up as well.
    env->fakeClock.advance(15s);
    settle();
    EXPECT_EQ(env->permissionReads, reads);
    EXPECT_EQ(env->gameReads, gameReads);

    // The route is put back in front first, so that only the application's state can hold the poll
    // back in this half.
    onTop = true;
    s.setLifecycleState(AppLifecycleState::hidden);
    env->fakeClock.advance(15s);
    settle();
    EXPECT_EQ(env->permissionReads, reads);
    EXPECT_EQ(env->gameReads, gameReads);

    s.setLifecycleState(AppLifecycleState::resumed); // the return runs a check and a pass
    settle();
    EXPECT_EQ(env->permissionReads, reads + 1);
    EXPECT_EQ(env->gameReads, gameReads + 1);
    // One interval after the return brings exactly one more tick, so the totals go from +1 to +2.
    env->fakeClock.advance(5s);
    settle();
    EXPECT_EQ(env->permissionReads, reads + 2);
    EXPECT_EQ(env->gameReads, gameReads + 2);
}

// Another device changed the game or its entries: the realtime feed runs a pass at once instead of
// at the next 5 s tick, only while the workspace is the screen in front.
TEST_F(GameUnifiedStateTest, ALiveChangeRunsAPassWhileTheWorkspaceIsInFront) {
    bool onTop = true;
    GameUnifiedScreenState &s = open();
    s.setRouteIsCurrent([&onTop] { return onTop; });
    // The callback is registered by opening; the test stops here if it is unset instead of calling
    // it.
    ASSERT_TRUE(env->liveChange);
    int gameReads = env->gameReads;
    const int logReads = env->logReads;
    env->liveChange();
    settle();
    EXPECT_EQ(env->gameReads, gameReads + 1);
    EXPECT_EQ(env->logReads, logReads + 1) << "the protocol is read again too";

    onTop = false;
    // The baseline is taken again because the pass above has already raised the count.
    gameReads = env->gameReads;
    env->liveChange();
    settle();
    EXPECT_EQ(env->gameReads, gameReads);
}

TEST_F(GameUnifiedStateTest, OnlyTheNewestProtocolLoadApplies) {
    GameUnifiedScreenState &s = open();
    env->logs = {entry("old", 1)};
    env->logDelays = {3s};
    // Started without waiting, since the load cannot end before the test moves the clock. The
    // older load is due at 3 s and the newer at 1 s, so they end in reverse order.
    fireAndForget(s.loadLogs(), QStringLiteral("test"));
    env->logs = {entry("new", 2)};
    env->logDelays = {1s};
    fireAndForget(s.loadLogs(), QStringLiteral("test"));
    env->fakeClock.advance(1s);
    settle();
    ASSERT_EQ(s.allLogs().size(), 1);
    EXPECT_EQ(s.allLogs().first().id, QStringLiteral("new"));
    env->fakeClock.advance(3s); // the older load ends last and applies nothing
    settle();
    EXPECT_EQ(s.allLogs().first().id, QStringLiteral("new"));
}

TEST_F(GameUnifiedStateTest, ALoadThatOvertakesTheFirstEndsItsSpinner) {
    env->logs = {entry("first", 1)};
    // The delay holds only the first load: the second one below finishes without the clock moving.
    env->deadLetterDelays = {2s};
    GameUnifiedScreenState &s = open();
    ASSERT_TRUE(s.logsLoading()) << "the first load still reads what the backend refused";
    runTask(s.loadLogs());
    EXPECT_FALSE(s.logsLoading());
    env->fakeClock.advance(2s); // the first load ends last
    settle();
    EXPECT_FALSE(s.logsLoading());
    // Both loads read the same entry, yet it is listed once.
    EXPECT_EQ(s.allLogs().size(), 1);
}

TEST_F(GameUnifiedStateTest, ALoadFinishingAfterTheScreenIsGoneChangesNothing) {
    GameUnifiedScreenState &s = open();
    env->logs = {entry("late", 1)};
    env->logDelays = {2s};
    fireAndForget(s.loadLogs(), QStringLiteral("test"));
    // The spy is attached after the load has begun, so it counts only what close() and the late
    // end of the load emit.
    QSignalSpy changes(&s, &GameUnifiedScreenState::changed);
    s.close();
    EXPECT_FALSE(s.hasGameWatch());
    EXPECT_FALSE(s.hasPeriodicSyncTimer());
    env->fakeClock.advance(2s);
    settle();
    EXPECT_TRUE(s.allLogs().isEmpty());
    EXPECT_EQ(changes.count(), 0);
    const int reads = env->permissionReads;
    // 20 s would hold four poll ticks, so an unchanged count shows that the poll ended with
    // close().
    env->fakeClock.advance(20s);
    settle();
    EXPECT_EQ(env->permissionReads, reads);

    // Destroyed while a read waits: the read's end finds nothing to change.
    env->logDelays = {2s};
    GameUnifiedScreenState &again = open();
    fireAndForget(again.loadLogs(), QStringLiteral("test"));
    // The reference is dead after this, so no expectation can follow. The test passes when the
    // waiting read ends, within the 3 s below, without touching the destroyed state.
    state.reset();
    env->fakeClock.advance(3s);
    settle();
}

TEST_F(GameUnifiedStateTest, TheAwayTabFollowsTheWatchedGameAndKeepsTheSelection) {
    env->permissions = {QStringLiteral("admin")};
    GameUnifiedScreenState &s = open(workspaceGame(), kTabGame);
    ASSERT_EQ(s.visibleTabKeys(), (QList<int>{0, 3, 2, 1, 5, 4}));
    ASSERT_TRUE(env->onGame);
    // Key 6 enters between 3 and 2, which moves key 2 from index 2 to index 3. The selection must
    // therefore be held by key, as an index would now point to another tab.
    env->onGame(workspaceGame(QStringLiteral("away")));
    settle();
    EXPECT_EQ(s.visibleTabKeys(), (QList<int>{0, 3, 6, 2, 1, 5, 4}));
    EXPECT_EQ(s.currentGlobalTabKey(), kTabGame);
    s.switchToTabKey(kTabAwayStadium);
    // The selected tab itself disappears here, so the selection falls back to the protocol tab.
    env->onGame(workspaceGame(QStringLiteral("home")));
    settle();
    EXPECT_EQ(s.visibleTabKeys(), (QList<int>{0, 3, 2, 1, 5, 4}));
    EXPECT_EQ(s.currentGlobalTabKey(), kTabProtocol);
}

TEST_F(GameUnifiedStateTest, QueuedMediaAndConflictsArriveWithTheProtocol) {
    env->logs = {entry("log-1", 1)};
    // The queued operation is tied to its entry by gameLogId in the payload; this one waiting
    // upload is the 1 in the expected count {0, 1}.
    env->pending = {Json{{"id", "op-1"},
                         {"type", "uploadAudio"},
                         {"payload", Json{{"gameId", kWsGame.toStdString()}, {"gameLogId", "log-1"}}}}};
    OfflineConflict conflict;
    conflict.id = QStringLiteral("c1");
    env->conflicts = {conflict};
    GameUnifiedScreenState &s = open();
    EXPECT_EQ(s.mediaCounts().value(QStringLiteral("log-1")), (GameLogMediaCount{0, 1}));
    ASSERT_EQ(s.openConflicts().size(), 1);
    EXPECT_EQ(env->logWatches, 1);
    // Emptied before resolving, so that a read of the conflicts after the resolution finds none.
    // The local conflict is a separate copy and can still be passed on.
    env->conflicts.clear();
    runTask(s.resolveConflict(conflict, QStringLiteral("server")));
    settle();
    EXPECT_EQ(env->resolutions, QStringList{QStringLiteral("server")});
    EXPECT_TRUE(s.openConflicts().isEmpty());
}

} // namespace
} // namespace quorvel::test
