// Every time a local write stores comes from the database's clock, not from the system's.
#include "local_writes_fixture.h"

#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "support/fake_clock.h"

namespace quorvel::test {
namespace {

// Runs the fixture's writes on a service whose clock the test sets. A stored time that matches
// this clock cannot have come from the system's.
class ClockedWritesTest : public LocalWritesTest {
protected:
    // The fixture goes first, because its preferences are used to build the service that takes the
    // place of its own. The service gets a pointer to the clock, so a later `advance` is seen by
    // the writes that follow.
    void SetUp() override {
        LocalWritesTest::SetUp();
        LocalDatabaseService::Options options;
        options.folder = dir.path();
        options.clock = &clock;
        service = std::make_unique<LocalDatabaseService>(*prefs, options);
    }

    // Every non-null value the query reads, each of which must be the clock's time.
    void expectClockTimes(const char *what, const QString &sql) {
        // The comparison is made on text, so it fixes the stored form (UTC, ISO 8601) along with
        // the moment.
        const std::string now = clock.now().toUtc().toIso8601().toStdString();
        const SqlRows found = rows(sql);
        // A query that finds no row would let the loop below pass without checking anything.
        EXPECT_FALSE(found.empty()) << what;
        for (const Json &row : found) {
            for (auto it = row.begin(); it != row.end(); ++it) {
                // The UNION queries fill up their shorter parts with NULL, and those columns carry
                // no time to compare.
                if (!it.value().is_null()) {
                    EXPECT_EQ(it.value(), now) << what << ": " << it.key();
                }
            }
        }
    }

    GameLog goal(const QString &id) {
        GameLog log = makeLog(id);
        log.eventType = "game_event";
        log.eventCode = "goal";
        log.teamSide = QStringLiteral("home");
        return log;
    }

    // Far from both the fixture's times and the real date.
    FakeClock clock{Timestamp::parse(u"2031-07-04T10:20:30.5Z")};
};

// Runs the writes in turn on one database, moving the clock before each, and reads the stamps back
// through the case's query.
TEST_F(ClockedWritesTest, WritesStampTheirRowsWithTheDatabasesClock) {
    Game game = makeGame();
    // The one home goal stored below stands behind this score, so the correction starts from a
    // consistent game.
    game.homeScore = 1;
    game.kickoffAt = kT0;
    storeGame(game);
    runTask(service->logs().applyLocalGameLogUpsert(true, goal("H1"), "create-H1", kOrg, kViewer));
    runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("L1"), "create-L1", kOrg, kViewer));
    // The text 'old' is no time at all, so a stamp that a write forgets to renew is told apart
    // from a fresh one.
    exec("UPDATE offline_outbox SET created_at = 'old', updated_at = 'old', next_attempt_at = 'old'");
    exec("DELETE FROM offline_entity_cache");

    // The query runs straight after its write and reads only the columns that this write has to
    // stamp.
    struct Case {
        const char *what;
        std::function<void()> write;
        QString stamps;
    };
    // The order matters: the second case edits behind the same "create-L1" that the first one
    // still finds waiting.
    const Case cases[] = {
        {"edit of a queued create",
         [&] {
             runTask(service->logs().applyPendingGameLogEdit(
                 outbox::payloads::CreateGameLog::of(makeLog("L1", "G", "b"), kOrg), makeLog("L1", "G", "b"),
                 "create-L1"));
         },
         "SELECT updated_at, next_attempt_at FROM offline_outbox WHERE id = 'create-L1'"},
        {"edit behind an attempted create",
         [&] {
             // After three attempts the create can no longer take in the edit, so an
             // `updateGameLog` operation is queued, the first of its type here.
             setStatus("create-L1", "dead", 3);
             runTask(service->logs().applyPendingGameLogEdit(
                 outbox::payloads::CreateGameLog::of(makeLog("L1", "G", "c"), kOrg), makeLog("L1", "G", "c"),
                 "create-L1"));
         },
         "SELECT created_at, updated_at, next_attempt_at FROM offline_outbox WHERE operation_type = 'updateGameLog'"},
        {"score correction",
         [&] {
             // The home score stays at 1 and the guests go from none to 1, which the added entry
             // N1 accounts for. N1 brings only the time it occurred; its creation time has to come
             // from the clock.
             ScoreCorrectionRequest r = homeScoreCorrection("sc", 1, 1);
             r.targetGuest = 1;
             r.additions = {Json{{"client_id", "N1"}, {"team_side", "guest"}, {"occurred_at", "2026-03-01T15:10:00Z"}}};
             runTask(service->games().applyLocalScoreCorrection(r));
         },
         "SELECT created_at, updated_at, next_attempt_at FROM offline_outbox WHERE id = 'sc' UNION ALL "
         "SELECT created_at, NULL, NULL FROM offline_game_logs WHERE id = 'N1' UNION ALL "
         "SELECT cached_at, NULL, NULL FROM offline_entity_cache WHERE entity_id IN ('G', 'N1')"},
        {"structured event time",
         [&] {
             GameLog kickoff = makeLog("K1");
             kickoff.eventType = "game_event";
             kickoff.eventCode = "kickoff";
             runTask(service->logs().applyLocalGameLogUpsert(true, kickoff, "create-K1", kOrg, kViewer));
             // Emptied again so that the cached row of K1 read below can only be the one the move
             // wrote.
             exec("DELETE FROM offline_entity_cache");
             runTask(service->games().applyLocalStructuredEventTime("K1", "move", kT0.addMillis(60000), kViewer));
         },
         "SELECT created_at, updated_at, next_attempt_at FROM offline_outbox WHERE id = 'move' UNION ALL "
         "SELECT cached_at, NULL, NULL FROM offline_entity_cache WHERE entity_id = 'K1'"},
        {"discarded draft",
         [&] {
             runTask(service->games().applyLocalGameUpsert(0, makeGame("D"), "create-D", gameCreate("D"), kViewer));
             // The draft's create was rejected for good, and the open conflict below belongs to
             // it. Discarding the draft must close that conflict at the clock's time.
             setStatus("create-D", "dead", 3);
             exec("INSERT INTO offline_conflicts (id, viewer_id, organization_id, entity_type, entity_id, "
                  "mutation_id, local_json, server_json, created_at) VALUES ('k', 'v', 'o', 'game', 'D', "
                  "'create-D', '{}', '{}', 'then')");
             runTask(service->games().discardRejectedLocalGameDraft("D", kOrg, kViewer));
         },
         "SELECT resolved_at FROM offline_conflicts WHERE id = 'k'"},
    };
    for (const Case &c : cases) {
        // Seven minutes between the cases give each its own time, so a stamp left by an earlier
        // case does not pass for a new one.
        clock.advance(std::chrono::minutes(7));
        c.write();
        expectClockTimes(c.what, c.stamps);
    }
    const std::vector<GameLog> logs = runTask(service->logs().getGameLogs("G"));
    auto added = std::find_if(logs.begin(), logs.end(), [](const GameLog &l) { return l.id == "N1"; });
    ASSERT_NE(added, logs.end());
    // N1 came with the third case: 10:20:30.5 plus three times seven minutes is 10:41:30.5. The
    // two later cases have not changed it.
    EXPECT_EQ(added->createdAt, Timestamp::parse(u"2031-07-04T10:41:30.5Z"));
}

} // namespace
} // namespace quorvel::test
