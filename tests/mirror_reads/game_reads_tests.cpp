#include "local_first_fixture.h"

#include "services/core/service_errors.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/outbox/payloads/game_log_payloads.h"
#include "support/typed_payloads.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Adds nothing to the shared fixture; it gives these tests their own suite name.
class GameReadsTest : public LocalFirstTest {};

// The typed table already holds the phase change, while the mirror and the remote still say
// scheduled. With startFirstHalf queued, the typed row has to win over both.
TEST_F(GameReadsTest, QueuedPhaseChangeAnswersFromTheTypedTableWithoutFetching) {
    runTask(localDb->games().upsertGames({gameRecord(kGame, QStringLiteral("first_half"))}));
    mirror(QStringLiteral("games"), {gameRecord(kGame, QStringLiteral("scheduled")).toJson()});
    queueOperation(QStringLiteral("startFirstHalf"), Json{{"gameId", kGame.toStdString()}});
    remote.game = gameRecord(kGame, QStringLiteral("scheduled"));

    // An interval of 0ms makes a refresh due at once, so the missing getGame call below is owed to
    // the queued operation and not to a recent stamp.
    const std::optional<Game> game = runTask(reads->getGameLocalFirst(kGame, 0ms));
    settle();

    ASSERT_TRUE(game);
    EXPECT_EQ(game->status, QStringLiteral("first_half"));
    EXPECT_EQ(remote.calls.value(QStringLiteral("getGame")), 0);
    EXPECT_FALSE(stampOf(QStringLiteral("game:") + kGame));
}

TEST_F(GameReadsTest, CompleteMirrorWithoutTheGameAnswersNoneAndFetchesAtOnce) {
    // This typed row must not be returned: the mirror holds games but not this one, and nothing is
    // queued for it, so the mirror's answer counts.
    runTask(localDb->games().upsertGames({gameRecord(kGame)}));
    mirror(QStringLiteral("games"), {gameRecord(QStringLiteral("other")).toJson()});
    remote.game = gameRecord(kGame, QStringLiteral("halftime"));

    EXPECT_FALSE(runTask(reads->getGameLocalFirst(kGame)));
    settle();

    // The forced refresh ran although the default interval had not passed, and stored the game.
    EXPECT_EQ(remote.calls.value(QStringLiteral("getGame")), 1);
    EXPECT_TRUE(stampOf(QStringLiteral("game:") + kGame));
    // The refresh must also reach the mirror, or the next read would again find the game missing
    // there.
    const auto mirrored =
        runTask(localDb->entityCache().readCachedEntityForViewer(kGame, QStringLiteral("games"), kViewer));
    ASSERT_TRUE(mirrored);
    EXPECT_EQ((*mirrored)["status"], "halftime");
}

TEST_F(GameReadsTest, QueuedLogEditSurvivesARefreshInTypedTableAndMirror) {
    mirror(QStringLiteral("games"), {gameRecord(kGame).toJson()});
    runTask(localDb->logs().replaceGameLogs(kGame, {logRecord(QStringLiteral("log-1"), QStringLiteral("local text")),
                                                    logRecord(QStringLiteral("log-2"), QStringLiteral("second"), 1)}));
    // The queued update names log-1 only. That makes log-1 the protected row, while log-2 stays
    // open to the server's version.
    runTask(queue->add(
        outbox::payloads::UpdateGameLog::of(logRecord(QStringLiteral("log-1"), QStringLiteral("local text")), kOrg)));
    remote.logs = std::vector<GameLog>{logRecord(QStringLiteral("log-1"), QStringLiteral("server text")),
                                       logRecord(QStringLiteral("log-2"), QStringLiteral("second (server)"), 1)};
    std::optional<std::vector<GameLog>> fresh;

    // The returned list is the local state before the refresh; the merged result arrives through
    // the callback, which is why both are checked separately.
    const auto local = runTask(reads->getGameLogsLocalFirst(kGame, 0ms, [&](const auto &logs) { fresh = logs; }));
    settle();

    ASSERT_EQ(local.size(), 2u);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->size(), 2u);
    // log-1 keeps its local text because its edit has not been sent yet, and log-2 takes the
    // server's text. Replacing the whole list with the fetched one would lose the edit.
    EXPECT_EQ(fresh->at(0).message, QStringLiteral("local text"));
    EXPECT_EQ(fresh->at(1).message, QStringLiteral("second (server)"));
    const auto rows = runTask(localDb->entityCache().readCachedEntities(kOrg, QStringLiteral("game_logs"), kViewer));
    QStringList mirrored;
    for (const Json &row : rows) {
        mirrored << QString::fromStdString(row["message"].get<std::string>());
    }
    // Sorted because the order in which the cache returns its rows is not part of this test.
    mirrored.sort();
    EXPECT_EQ(mirrored, (QStringList{QStringLiteral("local text"), QStringLiteral("second (server)")}));
}

