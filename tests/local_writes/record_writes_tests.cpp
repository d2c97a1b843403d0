// Local writes of log entries, to-dos, chat messages and units: one operation per write, edits
// folded into a never-attempted create, deletes and clears that drop what they supersede.
#include "local_writes_fixture.h"

#include "services/core/service_errors.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/unit_store.h"
#include "services/outbox/payloads/todo_chat_payloads.h"

namespace quorvel::test {
namespace {

using RecordWritesTest = LocalWritesTest;

// Folding changes the payload and nothing else about the queued row: id m1, its type, its creation
// time and its dependency on G stay, and m2 and m3 never become rows of their own. The expected
// message goes from "first" to "third" inside that one row.
TEST_F(RecordWritesTest, ACreateAndTwoEditsBeforeTheWorkerRunsLeaveOneCreateWithTheLastState) {
    KeyLog keys(*service);
    runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("L1", "G", "first"), "m1", kOrg, kViewer));
    // Taken before the edits so that created_at can be compared afterwards. A fold that removed
    // the row and queued a new one could lose the original time, and with it the place in the
    // queue.
    const Json created = outbox().front();
    runTask(service->logs().applyLocalGameLogUpsert(false, makeLog("L1", "G", "second"), "m2", kOrg, kViewer));
    runTask(service->logs().applyLocalGameLogUpsert(false, makeLog("L1", "G", "third"), "m3", kOrg, kViewer));

    const SqlRows queued = outbox();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["id"], "m1");
    EXPECT_EQ(queued[0]["operation_type"], "createGameLog");
    EXPECT_EQ(queued[0]["created_at"], created["created_at"]);
    EXPECT_EQ(queued[0]["dependency_ids_json"], "[\"G\"]");
    EXPECT_EQ(payloadOf(queued[0])["message"], "third");
    EXPECT_EQ(payloadOf(queued[0])["organization_id"], "o");
    EXPECT_EQ(runTask(service->logs().getGameLogs("G")).front().message, "third");
    // A folded edit still reports its change, so three writes give three keys even though one
    // operation remains.
    EXPECT_EQ(keys.keys, QStringList(3, QStringLiteral("game_logs:G")));
}

// An edit may fold only while the create is both pending and at zero attempts. The cases break one
// condition at a time: "sending" with 0 attempts is ruled out by its status alone, "pending" with
// 1 attempt by its count alone.
TEST_F(RecordWritesTest, AnEditOfACreateThatWasAttemptedQueuesItsOwnUpdate) {
    const struct {
        const char *status;
        int attempts;
    } cases[] = {{"sending", 0}, {"retrying", 1}, {"pending", 1}, {"dead", 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        // Empties the queue so that id m1 can be used again. The local row of L1 stays, so from
        // the second case on the create writes over an entry that already exists.
        exec("DELETE FROM offline_outbox");
        runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("L1", "G", "first"), "m1", kOrg, kViewer));
        setStatus("m1", c.status, c.attempts);
        runTask(service->logs().applyLocalGameLogUpsert(false, makeLog("L1", "G", "edited"), "m2", kOrg, kViewer));
        EXPECT_EQ(outboxTypes(), (QStringList{"createGameLog", "updateGameLog"}));
        // The create may already have reached the backend with "first", so its payload must stay
        // as it was sent and the new text travels in the update behind it.
        EXPECT_EQ(payloadOf(outbox()[0])["message"], "first");
        EXPECT_EQ(payloadOf(outbox()[1])["message"], "edited");
    }
}

// Unlike an edit, a delete does not fold into a pending create: m1 stays queued and the delete
// goes behind it, so the backend sees both in order.
TEST_F(RecordWritesTest, ADeleteRemovesOnlyThatEntrysMediaAndFollowsItsQueuedCreate) {
    runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("L1"), "m1", kOrg, kViewer));
    // Two uploads with the same shape but different entries. The delete has to match on the entry:
    // a1 loses both its queued operation and its media row, while a2 keeps both.
    queueMedia("a1", "L1");
    queueMedia("a2", "L2");
    cache("game_logs", "L1", Json{{"id", "L1"}, {"game_id", "G"}});
    // Starts listening after the setup, so that the list below holds just the keys of the delete.
    KeyLog keys(*service);

    runTask(service->logs().applyLocalGameLogDelete(makeLog("L1"), "m2", kOrg, kViewer));

    EXPECT_EQ(outboxTypes(), (QStringList{"createGameLog", "uploadAudio", "deleteGameLog"}));
    EXPECT_EQ(outbox()[1]["id"], "a2");
    EXPECT_EQ(count("offline_media_uploads"), 1);
    EXPECT_EQ(count("offline_media_uploads", "id = 'a2'"), 1);
    EXPECT_TRUE(runTask(service->logs().getGameLogs("G")).empty());
    EXPECT_EQ(count("offline_entity_cache", "table_name = 'game_logs'"), 0);
    // Two keys because two places changed: the game's list of entries and the cached table from
    // which the row of L1 was removed.
    EXPECT_EQ(keys.keys, (QStringList{"game_logs:G", "entity:v:o:game_logs"}));
}

