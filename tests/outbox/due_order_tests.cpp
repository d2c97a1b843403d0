// Which operations are due, in which order, and what a claim re-checks.
#include "outbox_fixture.h"

#include "services/outbox/outbox_queries.h"
#include "support/typed_payloads.h"

#include <array>
#include <functional>
#include <utility>

namespace quorvel::test {
namespace {

// Adds a second way to count due operations, one that reads the whole outbox, for comparison with
// what getDue and the claims answer.
class DueOrderTest : public OutboxTest {
protected:
    // How many operations a walk over a full read of the outbox finds due now.
    std::size_t dueFromFullRead() {
        // Taken from the test clock, not the system clock, so both ways of asking judge the same
        // moment. The limit of 10 is above the number of rows in the tests that call this.
        const qint64 nowMicros = clock.now().microsSinceEpoch();
        return runTask(db().run<std::vector<qint64>>([nowMicros](SqliteConnection &c) {
                   return outbox::queries::dueRowidsFromFullRead(c, nowMicros, 10);
               }))
            .size();
    }
};

// Times within one fixed hour: at(3) is 2026-03-01T11:03:00.000Z. The zero padding keeps the text
// valid ISO for minutes below 10; the argument has to stay within 0 to 59.
QString at(int minute) {
    return QStringLiteral("2026-03-01T11:%1:00.000Z").arg(minute, 2, 10, QLatin1Char('0'));
}

TEST_F(DueOrderTest, OneRecordAndOneGameGoOutOneAtATimeInCreationOrder) {
    // The three operations share the game and the record, so one is due at a time. Creation order
    // must beat both the priority of the types and the order of the rows in the table.
    const Json game = {{"gameId", "A"}};
    const auto log = QStringLiteral("game_log");
    // Created in reverse priority order, stored in reverse creation order.
    insertRow(QStringLiteral("delete"), QStringLiteral("deleteGameLog"), game, at(3), QStringLiteral("pending"), now(),
              log, QStringLiteral("l1"));
    // After the payload, insertRow takes the creation time, the status, the next attempt, the
    // record's type and id and, where given, the attempt count. Creation time and next attempt are
    // separate: here all three rows are due at once but were created a minute apart.
    insertRow(QStringLiteral("update"), QStringLiteral("updateGameLog"), game, at(2), QStringLiteral("pending"), now(),
              log, QStringLiteral("l1"));
    insertRow(QStringLiteral("create"), QStringLiteral("createGameLog"), game, at(1), QStringLiteral("pending"), now(),
              log, QStringLiteral("l1"));
    EXPECT_EQ(idsOf(runTask(queue->getDue(10))), QStringList{QStringLiteral("create")});
    // The claim repeats the causal check by itself, so an id that did not come from getDue cannot
    // overtake the create.
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("update"))));

    runTask(queue->removeById(QStringLiteral("create")));
    EXPECT_EQ(idsOf(runTask(queue->getDue(10))), QStringList{QStringLiteral("update")});
    // The final true makes the failure permanent. Without it the update would wait for a retry and
    // go on holding back the delete.
    runTask(queue->markFailure(QStringLiteral("update"), QStringLiteral("refused"), true));
    // A dead letter holds nothing back.
    EXPECT_EQ(idsOf(runTask(queue->getDue(10))), QStringList{QStringLiteral("delete")});
    EXPECT_TRUE(runTask(queue->claimForSending(QStringLiteral("delete"))));
}

