// Every local write is one transaction: a failure at its last statement leaves neither its rows
// nor its operation, and announces nothing. Also the writes whose local row lives in the cache.
#include "local_writes_fixture.h"

#include "services/core/service_errors.h"
#include "services/local_db/catalogue_store.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/unit_store.h"
#include "services/outbox/payloads/catalogue_payloads.h"
#include "services/outbox/payloads/unit_checkin_payloads.h"

namespace quorvel::test {
namespace {

namespace payloads = outbox::payloads;

// A check-in's operation of game "G" as the repository builds it.
outbox::payloads::TogglePositionCheckin checkinToggle(const char *operationId, const char *checkinId, const char *logId,
                                                      qint64 expectedRevision) {
    PositionCheckin checkin;
    checkin.id = QString::fromLatin1(checkinId);
    checkin.gameId = QStringLiteral("G");
    checkin.positionId = QStringLiteral("p");
    checkin.checkedIn = true;
    PositionCheckinLog log;
    log.id = QString::fromLatin1(logId);
    log.occurredAt = QStringLiteral("2026-03-01T15:00:00.000Z");
    // The null JSON stands for an operation without a notification. The check-in test further down
    // fills in `notification` on the returned payload when it wants one.
    return outbox::payloads::togglePositionCheckin(checkin, log, QString::fromLatin1(operationId), QStringLiteral("o"),
                                                   expectedRevision, Json(nullptr));
}

// Lets a write that yields a value stand in a table of `Task<void>` functions. The task is taken
// by value, so this coroutine owns it until it is done, and `co_await` rethrows whatever the write
// threw; without that the expected SqliteException would be lost.
template <typename T> QCoro::Task<void> ignoreResult(QCoro::Task<T> task) {
    co_await std::move(task);
}

// Adds a text image of the stored state to the fixture. A test takes it once before the refused
// write and once after, and equal texts mean that the write left nothing behind, in the rows as
// well as in the queue.
class AtomicWritesTest : public LocalWritesTest {
protected:
    // Every row of the tables a local write touches.
    QString snapshot() {
        // Each row becomes one line of JSON with all its columns, so a single changed stamp or
        // counter is enough to make two snapshots differ.
        QString all;
        for (const char *table :
             {"offline_games", "offline_game_logs", "offline_game_todos", "offline_game_chat_messages", "offline_units",
              "offline_game_units", "offline_entity_cache", "offline_outbox", "offline_media_uploads"}) {
            // Without a fixed order SQLite could return the same rows in another sequence, and an
            // unchanged database could then look changed.
            for (const Json &row : rows(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table)))) {
                all += QString::fromStdString(row.dump()) + QLatin1Char('\n');
            }
        }
        return all;
    }
};

