/*
 * Drives the sync service with a local store, a scripted remote and a clock that moves only when a
 * test advances it. A test queues sessions and segments, scripts the remote's failures and then
 * creates the service, which begins its first pass without a further call. Passes run on the event
 * loop, so the tests poll for a state before they check anything. The outcome is read from three
 * places: the calls the remote logged, the store's pending counts and the service's retry state.
 * Absence of work is checked after draining events for a while, so that a wrong call has time to
 * show up.
 */
#include "radio_protocol_fakes.h"
#include "radio_store_fixture.h"
#include "services/radio_protocol/radio_protocol_sync_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "utils/fire_and_forget.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using test::drainEvents;
using test::pollUntil;
using test::runTask;

// The service is the last member, and TearDown drops it explicitly, so it goes before the remote,
// the flag and the progress list that its callbacks reach through this fixture.
class RadioProtocolSyncTest : public test::RadioStoreTest {
protected:
    test::FakeRadioRemote remote;
    // Read through a lambda whenever the service asks, so a test can cut or restore the connection
    // in the middle of a pass.
    bool online = true;
    QStringList progress;
    std::unique_ptr<RadioProtocolSyncService> sync;

    // Waits for the pass, lets posted work run and only then destroys the service. A test that has
    // already reset it gets through the wait at once.
    void TearDown() override {
        // A pass still running would be cut off at its next await, and its work left in the queue.
        EXPECT_TRUE(pollUntil([&] { return !sync || !sync->passRunning(); }));
        drainEvents(20ms);
        sync.reset();
    }

    // An ended session of the account with its segments; false leaves that segment's file out.
    void addSession(const QString &id, std::initializer_list<bool> files) {
        RadioProtocolSession s;
        s.id = id;
        s.organizationId = QStringLiteral("org");
        s.createdBy = QStringLiteral("member");
        // Taken from the fake clock, so sessions get different start times only if the test
        // advances the clock between two calls.
        s.startedAt = clock.now();
        s.legalConfirmationAt = s.startedAt;
        // The end is filled in from the start although the clock has not moved: the session counts
        // as over, and its final analysis can follow as soon as its segments are up.
        s.endedAt = s.startedAt.addSeconds(40);
        s.status = QStringLiteral("uploading");
        // The account is the one startSync() hands to the service, and the session is stored
        // before the segments that refer to it.
        runTask(store.saveSession(s, "acc"));
        int sequence = 0;
        for (bool withFile : files) {
            RadioProtocolSegment g;
            g.id = id + QStringLiteral("-") + QString::number(sequence);
            g.sessionId = id;
            // The id above uses the number before it is raised, so addSession("s", {false, true})
            // gives s-0 without a file and s-1 with one.
            g.sequenceNo = sequence++;
            g.sha256 = QString(64, QLatin1Char('b'));
            g.mimeType = QStringLiteral("audio/wav");
            // Set even when no file is written, which gives a queued segment whose path leads
            // nowhere.
            g.localPath = dir.filePath(g.id + QStringLiteral(".wav"));
            if (withFile) {
                // The file closes at the end of this block, so its bytes are on disk before the
                // segment is queued.
                QFile file(*g.localPath);
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(QByteArray(100, 'x'));
            }
            runTask(store.saveSegment(g));
        }
    }

    // Separate from the fixture's set-up because the first pass begins on its own: whatever it
    // should find has to be queued and scripted before this call.
    void startSync() {
        sync = std::make_unique<RadioProtocolSyncService>(
            RadioProtocolSyncService::Environment{store, remote, clock, [this] { return online; },
                                                  [] { return QStringLiteral("acc"); }},
            [this](const QString &session, int pending, bool uploading, const std::optional<QString> &error) {
                // One line per report: session, pending segments, uploading as 1 or 0, error.
                // "s:1:0:Connection refused" means one segment left and no upload running; without
                // an error the line ends in a colon, as in "s:0:0:".
                progress.append(
                    QStringLiteral("%1:%2:%3:%4").arg(session).arg(pending).arg(uploading).arg(error.value_or("")));
            });
    }
};