TEST_F(DueOrderTest, WaitingAndSendingOperationsHoldBackTheirGameOnly) {
    // Not due for another 30 seconds, yet it still blocks a-later, which was created after it in
    // the same game.
    insertRow(QStringLiteral("a-waits"), QStringLiteral("updateGame"), Json{{"gameId", "A"}}, at(1),
              QStringLiteral("retrying"), inSeconds(30));
    insertRow(QStringLiteral("a-later"), QStringLiteral("createGameLog"), Json{{"gameId", "A"}}, at(2));
    // An operation already marked sending stays in the due list, so one left over from an
    // interrupted run is picked up again. It holds back b-later in the meantime.
    insertRow(QStringLiteral("b-sending"), QStringLiteral("updateGame"), Json{{"gameId", "B"}}, at(1),
              QStringLiteral("sending"), at(1));
    insertRow(QStringLiteral("b-later"), QStringLiteral("createGameLog"), Json{{"gameId", "B"}}, at(2));
    insertRow(QStringLiteral("c"), QStringLiteral("createGameLog"), Json{{"gameId", "C"}}, at(5));
    // c comes first although it was created at 11:05 and b-sending at 11:01: creating a log entry
    // has priority over updating a game.
    EXPECT_EQ(idsOf(runTask(queue->getDue(10))), (QStringList{QStringLiteral("c"), QStringLiteral("b-sending")}));
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("a-waits"))));
    // A refused claim must leave the row alone; a status of sending here would make the waiting
    // operation due too early.
    EXPECT_EQ(value(QStringLiteral("SELECT status FROM offline_outbox WHERE id = 'a-waits'")), "retrying");

    // Lands exactly on the next attempt of a-waits, so the limit is inclusive. a-later stays out
    // because a-waits is still ahead of it.
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(idsOf(runTask(queue->getDue(10))),
              (QStringList{QStringLiteral("c"), QStringLiteral("b-sending"), QStringLiteral("a-waits")}));
}

// Five different games and no shared records, so nothing is held back and the sort order alone
// decides. The update has the earliest times of all and still comes last, because priority is
// compared first.
TEST_F(DueOrderTest, DueOperationsOfDifferentGamesGoByPriorityThenScheduleThenCreation) {
    insertRow(QStringLiteral("update"), QStringLiteral("updateGame"), Json{{"gameId", "1"}}, at(1),
              QStringLiteral("pending"), at(1));
    insertRow(QStringLiteral("audio"), QStringLiteral("uploadAudio"), Json{{"gameId", "2"}}, at(2),
              QStringLiteral("pending"), at(2));
    insertRow(QStringLiteral("log-late"), QStringLiteral("createGameLog"), Json{{"gameId", "3"}}, at(3),
              QStringLiteral("pending"), at(9));
    insertRow(QStringLiteral("log-early"), QStringLiteral("createGameLog"), Json{{"gameId", "4"}}, at(5),
              QStringLiteral("pending"), at(4));
    insertRow(QStringLiteral("todo-same"), QStringLiteral("upsertGameTodo"), Json{{"gameId", "5"}}, at(4),
              QStringLiteral("pending"), at(4));
    EXPECT_EQ(idsOf(runTask(queue->getDue(10))),
              (QStringList{QStringLiteral("todo-same"), QStringLiteral("log-early"), QStringLiteral("log-late"),
                           QStringLiteral("audio"), QStringLiteral("update")}));
    EXPECT_EQ(idsOf(runTask(queue->getDue(1))), QStringList{QStringLiteral("todo-same")});
    EXPECT_EQ(runTask(queue->getDue(1)).front()["payload"], (Json{{"gameId", "5"}}));
}

// An operation whose creation time is no date counts as later than every dated one. undated-1
// therefore waits for dated in game A although it was stored first, and undated-3 waits for
// undated-2, which was stored before it in game B.
TEST_F(DueOrderTest, UndatedOperationsComeLastAndAmongThemTheStoredOrderDecides) {
    insertRow(QStringLiteral("undated-1"), QStringLiteral("updateGame"), Json{{"gameId", "A"}},
              QStringLiteral("garbage"));
    insertRow(QStringLiteral("undated-2"), QStringLiteral("updateGame"), Json{{"gameId", "B"}}, QStringLiteral(""));
    insertRow(QStringLiteral("undated-3"), QStringLiteral("updateGame"), Json{{"gameId", "B"}}, QStringLiteral("?"));
    insertRow(QStringLiteral("dated"), QStringLiteral("updateGame"), Json{{"gameId", "A"}}, at(1));
    EXPECT_EQ(idsOf(runTask(queue->getDue(10))), (QStringList{QStringLiteral("dated"), QStringLiteral("undated-2")}));
    // The claim has to rank undated operations as the due list does, or it would let through what
    // the list holds back.
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("undated-1"))));
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("undated-3"))));
}