// Stores something for the deletes, clears and corrections to work on, then refuses every insert
// into the outbox and runs the writes one after another. Each of them must throw, announce no key
// and leave the snapshot as it was.
TEST_F(AtomicWritesTest, AWriteWhoseOperationCannotBeQueuedLeavesNoRowAndSendsNoKey) {
    Game game = makeGame();
    // The home score of 1 is backed by the one home goal H1 stored below, which the score
    // correction further down takes away again.
    game.homeScore = 1;
    storeGame(game);
    GameLog marker = makeLog("L1");
    marker.eventCode = "kickoff";
    runTask(service->logs().applyLocalGameLogUpsert(true, marker, "seed", kOrg, kViewer));
    GameLog goal = makeLog("H1");
    goal.eventCode = "goal";
    goal.teamSide = "home";
    runTask(service->logs().applyLocalGameLogUpsert(true, goal, "seedGoal", kOrg, kViewer));
    // Copies in the cache of mirrored rows give the log delete and the clears something to remove
    // there too, so a half-done removal would show in the snapshot.
    cache("game_logs", "L1", marker.toJson());
    cache("position_checkin_logs", "P1", Json{{"id", "P1"}, {"game_id", "G"}});
    // The seeding writes queued operations of their own. With the outbox empty, a write has to
    // insert its operation and so meets the trigger, which fires on inserts only; a change to an
    // operation already queued would slip past it.
    exec("DELETE FROM offline_outbox");
    GameTodo todo{"T1", "G", "Ordner", false, kT0, {}, {}, {}};
    Unit unit;
    unit.id = "U1";
    unit.organizationId = kOrg;
    unit.createdAt = kT0;
    GameUnit deployed;
    deployed.id = "gu";
    deployed.gameId = "G";
    deployed.unitId = "U1";
    deployed.createdAt = kT0;
    const GameChatMessage message{"C1", "G", "M", "A", "x", kT0, kT0};
    // The correction names H1 as the entry to remove, so besides the game's score it has a stored
    // entry to change before its operation is refused.
    ScoreCorrectionRequest correction = homeScoreCorrection("m", 1, 0);
    correction.removeLogIds = {"H1"};
    // One plain row serves the entity, season and check-in writes alike. Its id "x" is the entity
    // id handed over beside it in the entity upsert and delete.
    const Json row{{"id", "x"}, {"game_id", "G"}};

    // The functions start a fresh task when called, so nothing runs while the table is built. They
    // are ordinary lambdas that hand on the service's task and read the objects above by
    // reference. All of them can use the operation id "m", because no refused write may leave an
    // operation behind that would take the id.
    const std::vector<std::pair<const char *, std::function<QCoro::Task<void>()>>> writes{
        {"log upsert",
         [&] { return service->logs().applyLocalGameLogUpsert(true, makeLog("L2"), "m", kOrg, kViewer); }},
        {"log delete", [&] { return service->logs().applyLocalGameLogDelete(marker, "m", kOrg, kViewer); }},
        {"log clear", [&] { return service->logs().applyLocalGameLogsClear("G", "m", kOrg, kViewer); }},
        {"todo upsert", [&] { return service->tasks().applyLocalTodoUpsert(true, "m", kOrg, todo, kViewer); }},
        {"todo delete", [&] { return service->tasks().applyLocalTodoDelete("m", kOrg, todo, kViewer); }},
        {"chat upsert", [&] { return service->chat().applyLocalChatUpsert(true, message, "m", kOrg, kViewer); }},
        {"chat delete", [&] { return service->chat().applyLocalChatDelete(message, "m", kOrg, kViewer); }},
        {"chat clear", [&] { return service->chat().applyLocalChatClear("G", "m", kOrg, kViewer); }},
        {"unit upsert", [&] { return service->units().applyLocalUnitUpsert(true, "m", unit, kViewer); }},
        {"unit delete", [&] { return service->units().applyLocalUnitDelete("m", unit, kViewer); }},
        {"deployment",
         [&] { return service->units().applyLocalGameUnitAssignments("G", {deployed}, {}, "m", kOrg, kViewer); }},
        {"layout",
         [&] {
             return service->units().applyLocalGameUnitLayout(
                 "G", {Json{{"id", "l"}, {"unit_id", "U1"}, {"position", 1}}}, "m", kOrg, kViewer);
         }},
        {"game upsert",
         [&] { return service->games().applyLocalGameUpsert(0, game, "m", payloads::UpdateGame{}, kViewer); }},
        {"phase", [&] { return service->games().applyLocalPhaseMutation(game, makeLog("L3"), "m", {}, kViewer); }},
        {"goal", [&] { return service->games().applyLocalGoalMutation(game, makeLog("L3"), "m", {}, kViewer); }},
        {"event time",
         [&] {
             return ignoreResult(
                 service->games().applyLocalStructuredEventTime("L1", "m", kT0.addSeconds(60), kViewer));
         }},
        {"time setup", [&] { return service->games().applyLocalGameTimeSetup(0, game, {marker}, "m", {}, kViewer); }},
        {"score correction", [&] { return ignoreResult(service->games().applyLocalScoreCorrection(correction)); }},
        {"full reset", [&] { return ignoreResult(service->games().applyLocalFullGameReset(game, "m", kViewer)); }},
        {"entity upsert",
         [&] {
             return service->catalogue().applyLocalEntityUpsert(row, "x", "m", kOrg, payloads::CreateCompetition{},
                                                                "competitions", kViewer);
         }},
        {"entity delete",
         [&] {
             return service->catalogue().applyLocalEntityDelete(row, "x", "m", kOrg, payloads::DeleteCompetition{},
                                                                "competitions", kViewer);
         }},
        {"season batch",
         [&] {
             return service->catalogue().applyLocalEntityBatchUpsert("m", kOrg, payloads::SetCurrentGameSeason{}, {row},
                                                                     kViewer);
         }},
        {"check-in",
         [&] {
             return service->catalogue().applyLocalPositionCheckinToggle(checkinToggle("m", "x", "y", 1), row,
                                                                         Json{{"id", "y"}}, kViewer);
         }},
        {"check-in clear",
         [&] { return service->catalogue().applyLocalClearPositionCheckinLogs("G", "m", kOrg, kViewer); }},
        {"un-dismissal",
         [&] { return service->catalogue().applyLocalDashboardDismissal("G", "m", kOrg, "u", kViewer); }},
    };
    // Taken once, after the seeding, and compared in every round. If one write leaks a row, the
    // rounds after it fail as well, so the first name reported is the one to look at.
    const QString before = snapshot();
    // ABORT undoes only the refused statement and keeps the transaction open with its earlier
    // changes. The rows written before the operation therefore disappear only if the service
    // itself rolls the transaction back, which is what the snapshot tests.
    exec("CREATE TRIGGER refuse_queue BEFORE INSERT ON offline_outbox BEGIN SELECT RAISE(ABORT, 'full'); END");
    for (const auto &[name, write] : writes) {
        SCOPED_TRACE(name);
        // A new log in each round holds the keys of this write alone, so an announcement is pinned
        // on the write that made it.
        KeyLog keys(*service);
        // The database's own error has to reach the caller as it is; a write that swallowed it
        // would look like a success.
        EXPECT_THROW(runTask(write()), SqliteException);
        EXPECT_TRUE(keys.keys.isEmpty());
        EXPECT_EQ(snapshot(), before);
    }
}