// One session that does not go out holds back neither the other sessions, nor their segments
// and final analyses; it waits for the back-off with its own segments.
TEST_F(RadioProtocolSyncTest, AFailingSessionOrAnalysisHoldsBackNoOther) {
    addSession(QStringLiteral("s1"), {true});
    // The steps of one second give the three sessions different start times.
    clock.advance(1s);
    addSession(QStringLiteral("s2"), {true});
    clock.advance(1s);
    addSession(QStringLiteral("s3"), {true});
    remote.unreachableSessions = {QStringLiteral("s1")};
    remote.refusedFinalizations = {QStringLiteral("s2")};
    startSync();
    // The count is needed as well: before the first pass begins no pass is running either, and the
    // wait would end too early.
    ASSERT_TRUE(pollUntil([&] { return sync->passesStarted() >= 1 && !sync->passRunning(); }));
    QStringList uploads = remote.callsStartingWith(QStringLiteral("upload:"));
    // Sorted because the order of the uploads is not part of what is checked.
    uploads.sort();
    EXPECT_EQ(uploads, (QStringList{"upload:s2-0", "upload:s3-0"}));
    EXPECT_EQ(remote.callsStartingWith(QStringLiteral("finalize:")), QStringList{"finalize:s3"});
    EXPECT_EQ(runTask(store.pendingCount(QStringLiteral("s1"))), 1) << "its segment waits for its session";
    EXPECT_TRUE(sync->retryPending());

    remote.unreachableSessions.clear();
    remote.refusedFinalizations.clear();
    // Five seconds is the first step of the back-off, and one pass then makes up for both
    // failures.
    clock.advance(5s);
    ASSERT_TRUE(pollUntil([&] { return sync->passesStarted() >= 2 && !sync->passRunning(); }));
    EXPECT_EQ(runTask(store.pendingCount(QStringLiteral("s1"))), 0);
    // The log runs on from the first pass: s3 was done there and does not come again, s1 and s2
    // follow in the second.
    EXPECT_EQ(remote.callsStartingWith(QStringLiteral("finalize:")),
              (QStringList{"finalize:s3", "finalize:s1", "finalize:s2"}));
    EXPECT_FALSE(sync->retryPending());
}

TEST_F(RadioProtocolSyncTest, FailedUploadsWaitFiveTenTwentySecondsThenTheLadderStartsAgain) {
    addSession("s", {true});
    // The first attempt and those after 5 s and 10 s fail; the one after 20 s gets through.
    remote.failUploads = 3;
    startSync();
    ASSERT_TRUE(pollUntil([&] { return sync->retryPending(); }));
    // After the first two waits the poll ends on a newly armed retry. After the third no retry
    // follows, so it ends on the final analysis instead.
    for (qint64 wait : {5000, 10000, 20000}) {
        EXPECT_EQ(clock.nextTimerInMillis(), wait);
        ASSERT_TRUE(sync->retryPending());
        clock.advance(std::chrono::milliseconds(wait));
        ASSERT_TRUE(
            pollUntil([&] { return sync->retryPending() || !remote.callsStartingWith("finalize:").isEmpty(); }));
    }
    // The fourth attempt uploads, and the session's final analysis follows in the same pass.
    ASSERT_TRUE(pollUntil([&] { return sync->retryAttempt() == 0; })) << "the complete pass resets the ladder";
    EXPECT_EQ(remote.callsStartingWith("upload-failed:").size(), 3);
    EXPECT_EQ(remote.callsStartingWith("upload:").size(), 1);
    EXPECT_EQ(remote.callsStartingWith("finalize:").size(), 1);
    EXPECT_FALSE(sync->retryPending());
    EXPECT_EQ(sync->retryAttempt(), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("s-0.wav"))) << "an uploaded file leaves the device";
    // Shows that a failed upload leaves its segment counted as pending.
    EXPECT_TRUE(progress.contains(QStringLiteral("s:1:0:Connection refused")));
    EXPECT_EQ(progress.last(), QStringLiteral("s:0:0:"));

    // A later failure starts at 5 s again.
    addSession("t", {true});
    remote.failUploads = 1;
    fireAndForget(sync->syncNow(), "test");
    ASSERT_TRUE(pollUntil([&] { return sync->retryPending(); }));
    // Without the reset this would go on with a longer wait.
    EXPECT_EQ(clock.nextTimerInMillis(), 5000);
}

TEST_F(RadioProtocolSyncTest, CallsDuringAPassGiveExactlyOneMorePass) {
    addSession("s", {true});
    // The upload stays at this gate until setValue(), so the pass is certain to be running when
    // the two calls below arrive.
    remote.uploadGate = std::make_shared<Completion<void>>();
    startSync();
    ASSERT_TRUE(pollUntil([&] { return sync->passesStarted() == 1 && remote.uploadsAtGate == 1; }));
    fireAndForget(sync->syncNow(), "test");
    fireAndForget(sync->syncNow(), "test");
    // Neither call has started a pass beside the running one; they are only noted.
    EXPECT_EQ(sync->passesStarted(), 1);
    remote.uploadGate->setValue();
    ASSERT_TRUE(pollUntil([&] { return sync->passesStarted() == 2; }));
    // Gives a third pass, if the two calls had been queued one by one, the time to start.
    drainEvents(100ms);
    EXPECT_EQ(sync->passesStarted(), 2);
    // The second pass finds nothing left to upload.
    EXPECT_EQ(remote.callsStartingWith("upload:").size(), 1);
}