TEST_F(GameReadsTest, MirroredLogsSeedAnEmptyTypedTable) {
    mirror(QStringLiteral("games"), {gameRecord(kGame).toJson()});
    mirror(QStringLiteral("game_logs"), {logRecord(QStringLiteral("log-1"), QStringLiteral("from mirror")).toJson()});

    // The typed table has no logs at this point and remote.logs is not set, so the returned row
    // can only come from the mirror.
    const auto logs = runTask(reads->getGameLogsLocalFirst(kGame));
    settle();

    ASSERT_EQ(logs.size(), 1u);
    // Reads the typed table directly: the mirrored row must have been stored there, not merely
    // passed on to the caller.
    const auto typed = runTask(localDb->logs().getGameLogs(kGame));
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed.front().message, QStringLiteral("from mirror"));
}

TEST_F(GameReadsTest, RefreshStampsOnlyAfterAFetchThatWasWritten) {
    // Failed fetch: no stamp, so the next read refreshes again at once.
    EXPECT_TRUE(runTask(reads->getGameTodosLocalFirst(kGame)).empty());
    settle();
    EXPECT_EQ(remote.calls.value(QStringLiteral("getGameTodos")), 1);
    EXPECT_FALSE(stampOf(QStringLiteral("todos:") + kViewer + u':' + kGame));

    // An empty answer confirms the empty list; the next read waits for the interval.
    remote.todos = QList<GameTodo>();
    runTask(reads->getGameTodosLocalFirst(kGame));
    settle();
    EXPECT_TRUE(stampOf(QStringLiteral("todos:") + kViewer + u':' + kGame));
    // The stamp is fresh, so this read starts no fetch and the count stays at 2.
    runTask(reads->getGameTodosLocalFirst(kGame));
    settle();
    EXPECT_EQ(remote.calls.value(QStringLiteral("getGameTodos")), 2);
    // Exactly ten seconds must be enough for the default interval to lapse; the refresh is due at
    // the limit, not only after it.
    clock.setNow(clock.now().addSeconds(10));
    runTask(reads->getGameTodosLocalFirst(kGame));
    settle();
    EXPECT_EQ(remote.calls.value(QStringLiteral("getGameTodos")), 3);
}

TEST_F(GameReadsTest, OfflineNeverFetchesAndAnswersPendingChangesThroughOnFresh) {
    goOffline();
    queueOperation(QStringLiteral("createGameChatMessage"),
                   Json{{"gameId", kGame.toStdString()}, {"id", "c-1"}, {"message", "Tor"}});
    int freshCalls = 0;
    runTask(reads->getGameChatMessagesLocalFirst(kGame, [&](const auto &) { ++freshCalls; }));
    runTask(reads->getGameTodosLocalFirst(kGame, [&](const auto &) { ++freshCalls; }));
    settle();
    EXPECT_TRUE(remote.calls.isEmpty());
    EXPECT_EQ(freshCalls, 1); // the chat, whose pending change answered from the local rows
    // An answer from local rows confirms nothing about the server, so it must not set a stamp that
    // would hold off the first fetch once online.
    EXPECT_FALSE(stampOf(QStringLiteral("chat:") + kViewer + u':' + kGame));
}

