// The situation report of a unit: the draft made at the tap, the countdown and Save committing
// it once, the photo and recording that follow it, and the recorder fed with spoken PCM. The
// overlay through the game page is in the game page's tests.

#include "services/core/service_errors.h"
#include "services/gameday/entry_audio_recorder.h"
#include "services/gameday/unit_entry_draft.h"

#include "club_game.h"
#include "fake_entry_environment.h"
#include "fake_gameday_environment.h"

#include "../support/coro_test.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Runs unit entry drafts, the audio recorder and the audio upload against a fake environment whose
// clock moves when a test advances it. A test builds a draft, types, presses or advances the
// clock, then drains events so that the started work can finish. The results are read from the
// environment's stored entries, queued operations and call counters, and from the fixture's record
// of failures and close requests. Where a commit has to stay open, a gate is set before the commit
// starts and released later. The recorder tests reuse the same fixture, clock and temporary
// folder.
Game entryGame(const QString &status) {
    Game game = clubGame(kGame, kOrg, QStringLiteral("FC Demo Quorvel"), QStringLiteral("SV Beispielstadt"), status);
    game.kickoffAt = Timestamp::parse(u"2026-01-01T11:30:00Z");
    return game;
}

// Members are destroyed in reverse order, so the environment goes before the clock and the folder
// it was built on. Drafts are locals of the tests and end earlier still.
class UnitEntryDraftTest : public ::testing::Test {
protected:
    // The media folder lies inside the temporary folder, which is why the recorder test can check
    // the start of its path.
    void SetUp() override { env = std::make_unique<FakeGameEntryEnvironment>(clock, dir.filePath("media")); }

    // Builds the draft at the fake clock's present time, so a later advance separates the tap from
    // the commit. Both signals are recorded in the fixture, where a test with several drafts sees
    // them added up.
    std::unique_ptr<UnitEntryDraft> draft(int seconds = 3, UnitEntryDraft::Hooks hooks = {}) {
        // The last argument is the game time in seconds: 754 is 12:34, and the same number is
        // expected in the stored entry.
        const GameLog made = UnitEntryDraft::buildDraft(entryGame(QStringLiteral("first_half")),
                                                        QStringLiteral("unit-1"), kMember, clock.now(), 754);
        auto entry = std::make_unique<UnitEntryDraft>(*env, made, entryGame(QStringLiteral("first_half")), seconds,
                                                      std::move(hooks));
        // The connection has no receiver object and lasts as long as the entry. It captures the
        // fixture, so an entry must not outlive the test that made it.
        QObject::connect(entry.get(), &UnitEntryDraft::failed,
                         [this](UnitEntryDraft::Failure failure, QString) { failures << failure; });
        QObject::connect(entry.get(), &UnitEntryDraft::closeRequested, [this] { ++closes; });
        return entry;
    }

    QTemporaryDir dir;
    FakeClock clock{Timestamp::parse(u"2026-01-01T13:05:00Z")};
    std::unique_ptr<FakeGameEntryEnvironment> env;
    QList<UnitEntryDraft::Failure> failures;
    // Counts over all drafts of one test, so a test that checks several drafts sets it back to
    // zero in between.
    int closes = 0;
};

