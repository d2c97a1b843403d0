/*
 * Drives the recording service through start, pause, stop, upload and recovery without a
 * microphone, a backend or real waiting. The fixture feeds numbered audio and moves the fake clock
 * in step with it, so segment borders fall at exact offsets and each stored byte can be compared
 * with what was fed. A test has to start a session before it records, because the feeding helper
 * measures from the session's start. Being offline is the default; tests of the upload switch it
 * on before they start.
 */
#include "radio_protocol_fakes.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include "platform/wav_format.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using test::pollUntil;
using test::runTask;

// The service over a fake recorder, a fake backend and a clock the test moves; offline, so the
// segments stay in the store.
class RadioProtocolRecordingTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::FakeClock clock;
    std::shared_ptr<SqliteWorker> worker = std::make_shared<SqliteWorker>();
    test::FakeRadioRemote remote;
    // Points into the recorder that the service owns after SetUp, so it must not be used once
    // TearDown has dropped the service.
    test::FakeRadioRecorder *recorder = nullptr;
    // The service asks for it through a lambda, so a test can change it at any time after SetUp.
    bool online = false;
    std::unique_ptr<RadioProtocolRecordingService> service;
    // Index of the next sample, so each chunk continues the count of the one before and a lost or
    // swapped chunk shows up in the data.
    qint64 samplesFed = 0;
    // What record() has fed so far, to be compared with the joined contents of the segment files.
    QByteArray fed;
    // Where the next segment rotation falls, milliseconds after the start.
    qint64 nextRotation = 20000;

    void SetUp() override {
        auto fake = std::make_unique<test::FakeRadioRecorder>();
        // Taken before the move below, after which the unique_ptr is empty.
        recorder = fake.get();
        service = std::make_unique<RadioProtocolRecordingService>(RadioProtocolRecordingService::Environment{
            std::move(fake), std::make_unique<RadioProtocolLocalStore>(worker, dir.path(), clock), remote, clock,
            dir.path(), [this] { return online; }, [] { return QStringLiteral("account-1"); }});
    }

    void TearDown() override {
        // Lets queued events run while the service still exists, then destroys it before the
        // clock, the backend and the directory it was built with.
        test::drainEvents(20ms);
        service.reset();
    }

    void startTest(std::optional<std::chrono::milliseconds> autoStop = std::nullopt) {
        // A failure inside start() is thrown again here, which the tests for refused starts depend
        // on.
        runTask(service->start(autoStop, std::nullopt, "member-1", "org-1", "Test"));
    }

    // Feeds audio for the given time in 100 ms chunks, moving the clock along; waits at every
    // segment border until the closed segment is stored.
    void record(std::chrono::milliseconds length) {
        // One step is 100 ms of 16 kHz audio, that is 1600 samples or 3200 bytes. The chunk is fed
        // before the clock moves, so the audio from 19.9 s to 20.0 s still belongs to the segment
        // that closes at 20 s.
        for (qint64 t = 0; t < length.count(); t += 100) {
            const QByteArray chunk = test::countingChunk(samplesFed);
            recorder->feed(chunk);
            fed.append(chunk);
            samplesFed += 1600;
            // Read before the clock moves, since advancing it may already close and store the
            // segment; a later reading could include it, and the wait below would never see a
            // rise.
            const int before = service->currentState().pendingSegments;
            // True for the step that lands exactly on the border, for example 19900 + 100 = 20000.
            // After a pause the border shifts, and the test has to set nextRotation itself.
            const bool border = offsetMs() + 100 == nextRotation;
            clock.advance(100ms);
            if (border) {
                nextRotation += 20000;
                // A failed ASSERT leaves this helper only; the calling test goes on.
                ASSERT_TRUE(pollUntil([&] { return service->currentState().pendingSegments > before; }));
            }
        }
    }

    // Time since the session's start by the fake clock, pauses included. It needs a session, as
    // the optional is read unchecked.
    qint64 offsetMs() const { return service->currentState().session->startedAt.microsTo(clock.now()) / 1000; }

    QList<RadioProtocolSegment> segments() {
        auto list = runTask(service->store().pendingSegments("account-1"));
        // Sorted here so that the tests can use the segment number as the index.
        std::sort(list.begin(), list.end(), [](auto &a, auto &b) { return a.sequenceNo < b.sequenceNo; });
        return list;
    }

    QString storedStatus() {
        // Looks at the first session alone, so it suits tests that have stored just one.
        const auto sessions = runTask(service->store().sessions("org-1", "account-1"));
        return sessions.isEmpty() ? QString() : sessions.first().status;
    }
};