TEST_F(GameReadsTest, UnconfirmedEmptyUnitSnapshotFailsOfflineAndWaitsOnline) {
    goOffline();
    try {
        // The last argument demands a confirmed snapshot. There is no local row and no stamp, and
        // offline nothing can be fetched, so the read has to throw instead of passing off an
        // unknown state as an empty list.
        runTask(reads->getGameUnitsLocalFirst(kGame, kOrg, 10s, {}, true));
        // Needed because a read that returns normally would otherwise skip the catch block and let
        // the test pass.
        ADD_FAILURE() << "an unconfirmed empty snapshot was answered";
    } catch (const StateError &error) {
        EXPECT_STREQ(error.what(), "Game unit snapshot unavailable; not a confirmed empty list");
    }
    // Without the requirement the same read answers the empty list.
    EXPECT_TRUE(runTask(reads->getGameUnitsLocalFirst(kGame, kOrg)).empty());
    settle();
    EXPECT_TRUE(remote.calls.isEmpty());
}

TEST_F(GameReadsTest, RequiredUnitSnapshotOnlineWaitsForTheRefresh) {
    GameUnit assignment;
    assignment.id = QStringLiteral("gu-1");
    assignment.gameId = kGame;
    assignment.unitId = QStringLiteral("u-1");
    assignment.createdAt = Timestamp::parse(u"2026-02-01T10:00:00Z");
    remote.gameUnits = QList<GameUnit>{assignment};

    // No settle() follows: with the snapshot required and nothing stored, the read itself must
    // wait for the refresh, so both the row and the stamp exist when it returns.
    const auto units = runTask(reads->getGameUnitsLocalFirst(kGame, kOrg, 10s, {}, true));

    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units.front().id, QStringLiteral("gu-1"));
    EXPECT_TRUE(stampOf(QStringLiteral("gameUnits:") + kViewer + u':' + kGame));
}

// The stamps sit in the device's preferences: an account's confirmed read of a game, here an
// empty one, must not stand for another account's copy, which holds nothing of that game.
TEST_F(GameReadsTest, AnotherAccountsStampDoesNotConfirmThisAccountsEmptyCopy) {
    // Both lists are set but empty, so the first account gets confirmed empty answers and its
    // stamps are written.
    remote.gameUnits = QList<GameUnit>();
    remote.todos = QList<GameTodo>();
    ASSERT_TRUE(runTask(reads->getGameUnitsLocalFirst(kGame, kOrg, 10s, {}, true)).empty());
    ASSERT_TRUE(runTask(reads->getGameTodosLocalFirst(kGame)).empty());
    settle();
    ASSERT_EQ(remote.calls.value(QStringLiteral("getGameUnits")), 1);
    ASSERT_EQ(remote.calls.value(QStringLiteral("getGameTodos")), 1);

    // A guest signs in on the same device, within the refresh interval.
    session = QStringLiteral("viewer-2");
    // The signed-in session and the stored user id change together. The clock stays where it is,
    // so a stamp shared between accounts would still be fresh and would suppress the fetches
    // below.
    prefs->setString(QStringLiteral("auth_user_id"), *session);
    GameUnit assignment;
    assignment.id = QStringLiteral("gu-1");
    assignment.gameId = kGame;
    assignment.unitId = QStringLiteral("u-1");
    assignment.createdAt = Timestamp::parse(u"2026-02-01T10:00:00Z");
    remote.gameUnits = QList<GameUnit>{assignment};
    GameTodo todo;
    todo.id = QStringLiteral("t-1");
    todo.gameId = kGame;
    todo.text = QStringLiteral("Ordner an Tor 4");
    todo.createdAt = Timestamp::parse(u"2026-02-01T10:00:00Z");
    remote.todos = QList<GameTodo>{todo};

    // Returns gu-1 only if the read ignores the first account's stamp; otherwise the empty copy
    // would count as confirmed and be returned.
    const auto units = runTask(reads->getGameUnitsLocalFirst(kGame, kOrg, 10s, {}, true));
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units.front().id, QStringLiteral("gu-1"));
    std::vector<GameTodo> freshTodos;
    runTask(reads->getGameTodosLocalFirst(kGame, [&](const std::vector<GameTodo> &t) { freshTodos = t; }));
    settle();
    EXPECT_EQ(remote.calls.value(QStringLiteral("getGameTodos")), 2);
    ASSERT_EQ(freshTodos.size(), 1u);
    EXPECT_EQ(freshTodos.front().id, QStringLiteral("t-1"));
}