// Both rows have the record id r1 but no record type, and no game. The due list treats the shared
// id as one record, whereas the claim finds no earlier operation and lets the second through. The
// missing next attempt makes a row due at once.
TEST_F(DueOrderTest, AnAggregateWithoutTypeHoldsBackOnlyTheDueListNotTheClaim) {
    insertRow(QStringLiteral("first"), QStringLiteral("x"), Json::object(), at(1), QStringLiteral("pending"), {}, {},
              QStringLiteral("r1"));
    insertRow(QStringLiteral("second"), QStringLiteral("x"), Json::object(), at(2), QStringLiteral("pending"), {}, {},
              QStringLiteral("r1"));
    EXPECT_EQ(idsOf(runTask(queue->getDue(10))), QStringList{QStringLiteral("first")});
    EXPECT_TRUE(runTask(queue->claimForSending(QStringLiteral("second"))));
}

// An upload on a weak link waits for its game's earlier operations (its entry's create) but holds
// back only the later media of its own entry; the game's phase steps and other media go on.
TEST_F(DueOrderTest, AnUploadHoldsBackOnlyTheLaterMediaOfItsEntry) {
    const auto game = QStringLiteral("game");
    // Takes the payload by value so it can add the game. All uploads made here name game A as
    // their record, so what tells them apart is the gameLogId in the payload.
    const auto upload = [&](const char *id, const char *type, Json payload, int minute) {
        payload["gameId"] = "A";
        insertRow(QString::fromLatin1(id), QString::fromLatin1(type), payload, at(minute), QStringLiteral("pending"),
                  now(), game, QStringLiteral("A"));
    };
    insertRow(QStringLiteral("create"), QStringLiteral("createGameLog"), Json{{"gameId", "A"}}, at(1),
              QStringLiteral("pending"), now(), QStringLiteral("game_log"), QStringLiteral("l1"));
    upload("photo", "uploadGameFile", Json{{"gameLogId", "l1"}}, 2);
    EXPECT_EQ(idsOf(runTask(queue->getDue(10))), QStringList{QStringLiteral("create")});
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("photo")))) << "its entry is not created yet";

    runTask(queue->removeById(QStringLiteral("create")));
    // A failure without the permanent flag: the photo goes into back-off and is missing from the
    // due list, but it stays in the queue ahead of what is added next.
    runTask(queue->markFailure(QStringLiteral("photo"), QStringLiteral("timeout")));
    insertRow(QStringLiteral("phase"), QStringLiteral("startFirstHalf"), Json{{"gameId", "A"}}, at(3),
              QStringLiteral("pending"), now(), game, QStringLiteral("A"));
    upload("same-entry", "uploadAudio", Json{{"gameLogId", "l1"}}, 4);
    upload("other-entry", "uploadAudio", Json{{"gameLogId", "l2"}}, 5);
    upload("no-entry", "uploadGameFile", Json::object(), 6);
    // The phase step passes the waiting photo. The three later uploads have to wait for the phase
    // step, since an upload still respects the earlier operations of its game.
    EXPECT_EQ(idsOf(runTask(queue->getDue(10))), QStringList{QStringLiteral("phase")});
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("other-entry")))) << "the phase step came first";
    EXPECT_TRUE(runTask(queue->claimForSending(QStringLiteral("phase"))));

    runTask(queue->removeById(QStringLiteral("phase")));
    // With the phase step gone, the photo in back-off holds back same-entry, which shares its
    // entry l1. Entry l2 and the upload without an entry are free.
    EXPECT_EQ(idsOf(runTask(queue->getDue(10))),
              (QStringList{QStringLiteral("other-entry"), QStringLiteral("no-entry")}));
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("same-entry"))));
    EXPECT_TRUE(runTask(queue->claimForSending(QStringLiteral("no-entry"))));
    // no-entry was claimed just before and is now sending, but still counts as due. Together with
    // other-entry that makes 2.
    EXPECT_EQ(dueFromFullRead(), 2u) << "a full read of the walk sees the same";
}