TEST_F(RadioProtocolRecordingTest, FortyFiveSecondsGiveThreeGaplessSegments) {
    startTest();
    record(45s);
    runTask(service->stop());

    const auto list = segments();
    ASSERT_EQ(list.size(), 3);
    // 45 s with a border every 20 s gives two full segments and one of 5 s, which the stop closes.
    const qint64 expected[3][2] = {{0, 20000}, {20000, 40000}, {40000, 45000}};
    QByteArray data;
    const QString sessionId = service->currentState().session->id;
    const QString soxi = QStandardPaths::findExecutable(QStringLiteral("soxi"));
    for (int i = 0; i < 3; ++i) {
        const RadioProtocolSegment &s = list[i];
        EXPECT_EQ(s.sequenceNo, i);
        EXPECT_EQ(s.startedOffsetMs, expected[i][0]);
        EXPECT_EQ(s.endedOffsetMs, expected[i][1]);
        EXPECT_EQ(*s.localPath, service->segmentPath(sessionId, i));
        EXPECT_TRUE(s.localPath->endsWith(QStringLiteral("/radio_protocol/%1/00000%2.wav").arg(sessionId).arg(i)));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^org-1/%1/00000%2_[0-9a-f]{16}\\.wav$").arg(sessionId).arg(i))
                        .match(s.storagePath)
                        .hasMatch())
            << s.storagePath.toStdString();
        EXPECT_EQ(s.mimeType, QStringLiteral("audio/wav"));
        QFile file(*s.localPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(s.byteSize, bytes.size());
        // The hash covers the whole file, header included, so the header has to be final before
        // the hash is taken.
        EXPECT_EQ(s.sha256, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        const auto format = WavFormat::parse(bytes);
        ASSERT_TRUE(format.has_value());
        EXPECT_EQ(format->dataOffset, 44);
        // 16000 samples of 2 bytes per second make 32 bytes per millisecond: 20000 ms are 640,000
        // bytes and the last 5000 ms are 160,000.
        EXPECT_EQ(format->dataBytes, (expected[i][1] - expected[i][0]) * 32);
        EXPECT_EQ(bytes.left(44), WavFormat::header(format->dataBytes));
        data.append(bytes.mid(44));
        // A second opinion from an independent tool on length and sample rate, left out where soxi
        // is not installed.
        if (!soxi.isEmpty()) {
            QProcess probe;
            probe.start(soxi, {QStringLiteral("-D"), *s.localPath});
            ASSERT_TRUE(probe.waitForFinished(10000));
            EXPECT_NEAR(probe.readAllStandardOutput().trimmed().toDouble(), (expected[i][1] - expected[i][0]) / 1000.0,
                        0.001);
            probe.start(soxi, {QStringLiteral("-r"), *s.localPath});
            ASSERT_TRUE(probe.waitForFinished(10000));
            EXPECT_EQ(probe.readAllStandardOutput().trimmed(), QByteArray("16000"));
        }
    }
    EXPECT_EQ(data, fed) << "every chunk in exactly one segment, in order";

    const RadioProtocolRecordingState &state = service->currentState();
    EXPECT_FALSE(state.recording);
    EXPECT_EQ(state.pendingSegments, 3);
    EXPECT_EQ(state.elapsed, 45000ms);
    EXPECT_EQ(state.session->durationMs, 45000);
    EXPECT_EQ(storedStatus(), QStringLiteral("uploading")) << "offline, segments still wait";
    EXPECT_TRUE(remote.calls.isEmpty()) << "nothing reaches the backend while offline";
}

// The pause closes the open segment at 30 s, and recording goes on at 50 s under the next number.
// The numbers stay consecutive while the offsets show the gap, and the final length of 60 s
// includes the 20 s pause.
TEST_F(RadioProtocolRecordingTest, PauseAndResumeLeaveNoAudioAndNoGapInTheNumbers) {
    startTest();
    record(30s);
    runTask(service->pause());
    EXPECT_TRUE(service->currentState().paused);
    EXPECT_EQ(storedStatus(), QStringLiteral("paused"));
    clock.advance(10s);
    EXPECT_EQ(service->currentState().elapsed, 40000ms) << "the clock goes on during a pause";
    recorder->feed(test::countingChunk(999)); // a paused recorder delivers nothing
    clock.advance(10s);
    runTask(service->resume());
    // The 20 s are counted anew from the resume at 50 s, so the next border is at 70 s, not at 60
    // s.
    nextRotation = 70000;
    EXPECT_EQ(storedStatus(), QStringLiteral("recording"));
    record(10s);
    runTask(service->stop());

    const auto list = segments();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1].sequenceNo, 1);
    EXPECT_EQ(list[1].endedOffsetMs, 30000);
    EXPECT_EQ(list[2].sequenceNo, 2);
    EXPECT_EQ(list[2].startedOffsetMs, 50000);
    EXPECT_EQ(list[2].endedOffsetMs, 60000);
    EXPECT_EQ(service->currentState().session->durationMs, 60000);
}

