// The typed tables: game order, replaces that respect queued local changes, the merge of log
// entries with queued log operations, and the offline counts.
#include "local_db_fixture.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/organization_store.h"
#include "services/local_db/sync_state_store.h"
#include "services/local_db/unit_store.h"

namespace quorvel::test {
namespace {

// One fixed time for all sample rows. Two entries built from the same arguments are then equal in
// every field, which the echo case below needs, and games with the same date cannot be told apart
// by their creation time.
const Timestamp kCreated = Timestamp::parse(u"2026-01-01T12:00:00Z");

// Without a date the game keeps the date field sampleGame() gave it, and the order test counts on
// such a game sorting as undated.
Game game(const QString &id, const char *date = nullptr, const QString &org = QStringLiteral("o")) {
    Game g = sampleGame(id, org, kCreated);
    if (date) {
        g.gameDate = Timestamp::parse(QString::fromLatin1(date));
    }
    return g;
}

// The message tells where an entry came from: downloads use the default "server", while rows
// stored beforehand say "local", so the text left in the table shows which side won.
GameLog logEntry(const QString &id, const QString &message = QStringLiteral("server"),
                 const QString &gameId = QStringLiteral("G")) {
    return sampleLog(id, gameId, message, kCreated);
}

Unit unit(const QString &id, const QString &name) {
    return sampleUnit(id, QStringLiteral("o"), name, kCreated);
}

// The tests put rows straight into the outbox and data tables, run one call of a store, then read
// the result back through the stores. KeyLog records the change keys sent meanwhile.
class TypedTablesTest : public LocalDbTest {
protected:
    // Inserts the finished outbox row itself, so a test picks the operation's type, payload,
    // entity and state freely, including states such as "dead" or "retrying".
    void queue(const Json &row) { runTask(db().insert(QStringLiteral("offline_outbox"), row)); }
    // Keeps the order of the list, so a comparison checks sorting too; a test that only asks which
    // games are left has to sort the result first.
    QStringList ids(const std::vector<Game> &games) {
        QStringList list;
        for (const Game &g : games) {
            list << g.id;
        }
        return list;
    }
    // Keyed by id, so the comparison ignores the order of the entries but fails on a missing or an
    // extra one. Only game G is read; rows of other games need a check of their own.
    QMap<QString, QString> logMessages() {
        QMap<QString, QString> messages;
        for (const GameLog &log : runTask(service->logs().getGameLogs(QStringLiteral("G")))) {
            messages.insert(log.id, log.message);
        }
        return messages;
    }
};

// An undated game is stored first and a dated one in the middle, so the expected order cannot come
// from the insert order alone. Only the pairs tie1/tie2 and none1/none2 must keep the order they
// were stored in.
TEST_F(TypedTablesTest, GamesComeNewestDateFirstUndatedLastAndTiesInStoredOrder) {
    runTask(service->games().upsertGames(
        {game(QStringLiteral("none1")), game(QStringLiteral("may"), "2026-05-01T18:30:00Z"),
         game(QStringLiteral("tie1"), "2026-04-01T15:00:00Z"), game(QStringLiteral("none2")),
         game(QStringLiteral("tie2"), "2026-04-01T15:00:00Z")}));
    EXPECT_EQ(ids(runTask(service->games().getAllGames())), (QStringList{"may", "tie1", "tie2", "none1", "none2"}));
    const auto may = runTask(service->games().getGameById(QStringLiteral("may")));
    ASSERT_TRUE(may);
    EXPECT_EQ(may->gameDate, Timestamp::parse(u"2026-05-01T18:30:00Z"));
    // An unknown id gives an empty result rather than an error.
    EXPECT_FALSE(runTask(service->games().getGameById(QStringLiteral("missing"))));
}

// Four local games cover the outcomes: "queued" and "dead" each have an operation in the outbox,
// "dropped" has none and is not in the download, and "other" belongs to another organisation.
TEST_F(TypedTablesTest, AReplaceOfTheOrganisationsGamesLeavesGamesWithQueuedOperationsAlone) {
    runTask(service->games().upsertGames({game(QStringLiteral("queued")), game(QStringLiteral("dead")),
                                          game(QStringLiteral("dropped")),
                                          game(QStringLiteral("other"), nullptr, QStringLiteral("o2"))}));
    runTask(
        db().insert(QStringLiteral("offline_game_logs"), LocalDbMapper::gameLogToRow(logEntry("l1", "x", "dropped"))));
    // The payload is empty, so the game can be matched only by the entity type and id of the
    // outbox row.
    queue(outboxRow(QStringLiteral("op1"), QStringLiteral("updateGame"), Json::object(), QStringLiteral("game"),
                    QStringLiteral("queued")));
    // An operation in the state "dead" protects its game as well: the game is not in the download
    // and still has to stay.
    queue(outboxRow(QStringLiteral("op2"), QStringLiteral("deleteGame"), Json::object(), QStringLiteral("game"),
                    QStringLiteral("dead"), QStringLiteral("dead")));
    Game newer = game(QStringLiteral("queued"));
    newer.homeTeam = QStringLiteral("Server");
    KeyLog log(*service);
    runTask(service->games().replaceGamesForOrganization(QStringLiteral("o"), {newer, game(QStringLiteral("new"))}));

    QStringList kept = ids(runTask(service->games().getGamesByOrganization(QStringLiteral("o"))));
    // Only membership matters here, so the order the store returns is sorted away.
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"dead", "new", "queued"}));
    // "Heim" is the local home team; the downloaded "Server" must not overwrite it while the
    // update is queued.
    EXPECT_EQ(runTask(service->games().getGameById(QStringLiteral("queued")))->homeTeam, QStringLiteral("Heim"));
    // The log entry l1 was stored for this game and has to go along with it.
    EXPECT_TRUE(runTask(service->logs().getGameLogs(QStringLiteral("dropped"))).empty());
    EXPECT_TRUE(runTask(service->games().getGameById(QStringLiteral("other"))));
    // The downloaded games are announced first, each with its own key and the list key, even
    // "queued", whose row stayed as it was. Then come the keys of the dropped game and its child
    // tables, and a last "games" closes the replace.
    EXPECT_EQ(log.keys, (QStringList{"game:queued", "games", "game:new", "games", "game:dropped", "games",
                                     "game_logs:dropped", "game_todos:dropped", "game_units:dropped", "games"}));
}

