// The home screen's state against an in-memory data source and a fake clock: start order, the
// timer gates, the games kept local while operations wait, identity changes during awaits, the
// member's game scope and the dashboard's details.
#include "home_fakes.h"
#include "listed_texts.h"

#include "services/home/home_screen_state.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "utils/fire_and_forget.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

Game orgGame(const QString &id, const QString &status = QStringLiteral("scheduled"),
             const QString &date = QStringLiteral("2026-02-01")) {
    Game g;
    g.id = id;
    g.organizationId = kHomeOrg;
    g.status = status;
    g.gameDate = Timestamp::parse(date);
    g.gameTime = QStringLiteral("15:30");
    g.homeTeam = QStringLiteral("FC Home ") + id;
    g.guestTeam = QStringLiteral("SV Guest");
    return g;
}

MemberRoleGameScope scope(const QString &mode, QStringList games = {}) {
    MemberRoleGameScope s;
    s.memberId = QStringLiteral("m1");
    s.roleId = QStringLiteral("role-1");
    s.scopeMode = mode;
    s.gameIds = std::move(games);
    return s;
}

Json pendingFor(const QString &gameId) {
    return Json{{"type", "createGameLog"}, {"payload", {{"gameId", gameId.toStdString()}}}};
}

class HomeStateTest : public HomeStateFixture {
protected:
    void SetUp() override {
        HomeStateFixture::SetUp();
        prefs->setString(QStringLiteral("organization_id"), QStringLiteral("4711"));
        data.localOrganization->logoUrl = QStringLiteral("org_icons/logo.png");
        data.remoteScope = scope(QStringLiteral("all"));
    }

    HomeScreenState &start(HomeScreenArguments arguments = {}) {
        return startState(std::move(arguments),
                          [this](HomeScreenState &home) { home.setRouteIsCurrent([this] { return routeCurrent; }); });
    }

    bool routeCurrent = true;
};

} // namespace

TEST_F(HomeStateTest, ShowsTheLocalGamesOnceTheScopeIsKnownAndHidesDismissedOnes) {
    data.localGames = {orgGame("a"), orgGame("b", "first_half"), orgGame("c"), orgGame("gone", "gameday_finish")};
    data.dismissed = {QStringLiteral("c")};
    HomeScreenState &home = start();
    EXPECT_EQ(home.organizationLoad(), HomeScreenState::OrganizationLoad::ready);
    EXPECT_EQ(home.organization()->name, QStringLiteral("FC Demo"));
    EXPECT_EQ(listedIds(home.activeGames()), QStringList{"b"});
    EXPECT_EQ(listedIds(home.upcomingGames()), QStringList{"a"});
    EXPECT_FALSE(home.isLoadingGames());
    EXPECT_FALSE(home.gamesLoadFailed());
    EXPECT_EQ(data.cachedScopes.size(), 1) << "the confirmed scope is kept for offline starts";
    EXPECT_EQ(data.logoSyncs.value(0), QStringLiteral("org_icons/logo.png"));
    EXPECT_EQ(data.listenerCount(), 1);
    EXPECT_EQ(data.streamCount(), 1);
}

// A member whose scope was never confirmed on this device sees nothing offline; with the
// scope cached from an earlier confirmation the games are there.
TEST_F(HomeStateTest, OfflineTheCachedScopeDecides) {
    data.localGames = {orgGame("a")};
    data.online = false;
    EXPECT_TRUE(start().upcomingGames().empty());
    state.reset();
    data.cachedScopes.insert(QStringLiteral("viewer-1:org-1:m1"), scope(QStringLiteral("all")));
    EXPECT_EQ(listedIds(start().upcomingGames()), QStringList{"a"});
}

TEST_F(HomeStateTest, StoredUuidWinsWithoutLookupAndAMissingOrganizationFails) {
    start();
    EXPECT_EQ(data.organizationReads, 1) << "only the record itself, no look-up of the UUID";
    state.reset();
    prefs->remove(QStringLiteral("organization_uuid"));
    data.organizationReads = 0;
    HomeScreenState &home = start();
    EXPECT_EQ(data.organizationReads, 2);
    EXPECT_EQ(prefs->getString(QStringLiteral("organization_uuid")), kHomeOrg);
    EXPECT_EQ(home.organizationUuid(), kHomeOrg);

    state.reset();
    const auto kept = data.localOrganization;
    data.localOrganization.reset();
    HomeScreenState &failed = start();
    EXPECT_EQ(failed.organizationLoad(), HomeScreenState::OrganizationLoad::failed);
    data.localOrganization = kept;
    failed.reloadOrganization();
    drainEvents();
    EXPECT_EQ(failed.organizationLoad(), HomeScreenState::OrganizationLoad::ready);
}