// A new transcript touches the entry, its queued update, the clip's cached row and the clip's
// queued operation: a failure at the last of them leaves the first three as they were.
TEST_F(AtomicWritesTest, ARetranscriptionThatFailsAtItsLastStepLeavesEntryQueueAndClipUntouched) {
    storeGame(makeGame());
    runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("L1", "G", "old"), "create", kOrg, kViewer));
    setStatus("create", "pending", 1); // already tried: the edit gets an update of its own
    const Json clip{{"id", "A1"}, {"game_log_id", "L1"}, {"storage_path", "p/a.m4a"}, {"sync_revision", 3}};
    cache("game_log_audio", "A1", clip);
    // The same clip with a transcript added: it is handed over as the new cached row and later
    // compared with what the cache holds.
    Json transcribed = clip;
    transcribed["transcript"] = "new";
    // The unset sixth field is the expected message of the entry. The payload check below wants it
    // present as null, not left out.
    const payloads::RetranscribeAudio retry{{}, "A1", "p/a.m4a", "G", "L1", std::nullopt, QStringLiteral("new")};
    // Called twice with the same operation ids "edit" and "retry". The second call can use them
    // again only because the first one, refused, left neither behind.
    auto retranscribe = [&] {
        return service->logs().applyLocalRetranscription(makeLog("L1", "G", "new"), transcribed, retry, "edit", "retry",
                                                         kOrg, kViewer);
    };

    const QString before = snapshot();
    // The condition lets the entry's `updateGameLog` operation through and refuses only the
    // clip's. Without it the write would already stop at the update, and nothing would show that
    // the later steps are undone too.
    exec("CREATE TRIGGER refuse_retry BEFORE INSERT ON offline_outbox WHEN NEW.operation_type = 'retranscribeAudio' "
         "BEGIN SELECT RAISE(ABORT, 'full'); END");
    {
        KeyLog keys(*service);
        EXPECT_THROW(runTask(retranscribe()), SqliteException);
        EXPECT_TRUE(keys.keys.isEmpty());
        EXPECT_EQ(snapshot(), before);
    }

    // The same call must succeed once the trigger is gone. This shows that the refusal above came
    // from the trigger and not from unusable arguments.
    exec("DROP TRIGGER refuse_retry");
    runTask(retranscribe());
    // The tried create stays as it was and the edit follows as an operation of its own, with the
    // clip's operation last; the index 2 below relies on this order.
    EXPECT_EQ(outboxTypes(), QStringList({"createGameLog", "updateGameLog", "retranscribeAudio"}));
    EXPECT_EQ(payloadOf(outbox()[2]), (Json{{"audioId", "A1"},
                                            {"storagePath", "p/a.m4a"},
                                            {"gameId", "G"},
                                            {"gameLogId", "L1"},
                                            {"expectedLogMessage", nullptr},
                                            {"transcript", "new"}}));
    EXPECT_EQ(rows("SELECT message FROM offline_game_logs WHERE id = 'L1'").front()["message"], "new");
    // The clip's row is replaced and not doubled: one row remains, with the new transcript in its
    // data.
    const SqlRows cached =
        rows("SELECT data_json, revision FROM offline_entity_cache WHERE table_name = 'game_log_audio'");
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(Json::parse(cached.front()["data_json"].get<std::string>()), transcribed);
    // The revision column follows the `sync_revision` of 3 inside the clip's data.
    EXPECT_EQ(cached.front()["revision"], 3);
}