TEST_F(RecordWritesTest, RemovedGoalEntriesTakeTheirGoalsOffTheScore) {
    auto goalEntry = [](const QString &id, const QString &side) {
        GameLog log = makeLog(id);
        log.eventCode = QStringLiteral("goal");
        log.teamSide = side;
        return log;
    };
    // A missing score shows as -1, so it cannot pass for a real zero in the comparisons below.
    auto score = [this] {
        const Game g = *runTask(service->games().getGameById("G"));
        return QStringLiteral("%1:%2").arg(g.homeScore.value_or(-1)).arg(g.guestScore.value_or(-1));
    };
    Game game = makeGame();
    // The stored score already counts the three goal entries queued below, two for home and one
    // for guest. Writing the entries must not count them again: deleting H1 is expected to give
    // 1:1, which is 2:1 less one home goal.
    game.homeScore = 2;
    game.guestScore = 1;
    storeGame(game);
    for (const GameLog &log :
         {goalEntry("H1", "home"), goalEntry("H2", "home"), goalEntry("A1", "guest"), makeLog("N1")}) {
        runTask(service->logs().applyLocalGameLogUpsert(true, log, "c-" + log.id, kOrg, kViewer));
    }
    KeyLog keys(*service);

    // The stored entry decides: a caller's copy without its event code still takes the goal off.
    runTask(service->logs().applyLocalGameLogDelete(makeLog("H1"), "d1", kOrg, kViewer));
    EXPECT_EQ(score(), "1:1");
    // Taking a goal off changes the game row too, so readers of the game need their own key. The
    // check asks for containment because the delete reports other keys as well.
    EXPECT_TRUE(keys.keys.contains("game:G"));
    // N1 has no goal code, so removing it must leave 1:1 alone.
    runTask(service->logs().applyLocalGameLogDelete(makeLog("N1"), "d2", kOrg, kViewer));
    EXPECT_EQ(score(), "1:1");
    // The clear takes off the goals of all entries still there: H2 for home and A1 for guest turn
    // 1:1 into 0:0. H1 is already gone and must not count a second time.
    runTask(service->logs().applyLocalGameLogsClear("G", "c", kOrg, kViewer));
    EXPECT_EQ(score(), "0:0");
}