// The 60 s refreshes run only on the visible, current page of a resumed application with a
// connection; the consent re-check only asks for the current page; the heartbeat always ticks.
TEST_F(HomeStateTest, PeriodicWorkRunsOnlyWhereItCanHelp) {
    struct Case {
        const char *name;
        bool current;
        AppLifecycleState lifecycle;
        bool online;
        int refreshes;
        int consentChecks;
    };
    const std::vector<Case> cases{
        {"visible", true, AppLifecycleState::resumed, true, 5, 1},
        {"covered", false, AppLifecycleState::resumed, true, 0, 0},
        {"background", true, AppLifecycleState::paused, true, 0, 1},
        {"offline", true, AppLifecycleState::resumed, false, 0, 1},
    };
    for (const Case &c : cases) {
        routeCurrent = c.current;
        data.lifecycle = c.lifecycle;
        data.online = c.online;
        data.fetches = 0;
        HomeScreenState &home = start();
        clock.advance(300s);
        drainEvents();
        EXPECT_EQ(home.workCounts().gamesRefreshes, c.refreshes) << c.name;
        EXPECT_EQ(home.workCounts().permissionChecks, c.refreshes) << c.name;
        EXPECT_EQ(data.fetches, c.refreshes) << c.name;
        EXPECT_EQ(home.workCounts().consentChecks, c.consentChecks) << c.name;
        EXPECT_EQ(home.workCounts().heartbeats, 20) << c.name;
        state.reset();
        EXPECT_EQ(clock.pendingTimers(), 0u) << c.name << ": a timer outlived the screen";
    }
}

TEST_F(HomeStateTest, AChangedRightShowsWithoutWaitingForTheMinutesCheck) {
    HomeScreenState &home = start();
    EXPECT_FALSE(home.permissionAccess().canManageGames);
    data.freshKeys = QStringList{QStringLiteral("game_manage_data")};
    emit data.permissionsChanged();
    drainEvents();
    EXPECT_TRUE(home.permissionAccess().canManageGames);
    state.reset();
    // A notice after the screen closed reaches nobody.
    emit data.permissionsChanged();
    drainEvents();
}