TEST_F(RadioProtocolSyncTest, AMissingFileIsSetAsideAndHoldsNothingBack) {
    // The segment without a file comes first, so it could block the one behind it.
    addSession("s", {false, true});
    startSync();
    ASSERT_TRUE(pollUntil([&] { return !remote.callsStartingWith("finalize:").isEmpty(); }));
    // Counts the calls of whatever kind that name s-1.
    EXPECT_EQ(remote.calls.filter("s-1").size(), 1) << "the segment behind it went up";
    EXPECT_FALSE(sync->retryPending());
    EXPECT_EQ(runTask(store.pendingCount("s")), 0);
    EXPECT_TRUE(runTask(store.pendingSegments("acc")).isEmpty()) << "out of the queue for good";
    // The 1 is the segment still waiting behind the one set aside.
    EXPECT_TRUE(progress.contains(QStringLiteral("s:1:0:Segment file is missing")));
}

TEST_F(RadioProtocolSyncTest, OfflineNothingIsSentAndTheNextChangeStartsAPass) {
    addSession("s", {true});
    online = false;
    startSync();
    drainEvents(50ms);
    // An explicit call while offline sends nothing and arms no retry; the change of connectivity
    // is what brings the next pass.
    fireAndForget(sync->syncNow(), "test");
    EXPECT_TRUE(remote.calls.isEmpty());
    EXPECT_FALSE(sync->retryPending());
    online = true;
    sync->onConnectivityChanged();
    ASSERT_TRUE(pollUntil([&] { return !remote.callsStartingWith("finalize:").isEmpty(); }));
}

TEST_F(RadioProtocolSyncTest, ALostConnectionEndsThePassWithoutARetry) {
    addSession("s", {true, true});
    remote.uploadGate = std::make_shared<Completion<void>>();
    startSync();
    ASSERT_TRUE(pollUntil([&] { return sync->passesStarted() == 1 && remote.uploadsAtGate == 1; }));
    // The connection goes while the first upload is held at the gate. That upload still completes,
    // but the second segment is not begun, so one stays pending and the session gets no final
    // analysis.
    online = false;
    remote.uploadGate->setValue();
    drainEvents(100ms);
    EXPECT_EQ(remote.callsStartingWith("upload:").size(), 1);
    EXPECT_FALSE(sync->retryPending());
    EXPECT_EQ(runTask(store.pendingCount("s")), 1) << "the rest keeps its state";
    EXPECT_TRUE(remote.callsStartingWith("finalize:").isEmpty());
}

TEST_F(RadioProtocolSyncTest, AServiceThatGoesDuringAnUploadEndsItsPassWithoutTouchingItself) {
    addSession("s", {true});
    remote.uploadGate = std::make_shared<Completion<void>>();
    startSync();
    ASSERT_TRUE(pollUntil([&] { return remote.uploadsAtGate == 1; }));
    // The pass is suspended at the gate at this point. Opening the gate resumes it after its
    // service is gone, so it must see that and stop before it uses a member.
    sync.reset(); // as at signing out
    remote.uploadGate->setValue();
    drainEvents(100ms);
    EXPECT_TRUE(remote.callsStartingWith("finalize:").isEmpty());
    // The remote has finished the upload, but the pass no longer records it, so the segment
    // remains in the store's queue.
    EXPECT_EQ(runTask(store.pendingCount("s")), 1) << "the segment stays queued for the next pass";
}

TEST_F(RadioProtocolSyncTest, ARefusedFinalAnalysisIsRetriedLikeAnOutage) {
    addSession("s", {true});
    remote.failFinalizations = 1;
    startSync();
    ASSERT_TRUE(pollUntil([&] { return sync->retryPending(); }));
    // The segment is up, yet the session is still listed as awaiting its final analysis; this is
    // what the retry picks up.
    EXPECT_EQ(runTask(store.sessionsAwaitingFinalization("acc")).size(), 1);
    clock.advance(5s);
    ASSERT_TRUE(pollUntil([&] { return !remote.callsStartingWith("finalize:").isEmpty(); }));
    EXPECT_EQ(remote.callsStartingWith("upload:").size(), 1) << "an uploaded segment is not sent twice";
}

} // namespace
} // namespace quorvel