// A transcription retry is a record of its own, its audio row: waiting for the transcription
// service, it holds back none of its game's operations, only a later retry of the same audio. One
// queued before it had that record (it named the game as its record) holds back nothing.
TEST_F(DueOrderTest, ATranscriptionRetryHoldsBackOnlyRetriesOfItsAudio) {
    insertRow(QStringLiteral("legacy"), QStringLiteral("retranscribeAudio"), Json{{"audioId", "a0"}, {"gameId", "A"}},
              at(1), QStringLiteral("retrying"), inSeconds(600), QStringLiteral("game"), QStringLiteral("A"), 3);
    // Goes through add() and not insertRow, because the record is to be derived from the payload:
    // the audio a1 must become the record, not the game A.
    runTask(
        queue->add(typedPayload(QStringLiteral("retranscribeAudio"),
                                Json{{"audioId", "a1"}, {"storagePath", "game_logs/A/l1_u.m4a"}, {"gameId", "A"}})));
    // The operation just added is expected at the end of the pending list; the legacy row was
    // created earlier.
    const QString retry = QString::fromStdString(runTask(queue->getPending()).back()["id"]);
    EXPECT_EQ((*stored(retry))["aggregateType"], "game_log_audio");
    EXPECT_EQ((*stored(retry))["aggregateId"], "a1");
    runTask(queue->markFailure(retry, QStringLiteral("Transcription failed (503)")));
    // Gives the rows below a later creation time than the retry, so it counts as earlier than they
    // are. A tenth of a second is too short to end its back-off.
    clock.advance(std::chrono::milliseconds(100));
    insertRow(QStringLiteral("update"), QStringLiteral("updateGame"), Json{{"gameId", "A"}}, now(),
              QStringLiteral("pending"), now(), QStringLiteral("game"), QStringLiteral("A"));
    insertRow(QStringLiteral("again"), QStringLiteral("retranscribeAudio"), Json{{"audioId", "a1"}, {"gameId", "A"}},
              now(), QStringLiteral("pending"), now(), QStringLiteral("game_log_audio"), QStringLiteral("a1"));

    // update comes after both legacy and the retry in game A and is due all the same. again is
    // held back by the retry, whose audio a1 it shares.
    EXPECT_EQ(idsOf(runTask(queue->getDue(10))), QStringList{QStringLiteral("update")});
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("again"))));
    EXPECT_TRUE(runTask(queue->claimForSending(QStringLiteral("update"))));
    // The one is update, which the claim left as sending. legacy and the retry are waiting, and
    // again is held back.
    EXPECT_EQ(dueFromFullRead(), 1u) << "a full read of the walk sees the same";
}