// The first half checks what buildDraft puts into the log; the second commits a draft whose text
// is only white space and expects the log line in its place.
TEST_F(UnitEntryDraftTest, DraftCarriesTheTapAndABlankTextKeepsItsLogLine) {
    const Timestamp tap = clock.now();
    // No game time is passed here: the seconds stay empty while the source still reads automatic.
    const GameLog made =
        UnitEntryDraft::buildDraft(entryGame(QStringLiteral("first_half")), QStringLiteral("unit-1"), kMember, tap, {});
    // The log line shows local time. Deriving the expected text from the same milliseconds keeps
    // the test independent of the machine's time zone.
    const QString local = QDateTime::fromMSecsSinceEpoch(tap.millisSinceEpoch()).toLocalTime().toString("HH:mm");
    EXPECT_EQ(made.message, QStringLiteral("LOG ") + local);
    EXPECT_EQ(made.eventType, QStringLiteral("unit_log"));
    EXPECT_EQ(made.occurredAt, tap);
    EXPECT_EQ(made.gameTimeSource, GameTimeSource::automatic);
    EXPECT_FALSE(made.gameTimeSeconds.has_value());
    EXPECT_EQ(QUuid(made.id).version(), QUuid::Random);

    auto entry = draft();
    const QString logLine = entry->draft().message;
    entry->setText(QStringLiteral("   \n "));
    // Tapped at 13:05 and committed at 13:07, the stored entry must still carry 13:05.
    clock.advance(std::chrono::minutes(2)); // the commit comes later than the tap
    runTask(entry->finish());
    ASSERT_EQ(env->stored.size(), 1u);
    EXPECT_EQ(env->stored[0].message, logLine);
    EXPECT_EQ(env->stored[0].occurredAt, entry->draft().occurredAt);
    EXPECT_EQ(env->stored[0].id, entry->draft().id);
    EXPECT_EQ(env->stored[0].gameTimeSeconds, std::optional<qint64>(754));
}

// The preference is held between 1 and 10 seconds: 0 and -4 count as 1, and 99 counts as 10.
TEST_F(UnitEntryDraftTest, CountdownCommitsAfterTheClampedSeconds) {
    const struct {
        int preference;
        int fires;
    } cases[] = {{3, 3}, {0, 1}, {-4, 1}, {10, 10}, {99, 10}};
    for (const auto &c : cases) {
        // Cleared for each case, so the size checked below counts this case's entry alone.
        env->stored.clear();
        auto entry = draft(c.preference);
        // Text has to be added, since a bare log line starts no countdown.
        entry->typeText(entry->draft().message + QStringLiteral(" Pyro Block C"));
        // Stops one millisecond short of the limit. For a preference of 99 nothing may be stored
        // at 9999 ms, and one entry must be there at 10000 ms.
        clock.advance(std::chrono::seconds(c.fires) - 1ms);
        drainEvents(5ms);
        EXPECT_TRUE(env->stored.empty()) << c.preference;
        clock.advance(1ms);
        drainEvents(5ms);
        EXPECT_EQ(env->stored.size(), 1u) << c.preference;
    }
}

// The countdown stores only a report of the member's: a bare tap waits for Save or Cancel, a
// typed text is stored once the typing pauses, a photo once its picker closed.
TEST_F(UnitEntryDraftTest, TheCountdownStoresOnlyWhatTheMemberAdded) {
    // Even an explicit scheduleTimer starts nothing while the draft holds only its log line, and
    // trailing blanks do not count as an addition.
    auto bare = draft(3);
    bare->scheduleTimer();
    EXPECT_FALSE(bare->countdownRunning());
    bare->typeText(bare->draft().message + QStringLiteral("  "));
    EXPECT_FALSE(bare->countdownRunning());
    clock.advance(30s);
    drainEvents(5ms);
    EXPECT_TRUE(env->stored.empty());
    EXPECT_EQ(closes, 0);

    auto typed = draft(3);
    typed->typeText(typed->draft().message + QStringLiteral(" P"));
    // Typing shows the field without entering the editing state, which would end the countdown.
    EXPECT_TRUE(typed->showsField());
    EXPECT_FALSE(typed->editing());
    clock.advance(2s);
    drainEvents(5ms);
    // The draft's own message stays the log line, so this replaces the text instead of adding to
    // it. Typed at 0 s and again at 2 s, the entry is still unstored at 4 s, past the first limit
    // of 3 s, and is stored at 5 s.
    typed->typeText(typed->draft().message + QStringLiteral(" Pyro")); // each key starts it again
    EXPECT_EQ(typed->secondsLeft(), 3);
    clock.advance(2s);
    drainEvents(5ms);
    EXPECT_TRUE(env->stored.empty());
    clock.advance(1s);
    drainEvents(5ms);
    ASSERT_EQ(env->stored.size(), 1u);
    EXPECT_EQ(env->stored[0].message, typed->draft().message + QStringLiteral(" Pyro"));

    env->stored.clear();
    auto photo = draft(3);
    photo->setPhoto(PickedFile{QStringLiteral("p.jpg"), QStringLiteral("/tmp/p.jpg"), 4, std::nullopt},
                    QByteArray("jpeg"));
    // The photo counts as the member's addition without any text, so the countdown may run once
    // the picker has closed.
    photo->resumeCountdown(); // the picker closed
    EXPECT_TRUE(photo->countdownRunning());
}

