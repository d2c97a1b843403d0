// Failed sends: back-off, dead letters, resuming, retrying and editing queued operations.
#include "outbox_fixture.h"

#include "services/core/service_errors.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/payloads/game_log_payloads.h"
#include "support/typed_payloads.h"

namespace quorvel::test {
namespace {

using FailureTest = OutboxTest;

// The expected wait is 2^(attempt-1) seconds, held between 1 and 900. Attempt 5 gives 2^4 = 16 and
// attempt 10 gives 512, while attempt 11 would give 1024 and is cut to 900. Zero and negative
// attempts count as the first one.
TEST(OutboxBackoff, DoublesFromOneSecondUpToFifteenMinutes) {
    // The pair 10 and 11 pins the step at which the cap takes over. The attempt of 1000 checks
    // that a huge count still ends at the cap, where a plain doubling would overflow 64 bits long
    // before.
    const std::pair<qint64, qint64> cases[] = {{-3, 1},  {0, 1},    {1, 1},    {2, 2},    {5, 16},
                                               {9, 256}, {10, 512}, {11, 900}, {12, 900}, {1000, 900}};
    for (const auto &[attempt, seconds] : cases) {
        EXPECT_EQ(outbox::computeBackoff(attempt).count(), seconds) << attempt;
    }
}

// Two ways to match are covered: the code 42501 at the start of the text, after optional blanks
// and followed by a colon or the end, or one of the two phrases in any letter case. The code later
// in the text does not count, nor does a longer number such as 425012.
TEST(OutboxPermissionTest, RecognisesTheCodeAndTheServersWords) {
    const std::pair<std::optional<QString>, bool> cases[] = {
        {QStringLiteral("42501: new row violates policy"), true},
        {QStringLiteral("   42501: x"), true},
        {QStringLiteral("42501"), true},
        {QStringLiteral("425012: other"), false},
        {QStringLiteral("Permission Denied For table games"), true},
        {QStringLiteral("violates ROW-LEVEL SECURITY policy"), true},
        {QStringLiteral("x 42501: later in the text"), false},
        {QStringLiteral(""), false},
        {std::nullopt, false},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(OfflineQueueService::isPermissionDeniedFailure(text), expected)
            << text.value_or(QStringLiteral("<null>")).toStdString();
    }
}

// Uses one operation throughout, so the attempt count carries over from each failure to the next.
// The clock stands still, so every expected due time is measured from the same moment.
TEST_F(FailureTest, EachFailureWaitsLongerAndAPermanentOneMakesADeadLetter) {
    runTask(queue->add(typedPayload(QStringLiteral("updateGame"), Json{{"gameId", "g"}})));
    const QString id = QString::fromStdString(runTask(queue->getPending()).front()["id"]);
    // Each pair is the attempt count after the failure and the wait it earns, following
    // computeBackoff: the third failure waits 2^2 = 4 seconds, the fifth 2^4 = 16.
    const std::pair<int, qint64> waits[] = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}};
    for (const auto &[attempt, seconds] : waits) {
        runTask(queue->markFailure(id, QStringLiteral("timeout")));
        const Json op = *stored(id);
        EXPECT_EQ(op["attemptCount"], attempt);
        EXPECT_EQ(op["status"], "retrying");
        EXPECT_EQ(op["nextAttemptAt"], inSeconds(seconds).toStdString()) << attempt;
        EXPECT_EQ(op["lastError"], "timeout");
    }
    // The third argument marks the failure as permanent. It still counts as an attempt, so five
    // earlier failures make this the sixth, but the due time is cleared because a dead letter is
    // not waiting for another try.
    runTask(queue->markFailure(id, QStringLiteral("P0001: refused"), true));
    const Json dead = *stored(id);
    EXPECT_EQ(dead["status"], "dead");
    EXPECT_EQ(dead["attemptCount"], 6);
    EXPECT_EQ(dead["deadLetterAt"], now().toStdString());
    EXPECT_EQ(dead["nextAttemptAt"], nullptr);
    // A dead letter no longer counts as pending, although its row is still stored.
    EXPECT_EQ(runTask(queue->pendingCount()), 0);
    // An unknown id must be ignored without an exception, since a failure may be reported for an
    // operation that has been removed meanwhile.
    runTask(queue->markFailure(QStringLiteral("gone"), QStringLiteral("x")));
}