// Runs create, update and delete on the one competition "c" and checks both sides: the cache ends
// with a single row marked deleted, while the outbox keeps all three operations in the order of
// the calls.
TEST_F(LocalWritesTest, EntityWritesKeepOneRowPerEntityAndAppendAnOperationPerCall) {
    payloads::CreateCompetition created;
    created.competitionId = QStringLiteral("c");
    created.name = QStringLiteral("A");
    payloads::UpdateCompetition updated;
    updated.competitionId = QStringLiteral("c");
    updated.name = QStringLiteral("B");
    runTask(service->catalogue().applyLocalEntityUpsert(Json{{"id", "c"}, {"name", "A"}}, "c", "m1", kOrg, created,
                                                        "competitions", kViewer));
    // The closing 3 is the revision the update builds on, and it comes back below as the
    // `base_revision` of the second operation.
    runTask(service->catalogue().applyLocalEntityUpsert(Json{{"id", "c"}, {"name", "B"}, {"updated_at", "t"}}, "c",
                                                        "m2", kOrg, updated, "competitions", kViewer, 3));
    runTask(service->catalogue().applyLocalEntityDelete(Json{{"id", "c"}, {"name", "B"}}, "c", "m3", kOrg,
                                                        payloads::DeleteCompetition{{}, "m3", "c", kOrg},
                                                        "competitions", kViewer));
    // Nothing is folded together here: the unsent create stays in the queue although an update and
    // a delete of the same competition follow it.
    EXPECT_EQ(outboxTypes(), (QStringList{"createCompetition", "updateCompetition", "deleteCompetition"}));
    EXPECT_EQ(outbox()[1]["base_revision"], 3);
    EXPECT_EQ(payloadOf(outbox()[2]), (Json{{"mutationId", "m3"}, {"competitionId", "c"}, {"organizationId", kOrg}}));
    // Reading the cache passes over the deleted competition, yet its row is still there with
    // `deleted = 1`, as the count after it shows.
    EXPECT_TRUE(runTask(service->entityCache().readCachedEntities(kOrg, "competitions", kViewer)).empty());
    EXPECT_EQ(count("offline_entity_cache", "deleted = 1"), 1);

    // The second row of the batch has no id. The whole batch is refused for it, so the valid row
    // "s1" is not stored either and the outbox stays at the three operations from before.
    EXPECT_THROW(runTask(service->catalogue().applyLocalEntityBatchUpsert("m4", kOrg, payloads::SetCurrentGameSeason{},
                                                                          {Json{{"id", "s1"}}, Json{{"name", "no id"}}},
                                                                          kViewer)),
                 ArgumentError);
    EXPECT_EQ(count("offline_entity_cache", "table_name = 'game_seasons'"), 0);
    EXPECT_EQ(outbox().size(), 3u);
}