// The session is already stored when the recorder fails, so it must be closed as interrupted with
// an end time and must not stay behind as running. The error also reaches the caller.
TEST_F(RadioProtocolRecordingTest, AFailedStartLeavesTheSessionInterrupted) {
    recorder->failStart = true;
    EXPECT_THROW(startTest(), AudioInputMissing);
    const RadioProtocolRecordingState &state = service->currentState();
    EXPECT_FALSE(state.recording);
    EXPECT_EQ(state.error, QStringLiteral("No audio input device is available"));
    EXPECT_EQ(storedStatus(), QStringLiteral("interrupted"));
    EXPECT_TRUE(state.session->endedAt.has_value());
    EXPECT_FALSE(QFile::exists(service->segmentPath(state.session->id, 0))) << "the empty segment is removed";
    EXPECT_EQ(clock.pendingTimers(), 0u) << "no rotation or tick left behind";

    // The service records again afterwards.
    recorder->failStart = false;
    startTest();
    EXPECT_TRUE(service->currentState().recording);
}

TEST_F(RadioProtocolRecordingTest, StartRefusesWhileRecordingOrWithoutMicrophone) {
    recorder->permission = false;
    // Caught by hand because EXPECT_THROW checks the type alone, and the code tells this refusal
    // apart from the one for a running recording.
    try {
        startTest();
        FAIL() << "started without permission";
    } catch (const StateError &e) {
        EXPECT_EQ(e.code(), radio_protocol_errors::kMicrophonePermission);
        EXPECT_EQ(e.message(), QStringLiteral("Microphone permission was not granted"));
    }
    recorder->permission = true;
    startTest();
    const QString running = service->currentState().session->id;
    try {
        startTest();
        FAIL() << "a second recording started";
    } catch (const StateError &e) {
        EXPECT_EQ(e.code(), radio_protocol_errors::kAlreadyRecording);
    }
    EXPECT_EQ(service->currentState().session->id, running);
    EXPECT_TRUE(service->currentState().recording);
    runTask(service->stop());

    // A second start while the first one's save is still on its way is refused as well.
    QCoro::Task<void> first = service->start(std::nullopt, std::nullopt, "member-1", "org-1", "Erste");
    try {
        startTest();
        FAIL() << "a second start slipped in during the first one's save";
    } catch (const StateError &e) {
        EXPECT_EQ(e.code(), radio_protocol_errors::kAlreadyRecording);
    }
    runTask(std::move(first));
    // The refused start carried the title "Test", so "Erste" shows that it changed nothing in the
    // session being set up.
    EXPECT_EQ(service->currentState().session->title, QStringLiteral("Erste"));
}