TEST_F(DueOrderTest, ClaimingMarksTheOperationSendingAndGivesANewLogEntryTheOperationsId) {
    // An id of blanks counts as missing. The attempt count of 2 and the schedule of 11:01 are set
    // so that the checks below can show a claim changes neither.
    insertRow(QStringLiteral("no-id"), QStringLiteral("createGameLog"), Json{{"gameId", "A"}, {"id", "  "}}, at(1),
              QStringLiteral("pending"), at(1), {}, {}, 2);
    insertRow(QStringLiteral("with-id"), QStringLiteral("createGameLog"), Json{{"gameId", "B"}, {"id", "log-1"}},
              at(1));
    insertRow(QStringLiteral("future"), QStringLiteral("updateGame"), Json{{"gameId", "C"}}, at(1),
              QStringLiteral("retrying"), inSeconds(5));
    insertRow(QStringLiteral("dead"), QStringLiteral("updateGame"), Json{{"gameId", "D"}}, at(1),
              QStringLiteral("dead"));

    const std::optional<Json> claimed = runTask(queue->claimForSending(QStringLiteral("no-id")));
    // Stops the test here when the claim came back empty, before the optional is dereferenced.
    ASSERT_TRUE(claimed);
    EXPECT_EQ((*claimed)["status"], "sending");
    EXPECT_EQ((*claimed)["payload"]["id"], "no-id");
    // The new id must be in the stored row and not just in the returned operation. A second claim
    // after an interruption then sends the entry under the same id instead of creating another
    // one.
    const SqlRows row = sql(QStringLiteral("SELECT * FROM offline_outbox WHERE id = 'no-id'"));
    EXPECT_EQ(row[0]["status"], "sending");
    EXPECT_EQ(Json::parse(row[0]["payload_json"].get<std::string>())["id"], "no-id");
    EXPECT_EQ(row[0]["attempt_count"], 2);
    EXPECT_EQ(row[0]["next_attempt_at"], at(1).toStdString());

    // An id the payload already has is kept and not replaced by the operation's.
    EXPECT_EQ((*runTask(queue->claimForSending(QStringLiteral("with-id"))))["payload"]["id"], "log-1");
    // Claimed again after an interrupted run.
    EXPECT_TRUE(runTask(queue->claimForSending(QStringLiteral("with-id"))));
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("future"))));
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("dead"))));
    // An unknown id gives an empty result like a refused claim; it does not throw.
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("gone"))));
    EXPECT_EQ(value(QStringLiteral("SELECT status FROM offline_outbox WHERE id = 'future'")), "retrying");
}

// The due list never shows an operation that is waiting, so a claim has to look for earlier
// operations in the outbox itself. Otherwise late would overtake early during its 60 seconds of
// back-off.
TEST_F(DueOrderTest, AClaimIsHeldBackByAnEarlierOperationEvenWhenThatOneIsNotDue) {
    insertRow(QStringLiteral("early"), QStringLiteral("updateGame"), Json{{"gameId", "A"}}, at(1),
              QStringLiteral("retrying"), inSeconds(60));
    insertRow(QStringLiteral("late"), QStringLiteral("createGameLog"), Json{{"gameId", "A"}}, at(3));
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("late"))));
    // A game named by a number in one payload and by its text in another is one game, as the
    // walk reads it.
    insertRow(QStringLiteral("number-first"), QStringLiteral("updateGame"), Json{{"gameId", 7}}, at(1),
              QStringLiteral("retrying"), inSeconds(60));
    insertRow(QStringLiteral("text-later"), QStringLiteral("createGameLog"), Json{{"gameId", "7"}}, at(3));
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("text-later"))));

    // Equal creation times: the row stored first counts as the earlier one.
    insertRow(QStringLiteral("b-first"), QStringLiteral("updateGame"), Json{{"gameId", "B"}}, at(2));
    // Names game B through its record alone; its payload is empty. The rows stored before and
    // after it name B in the payload alone.
    insertRow(QStringLiteral("b-second"), QStringLiteral("x"), Json::object(), at(2), QStringLiteral("pending"), {},
              QStringLiteral("game"), QStringLiteral("B"));
    insertRow(QStringLiteral("b-third"), QStringLiteral("createGameLog"), Json{{"gameId", "B"}}, at(2));
    EXPECT_FALSE(runTask(queue->claimForSending(QStringLiteral("b-third"))));
    // The second's record is game B, but the first names B only in its payload and has no record.
    EXPECT_TRUE(runTask(queue->claimForSending(QStringLiteral("b-second"))));
    // b-second is already sending, but it was stored later, so it does not block b-first.
    EXPECT_TRUE(runTask(queue->claimForSending(QStringLiteral("b-first"))));
}