TEST_F(UnitEntryDraftTest, SaveAsTheCountdownExpiresStoresOneEntry) {
    auto entry = draft(3);
    entry->typeText(entry->draft().message + QStringLiteral(" Gate 4"));
    // The gate must be in place before the clock moves, because the advance itself starts the
    // commit. It then holds that commit open while both presses arrive.
    env->createGate = std::make_shared<Completion<void>>();
    clock.advance(3s);                                      // the countdown's commit is running ...
    fireAndForget(entry->finish(), QStringLiteral("test")); // ... as Save is pressed
    fireAndForget(entry->finish(), QStringLiteral("test"));
    // Releases the one create call. The countdown and two presses asked for a commit, yet one
    // call, one entry and one close request result.
    env->createGate->setValue();
    drainEvents(10ms);
    EXPECT_EQ(env->createCalls, 1);
    EXPECT_EQ(env->stored.size(), 1u);
    EXPECT_EQ(closes, 1);
}

TEST_F(UnitEntryDraftTest, EditStopsTheCountdownForGoodAndPickersDoNotRestartIt) {
    auto entry = draft(3);
    entry->scheduleTimer();
    entry->startEditing();
    entry->resumeCountdown(); // a picker closed
    // Thirty seconds exceed the longest countdown of 10, so one still running would have stored
    // the entry by now.
    clock.advance(30s);
    drainEvents(5ms);
    EXPECT_TRUE(env->stored.empty());
    EXPECT_FALSE(entry->countdownRunning());
}