// The limit is 200 code points, the ellipsis included: 250 letters become 199 and the ellipsis.
// Exactly 200 stay uncut.
TEST_F(RadioProtocolRecordingTest, TitlesAreBoundedToTheBackendsLimit) {
    struct Case {
        QString title;
        int expectedPoints;
        bool cut;
    };
    // Lies outside the basic plane and takes two UTF-16 units, so 201 of them have a QString size
    // of 402. Counting or cutting by units would give a wrong length or split a pair.
    const QString emoji = QString::fromUcs4(U"\U0001F3DF");
    for (const Case &c :
         {Case{QString(200, QLatin1Char('a')), 200, false}, Case{QString(250, QLatin1Char('a')), 200, true},
          Case{emoji.repeated(201), 200, true}, Case{QStringLiteral("FC \u2013 SV"), 7, false}}) {
        const QString bounded = RadioProtocolRecordingService::boundedTitle(c.title);
        EXPECT_EQ(bounded.toUcs4().size(), c.expectedPoints) << c.title.toStdString();
        EXPECT_EQ(bounded.endsWith(QChar(0x2026)), c.cut);
        EXPECT_TRUE(bounded.isValidUtf16()) << "no surrogate pair is split";
    }
}

TEST_F(RadioProtocolRecordingTest, ATestRecordingStopsByItselfAndDropsASilentSegment) {
    // 300 s are 15 rotations of 20 s, so the last rotation and the automatic stop fall due at the
    // same moment. Segments are numbered from 0 to 14, and a file with number 15 would show that
    // the rotation had opened one more.
    startTest(300s);
    EXPECT_EQ(service->currentState().session->sessionType, QStringLiteral("test"));
    EXPECT_FALSE(service->currentState().session->gameId.has_value());
    record(300s);
    ASSERT_TRUE(pollUntil([&] { return !service->currentState().recording; }));
    EXPECT_EQ(service->currentState().session->durationMs, 300000);
    // The stop at 300 s closes the fifteenth segment and opens no other.
    EXPECT_EQ(segments().size(), 15);
    EXPECT_FALSE(QFile::exists(service->segmentPath(service->currentState().session->id, 15)));
}

TEST_F(RadioProtocolRecordingTest, LevelsAreSmoothedAndThePeakFalls) {
    startTest();
    struct Step {
        double in;
        double amplitude;
        double peak;
    };
    // The figures fit a start at -60 dB and a move of 0.32 of the distance per reading: -60 + 0.32
    // * 50 = -44, then -44 + 0.32 * 34 = -33.12. The input of -70 counts as -60, which gives
    // -36.69. The peak jumps to a higher reading and otherwise drops by 1.5, even when the input
    // stays at -10.
    const Step steps[] = {{-10, -44.0, -10}, {-10, -33.12, -11.5}, {-10, -25.72, -10}, {-70, -36.69, -11.5}};
    for (const Step &s : steps) {
        recorder->level(s.in);
        EXPECT_NEAR(service->currentState().amplitude, s.amplitude, 0.005) << s.in;
        EXPECT_DOUBLE_EQ(service->currentState().peakAmplitude, s.peak) << s.in;
    }
}

TEST_F(RadioProtocolRecordingTest, ASyncThatSendsTheLastSegmentWhileTheStopWaitsLeavesNonePending) {
    online = true;
    startTest();
    record(5s);
    // The two gates hold the upload and the session's end, so the test can choose which of them
    // finishes first.
    remote.uploadGate = std::make_shared<Completion<void>>();
    remote.endGate = std::make_shared<Completion<void>>();
    auto stopping = service->stop();
    // The stop has counted the closed segment and waits at the session's end; the sync's upload of
    // that segment waits too.
    ASSERT_TRUE(pollUntil([&] { return remote.uploadsAtGate == 1 && !remote.callsStartingWith("ensure:").isEmpty(); }));
    remote.uploadGate->setValue();
    // Waits until the sync is through with the segment before the stop may go on. A stop that
    // wrote back the count it took earlier would then show 1 pending segment instead of 0.
    ASSERT_TRUE(pollUntil([&] { return !remote.callsStartingWith("finalize:").isEmpty(); }));
    remote.endGate->setValue();
    runTask(std::move(stopping));
    EXPECT_EQ(service->currentState().pendingSegments, 0);
    EXPECT_FALSE(service->currentState().recording);
}