TEST_F(RecordWritesTest, ClearingTwiceLeavesOneClearAndDropsEveryLogOperationOfTheGame) {
    runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("L1"), "m1", kOrg, kViewer));
    // An entry of another game, whose create mx has to survive both clears.
    runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("X1", "other"), "mx", kOrg, kViewer));
    // An entry known only from the cache still takes its audio with it.
    cache("game_logs", "C1", Json{{"id", "C1"}, {"game_id", "G"}});
    cache("game_log_audio", "au1", Json{{"id", "au1"}, {"game_log_id", "C1"}});
    // Belongs to X1 of the other game. It is the one audio row expected to remain in the cache,
    // while au1 goes with C1.
    cache("game_log_audio", "au2", Json{{"id", "au2"}, {"game_log_id", "X1"}});
    queueMedia("a1", "C1");
    // Names game G, but a goal mutation is not a log operation, so the clear has to leave it
    // queued.
    queue(outboxRow("goal", "applyGoalMutation", Json{{"gameId", "G"}}, "game", "G"));
    // This payload is not a JSON object and so names neither a game nor an entry. The row stays,
    // although its type is a log operation and its aggregate id is G.
    queue(outboxRow("broken", "updateGameLog", Json("not json"), "game_log", "G"));

    runTask(service->logs().applyLocalGameLogsClear("G", "c1", kOrg, kViewer));
    // By now C1 and L1 are gone locally, so the second clear can learn their ids only from c1,
    // which it replaces. Without that takeover its list would be empty.
    runTask(service->logs().applyLocalGameLogsClear("G", "c2", kOrg, kViewer));

    QStringList ids;
    for (const Json &row : outbox()) {
        ids << QString::fromStdString(row["id"].get<std::string>());
    }
    EXPECT_EQ(ids, (QStringList{"mx", "goal", "broken", "c2"}));
    // The clear names the entries it removed here, also those of the clear it replaced.
    EXPECT_EQ(payloadOf(outbox().back())["logIds"], (Json{"C1", "L1"}));
    EXPECT_EQ(outbox().back()["aggregate_type"], "game_logs");
    // The clear waits for nothing, unlike the create of an entry, which depends on G.
    EXPECT_EQ(outbox().back()["dependency_ids_json"], "[]");
    EXPECT_EQ(count("offline_media_uploads"), 0);
    EXPECT_EQ(count("offline_entity_cache", "table_name = 'game_log_audio'"), 1);
    EXPECT_EQ(count("offline_entity_cache", "table_name = 'game_logs'"), 0);
    EXPECT_TRUE(runTask(service->logs().getGameLogs("G")).empty());
}

// A clear takes over the earlier clears of its game still queued, with the entries they named;
// one of another game stays as it is, and one without a list makes this one clear everything.
TEST_F(RecordWritesTest, AClearTakesOverOnlyTheEarlierClearsOfItsGame) {
    const struct {
        const char *name;
        Json earlier;     // payloads of clears queued before
        QStringList left; // ids of the queued operations after the clear
        Json logIds;      // the new clear's list, null for none
    } cases[] = {
        {"none", Json::array(), {"c"}, Json{"L1"}},
        {"same game", Json::array({Json{{"gameId", "G"}, {"logIds", {"Y"}}}}), {"c"}, Json{"L1", "Y"}},
        {"other game", Json::array({Json{{"gameId", "H"}, {"logIds", {"Z"}}}}), {"e0", "c"}, Json{"L1"}},
        {"same game, no list", Json::array({Json{{"gameId", "G"}}}), {"c"}, Json(nullptr)},
        {"both",
         Json::array({Json{{"gameId", "H"}}, Json{{"gameId", "G"}, {"logIds", {"Y", "L1"}}}}),
         {"e0", "c"},
         Json{"L1", "Y"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM offline_outbox");
        // Local entries are emptied along with the queue, so L1 is the one entry the new clear can
        // find by itself. Any other id in its list must come from an earlier clear.
        exec("DELETE FROM offline_game_logs");
        runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("L1"), "m1", kOrg, kViewer));
        int n = 0;
        // Earlier clears get the ids e0, e1 by position. In the case "both", e0 clears H and
        // stays, while e1 clears G and is taken over: its Y and L1 join the local L1, and the
        // result is L1, Y with no duplicate.
        for (const Json &payload : c.earlier) {
            queue(outboxRow(QStringLiteral("e%1").arg(n++), "clearGameLogs", payload, "game_logs",
                            QString::fromStdString(payload["gameId"].get<std::string>())));
        }
        runTask(service->logs().applyLocalGameLogsClear("G", "c", kOrg, kViewer));
        QStringList ids;
        for (const Json &row : outbox()) {
            ids << QString::fromStdString(row["id"].get<std::string>());
        }
        EXPECT_EQ(ids, c.left);
        const Json payload = payloadOf(outbox().back());
        // An absent list reads as null here, which is what the case "same game, no list" expects.
        // A clear without a list covers the whole game, so merging it into a list with just L1
        // would narrow it.
        EXPECT_EQ(payload.value("logIds", Json(nullptr)), c.logIds);
    }
}