TEST_F(TypedTablesTest, AStaleStampSkipsTheReplaceButStillAnnouncesIt) {
    // The stamp has to be taken before the operation is queued; that later change is what makes it
    // stale.
    const auto stamp = runTask(service->syncState().captureGameDownloadBatchStamp());
    // The operation names a game that is not in the download, so a queued change elsewhere is
    // enough to skip the whole replace.
    queue(outboxRow(QStringLiteral("op1"), QStringLiteral("updateGame"), Json{{"gameId", "elsewhere"}}));
    KeyLog log(*service);
    runTask(service->games().replaceGamesForSeason(QStringLiteral("s"), {game(QStringLiteral("g1"))}, stamp));
    EXPECT_TRUE(runTask(service->games().getAllGames()).empty());
    EXPECT_EQ(log.keys, (QStringList{"game:g1", "games", "games"}));
}

// Every case starts with the local entries a, c and old and downloads a, b and d. With nothing
// queued, a is overwritten, b and d arrive, and c and old go. The other cases differ from this
// only by what the queued operation holds back.
TEST_F(TypedTablesTest, DownloadedLogEntriesMergeWithQueuedLogOperations) {
    const struct {
        const char *name;
        std::vector<Json> queued;
        QMap<QString, QString> expected;
    } cases[] = {
        {"nothing queued", {}, {{"a", "server"}, {"b", "server"}, {"d", "server"}}},
        {"a queued create is kept",
         {outboxRow("op-c", "createGameLog", Json{{"gameId", "G"}, {"id", "c"}})},
         {{"a", "server"}, {"b", "server"}, {"c", "local"}, {"d", "server"}}},
        {"a queued edit wins over the download",
         {outboxRow("op-e", "updateGameLog", Json{{"gameId", "G"}, {"logId", "a"}})},
         {{"a", "local"}, {"b", "server"}, {"d", "server"}}},
        {"a queued delete is not restored",
         {outboxRow("op-d", "deleteGameLog", Json{{"gameId", "G"}, {"id", "d"}})},
         {{"a", "server"}, {"b", "server"}}},
        {"a game-level operation abandons the replace",
         {outboxRow("op-g", "applyGoalMutation", Json{{"gameId", "G"}})},
         {{"a", "local"}, {"c", "local"}, {"old", "local"}}},
        {"an edit without a log id abandons the replace",
         {outboxRow("op-x", "updateGameLog", Json{{"gameId", "G"}})},
         {{"a", "local"}, {"c", "local"}, {"old", "local"}}},
        {"operations of other games do not count",
         {outboxRow("op-o", "applyGoalMutation", Json{{"gameId", "H"}})},
         {{"a", "server"}, {"b", "server"}, {"d", "server"}}},
    };
    // The cases share one database, so both tables are emptied first; an operation left from the
    // case before would change the result.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        runTask(db().execute(QStringLiteral("DELETE FROM offline_outbox")));
        runTask(db().execute(QStringLiteral("DELETE FROM offline_game_logs")));
        for (const char *id : {"a", "c", "old"}) {
            runTask(
                db().insert(QStringLiteral("offline_game_logs"),
                            LocalDbMapper::gameLogToRow(logEntry(QString::fromLatin1(id), QStringLiteral("local")))));
        }
        for (const Json &row : c.queued) {
            queue(row);
        }
        // A create or delete names its entry as "id", an edit as "logId". If the entry is known,
        // only that one is spared; if an operation of this game names none, the whole replace is
        // dropped, so even b and d are not stored.
        runTask(service->logs().replaceGameLogs(QStringLiteral("G"), {logEntry("a"), logEntry("b"), logEntry("d")}));
        EXPECT_EQ(logMessages(), c.expected);
    }
}