TEST_F(GameReadsTest, MirroredAssignmentsTakeLayoutPositionsAndSortUnplacedLast) {
    const auto unitRow = [](const char *id, const char *name) {
        return Json{{"id", id},
                    {"organization_id", kOrg.toStdString()},
                    {"name", name},
                    {"icon", "shield"},
                    {"created_at", "2026-01-01T00:00:00Z"}};
    };
    // A null position stands for a unit that has not been placed by its own row; a layout row may
    // still give it one.
    const auto assignmentRow = [](const char *id, const char *unitId, Json position) {
        return Json{{"id", id},
                    {"game_id", kGame.toStdString()},
                    {"unit_id", unitId},
                    {"position", position},
                    {"created_at", "2026-01-01T00:00:00Z"}};
    };
    mirror(QStringLiteral("units"),
           {unitRow("u-a", "Alpha"), unitRow("u-b", "Bravo"), unitRow("u-c", "Charlie"), unitRow("u-d", "Delta")});
    // The rows are stored as Delta, Charlie, Bravo, Alpha, so neither storage order nor plain name
    // order gives the expected result.
    mirror(QStringLiteral("game_units"), {assignmentRow("g-d", "u-d", nullptr), assignmentRow("g-c", "u-c", 5),
                                          assignmentRow("g-b", "u-b", 9), assignmentRow("g-a", "u-a", nullptr)});
    // The layout for u-b replaces the position 9 of its own row with 1. The one for u-c belongs to
    // another game and must be ignored; if it were applied, Charlie would come first with position
    // 0 instead of 5.
    mirror(QStringLiteral("game_unit_layouts"),
           {Json{{"id", "l-1"}, {"game_id", kGame.toStdString()}, {"unit_id", "u-b"}, {"position", 1}},
            Json{{"id", "l-2"}, {"game_id", "other-game"}, {"unit_id", "u-c"}, {"position", 0}}});

    const auto units = runTask(reads->getGameUnitsLocalFirst(kGame, kOrg));

    QStringList order;
    for (const GameUnit &unit : units) {
        // A missing position is printed as 999, which makes it visible in the compared text.
        order << unit.id + QLatin1Char('@') + QString::number(unit.position.value_or(999));
    }
    // Bravo from its layout, Charlie from its own row, then the unplaced ones by name.
    EXPECT_EQ(order, (QStringList{"g-b@1", "g-c@5", "g-a@999", "g-d@999"}));
}

TEST_F(GameReadsTest, SelectedScopeHidesOtherGamesFromSingleAndListReads) {
    // These three preferences make the viewer a club member of kOrg, and the scope below is set
    // for the same member id.
    prefs->setString(QStringLiteral("account_type"), QStringLiteral("club"));
    prefs->setString(QStringLiteral("member_id"), QStringLiteral("m-1"));
    prefs->setString(QStringLiteral("organization_uuid"), kOrg);
    remote.scope = MemberRoleGameScope::fromJson(Json{{"member_id", "m-1"},
                                                      {"role_id", "r-1"},
                                                      {"scope_mode", "selected"},
                                                      {"game_ids", Json::array({kGame.toStdString()})}});
    // Mirror and remote both hold the hidden game, so its absence from the results can only come
    // from the scope.
    mirror(QStringLiteral("games"), {gameRecord(kGame).toJson(), gameRecord(QStringLiteral("hidden")).toJson()});
    remote.organizationGames = std::vector<Game>{gameRecord(kGame), gameRecord(QStringLiteral("hidden"))};
    std::optional<std::vector<Game>> fresh;

    EXPECT_FALSE(runTask(reads->getGameLocalFirst(QStringLiteral("hidden"))));
    EXPECT_TRUE(runTask(reads->getGameLocalFirst(kGame)));
    // The 0ms interval forces the list refresh, so the filter is tested on the local rows and on
    // the two fetched ones.
    const auto games = runTask(reads->getOrganizationGamesLocalFirst(kOrg, 0ms, [&](const auto &g) { fresh = g; }));
    settle();

    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games.front().id, kGame);
    ASSERT_TRUE(fresh);
    // The server sent two games; the callback must get the filtered list as well, or the hidden
    // game would appear after the refresh.
    ASSERT_EQ(fresh->size(), 1u);
    // The scope was asked once within its 10 s and kept for the offline answer.
    EXPECT_EQ(remote.calls.value(QStringLiteral("getMemberRoleGameScope")), 1);
    // The stored scope is looked up by viewer, member and organisation together.
    EXPECT_TRUE(MemberGameScopeCache(*prefs).read(kViewer, QStringLiteral("m-1"), kOrg));
}