// Which queued operations a clear of game G and a delete of its entry L1 take with them: a payload
// names the entry by any of its keys (also escaped), the game by aggregate or payload; a payload
// that is not a JSON object, a nested key and another type never count.
TEST_F(RecordWritesTest, AClearAndADeleteDropExactlyTheOperationsThatNameTheGameOrTheEntry) {
    const struct {
        const char *id;
        const char *type;
        const char *payload;
        const char *aggregateType;
        const char *aggregateId;
        // The state of a row does not spare it: byLogId is sending, byId is dead and byPayloadGame
        // is retrying, and the clear drops all three.
        const char *status;
        // A clear matches by game or by entry, a delete by entry alone. So byGameLogId goes with
        // both, although its payload names game H, while byAggregate and byPayloadGame name just
        // the game and go with the clear only.
        bool byClear;
        bool byDelete;
    } cases[] = {
        {"byGameLogId", "uploadGameFile", R"({"gameLogId":"L1","gameId":"H"})", "game_file", "F1", "pending", true,
         true},
        {"byLogId", "uploadAudio", R"({"logId":"L1"})", "game_log_audio", "A1", "sending", true, true},
        {"byId", "retranscribeAudio", R"({"id":"L1"})", "x", "X", "dead", true, true},
        {"escaped", "uploadAudio", R"({"logId":"L\u0031"})", "", "", "pending", true, true},
        {"byAggregate", "updateGameLog", R"({"note":"x"})", "game", "G", "pending", true, false},
        {"byPayloadGame", "deleteGameLog", R"({"gameId":"G"})", "game_log", "Z", "retrying", true, false},
        {"notJson", "uploadAudio", R"(not json {"logId":"L1"})", "game", "G", "pending", false, false},
        {"array", "uploadAudio", R"(["L1","G"])", "", "", "pending", false, false},
        {"nested", "uploadAudio", R"({"meta":{"logId":"L1","gameId":"G"}})", "", "", "pending", false, false},
        {"otherEntry", "uploadAudio", R"({"logId":"L2","gameId":"H"})", "game_log_audio", "L2", "pending", false,
         false},
        {"otherType", "applyGoalMutation", R"({"gameId":"G","id":"L1"})", "game", "G", "pending", false, false},
    };
    // A busy game's clear names many entries, which are looked up as one list, not one by one.
    for (const auto &[clear, otherEntries] : {std::pair{true, 0}, std::pair{false, 0}, std::pair{true, 12}}) {
        SCOPED_TRACE(clear ? "clear" : "delete");
        SCOPED_TRACE(otherEntries);
        exec("DELETE FROM offline_outbox");
        runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("L1"), "m1", kOrg, kViewer));
        // These entries belong to G as well. Their creates are never added to the expected ids, so
        // the clear must drop all twelve along with m1.
        for (int i = 0; i < otherEntries; ++i) {
            const QString id = QStringLiteral("E%1").arg(i);
            runTask(service->logs().applyLocalGameLogUpsert(true, makeLog(id), "m-" + id, kOrg, kViewer));
        }
        for (const auto &c : cases) {
            // Json(c.payload) wraps the text as a string instead of parsing it, since the case
            // notJson could not be parsed.
            queue(outboxRow(c.id, c.type, Json(c.payload), c.aggregateType, c.aggregateId, c.status));
        }
        // The entry's own create goes with a clear only.
        QStringList kept;
        if (!clear) {
            kept << QStringLiteral("m1");
        }
        // The expected ids are built in queue order because the comparison below is ordered: m1
        // first if it stays, then the surviving cases, then "last". A clear leaves five cases and
        // a delete leaves seven.
        for (const auto &c : cases) {
            if (!(clear ? c.byClear : c.byDelete)) {
                kept << QLatin1String(c.id);
            }
        }
        if (clear) {
            runTask(service->logs().applyLocalGameLogsClear("G", "last", kOrg, kViewer));
        } else {
            runTask(service->logs().applyLocalGameLogDelete(makeLog("L1"), "last", kOrg, kViewer));
        }
        QStringList ids;
        for (const Json &row : outbox()) {
            ids << QString::fromStdString(row["id"].get<std::string>());
        }
        kept << QStringLiteral("last");
        EXPECT_EQ(ids, kept);
    }
}