TEST_F(HomeStateTest, AfterDisposeNothingIsAppliedOrWritten) {
    data.localGames = {orgGame("a")};
    HomeScreenState &home = start();
    home.dispose();
    EXPECT_EQ(data.listenerCount(), 0);
    EXPECT_EQ(data.streamCount(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0u);
    data.remoteGames = {orgGame("x")};
    runTask(home.refreshGames());
    EXPECT_EQ(data.fetches, 0);
}

// A game with queued operations keeps its local version, and while anything is queued, games
// gone from the backend stay; with an empty outbox the local copy becomes the backend's list.
TEST_F(HomeStateTest, RefreshKeepsGamesWithQueuedOperations) {
    data.localGames = {orgGame("a", "first_half"), orgGame("b")};
    HomeScreenState &home = start();
    data.remoteGames = {orgGame("a"), orgGame("new")};
    data.outbox = {pendingFor("a")};
    runTask(home.refreshGames());
    EXPECT_EQ(data.replaces, 0);
    EXPECT_EQ(listedIds(data.lastUpserted), QStringList{"new"});
    EXPECT_EQ(listedIds(home.activeGames()), QStringList{"a"}) << "the local version stays";
    EXPECT_EQ(listedIds(home.upcomingGames()), (QStringList{"b", "new"}));

    data.outbox.clear();
    runTask(home.refreshGames());
    EXPECT_EQ(data.replaces, 1);
    EXPECT_TRUE(home.activeGames().empty());
    EXPECT_EQ(listedIds(home.upcomingGames()), (QStringList{"a", "new"})) << "b was deleted on the backend";
}

// Before fetched games are written, the running ones of the member's scope are handed to the live
// activities with their newest protocol text; a protocol that cannot be read gives an empty text.
TEST_F(HomeStateTest, FetchedGamesHandTheirRunningOnesToTheLiveActivities) {
    HomeScreenState &home = start();
    const auto log = [](const char *message, std::optional<qint64> seconds, const char *at) {
        GameLog entry;
        entry.message = QString::fromUtf8(message);
        entry.gameTimeSeconds = seconds;
        entry.occurredAt = Timestamp::parse(QString::fromLatin1(at));
        return entry;
    };
    data.gameLogs.insert(QStringLiteral("live"),
                         {log("Anpfiff", 2712, "2026-01-10T12:00:00Z"), log("  ", 3000, "2026-01-10T12:30:00Z"),
                          log("Ecke", std::nullopt, "2026-01-10T11:00:00Z")});
    data.failingLogs = {QStringLiteral("broken")};
    data.remoteGames = {orgGame("live", "second_half"), orgGame("broken", "penalty_shootout"),
                        orgGame("prep", "preparation"), orgGame("done", "fulltime"), orgGame("later")};
    data.handedOver.clear();
    runTask(home.refreshGames());
    ASSERT_EQ(data.handedOver.size(), 1u);
    EXPECT_EQ(data.handedOver[0], (QMap<QString, QString>{{QStringLiteral("live"), QStringLiteral("45' · Anpfiff")},
                                                          {QStringLiteral("broken"), QString()}}));
    EXPECT_EQ(data.logReads.size(), 2) << "only the running games' protocols are read";
    EXPECT_FALSE(home.liveActivitiesSupported());

    // Nothing running: no protocol is read, the bridge still hears the empty list; without a
    // session nothing is handed over at all.
    data.remoteGames = {orgGame("later")};
    data.logReads.clear();
    runTask(home.refreshGames());
    ASSERT_EQ(data.handedOver.size(), 2u);
    EXPECT_TRUE(data.handedOver[1].isEmpty());
    EXPECT_TRUE(data.logReads.isEmpty());
    data.session.reset();
    runTask(home.refreshGames());
    EXPECT_EQ(data.handedOver.size(), 2u);
}

TEST_F(HomeStateTest, ARefreshWhileOneRunsIsDropped) {
    HomeScreenState &home = start();
    data.fetchGate = std::make_shared<Completion<void>>();
    fireAndForget(home.refreshGames(), QStringLiteral("test"));
    fireAndForget(home.refreshGames(), QStringLiteral("test"));
    EXPECT_EQ(data.fetches, 1);
    data.fetchGate->setValue();
    drainEvents();
    data.fetchGate.reset();
    runTask(home.refreshGames());
    EXPECT_EQ(data.fetches, 2);
}

// A refresh whose backend answer arrives after an account switch writes nothing: the games it
// read are the old account's, and the file it would write is the next account's.
TEST_F(HomeStateTest, ARefreshAcrossAnAccountSwitchWritesNothing) {
    data.localGames = {orgGame("a")};
    HomeScreenState &home = start();
    data.remoteGames = {orgGame("a"), orgGame("foreign")};
    for (const char *gate : {"fetch", "outbox"}) {
        auto opened = std::make_shared<Completion<void>>();
        (QLatin1String(gate) == QLatin1String("fetch") ? data.fetchGate : data.outboxGate) = opened;
        fireAndForget(home.refreshGames(), QStringLiteral("test"));
        drainEvents();
        prefs->setString(QStringLiteral("auth_user_id"), QStringLiteral("viewer-2"));
        opened->setValue();
        drainEvents();
        EXPECT_EQ(data.replaces + data.upserts, 0) << gate;
        data.fetchGate.reset();
        data.outboxGate.reset();
        prefs->setString(QStringLiteral("auth_user_id"), QStringLiteral("viewer-1"));
    }
    runTask(home.refreshGames());
    EXPECT_EQ(data.replaces, 1) << "the same account writes";
}

// A backend event handled while the account changes writes nothing for the old account.
TEST_F(HomeStateTest, IdentitySwitchDuringARemoteEventWritesNothing) {
    data.localGames = {orgGame("a")};
    start();
    for (const char *change : {"auth_user_id", "organization_uuid"}) {
        data.outboxGate = std::make_shared<Completion<void>>();
        data.emitRemote({orgGame("a"), orgGame("foreign")});
        prefs->setString(QString::fromLatin1(change), QStringLiteral("someone-else"));
        data.outboxGate->setValue();
        drainEvents();
        EXPECT_EQ(data.replaces + data.upserts, 0) << change;
        prefs->setString(QStringLiteral("auth_user_id"), QStringLiteral("viewer-1"));
        prefs->setString(QStringLiteral("organization_uuid"), kHomeOrg);
    }
    data.outboxGate.reset();
    data.emitRemote({orgGame("a"), orgGame("fresh")});
    drainEvents();
    EXPECT_EQ(data.replaces, 1) << "the same identity writes";
    EXPECT_EQ(listedIds(state->upcomingGames()), (QStringList{"a", "fresh"}));
}

// A confirmed "selected" scope removes the games the member may no longer read, with their
// media, but keeps a game created on this device whose creation still waits in the outbox.
TEST_F(HomeStateTest, SelectedScopePurgesRevokedGamesButKeepsOfflineCreations) {
    data.localGames = {orgGame("a"), orgGame("b"), orgGame("c")};
    data.pendingCreations = {QStringLiteral("c")};
    data.remoteScope = scope(QStringLiteral("selected"), {"a"});
    HomeScreenState &home = start();
    EXPECT_EQ(data.purged, QSet<QString>{"b"});
    EXPECT_EQ(data.purgedMedia, QSet<QString>{"b"});
    EXPECT_EQ(listedIds(home.upcomingGames()), QStringList{"a"}) << "c is outside the scope but kept on the device";
    EXPECT_EQ(listedIds(data.localGames), (QStringList{"a", "c"}));

    state.reset();
    data.purged.clear();
    data.online = false;
    data.localGames.push_back(orgGame("b"));
    start();
    EXPECT_TRUE(data.purged.isEmpty()) << "offline only the cached scope is used";
}

// The permission service announces a narrowed scope as it comes: the lost game leaves the list
// then, not with the next periodic check.
TEST_F(HomeStateTest, AGameTakenOutOfTheScopeLeavesTheListWithTheNotice) {
    data.localGames = {orgGame("a"), orgGame("b")};
    HomeScreenState &home = start();
    ASSERT_EQ(listedIds(home.upcomingGames()), (QStringList{"a", "b"}));
    data.remoteScope = scope(QStringLiteral("selected"), {"a"});
    emit data.permissionsChanged();
    drainEvents();
    EXPECT_EQ(listedIds(home.upcomingGames()), QStringList{"a"});
    EXPECT_EQ(data.purged, QSet<QString>{"b"});
}

TEST_F(HomeStateTest, AScopeAnswerAfterAnAccountSwitchChangesNothing) {
    data.localGames = {orgGame("a"), orgGame("b")};
    data.remoteScope = scope(QStringLiteral("selected"), {"a"});
    data.scopeGate = std::make_shared<Completion<void>>();
    start();
    data.session = QStringLiteral("viewer-2");
    data.remoteScope.reset();
    data.scopeGate->setValue();
    drainEvents();
    EXPECT_TRUE(data.cachedScopes.isEmpty());
    EXPECT_TRUE(data.purged.isEmpty());
    EXPECT_EQ(data.localGames.size(), 2u);
}

TEST_F(HomeStateTest, TasksAreReadAgainOnlyAfterThirtySeconds) {
    HomeScreenState &home = start();
    GameTodo open;
    open.id = QStringLiteral("t1");
    open.gameId = QStringLiteral("a");
    data.todos.insert(QStringLiteral("a"), {open});
    const std::vector<Game> games{orgGame("a")};
    data.todoReads.clear();
    runTask(home.loadTodosForGames(games));
    EXPECT_TRUE(home.todosByGame().value(QStringLiteral("a")).hasOpen);
    clock.advance(29s);
    runTask(home.loadTodosForGames(games));
    EXPECT_EQ(data.todoReads.size(), 1);
    clock.advance(1s);
    runTask(home.loadTodosForGames(games));
    EXPECT_EQ(data.todoReads.size(), 2);
    runTask(home.loadTodosForGames({}));
    EXPECT_TRUE(home.todosByGame().isEmpty()) << "games that left the dashboard drop their tasks";
}

TEST_F(HomeStateTest, MemberLineFromThePreferences) {
    prefs->setString(QStringLiteral("member_name_m1"), QStringLiteral("Dana Lead"));
    prefs->setString(QStringLiteral("member_number"), QStringLiteral("4711-1"));
    HomeScreenState &home = start();
    EXPECT_EQ(home.memberName(), QStringLiteral("Dana Lead"));
    EXPECT_EQ(home.memberNumber(), QStringLiteral("4711-1"));
    EXPECT_FALSE(home.isPrivateAccount());
}

// A private account's stored copy of a joined game is the host club's row as it was stored: the
// backend's answer replaces it, so a game finished since is no longer upcoming, and offline the
// stored copy is all there is.
TEST_F(HomeStateTest, APrivateAccountsJoinedGamesFollowTheBackend) {
    prefs->setString(QStringLiteral("account_type"), QStringLiteral("private"));
    data.localGames = {orgGame("joined"), orgGame("next")};
    data.joinedGames = {orgGame("joined", "gameday_finish")};
    data.online = false;
    EXPECT_EQ(listedIds(start().upcomingGames()), (QStringList{"joined", "next"}));
    state.reset();
    data.online = true;
    HomeScreenState &home = start();
    EXPECT_EQ(listedIds(home.upcomingGames()), QStringList{"next"});
    EXPECT_EQ(data.localGames.size(), 2u) << "upserted, never replaced";

    data.joinedGames = {orgGame("next", "first_half")};
    fireAndForget(home.refreshGames(), QStringLiteral("test"));
    drainEvents();
    EXPECT_EQ(listedIds(home.activeGames()), QStringList{"next"});
    EXPECT_TRUE(home.upcomingGames().empty());
}