// Three rows in different states show how narrow resuming is: the retrying row changes, while the
// one being sent and the dead one keep their status.
TEST_F(FailureTest, ResumingMakesRetryingOperationsDueAndKeepsTheirAttempts) {
    insertRow(QStringLiteral("retrying"), QStringLiteral("updateGame"), Json{{"gameId", "1"}}, now(),
              QStringLiteral("retrying"), inSeconds(500), {}, {}, 4);
    insertRow(QStringLiteral("sending"), QStringLiteral("updateGame"), Json{{"gameId", "2"}}, now(),
              QStringLiteral("sending"), inSeconds(500));
    insertRow(QStringLiteral("dead"), QStringLiteral("updateGame"), Json{{"gameId", "3"}}, now(),
              QStringLiteral("dead"));
    // Moving the clock separates the time of the resume from the time the rows were made, so the
    // check on nextAttemptAt proves that the resume stamps the current time.
    clock.advance(std::chrono::seconds(3));
    runTask(queue->resumeRetryingOperations());
    const Json resumed = *stored(QStringLiteral("retrying"));
    EXPECT_EQ(resumed["status"], "pending");
    EXPECT_EQ(resumed["nextAttemptAt"], now().toStdString());
    EXPECT_EQ(resumed["attemptCount"], 4);
    EXPECT_EQ((*stored(QStringLiteral("sending")))["status"], "sending");
    EXPECT_EQ((*stored(QStringLiteral("dead")))["status"], "dead");

    // The kept count of 4 becomes 5 here, so the wait is 2^4 = 16 seconds. Had resuming reset the
    // count, the back-off would start again at 1 second.
    runTask(queue->markFailure(QStringLiteral("retrying"), QStringLiteral("again")));
    EXPECT_EQ((*stored(QStringLiteral("retrying")))["nextAttemptAt"], inSeconds(16).toStdString());
    // Attempted before, so an edit of it is refused even while it is pending.
    runTask(queue->resumeRetryingOperations());
    EXPECT_THROW(runTask(queue->updatePayload(QStringLiteral("retrying"), Json::object())), StateError);
}

// An upload is mirrored in offline_media_uploads, so the status and attempt count there must
// follow the outbox row both when it dies and when it is retried.
TEST_F(FailureTest, RetryingADeadLetterStartsItAfreshWithItsMediaRow) {
    runTask(queue->add(typedPayload(QStringLiteral("uploadAudio"), Json{{"gameId", "g"}, {"path", "/a.m4a"}})));
    const QString id = QString::fromStdString(runTask(queue->getPending()).front()["id"]);
    for (int i = 0; i < 6; ++i) {
        runTask(queue->markFailure(id, QStringLiteral("x")));
    }
    runTask(queue->markFailure(id, QStringLiteral("file gone"), true));
    // The query joins both columns into one text: six ordinary failures and the permanent one make
    // 7 attempts, hence "dead7".
    EXPECT_EQ(value(QStringLiteral("SELECT status || attempt_count FROM offline_media_uploads")), "dead7");
    // Without this step the new due time could not be told from one left over from the creation of
    // the operation.
    clock.advance(std::chrono::seconds(60));
    runTask(queue->retryDeadLetter(id));
    const Json op = *stored(id);
    EXPECT_EQ(op["status"], "pending");
    EXPECT_EQ(op["attemptCount"], 0);
    EXPECT_EQ(op["lastError"], nullptr);
    EXPECT_EQ(op["deadLetterAt"], nullptr);
    EXPECT_EQ(op["nextAttemptAt"], now().toStdString());
    EXPECT_EQ(value(QStringLiteral("SELECT status || attempt_count FROM offline_media_uploads")), "pending0");
    // The due time equals the current time exactly, so this also shows that an operation is due at
    // that very moment and not just after it.
    EXPECT_EQ(idsOf(runTask(queue->getDue(5))), QStringList{id});
}

// Made "pending" and never attempted while on its way, the operation would take a later edit in
// place, and the acknowledgement of its send would delete the edit with it.
TEST_F(FailureTest, ARetryOfAnOperationBeingSentLeavesItSoALaterEditOutlivesItsAcknowledgement) {
    insertRow(QStringLiteral("log"), QStringLiteral("createGameLog"),
              Json{{"gameId", "4"}, {"id", "l4"}, {"message", "first"}}, QStringLiteral("2026-03-01T11:00:00.000Z"),
              QStringLiteral("retrying"), now(), QStringLiteral("game_log"), QStringLiteral("l4"), 2);
    // The claim moves the row from retrying to sending. It can succeed because the row was stored
    // as due now.
    ASSERT_TRUE(runTask(queue->claimForSending(QStringLiteral("log"))));
    runTask(queue->retryDeadLetter(QStringLiteral("log")));
    const Json sending = *stored(QStringLiteral("log"));
    EXPECT_EQ(sending["status"], "sending");
    EXPECT_EQ(sending["attemptCount"], 2);

    // The create is in flight, so the edit is stored as a separate updateGameLog operation. That
    // row has its own id, which is why removing "log" on the next line leaves it alone.
    runTask(queue->updatePayload(QStringLiteral("log"), Json{{"gameId", "4"}, {"id", "l4"}, {"message", "edited"}}));
    runTask(queue->removeById(QStringLiteral("log"))); // the send's acknowledgement
    const std::vector<Json> left = runTask(queue->getPending());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["type"], "updateGameLog");
    EXPECT_EQ(left[0]["payload"]["message"], "edited");
}