// This call names the create it edits by operation id, here m1, and passes both the new payload
// and the new local entry. The state of that create decides between rewriting it and queueing an
// update.
TEST_F(RecordWritesTest, APendingEditRewritesANeverAttemptedCreateAndQueuesBehindAnAttemptedOne) {
    runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("L1", "G", "first"), "m1", kOrg, kViewer));
    const auto editOf = [](const char *message) {
        return outbox::payloads::CreateGameLog::of(makeLog("L1", "G", message), kOrg);
    };
    runTask(service->logs().applyPendingGameLogEdit(editOf("second"), makeLog("L1", "G", "second"), "m1"));
    ASSERT_EQ(outbox().size(), 1u);
    // Compares the whole payload, so the rewrite has to replace the create's content rather than
    // change the message alone.
    EXPECT_EQ(payloadOf(outbox()[0]), editOf("second").toPayload());

    // A dead create has been attempted, so it is not rewritten. The edit does not revive it
    // either: it stays dead and the update is queued as pending behind it.
    setStatus("m1", "dead", 5);
    runTask(service->logs().applyPendingGameLogEdit(editOf("third"), makeLog("L1", "G", "third"), "m1"));
    EXPECT_EQ(outboxTypes(), (QStringList{"createGameLog", "updateGameLog"}));
    EXPECT_EQ(outbox()[0]["status"], "dead");
    EXPECT_EQ(outbox()[1]["status"], "pending");
    EXPECT_EQ(outbox()[1]["dependency_ids_json"], "[\"G\"]");

    // Two ways to miss the create: no operation has the id "nothing", and the one with the id
    // "goal" exists but is of another type. Both have to give the same error.
    for (const char *missing : {"nothing", "goal"}) {
        queue(outboxRow("goal", "applyGoalMutation", Json::object()));
        try {
            runTask(service->logs().applyPendingGameLogEdit(editOf("lost"), makeLog("L1", "G", "lost"), missing));
            ADD_FAILURE() << missing;
        } catch (const StateError &error) {
            EXPECT_EQ(error.message(), "Pending game log create operation not found");
        }
        // The local entry still reads "third", so the refused edit must not leave its text behind.
        EXPECT_EQ(runTask(service->logs().getGameLogs("G")).front().message, "third");
        // Frees the id "goal", which the next pass queues again.
        exec("DELETE FROM offline_outbox WHERE id = 'goal'");
    }
}

GameTodo todo(const QString &text, qint64 revision = 0) {
    GameTodo t;
    t.id = "T1";
    t.gameId = "G";
    t.text = text;
    t.createdAt = kT0;
    t.assignedMemberId = "M1";
    t.assignmentRevision = revision;
    return t;
}

// Folding keeps the identity of the create: mutationId stays m1 and isCreate stays true, although
// the edit came as m2 with false. A create has no earlier assignment to check against, so its
// expected revision and base_revision are null.
TEST_F(RecordWritesTest, ATodoEditMergesIntoItsQueuedCreateButNotIntoAQueuedEdit) {
    runTask(service->tasks().applyLocalTodoUpsert(true, "m1", kOrg, todo("a", 1), kViewer));
    GameTodo edited = todo("b", 1);
    edited.done = true;
    runTask(service->tasks().applyLocalTodoUpsert(false, "m2", kOrg, edited, kViewer));
    ASSERT_EQ(outbox().size(), 1u);
    Json merged = payloadOf(outbox()[0]);
    EXPECT_EQ(merged["mutationId"], "m1");
    EXPECT_EQ(merged["text"], "b");
    EXPECT_EQ(merged["done"], true);
    EXPECT_EQ(merged["isCreate"], true);
    EXPECT_TRUE(merged["expectedAssignmentRevision"].is_null());
    EXPECT_TRUE(outbox()[0]["base_revision"].is_null());

    // Once the create has been attempted, m3 gets its own row. m4 does not fold into m3 although
    // m3 is still pending and untried, which makes three rows.
    setStatus("m1", "retrying", 1);
    runTask(service->tasks().applyLocalTodoUpsert(false, "m3", kOrg, todo("c", 1), kViewer));
    runTask(service->tasks().applyLocalTodoUpsert(false, "m4", kOrg, todo("d", 1), kViewer));
    ASSERT_EQ(outbox().size(), 3u);
    EXPECT_EQ(payloadOf(outbox()[1])["isCreate"], false);
    EXPECT_EQ(payloadOf(outbox()[1])["expectedAssignmentRevision"], 1);
    // The update carries the revision the to-do had when it was edited, both in the payload and in
    // the row, so the two have to agree.
    EXPECT_EQ(outbox()[1]["base_revision"], 1);
    EXPECT_EQ(payloadOf(outbox()[2])["text"], "d");
}