TEST_F(RadioProtocolRecordingTest, OnlineStopSendsTheEndAndTheSyncUploads) {
    online = true;
    startTest();
    record(5s);
    runTask(service->stop());
    const QString id = service->currentState().session->id;
    EXPECT_TRUE(remote.calls.contains(QStringLiteral("end:") + id)) << remote.calls.join(',').toStdString();
    // Either status passes, so the test does not depend on how far the upload has come when the
    // session is sent.
    EXPECT_TRUE(remote.calls.contains(QStringLiteral("ensure:%1:uploading").arg(id)) ||
                remote.calls.contains(QStringLiteral("ensure:%1:processing").arg(id)));
    // Finalizing may follow after stop() has returned, so it is polled for and not checked at
    // once.
    ASSERT_TRUE(pollUntil([&] { return remote.callsStartingWith("finalize:").size() == 1; }));
    EXPECT_EQ(remote.callsStartingWith("upload:").size(), 1);
    EXPECT_EQ(service->currentState().pendingSegments, 0);
    EXPECT_FALSE(service->currentState().uploading);
    EXPECT_TRUE(runTask(service->store().sessionsAwaitingFinalization("account-1")).isEmpty());
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TEST_F(RadioProtocolRecordingTest, SegmentFilesLeftWithoutARecordAreRecoveredOnce) {
    // An earlier run recorded segment 0 and ended while segments 1 (one second of audio, its
    // header never completed) and 2 (no audio) were open.
    RadioProtocolSession old;
    old.id = QStringLiteral("old-session");
    old.organizationId = QStringLiteral("org-1");
    old.createdBy = QStringLiteral("member-1");
    old.startedAt = clock.now().addSeconds(-3600);
    old.legalConfirmationAt = old.startedAt;
    runTask(service->store().saveSession(old, "account-1"));
    RadioProtocolSegment first;
    first.id = QStringLiteral("first");
    first.sessionId = old.id;
    // The recovered segment has to start where this one ends, at 20000 ms, as its file holds no
    // offset.
    first.endedOffsetMs = 20000;
    first.status = QStringLiteral("uploaded");
    runTask(service->store().saveSegment(first));
    // QFile creates the file but not its directories.
    QDir().mkpath(QFileInfo(service->segmentPath(old.id, 0)).absolutePath());
    // The file is closed when the lambda ends, so its bytes are on disk before the recovery reads
    // them.
    const auto write = [&](qint64 sequence, const QByteArray &bytes) {
        QFile file(service->segmentPath(old.id, sequence));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(0, WavFormat::header(64) + QByteArray(64, 'a'));
    // The header claims no data although 32000 bytes follow, so the length has to come from the
    // file's size.
    write(1, WavFormat::header(0) + QByteArray(32000, 'b'));
    write(2, WavFormat::header(0));

    // File 0 already has its record and file 2 holds no audio, so just file 1 counts.
    EXPECT_EQ(runTask(service->recoverOrphanedSegments()), 1);
    EXPECT_EQ(runTask(service->recoverOrphanedSegments()), 0) << "a recovered file is recorded once";
    const auto rows = runTask(service->store().segmentsOf(old.id));
    ASSERT_EQ(rows.size(), 2);
    const RadioProtocolSegment &recovered = rows[1];
    EXPECT_EQ(recovered.sequenceNo, 1);
    EXPECT_EQ(recovered.startedOffsetMs, 20000);
    // 32000 bytes at 32 per millisecond are 1000 ms, added to the start at 20000. The byte size
    // below adds the 44 bytes of the header.
    EXPECT_EQ(recovered.endedOffsetMs, 21000);
    EXPECT_EQ(recovered.status, QStringLiteral("pending"));
    EXPECT_EQ(recovered.byteSize, 32044);
    QFile file(*recovered.localPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(WavFormat::parse(file.readAll())->dataBytes, 32000) << "the header is completed";
    EXPECT_FALSE(QFile::exists(service->segmentPath(old.id, 2))) << "a file without audio is removed";
}

} // namespace
} // namespace quorvel