// The realtime feed's rows of a few entries: each replaces or removes only its own row, an entry
// with a queued operation keeps its local form, and an echo of what is stored announces nothing.
TEST_F(TypedTablesTest, BackendChangesOfSomeEntriesMergeWithQueuedLogOperations) {
    // The columns are the outbox rows, the entries to store, the ids to remove, the messages left
    // in game G, and whether anything changed. Ids that are not stored, such as "gone", count as
    // no change.
    const struct {
        const char *name;
        std::vector<Json> queued;
        std::vector<GameLog> upserts;
        QStringList removed;
        QMap<QString, QString> expected;
        bool announced;
    } cases[] = {
        {"a new entry joins the others",
         {},
         {logEntry("n", "new")},
         {},
         {{"a", "local"}, {"c", "local"}, {"n", "new"}, {"old", "local"}},
         true},
        {"an update replaces its row",
         {},
         {logEntry("a", "edited")},
         {},
         {{"a", "edited"}, {"c", "local"}, {"old", "local"}},
         true},
        {"a removal takes its row", {}, {}, {"old"}, {{"a", "local"}, {"c", "local"}}, true},
        {"an echo of the stored row changes nothing",
         {},
         {logEntry("a", "local")},
         {"gone"},
         {{"a", "local"}, {"c", "local"}, {"old", "local"}},
         false},
        {"a queued edit keeps the local entry",
         {outboxRow("op-e", "updateGameLog", Json{{"gameId", "G"}, {"logId", "a"}})},
         {logEntry("a", "edited")},
         {"c"},
         {{"a", "local"}, {"old", "local"}},
         true},
        {"a queued delete lets the removal through",
         {outboxRow("op-d", "deleteGameLog", Json{{"gameId", "G"}, {"id", "old"}})},
         {},
         {"old"},
         {{"a", "local"}, {"c", "local"}},
         true},
        {"a game-level operation leaves the entries as they are",
         {outboxRow("op-g", "applyGoalMutation", Json{{"gameId", "G"}})},
         {logEntry("n", "new")},
         {"a"},
         {{"a", "local"}, {"c", "local"}, {"old", "local"}},
         false},
        {"a row of another game is not removed here",
         {},
         {},
         {"h1"},
         {{"a", "local"}, {"c", "local"}, {"old", "local"}},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        runTask(db().execute(QStringLiteral("DELETE FROM offline_outbox")));
        runTask(db().execute(QStringLiteral("DELETE FROM offline_game_logs")));
        for (const char *id : {"a", "c", "old"}) {
            runTask(
                db().insert(QStringLiteral("offline_game_logs"),
                            LocalDbMapper::gameLogToRow(logEntry(QString::fromLatin1(id), QStringLiteral("local")))));
        }
        // An entry of another game, whose id one case asks to remove through game G. It has to
        // survive every case.
        runTask(db().insert(QStringLiteral("offline_game_logs"),
                            LocalDbMapper::gameLogToRow(logEntry("h1", "other", QStringLiteral("H")))));
        for (const Json &row : c.queued) {
            queue(row);
        }
        // Created after the setup, so it holds only the keys of the call under test.
        KeyLog log(*service);
        // A queued edit holds back only its own entry: with a blocked and c removed in the same
        // call, a stays "local" and c still goes. A queued delete does not hold back a removal, as
        // both want the row gone.
        const auto applied = runTask(service->logs().applyGameLogChanges(QStringLiteral("G"), c.upserts, c.removed));
        EXPECT_EQ(logMessages(), c.expected);
        // The result is empty exactly when no row changed, and the key below follows the same
        // rule, so a watcher does not read again for an echo.
        EXPECT_EQ(!applied.empty(), c.announced);
        EXPECT_EQ(log.keys, c.announced ? QStringList{"game_logs:G"} : QStringList{});
        EXPECT_EQ(runTask(service->logs().getGameLogs(QStringLiteral("H"))).size(), 1u);
    }
}

TEST_F(TypedTablesTest, AGuardedReplaceWaitsForQueuedChangesOfItsKind) {
    GameTodo todo;
    todo.id = QStringLiteral("t1");
    todo.gameId = QStringLiteral("G");
    todo.text = QStringLiteral("Tor 3 sichern");
    todo.done = true;
    todo.createdAt = kCreated;
    queue(outboxRow(QStringLiteral("op1"), QStringLiteral("upsertGameTodo"), Json::object(),
                    QStringLiteral("game_todo"), QStringLiteral("G"), QStringLiteral("retrying")));
    KeyLog log(*service);
    // No stamp is passed, so it is the outbox row that stops the replace. The key is sent all the
    // same, though nothing was stored.
    runTask(service->tasks().replaceGameTodos(QStringLiteral("G"), {todo}, std::nullopt));
    EXPECT_TRUE(runTask(service->tasks().getGameTodos(QStringLiteral("G"))).empty());
    EXPECT_EQ(log.keys, QStringList{"game_todos:G"});

    runTask(db().execute(QStringLiteral("DELETE FROM offline_outbox")));
    // The same call goes through once the outbox is empty, which shows that the queued row alone
    // was in the way.
    runTask(service->tasks().replaceGameTodos(QStringLiteral("G"), {todo}, std::nullopt));
    const auto todos = runTask(service->tasks().getGameTodos(QStringLiteral("G")));
    ASSERT_EQ(todos.size(), 1u);
    EXPECT_TRUE(todos[0].done);
}

TEST_F(TypedTablesTest, UnitAndMemberReplacesKeepRowsWithQueuedChanges) {
    // This first replace, with an empty outbox, only puts the local rows in place.
    runTask(service->units().replaceUnitsForOrganization(QStringLiteral("o"),
                                                         {unit("offline-made", "Neu"), unit("u1", "Alt")}));
    queue(outboxRow(QStringLiteral("op1"), QStringLiteral("createUnit"), Json{{"unitId", "offline-made"}},
                    QStringLiteral("unit"), QStringLiteral("offline-made")));
    // The download lacks "offline-made", which the backend cannot know while its createUnit is
    // still queued; a plain replace would delete it.
    runTask(service->units().replaceUnitsForOrganization(QStringLiteral("o"), {unit("u1", "Server"), unit("u2", "B")}));
    QStringList names;
    for (const Unit &u : runTask(service->units().getUnitsByOrganization(QStringLiteral("o")))) {
        names << u.id + QLatin1Char('=') + u.name;
    }
    // The units come by name: B, Neu, Server. By id, offline-made would be first.
    EXPECT_EQ(names, (QStringList{"u2=B", "offline-made=Neu", "u1=Server"}));

    Member member;
    member.id = QStringLiteral("m1");
    member.organizationId = QStringLiteral("o");
    member.memberNumber = QStringLiteral("7");
    member.firstName = QStringLiteral("Lokal");
    member.lastName = QStringLiteral("Name");
    runTask(service->organizations().replaceMembersForOrganization(QStringLiteral("o"), {member}));
    // This operation names its member only in the payload, so the replace has to look there too.
    queue(outboxRow(QStringLiteral("op2"), QStringLiteral("updateMember"), Json{{"memberId", "m1"}}));
    Member server = member;
    server.firstName = QStringLiteral("Server");
    runTask(service->organizations().replaceMembersForOrganization(QStringLiteral("o"), {server}));
    EXPECT_EQ(runTask(service->organizations().getMemberById(QStringLiteral("m1")))->firstName,
              QStringLiteral("Lokal"));
}

// The organisation has two ids, uuid-1 and club-1, and games may be stored under either, so the
// count takes both.
TEST_F(TypedTablesTest, OfflineCountsOfAnOrganisation) {
    Organization org;
    org.id = QStringLiteral("uuid-1");
    org.organizationId = QStringLiteral("club-1");
    org.name = QStringLiteral("FC Test");
    org.abbreviation = QStringLiteral("FCT");
    org.responsiblePerson = QStringLiteral("Chef");
    org.email = QStringLiteral("   ");
    org.createdAt = kCreated;
    org.updatedAt = kCreated;
    runTask(service->organizations().upsertOrganization(org));
    // Read from the file itself: the column must hold null, not an empty text.
    EXPECT_TRUE(inspect(db().database()->path())
                    ->queryValue(QStringLiteral("SELECT password_hash FROM offline_organizations"))
                    .is_null());

    auto counts = [&](const QString &second) {
        return runTask(service->organizations().getOfflineCountsForOrganization(QStringLiteral("club-1"), second));
    };
    // With an empty second id only club-1 counts. The dump also fixes the order of the keys and
    // shows that empty tables are listed as 0 rather than left out.
    EXPECT_EQ(counts(QString()).dump(), R"({"settings":5,"organizations":1,"members":0,"units":0,"games":0,)"
                                        R"("game_units":0,"logs":0,"todos":0,"chat":0})");

    runTask(service->games().upsertGames(
        {game("g1", nullptr, "uuid-1"), game("g2", nullptr, "club-1"), game("g3", nullptr, "other")}));
    runTask(db().insert(QStringLiteral("offline_game_logs"), LocalDbMapper::gameLogToRow(logEntry("l1", "m", "g1"))));
    runTask(db().insert(QStringLiteral("offline_game_logs"), LocalDbMapper::gameLogToRow(logEntry("l2", "m", "g3"))));
    runTask(service->units().replaceUnitsForOrganization(QStringLiteral("club-1"), {unit("u1", "A")}));
    // g1 is stored under uuid-1 and g2 under club-1, which makes 2 games; g3 belongs to another
    // organisation. Logs count through their game, so l1 on g1 counts and l2 on g3 does not.
    const Json both = counts(QStringLiteral("uuid-1"));
    EXPECT_EQ(both["games"], 2);
    EXPECT_EQ(both["logs"], 1);
    // The one organisation row matches both ids and is still counted once.
    EXPECT_EQ(both["organizations"], 1);
    // The same id given twice finds g2 alone and does not count it double.
    EXPECT_EQ(counts(QStringLiteral("club-1"))["games"], 1);
}

} // namespace
} // namespace quorvel::test