// Covers writes whose rows live in the entity cache alone. Rows of another game, another table, an
// odd shape or another user are laid beside the ones to be cleared, and the test names exactly
// those left.
TEST_F(LocalWritesTest, CheckInWritesAnnounceCheckInsFirstAndClearsTouchOnlyTheirGameAndUser) {
    KeyLog keys(*service);
    // The 2 is the expected revision of the check-in, found again below as the operation's
    // `base_revision`.
    outbox::payloads::TogglePositionCheckin toggle = checkinToggle("m1", "ci", "lg", 2);
    toggle.notification = Json{{"gameName", "Derby"}};
    runTask(service->catalogue().applyLocalPositionCheckinToggle(
        toggle, Json{{"id", "ci"}, {"position_id", "p"}, {"checked_in", true}, {"sync_revision", 2}},
        Json{{"id", "lg"}, {"game_id", "G"}, {"source", "app"}}, kViewer));
    // Comparing lists also compares their order, so the check-ins must be announced before their
    // logs. A key is made of viewer, organisation and table, here "v", "o" and the table's name.
    EXPECT_EQ(keys.keys, (QStringList{"entity:v:o:position_checkins", "entity:v:o:position_checkin_logs"}));
    const Json payload = payloadOf(outbox()[0]);
    EXPECT_EQ(payload["checkinId"], "ci");
    EXPECT_EQ(payload["logId"], "lg");
    EXPECT_EQ(payload["notification"]["gameName"], "Derby");
    EXPECT_EQ(outbox()[0]["base_revision"], 2);

    cache("position_checkin_logs", "other", Json{{"id", "other"}, {"game_id", "H"}});
    // An array has no `game_id` to look up. The clear must step over it without failing and leave
    // it in place.
    cache("position_checkin_logs", "odd", Json::array({1}));
    // Written in plain SQL because the row has to be marked deleted from the start. It belongs to
    // "G", so the clear must take it although it is already hidden.
    exec("INSERT INTO offline_entity_cache (viewer_id, organization_id, table_name, entity_id, data_json, deleted, "
         "cached_at) VALUES ('v', 'o', 'position_checkin_logs', 'gone', '{\"game_id\":\"G\"}', 1, 'now')");
    runTask(service->catalogue().applyLocalClearPositionCheckinLogs("G", "m2", kOrg, kViewer));
    QStringList left;
    for (const Json &r : rows("SELECT entity_id FROM offline_entity_cache ORDER BY entity_id")) {
        left << QString::fromStdString(r["entity_id"].get<std::string>());
    }
    // "lg" and "gone" are the logs of "G" and have left. "ci" stays because it lies in the table
    // of check-ins, which this clear does not touch.
    EXPECT_EQ(left, (QStringList{"ci", "odd", "other"}));

    // Neither entity id tells the game or the user, so the right row can only be found through its
    // data. The user "u1" is also not the viewer "v", which keeps the two from being mixed up.
    cache("dashboard_dismissed_games", "d1", Json{{"user_identifier", "u1"}, {"game_id", "G"}});
    cache("dashboard_dismissed_games", "d2", Json{{"user_identifier", "u2"}, {"game_id", "G"}});
    runTask(service->catalogue().applyLocalDashboardDismissal("G", "m3", kOrg, "u1", kViewer));
    EXPECT_EQ(count("offline_entity_cache", "table_name = 'dashboard_dismissed_games'"), 1);
    // With one dismissal left in all, finding "d2" proves that it was the row of "u1" that went.
    EXPECT_EQ(count("offline_entity_cache", "entity_id = 'd2'"), 1);
    // The write takes a dismissal back, so the queued operation is the one that undoes it.
    EXPECT_EQ(outboxTypes().last(), "undismissGame");
}

} // namespace
} // namespace quorvel::test