// Discard succeeds once, and only before a commit has begun. After it, neither a resumed countdown
// nor finish may create anything; after the commit has begun, discard returns false.
TEST_F(UnitEntryDraftTest, AnEntryGivenUpStoresNothingUnlessItsCommitHasBegun) {
    const struct {
        const char *name;
        // Brings the entry into the state in which it is then given up.
        std::function<void(UnitEntryDraft &)> before;
    } cases[] = {
        {"while counting down", [](UnitEntryDraft &) {}},
        {"after the countdown was stopped", [](UnitEntryDraft &entry) { entry.stopCountdown(); }},
        {"with a typed text and a photo",
         [this](UnitEntryDraft &entry) {
             entry.startEditing();
             entry.setText(QStringLiteral("Rauch im Block C"));
             entry.setPhoto(PickedFile{QStringLiteral("pitch.jpg"), writeTestPhoto(dir.path()), 10, std::nullopt}, {});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        closes = 0;
        auto entry = draft(3);
        entry->scheduleTimer();
        c.before(*entry);
        EXPECT_TRUE(entry->discard());
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(entry->discard()) << "given up once";
        entry->resumeCountdown(); // a picker closing late
        runTask(entry->finish()); // Save pressed as the overlay goes
        clock.advance(30s);
        drainEvents(5ms);
        // The counter is not reset between the cases, so zero here covers the earlier ones too.
        EXPECT_EQ(env->createCalls, 0);
        EXPECT_TRUE(env->queued.empty());
        EXPECT_EQ(closes, 1);
    }

    // Once the commit runs, the entry exists: giving up is refused and it is stored once.
    closes = 0;
    auto saving = draft(3);
    env->createGate = std::make_shared<Completion<void>>();
    // Started without waiting, because the gate is released further down on this same thread.
    fireAndForget(saving->finish(), QStringLiteral("test"));
    EXPECT_FALSE(saving->discard());
    env->createGate->setValue();
    drainEvents(10ms);
    EXPECT_FALSE(saving->discard());
    EXPECT_EQ(env->stored.size(), 1u);
    // The one close request comes from the finished commit; the refused discards add none.
    EXPECT_EQ(closes, 1);
}

// Entry and photo are separate steps of finish. When the photo step fails, the entry remains
// stored, and the next finish repeats the photo step alone.
TEST_F(UnitEntryDraftTest, PhotoFailureAfterTheCommitThenSaveQueuesThePhotoWithoutASecondEntry) {
    auto entry = draft();
    entry->setPhoto(PickedFile{QStringLiteral("pitch.jpg"), writeTestPhoto(dir.path()), 10, std::nullopt}, {});
    // The fake fails one call with this error: the second finish succeeds without the test
    // clearing it.
    env->photoError = std::make_exception_ptr(StateError(QStringLiteral("disk full")));
    runTask(entry->finish());
    // The kind of failure tells the steps apart: upload means that the entry itself is already
    // stored.
    EXPECT_EQ(failures, QList<UnitEntryDraft::Failure>{UnitEntryDraft::Failure::upload});
    EXPECT_FALSE(entry->saving());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(env->queuedOf(QStringLiteral("uploadGameFile")), 0);

    runTask(entry->finish());
    EXPECT_EQ(env->createCalls, 1);
    EXPECT_EQ(env->stored.size(), 1u);
    ASSERT_EQ(env->queuedOf(QStringLiteral("uploadGameFile")), 1);
    const Json &payload = env->queued[0].second;
    EXPECT_EQ(payload["gameLogId"], entry->draft().id.toStdString());
    // The upload id was made when the overlay opened, so a retried copy keeps its name.
    EXPECT_EQ(payload["uploadId"], entry->photoUploadId().toStdString());
    EXPECT_EQ(closes, 1);

    // A third press after the success queues nothing more.
    runTask(entry->finish());
    // One failed and one successful attempt make two; the third press adds none.
    EXPECT_EQ(env->photoCalls, 2);
}

// A refused create reports an entry failure and leaves the draft uncommitted with its text, so a
// second finish stores the same message.
TEST_F(UnitEntryDraftTest, RefusedCommitKeepsTheOverlayAndSaveRetries) {
    auto entry = draft();
    entry->setText(QStringLiteral("Pyro in Block C"));
    env->createError = std::make_exception_ptr(StateError(QStringLiteral("lease expired")));
    runTask(entry->finish());
    EXPECT_EQ(failures, QList<UnitEntryDraft::Failure>{UnitEntryDraft::Failure::entry});
    EXPECT_FALSE(entry->committed());
    runTask(entry->finish());
    ASSERT_EQ(env->stored.size(), 1u);
    EXPECT_EQ(env->stored[0].message, QStringLiteral("Pyro in Block C"));
}

// The draft owns its recording's file until the commit. A newer recording deletes the older file,
// discarding deletes an uncommitted one, and after the hand-over the file stays.
TEST_F(UnitEntryDraftTest, RecordingHandOverAndItsFiles) {
    QString handedPath;
    int handedSeconds = -1;
    bool handedOffline = false;
    UnitEntryDraft::Hooks hooks;
    // The answer reaches audioReady reversed, as its offline flag.
    hooks.isOnline = [] { return false; };
    hooks.audioReady = [&](int seconds, QString, QString, bool offline, QString path) {
        handedSeconds = seconds;
        handedOffline = offline;
        handedPath = path;
    };
    auto entry = draft(3, hooks);
    const QString first = dir.filePath("first.wav");
    const QString second = dir.filePath("second.wav");
    for (const QString &path : {first, second}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    entry->setRecording(first, 2);
    entry->setRecording(second, 5);
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));
    runTask(entry->finish());
    EXPECT_EQ(handedPath, second);
    EXPECT_EQ(handedSeconds, 5);
    EXPECT_TRUE(handedOffline);
    entry->discardUncommitted();
    EXPECT_TRUE(QFileInfo::exists(second)); // it belongs to the stored entry now

    // An entry never stored takes its recording with it.
    auto abandoned = draft();
    // The path is set before the file exists; the file only has to be there when the draft is
    // discarded.
    abandoned->setRecording(first + QStringLiteral(".b"), 1);
    QFile(first + QStringLiteral(".b")).open(QIODevice::WriteOnly);
    abandoned->discardUncommitted();
    EXPECT_FALSE(QFileInfo::exists(first + QStringLiteral(".b")));
}

// --- Recorder ------------------------------------------------------------------------------------

class EntryAudioRecorderTest : public UnitEntryDraftTest {};

// Takes one recorder from ready through recording, pause and stop to the hand-over, then reads the
// file back to compare its header with the PCM that was fed in.
TEST_F(EntryAudioRecorderTest, SpokenPcmBecomesAWavFileCountedInTicks) {
    int rate = 0;
    env->pcm = spokenPcm(dir.path(), QStringLiteral("Einlass Nord ist geschlossen"), &rate);
    ASSERT_GT(env->pcm.size(), 1000);
    env->pcmRate = rate;
    EntryAudioRecorder recorder(*env, QStringLiteral("org/1"));
    EXPECT_EQ(recorder.status(), EntryAudioRecorder::Status::ready);
    recorder.start();
    EXPECT_EQ(recorder.status(), EntryAudioRecorder::Status::recording);
    // The folder nests per viewer and organisation with unsafe characters replaced.
    EXPECT_TRUE(recorder.path().startsWith(dir.filePath("media") + QStringLiteral("/user_1/org_1/audio/")))
        << recorder.path().toStdString();
    EXPECT_TRUE(recorder.path().endsWith(QStringLiteral(".wav")));
    env->lastCapture->pump(int(env->pcm.size() / 2));
    clock.advance(900ms);
    EXPECT_EQ(EntryAudioRecorder::elapsedText(recorder.elapsedMs()), QStringLiteral("00:00"));
    recorder.pause();
    clock.advance(5s); // paused time does not count
    // Samples offered during the pause must not lengthen the file: its data size is compared below
    // with the size of the whole PCM.
    env->lastCapture->pump(1000);
    recorder.start();
    env->lastCapture->pump(int(env->pcm.size()));
    clock.advance(300ms);
    // 900 ms before the pause and 300 ms after it; the 5 s between are left out.
    EXPECT_EQ(recorder.elapsedMs(), 1200);
    recorder.stop();
    EXPECT_EQ(recorder.status(), EntryAudioRecorder::Status::complete);

    QFile file(recorder.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    // In the 44-byte WAV header the sample rate is stored at byte 24 and the length of the data at
    // byte 40, both little-endian.
    EXPECT_EQ(int(qFromLittleEndian<quint32>(wav.constData() + 24)), rate);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(env->pcm.size()));

    int seconds = -1;
    runTask(recorder.save([&](QString, int s) -> QCoro::Task<void> {
        seconds = s;
        co_return;
    }));
    // The 1200 ms are handed over as whole seconds, rounded down to 1.
    EXPECT_EQ(seconds, 1);
    EXPECT_TRUE(recorder.handedOver());
    recorder.cleanup();
    EXPECT_TRUE(file.exists()); // handed over: kept
}

TEST_F(EntryAudioRecorderTest, AHandOverSaysHowItWent) {
    // The sheet closes on a hand-over and shows the failure otherwise: both come from this one signal.
    for (const bool fails : {false, true}) {
        env->pcm = QByteArray(4000, '\x01');
        EntryAudioRecorder recorder(*env, kOrg);
        recorder.start();
        recorder.stop();
        // A list instead of a flag, so that a signal sent twice would show as well.
        std::vector<bool> told;
        QObject::connect(&recorder, &EntryAudioRecorder::handOverDone, [&](bool handed) { told.push_back(handed); });
        recorder.handOver([fails](QString, int) -> QCoro::Task<void> {
            if (fails) {
                // The co_return below makes the lambda a coroutine, so this exception is kept in
                // the task and reaches whoever awaits it, not the plain call.
                throw std::runtime_error("queue refused");
            }
            co_return;
        });
        drainEvents(50ms);
        EXPECT_EQ(told, std::vector<bool>{!fails}) << fails;
        EXPECT_EQ(recorder.handedOver(), !fails);
        // Saving has to end after a failure too, or the recorder would stay busy.
        EXPECT_FALSE(recorder.saving());
    }
}

TEST_F(EntryAudioRecorderTest, ElapsedText) {
    EXPECT_EQ(EntryAudioRecorder::elapsedText(65400), QStringLiteral("01:05"));
    // Minutes run on past the hour: 3725 s are 62 minutes and 5 seconds.
    EXPECT_EQ(EntryAudioRecorder::elapsedText(3725000), QStringLiteral("62:05"));
    EXPECT_EQ(EntryAudioRecorder::elapsedText(900), QStringLiteral("00:00"));
}

TEST_F(EntryAudioRecorderTest, ANewRecordingReplacesTheFileAndCancelDeletesIt) {
    env->pcm = QByteArray(4000, '\x01');
    EntryAudioRecorder recorder(*env, kOrg);
    recorder.start();
    recorder.stop();
    const QString first = recorder.path();
    EXPECT_TRUE(QFileInfo::exists(first));
    // The fake clock stands still by itself, so this sets the two starts apart in time.
    clock.advance(5ms);
    recorder.start();
    EXPECT_NE(recorder.path(), first);
    EXPECT_EQ(recorder.elapsedMs(), 0);
    EXPECT_FALSE(QFileInfo::exists(first));
    // Kept before cancel, so the check does not depend on what path() returns afterwards.
    const QString second = recorder.path();
    recorder.cancel();
    EXPECT_FALSE(QFileInfo::exists(second));
}

// A start that throws must leave nothing behind: the status is still ready and no timer is
// pending.
TEST_F(EntryAudioRecorderTest, MissingMicrophoneIsItsOwnError) {
    env->microphoneMissing = true;
    EntryAudioRecorder recorder(*env, kOrg);
    EXPECT_THROW(recorder.start(), AudioInputMissing);
    EXPECT_EQ(recorder.status(), EntryAudioRecorder::Status::ready);
    EXPECT_EQ(clock.pendingTimers(), 0u) << "no tick runs after a failed start";
}

TEST_F(EntryAudioRecorderTest, UploadQueuesTheFileOrNothingWhenItIsGone) {
    const QString path = dir.filePath("clip.wav");
    {
        // The inner scope closes the file, so its bytes are written out before the upload reads
        // them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF-clip");
    }
    QStringList told;
    // Raised and lowered by the hooks; it has to be back at zero whether the upload was queued or
    // given up.
    int background = 0;
    EntryAudioUploadHooks hooks;
    hooks.incrementBgTasks = [&] { ++background; };
    hooks.decrementBgTasks = [&] { --background; };
    hooks.isOnline = [] { return false; };
    hooks.info = [&](const char *key) { told << QString::fromLatin1(key); };
    const std::optional<Json> queued = runTask(uploadEntryAudio(*env, kGame, kOrg, 7, QStringLiteral("LOG 14:05"),
                                                                QStringLiteral("log-1"), true, path, hooks));
    ASSERT_TRUE(queued);
    EXPECT_EQ((*queued)["durationSeconds"], 7);
    EXPECT_EQ((*queued)["expectedLogMessage"], "LOG 14:05");
    EXPECT_EQ((*queued)["checksum"],
              QCryptographicHash::hash("RIFF-clip", QCryptographicHash::Sha256).toHex().toStdString());
    EXPECT_EQ(told, QStringList{QStringLiteral("entryAudioSavedLocally")});
    EXPECT_EQ(env->outboxRuns, 0); // stays offline: no replay
    EXPECT_EQ(background, 0);

    QFile::remove(path);
    told.clear();
    EXPECT_FALSE(runTask(
        uploadEntryAudio(*env, kGame, kOrg, 7, QStringLiteral("LOG"), QStringLiteral("log-1"), false, path, hooks)));
    // Still the one from the first call: the missing file queued nothing and told the member
    // nothing.
    EXPECT_EQ(env->queuedOf(QStringLiteral("uploadAudio")), 1);
    EXPECT_TRUE(told.isEmpty());
    EXPECT_EQ(background, 0);
}

} // namespace
} // namespace quorvel::test