// What an edit does depends on the row. Never attempted or dead: the payload is replaced in place.
// An attempted create: a follow-up update is queued behind it. An attempted update: the edit is
// refused with a StateError.
TEST_F(FailureTest, EditsReplaceUntouchedPayloadsAndFollowUpCreatesInFlight) {
    insertRow(QStringLiteral("fresh"), QStringLiteral("updateGame"), Json{{"gameId", "1"}, {"v", 1}}, now());
    insertRow(QStringLiteral("retrying"), QStringLiteral("updateGame"), Json{{"gameId", "2"}}, now(),
              QStringLiteral("retrying"), inSeconds(1), {}, {}, 1);
    insertRow(QStringLiteral("dead"), QStringLiteral("updateGame"), Json{{"gameId", "3"}}, now(),
              QStringLiteral("dead"), {}, {}, {}, 3);
    insertRow(QStringLiteral("sending-log"), QStringLiteral("createGameLog"), Json{{"gameId", "4"}, {"id", "l4"}},
              QStringLiteral("2026-03-01T11:00:00.000Z"), QStringLiteral("sending"), now(), QStringLiteral("game_log"),
              QStringLiteral("l4"));
    insertRow(QStringLiteral("retrying-chat"), QStringLiteral("createGameChatMessage"), Json{{"gameId", "5"}}, now(),
              QStringLiteral("retrying"), now(), {}, {}, 2);

    runTask(queue->updatePayload(QStringLiteral("fresh"), Json{{"gameId", "1"}, {"v", 2}}));
    EXPECT_EQ((*stored(QStringLiteral("fresh")))["payload"]["v"], 2);
    runTask(queue->updatePayload(QStringLiteral("dead"), Json{{"gameId", "3"}, {"v", 2}}));
    EXPECT_EQ((*stored(QStringLiteral("dead")))["payload"]["v"], 2);
    // Editing a dead letter does not revive it; that takes a separate call to retryDeadLetter.
    EXPECT_EQ((*stored(QStringLiteral("dead")))["status"], "dead");
    // A typed payload of another operation changes nothing.
    EXPECT_THROW(
        runTask(queue->updatePayload(QStringLiteral("fresh"),
                                     outbox::QueuedPayload(outbox::payloads::DeleteGameLog{
                                         {}, QStringLiteral("l1"), QStringLiteral("1"), QStringLiteral("o")}))),
        ArgumentError);
    // Still 2 from the edit above, so the type mismatch is detected before anything is written.
    EXPECT_EQ((*stored(QStringLiteral("fresh")))["payload"]["v"], 2);

    // A try block is used because the message is compared too; ADD_FAILURE reports the case where
    // nothing is thrown.
    try {
        runTask(queue->updatePayload(QStringLiteral("retrying"), Json::object()));
        ADD_FAILURE() << "edit of a retrying update accepted";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Diese Aktion wird bereits synchronisiert. Bitte danach erneut "
                                                  "bearbeiten."));
    }
    try {
        runTask(queue->updatePayload(QStringLiteral("gone"), Json::object()));
        ADD_FAILURE() << "edit of a missing operation accepted";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Die vorgemerkte Aktion wurde bereits abgeschlossen oder entfernt."));
    }

    // The later time gives the follow-ups a newer createdAt than the rows stored above, which
    // places them at the end of the pending list.
    clock.advance(std::chrono::seconds(1));
    runTask(queue->updatePayload(QStringLiteral("sending-log"), Json{{"gameId", "4"}, {"message", "edited"}}));
    runTask(queue->updatePayload(QStringLiteral("retrying-chat"), Json{{"gameId", "5"}, {"message", "edited"}}));
    const std::vector<Json> pending = runTask(queue->getPending());
    // Five rows were inserted and two follow-ups added, which makes seven; the dead one is not
    // listed, leaving six. The row being sent still counts as pending.
    ASSERT_EQ(pending.size(), 6u);
    const Json &logFollowUp = pending[4];
    EXPECT_EQ(logFollowUp["type"], "updateGameLog");
    EXPECT_EQ(logFollowUp["status"], "pending");
    EXPECT_EQ(logFollowUp["payload"]["message"], "edited");
    // The edit named no aggregate, so type and id are taken over from the create. This ties the
    // follow-up to the same log entry.
    EXPECT_EQ(logFollowUp["aggregateType"], "game_log");
    EXPECT_EQ(logFollowUp["aggregateId"], "l4");
    EXPECT_EQ(logFollowUp["createdAt"], now().toStdString());
    EXPECT_EQ(pending[5]["type"], "updateGameChatMessage");
    // The edit left out the id, so finding it here shows that the payload in flight was neither
    // replaced nor merged.
    EXPECT_EQ((*stored(QStringLiteral("sending-log")))["payload"]["id"], "l4");
    EXPECT_EQ((*stored(QStringLiteral("sending-log")))["status"], "sending");
    // The follow-up waits behind the create it edits.
    EXPECT_FALSE(runTask(queue->claimForSending(QString::fromStdString(logFollowUp["id"]))));
}

} // namespace
} // namespace quorvel::test