// Compares the walk that is kept between calls with one rebuilt from the table after every kind of
// change. The steps build on each other: early, for instance, is inserted, claimed and finally
// acknowledged across several of them, so their order must not change.
TEST_F(DueOrderTest, TheKeptWalkFollowsEveryChangeLikeAFullReadAndAnswersTheCausalTestAlike) {
    // Four games, six records, every operation due: each change below moves the due list.
    for (int i = 0; i < 12; ++i) {
        // The game repeats every 4 rows and the record every 6, so the chains cross: op-6 follows
        // op-2 in game 2 and op-0 in record log-0. At the start the first operation of each game
        // is due, op-0 to op-3, and the other eight are held back.
        insertRow(QStringLiteral("op-%1").arg(i),
                  i % 3 == 0 ? QStringLiteral("updateGame") : QStringLiteral("createGameLog"),
                  Json{{"gameId", std::to_string(i % 4)}}, at(10 + i), QStringLiteral("pending"), {},
                  QStringLiteral("game_log"), QStringLiteral("log-%1").arg(i % 6));
    }
    using Due = std::pair<std::vector<qint64>, std::vector<qint64>>;
    // Fixed for the whole test, and the clock is not advanced either. An operation put into
    // back-off by one step therefore stays out in the later ones.
    const qint64 nowMicros = clock.now().microsSinceEpoch();
    // Returns the kept walk's answer first and the full read's second. Both are asked in one run
    // on the connection, so no step can write in between.
    auto both = [&] {
        return runTask(db().run<Due>([nowMicros](SqliteConnection &c) {
            return Due{outbox::queries::dueRowids(c, nowMicros, 50),
                       outbox::queries::dueRowidsFromFullRead(c, nowMicros, 50)};
        }));
    };
    // For every operation: the causal test as a claim asks it (from the kept walk where that
    // clears it), outside a transaction and in one that has not written yet, and from a read of
    // its neighbours. The three must agree.
    auto causalOf = [](SqliteConnection &c) {
        std::vector<std::array<bool, 3>> answers;
        for (const Json &row : c.query(QStringLiteral("SELECT rowid FROM offline_outbox ORDER BY rowid"))) {
            const qint64 rowid = row["rowid"].get<qint64>();
            const auto neighbours = outbox::queries::readCausalNeighbours(c, rowid);
            // Without neighbours the operation counts as held back, so the reference answer is
            // true in that case.
            const bool read =
                !neighbours || outbox::queries::hasEarlierCausalOperation(*neighbours->table, neighbours->self);
            const bool outside = outbox::queries::hasEarlierCausalOperation(c, rowid);
            // Takes the write lock without having changed a row, which is the situation of a claim
            // just before its update. The rollback ends the transaction before the next row is
            // asked about.
            c.execute(QStringLiteral("BEGIN IMMEDIATE"));
            const bool inside = outbox::queries::hasEarlierCausalOperation(c, rowid);
            c.execute(QStringLiteral("ROLLBACK"));
            answers.push_back({read, outside, inside});
        }
        return answers;
    };
    // Both answers are measured against the one read from the neighbours, so a failure shows which
    // way of asking went wrong.
    auto causalAgrees = [&](const char *name) {
        for (const auto &answer : runTask(db().run<std::vector<std::array<bool, 3>>>(causalOf))) {
            EXPECT_EQ(answer[1], answer[0]) << name;
            EXPECT_EQ(answer[2], answer[0]) << name;
        }
    };
    auto onConnection = [&](std::function<void(SqliteConnection &)> change) {
        runTask(db().run<void>(std::move(change)));
    };
    // moves says whether the due list must differ after the step. It guards the comparison itself:
    // two equal lists prove little if the change never reached the table. An ASSERT inside a
    // change leaves that lambda alone, and the loop goes on.
    const struct {
        const char *name;
        std::function<void()> change;
        bool moves = true;
    } steps[] = {
        {"nothing", [] {}, false},
        {"an earlier operation of a game",
         [&] {
             insertRow(QStringLiteral("early"), QStringLiteral("updateGame"), Json{{"gameId", "2"}}, at(1));
         }},
        {"a claim and a removal",
         [&] {
             ASSERT_TRUE(runTask(queue->claimForSending(QStringLiteral("early"))));
             runTask(queue->removeById(QStringLiteral("op-0")));
         }},
        {"a claim ahead of an acknowledgement, given back",
         [&] {
             // Claims the next operation while early is still in flight. The returned list is the
             // one that holds once early is gone, so op-2, which early was holding back, is
             // already in it.
             const auto ahead = runTask(queue->claimNextAhead(QStringLiteral("early"), 50));
             ASSERT_TRUE(ahead.read);
             ASSERT_TRUE(ahead.claimTried && ahead.claimed);
             // The due list that stands once the operation in flight is gone.
             QStringList afterRemoval;
             // Builds the expected list by deleting early inside a transaction, reading the whole
             // table and rolling back. The kept walk is not asked here, so it cannot confirm its
             // own mistake.
             onConnection([&](SqliteConnection &c) {
                 c.execute(QStringLiteral("BEGIN"));
                 c.execute(QStringLiteral("DELETE FROM offline_outbox WHERE id = 'early'"));
                 afterRemoval = idsOf(outbox::queries::readOperationsByRowid(
                     c, outbox::queries::dueRowidsFromFullRead(c, nowMicros, 50)));
                 c.execute(QStringLiteral("ROLLBACK"));
             });
             EXPECT_EQ(idsOf(ahead.due), afterRemoval);
             const QString first = idsOf(ahead.due).front();
             auto statusOf = [&](const QString &id) {
                 return value(QStringLiteral("SELECT status FROM offline_outbox WHERE id = '%1'").arg(id));
             };
             EXPECT_EQ(statusOf(QStringLiteral("early")), "sending") << "the operation in flight stays";
             EXPECT_EQ(statusOf(first), "sending");
             // The returned list has the status from before the claim, and that is what the
             // release puts back. This is why the step as a whole does not move the due list.
             runTask(queue->releaseClaim(first, outbox::textOf(ahead.due.front(), "status").value_or(QString())));
             EXPECT_EQ(statusOf(first), ahead.due.front()["status"]);
             // A release restores a sendable state; it must refuse to turn an operation into a
             // dead letter.
             EXPECT_THROW(runTask(queue->releaseClaim(first, QStringLiteral("dead"))), std::invalid_argument);
         },
         false},
        {"an acknowledgement that takes the next batch",
         [&] {
             const auto next = runTask(queue->removeByIdThenClaimNext(QStringLiteral("early"), 50));
             ASSERT_TRUE(next.read);
             ASSERT_TRUE(next.claimTried && next.claimed);
             // The operation claimed in the same call is now sending and stays in the list, so a
             // fresh getDue gives the same ids.
             EXPECT_EQ(idsOf(next.due), idsOf(runTask(queue->getDue(50))));
             const QString first = idsOf(next.due).front();
             EXPECT_EQ(value(QStringLiteral("SELECT status FROM offline_outbox WHERE id = '%1'").arg(first)),
                       "sending");
             EXPECT_FALSE(value(QStringLiteral("SELECT count(*) FROM offline_outbox WHERE id = 'early'")).get<int>());
         }},
        {"a dead letter and a back-off",
         [&] {
             // The two failures act differently on their games. op-1 is dead and frees op-5 in
             // game 1, while op-3 is in back-off and keeps game 3 waiting.
             runTask(queue->markFailure(QStringLiteral("op-1"), QStringLiteral("refused"), true));
             runTask(queue->markFailure(QStringLiteral("op-3"), QStringLiteral("offline")));
         }},
        {"a payload that moves to another game",
         [&] {
             // op-2 leaves game 2 for game 9, so op-6 becomes the first of game 2 and is due. A
             // walk that kept the old game would go on holding it back.
             runTask(queue->updatePayload(QStringLiteral("op-2"), Json{{"gameId", "9"}}));
         }},
        {"a rolled back transaction the walk looked into",
         [&] {
             onConnection([nowMicros](SqliteConnection &c) {
                 // Moves op-11 to 10:00, ahead of every other row, so inside the transaction it
                 // passes op-3 and holds back op-5, whose record log-5 it shares. After the
                 // rollback none of this may remain in the kept walk, hence moves is false.
                 c.execute(QStringLiteral("BEGIN"));
                 c.execute(QStringLiteral("DELETE FROM offline_outbox WHERE id IN ('early', 'op-2')"));
                 c.execute(QStringLiteral("UPDATE offline_outbox SET created_at = '2026-03-01T10:00:00.000Z' "
                                          "WHERE id = 'op-11'"));
                 EXPECT_EQ(outbox::queries::dueRowids(c, nowMicros, 50),
                           outbox::queries::dueRowidsFromFullRead(c, nowMicros, 50));
                 // A transaction that has written answers from the rows it sees.
                 for (const Json &row : c.query(QStringLiteral("SELECT rowid FROM offline_outbox"))) {
                     const qint64 rowid = row["rowid"].get<qint64>();
                     // The rowids come from the same transaction, so the neighbours exist and are
                     // dereferenced without a check.
                     const auto neighbours = outbox::queries::readCausalNeighbours(c, rowid);
                     EXPECT_EQ(outbox::queries::hasEarlierCausalOperation(c, rowid),
                               outbox::queries::hasEarlierCausalOperation(*neighbours->table, neighbours->self))
                         << rowid;
                 }
                 c.execute(QStringLiteral("ROLLBACK"));
             });
         },
         false},
        {"a replace over an existing id",
         [&] {
             // SQLite carries out a replace by deleting the old row and inserting a new one, here
             // under a new rowid. The columns not listed fall back to their defaults, so op-5 also
             // loses its record and now belongs to game 7.
             onConnection([](SqliteConnection &c) {
                 c.execute(QStringLiteral(
                     "INSERT OR REPLACE INTO offline_outbox (id, operation_type, payload_json, created_at, updated_at) "
                     "SELECT id, 'updateGame', '{\"gameId\":\"7\"}', created_at, updated_at FROM offline_outbox "
                     "WHERE id = 'op-5'"));
             });
         }},
        {"a write through another connection",
         [&] {
             onConnection([](SqliteConnection &c) {
                 // The row disappears without a statement on the connection that keeps the walk,
                 // so the walk has to notice foreign writes as well. No transaction is open on c
                 // here, which would otherwise get in the way of the second connection.
                 const std::unique_ptr<SqliteConnection> other = SqliteConnection::open(c.path());
                 other->execute(QStringLiteral("DELETE FROM offline_outbox WHERE id = 'op-4'"));
             });
         }},
        {"everything cleared, then one new",
         [&] {
             onConnection([](SqliteConnection &c) { c.execute(QStringLiteral("DELETE FROM offline_outbox")); });
             // Needed after the delete because the loop demands a due list that is not empty; two
             // empty lists would agree without showing anything.
             insertRow(QStringLiteral("last"), QStringLiteral("createGameLog"), Json{{"gameId", "1"}}, at(30));
         }},
    };
    Due before = both();
    for (const auto &step : steps) {
        step.change();
        const Due after = both();
        EXPECT_EQ(after.first, after.second) << step.name;
        EXPECT_FALSE(after.second.empty()) << step.name;
        // Compares full reads from before and after, so the question whether a step moved the list
        // does not depend on the kept walk.
        EXPECT_EQ(after.second != before.second, step.moves) << step.name;
        causalAgrees(step.name);
        before = after;
    }
}

} // namespace
} // namespace quorvel::test