TEST_F(GameReadsTest, GameListRefreshKeepsAGameCreatedDuringTheFetch) {
    mirror(QStringLiteral("games"), {gameRecord(QStringLiteral("kept")).toJson()});
    runTask(localDb->games().upsertGames({gameRecord(QStringLiteral("kept"))}));
    // The backend does not know the game created while its answer was on the way.
    remote.organizationGames = std::vector<Game>{gameRecord(QStringLiteral("kept"))};
    // Runs while the list is being fetched and does what a local creation does: it writes the
    // typed row and queues the create. The captures of a coroutine lambda live in the closure and
    // not in the coroutine frame, so the closure must outlive the hook's run; the member of remote
    // keeps it.
    remote.duringGameListFetch = [this]() -> QCoro::Task<void> {
        auto created = localDb->games().upsertGames({gameRecord(QStringLiteral("created"))});
        co_await created;
        // The queued create tells the refresh that the game is new here. Without it, a row missing
        // from the server's list could not be told from one deleted there.
        auto queueing = queue->add(typedPayload(QStringLiteral("createGame"),
                                                Json{{"gameId", "created"}, {"organizationId", kOrg.toStdString()}}));
        co_await queueing;
    };
    std::optional<std::vector<Game>> fresh;

    runTask(reads->getOrganizationGamesLocalFirst(kOrg, 0ms, [&](const auto &g) { fresh = g; }));
    settle();

    const auto idsOf = [](const std::vector<Game> &games) {
        QStringList ids;
        for (const Game &game : games) {
            ids << game.id;
        }
        // Sorted so that only membership is compared, not the order of the lists.
        ids.sort();
        return ids;
    };
    ASSERT_TRUE(fresh);
    EXPECT_EQ(idsOf(*fresh), (QStringList{"created", "kept"}));
    // The typed table is checked as well as the callback, since a refresh that replaced the stored
    // list would drop the new game even if it reported it.
    EXPECT_EQ(idsOf(runTask(localDb->games().getGamesByOrganization(kOrg))), (QStringList{"created", "kept"}));
    // The local write overtook the download, so the refresh stored no mirror rows and no stamp.
    EXPECT_FALSE(stampOf(QStringLiteral("org:") + kOrg));
}

TEST_F(GameReadsTest, MergingPendingGames) {
    queueOperation(QStringLiteral("createGame"), Json{{"gameId", "new"}, {"organizationId", kOrg.toStdString()}});
    queueOperation(QStringLiteral("deleteGame"), Json{{"gameId", "gone"}});
    queueOperation(QStringLiteral("updateGame"), Json{{"gameId", "edited"}});
    // An operation on a unit has no bearing on games and must leave the merge unchanged.
    queueOperation(QStringLiteral("createUnit"), Json{{"organizationId", kOrg.toStdString()}});
    // Each game stands for one case: edited has a queued update and exists on both sides, new
    // exists only locally with a queued create, and plain differs from the server but has nothing
    // queued.
    const std::vector<Game> local{gameRecord(QStringLiteral("edited"), QStringLiteral("local")),
                                  gameRecord(QStringLiteral("new")), gameRecord(QStringLiteral("plain"), "local")};
    const std::vector<Game> fetched{gameRecord(QStringLiteral("plain"), QStringLiteral("server")),
                                    gameRecord(QStringLiteral("gone")),
                                    gameRecord(QStringLiteral("edited"), QStringLiteral("server"))};

    // Only the two lists are passed in; the pending operations come from the queue filled above.
    const auto merged = runTask(reads->mergePendingGames(local, fetched));

    QStringList result;
    for (const Game &game : merged) {
        result << game.id + QLatin1Char('=') + game.status.value_or(QString());
    }
    // plain takes the server's status, edited keeps the local one, gone is dropped because of its
    // queued delete, and new is kept although the server does not list it. The result is not
    // sorted first, so its order is checked too.
    EXPECT_EQ(result, (QStringList{"plain=server", "edited=local", "new=scheduled"}));
}

} // namespace
} // namespace quorvel::test