TEST_F(RecordWritesTest, ReconcilingATodoMovesTheRowAndItsQueuedOperationsOntoTheBackendId) {
    runTask(service->tasks().applyLocalTodoUpsert(true, "m1", kOrg, todo("a", 1), kViewer));
    // Marks the create as under way, so the next edit queues as its own operation and there is
    // something to move to the new id.
    setStatus("m1", "sending", 1);
    runTask(service->tasks().applyLocalTodoUpsert(false, "m2", kOrg, todo("b", 1), kViewer));
    // An edit from an assignment this device no longer holds keeps what it expects.
    outbox::payloads::UpsertGameTodo stale;
    stale.mutationId = "stale";
    stale.todoId = "T1";
    stale.gameId = "G";
    stale.organizationId = kOrg;
    stale.text = "x";
    // The local row is at revision 1, so 9 cannot have come from it. That difference tells this
    // operation apart from m2.
    stale.expectedAssignmentRevision = 9;
    queue(outboxRow("stale", "upsertGameTodo", stale.toPayload(), "game_todo", "T1"));
    GameTodo backend = todo("a", 4);
    backend.id = "S1";

    // Each queued operation after the create gets the id S1, but the expected revision moves only
    // where it matched the local row: m2 goes from 1 to 4, while the stale one stays at 9.
    // base_revision follows the payload in both.
    runTask(service->tasks().reconcileGameTodoId("m1", "T1", backend));

    const SqlRows queued = outbox();
    EXPECT_EQ(queued[1]["aggregate_id"], "S1");
    EXPECT_EQ(payloadOf(queued[1])["todoId"], "S1");
    EXPECT_EQ(payloadOf(queued[1])["expectedAssignmentRevision"], 4);
    EXPECT_EQ(queued[1]["base_revision"], 4);
    EXPECT_EQ(payloadOf(queued[2])["todoId"], "S1");
    EXPECT_EQ(payloadOf(queued[2])["expectedAssignmentRevision"], 9);
    EXPECT_EQ(queued[2]["base_revision"], 9);
    const std::vector<GameTodo> todos = runTask(service->tasks().getGameTodos("G"));
    // A single row shows that T1 was moved to S1 and not kept beside it.
    ASSERT_EQ(todos.size(), 1u);
    EXPECT_EQ(todos[0].id, "S1");
    EXPECT_EQ(todos[0].text, "b"); // the queued edit still shows
    EXPECT_EQ(todos[0].assignmentRevision, 4);
}

GameChatMessage chat(const QString &id, const QString &text) {
    return GameChatMessage{id, "G", "M1", "Ana", text, kT0, kT0};
}

// The clear drops the untried create and is queued all the same, leaving one operation. C9 is
// known from the cache alone and has to go too, which is why the cached table reports a key
// besides the chat of the game.
TEST_F(RecordWritesTest, ChatEditsFoldAndAClearLeavesOneOperationForTheGame) {
    runTask(service->chat().applyLocalChatUpsert(true, chat("C1", "hi"), "m1", kOrg, kViewer));
    runTask(service->chat().applyLocalChatUpsert(false, chat("C1", "hello"), "m2", kOrg, kViewer));
    ASSERT_EQ(outboxTypes(), QStringList{"createGameChatMessage"});
    EXPECT_EQ(payloadOf(outbox()[0])["message"], "hello");

    cache("game_chat_messages", "C9", Json{{"id", "C9"}, {"game_id", "G"}});
    KeyLog keys(*service);
    runTask(service->chat().applyLocalChatClear("G", "c1", kOrg, kViewer));
    EXPECT_EQ(outboxTypes(), QStringList{"clearGameChatMessages"});
    EXPECT_TRUE(runTask(service->chat().getChatMessages("G")).empty());
    EXPECT_EQ(count("offline_entity_cache"), 0);
    EXPECT_EQ(keys.keys, (QStringList{"game_chat:G", "entity:v:o:game_chat_messages"}));
}

Unit unit(const QString &id) {
    return sampleUnit(id, "o", "Team " + id, kT0);
}

// Leaves the position unset, so that a position seen later must come from a layout row.
GameUnit gameUnit(const QString &id, const QString &unitId) {
    GameUnit g;
    g.id = id;
    g.gameId = "G";
    g.unitId = unitId;
    g.createdAt = kT0;
    return g;
}

// The position is passed as Json so that a test can also give null.
Json layout(const char *id, const char *unitId, Json position) {
    return Json{{"id", id}, {"game_id", "G"}, {"unit_id", unitId}, {"position", position}};
}

// Here even a pending, untried create takes no edit, unlike log entries, to-dos and chat messages.
// The create carries replaceAll as false and the update as true.
TEST_F(RecordWritesTest, UnitEditsNeverFoldAndAnUpdateReplacesAllFields) {
    runTask(service->units().applyLocalUnitUpsert(true, "m1", unit("U1"), kViewer));
    runTask(service->units().applyLocalUnitUpsert(false, "m2", unit("U1"), kViewer));
    EXPECT_EQ(outboxTypes(), (QStringList{"createUnit", "updateUnit"}));
    EXPECT_EQ(payloadOf(outbox()[0])["replaceAll"], false);
    EXPECT_EQ(payloadOf(outbox()[1])["replaceAll"], true);
    EXPECT_EQ(outbox()[1]["organization_id"], "o");
}

TEST_F(RecordWritesTest, ADeploymentGivesTheLocalRowAndTheQueuedAssignmentTheSameLayoutRow) {
    // A first deployment that the next call must replace as a whole: afterwards neither the list
    // nor the cache may still hold "old".
    runTask(service->units().applyLocalGameUnitAssignments("G", {gameUnit("old", "U0")}, {}, "m0", kOrg, kViewer));
    // Both layout rows are for U1, and the first one wins: g1 takes l1 with position 3, and l2
    // with 5 is passed over. U2 has no layout row, so g2 keeps no position and its queued
    // layout_id is null.
    runTask(service->units().applyLocalGameUnitAssignments("G", {gameUnit("g1", "U1"), gameUnit("g2", "U2")},
                                                           {layout("l1", "U1", 3), layout("l2", "U1", 5)}, "m1", kOrg,
                                                           kViewer));

    std::vector<GameUnit> units = runTask(service->units().getGameUnits("G"));
    // Sorted by id so that the checks do not depend on the order in which the units are read. The
    // queued assignments are checked in the order they were passed.
    std::sort(units.begin(), units.end(), [](const GameUnit &a, const GameUnit &b) { return a.id < b.id; });
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].position, 3);
    EXPECT_EQ(units[1].position, std::nullopt);
    const Json assignments = payloadOf(outbox().back())["assignments"];
    EXPECT_EQ(assignments[0]["layout_id"], "l1");
    EXPECT_EQ(assignments[0]["position"], 3);
    EXPECT_TRUE(assignments[1]["layout_id"].is_null());
    EXPECT_EQ(count("offline_entity_cache", "table_name = 'game_units'"), 2);
}

TEST_F(RecordWritesTest, AnIncompleteLayoutRowFailsTheWholeWrite) {
    // The state that each refused write must leave untouched: one unit at position 3 and one
    // queued operation.
    runTask(service->units().applyLocalGameUnitAssignments("G", {gameUnit("g1", "U1")}, {layout("l1", "U1", 3)}, "m1",
                                                           kOrg, kViewer));
    const struct {
        Json row;
        const char *message;
    } cases[] = {{layout("l1", "U1", nullptr), "Complete game unit layout row is required"},
                 {layout("", "U1", 1), "Complete game unit layout row is required"},
                 {layout("l1", "", 1), "Complete game unit layout row is required"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row.dump());
        try {
            // The complete row comes first on purpose. If rows were written one by one, its
            // position 7 would remain after the second row is refused, but the check below still
            // expects 3.
            runTask(
                service->units().applyLocalGameUnitLayout("G", {layout("l0", "U1", 7), c.row}, "m2", kOrg, kViewer));
            ADD_FAILURE();
        } catch (const ArgumentError &error) {
            EXPECT_EQ(error.message(), c.message);
        }
        EXPECT_EQ(runTask(service->units().getGameUnits("G")).front().position, 3);
        EXPECT_EQ(outbox().size(), 1u);
    }
    // The layout row is checked even though no unit is passed that could use it. The refusal also
    // has to come without effect, since an empty deployment would otherwise remove g1.
    EXPECT_THROW(
        runTask(service->units().applyLocalGameUnitAssignments("G", {}, {layout("", "U1", 1)}, "m3", kOrg, kViewer)),
        ArgumentError);
    EXPECT_EQ(runTask(service->units().getGameUnits("G")).size(), 1u);
}

} // namespace
} // namespace quorvel::test
