/*
 * Follows audio from a capture through the PCM recorder to its listeners, and on into the WAV
 * segments the recording service saves. A replayed file or a hand-fed stereo capture plays the
 * microphone, while a fake clock decides how much time has passed, so a test advances it to move
 * the recording along. The longest test feeds chunks through the whole chain and holds the saved
 * samples against the formula that produced them.
 */
#include "platform/radio_recorder.h"
#include "platform/wav_format.h"
#include "radio_protocol_fakes.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// The replay capture that stands in for a microphone: a sox tone of -10 dB comes out in 100 ms
// chunks at the clock's pace, from the start again at its end, with its level every 300 ms.
TEST(RadioRecorderReplay, AReplayedFileArrivesInChunksWithItsLevel) {
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty()) {
        GTEST_SKIP() << "sox is not installed";
    }
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    // 0.25 s at 16000 samples a second and 2 bytes a sample is 8000 bytes, or two and a half
    // chunks of 3200. The third chunk therefore has to cross the end of the file and take its last
    // 1600 bytes from the start.
    ASSERT_EQ(QProcess::execute(sox, {"-n", "-r", "16000", "-c", "1", "-b", "16", tone, "synth", "0.25", "sine", "1000",
                                      "gain", "-10"}),
              0);
    const auto format = WavFormat::parseFile(tone);
    ASSERT_TRUE(format.has_value());
    ASSERT_EQ(format->dataBytes, 8000);

    test::FakeClock clock;
    PcmRadioRecorder recorder(std::make_unique<WavReplayCapture>(tone, clock), clock, [] { return true; });
    QByteArray received;
    std::vector<double> levels;
    recorder.start(
        {[&](const QByteArray &pcm) { received.append(pcm); }, {}, [&](double db) { levels.push_back(db); }});
    clock.advance(300ms);
    ASSERT_EQ(received.size(), 3 * 3200);
    QFile file(tone);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll().mid(format->dataOffset, format->dataBytes);
    EXPECT_EQ(received.left(8000), data);
    EXPECT_EQ(received.mid(8000), data.left(3 * 3200 - 8000)) << "the file starts over at its end";
    ASSERT_EQ(levels.size(), 1u);
    // A sine at this gain peaks at -10 dB while its RMS lies about 3 dB lower, so the tolerance
    // admits a peak level but not an RMS one.
    EXPECT_NEAR(levels[0], -10.0, 0.1);

    recorder.pause();
    clock.advance(300ms);
    EXPECT_EQ(received.size(), 3 * 3200) << "nothing arrives while paused";
    // Pausing has to report -60, or the last loudness would still stand as the current one.
    EXPECT_EQ(levels.back(), -60.0);
    recorder.stop();
    clock.advance(300ms);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// Unusable input shows as an exception from start: the recorder passes it on for a 44.1 kHz stereo
// file, and the capture itself throws it for a path with no file.
TEST(RadioRecorderReplay, AFileOfAnotherFormatIsNoInput) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stereo.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(WavFormat::header(400, 44100, 2) + QByteArray(400, '\0'));
    file.close();
    test::FakeClock clock;
    PcmRadioRecorder recorder(std::make_unique<WavReplayCapture>(path, clock), clock, [] { return true; });
    EXPECT_THROW(recorder.start({}), AudioInputMissing);
    WavReplayCapture missing(dir.filePath(QStringLiteral("none.wav")), clock);
    EXPECT_THROW(missing.start(16000, 1, [](const QByteArray &) {}), AudioInputMissing);
}

// A microphone that falls back to its own format: 44.1 kHz stereo, whatever was asked for.
class FallbackFormatCapture final : public PcmCapture {
public:
    // The requested rate and channel count are ignored, so a caller has to ask sampleRate() and
    // channels() for what really arrives.
    void start(int, int, std::function<void(const QByteArray &)> onPcm) override { _onPcm = std::move(onPcm); }
    void suspend() override {}
    void resume() override {}
    void stop() override { _onPcm = {}; }
    int sampleRate() const override { return 44100; }
    int channels() const override { return 2; }

    void deliver(const QByteArray &pcm) {
        // Calling an empty std::function throws, so a chunk delivered before start or after stop
        // is dropped here.
        if (_onPcm) {
            _onPcm(pcm);
        }
    }

private:
    std::function<void(const QByteArray &)> _onPcm;
};

// A 440 Hz tone, louder on the left than on the right.
double fallbackTone(double seconds, double amplitude) {
    return amplitude * std::sin(2 * M_PI * 440.0 * seconds);
}

// firstFrame counts from the start of the recording, which keeps the tone's phase running on
// across chunks. A frame takes 4 bytes: the left sample, then the right one 2 bytes later.
QByteArray stereoToneChunk(qint64 firstFrame, int frames) {
    QByteArray out(frames * 4, '\0');
    for (int i = 0; i < frames; ++i) {
        const double t = double(firstFrame + i) / 44100.0;
        qToLittleEndian<qint16>(qint16(std::lround(fallbackTone(t, 10000))), out.data() + 4 * i);
        qToLittleEndian<qint16>(qint16(std::lround(fallbackTone(t, 6000))), out.data() + 4 * i + 2);
    }
    return out;
}

// What such a microphone records reaches the segments as 16 kHz mono: the header, the length of
// the audio, the segment's offsets and the samples themselves agree.
TEST(RadioRecorderFormat, A44kStereoCaptureGives16kMonoSegments) {
    QTemporaryDir dir;
    test::FakeClock clock{Timestamp::nowUtc()};
    auto capture = std::make_unique<FallbackFormatCapture>();
    // The capture is moved into the recorder below; this pointer stays usable only while the
    // service keeps that recorder alive.
    FallbackFormatCapture *microphone = capture.get();
    test::FakeRadioRemote remote;
    auto worker = std::make_shared<SqliteWorker>();
    RadioProtocolRecordingService service(RadioProtocolRecordingService::Environment{
        std::make_unique<PcmRadioRecorder>(std::move(capture), clock, [] { return true; }),
        std::make_unique<RadioProtocolLocalStore>(worker, dir.path(), clock), remote, clock, dir.path(),
        [] { return false; }, [] { return QStringLiteral("account-1"); }});
    test::runTask(service.start(std::nullopt, std::nullopt, "member-1", "org-1", "Ton"));
    // 25 s in chunks of 100 ms that split no frame in the same place each time.
    qint64 frame = 0;
    for (int i = 0; i < 250; ++i) {
        // A pair makes 8820 frames, exactly 200 ms, so 250 chunks come to 25 s. 4410 frames would
        // give 1600 output samples without remainder; one frame more or less forces the conversion
        // to carry a rest into the next chunk.
        const int frames = i % 2 == 0 ? 4409 : 4411;
        microphone->deliver(stereoToneChunk(frame, frames));
        frame += frames;
        clock.advance(100ms);
        // 200 chunks are 20 s, when the first segment is due; saving it may still be under way,
        // hence the polling.
        if (i == 199) {
            ASSERT_TRUE(test::pollUntil([&] { return service.currentState().pendingSegments == 1; }));
        }
    }
    test::runTask(service.stop());
    const QString sessionId = service.currentState().session->id;
    const QList<RadioProtocolSegment> segments = test::runTask(service.store().segmentsOf(sessionId));
    ASSERT_EQ(segments.size(), 2);

    // Runs on across both segments, so a sample lost or doubled at the cut shifts all that follow
    // it.
    qint64 sample = 0;
    for (const RadioProtocolSegment &segment : segments) {
        ASSERT_TRUE(segment.localPath.has_value());
        const auto format = WavFormat::parseFile(*segment.localPath);
        ASSERT_TRUE(format.has_value());
        EXPECT_EQ(format->sampleRate, 16000);
        EXPECT_EQ(format->channels, 1);
        EXPECT_EQ(format->bitsPerSample, 16);
        // 16000 samples of 2 bytes a second are 32 bytes per millisecond: 640000 bytes for the
        // first 20000 ms.
        EXPECT_EQ(format->dataBytes / 32, segment.endedOffsetMs - segment.startedOffsetMs)
            << "the audio is as long as the segment says";
        QFile file(*segment.localPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll().mid(format->dataOffset, format->dataBytes);
        double worst = 0;
        for (qsizetype at = 0; at + 1 < data.size(); at += 2, ++sample) {
            // The average of the two channels at the sample's own time.
            const double expected = fallbackTone(double(sample) / 16000.0, 8000);
            worst = std::max(worst, std::abs(qFromLittleEndian<qint16>(data.constData() + at) - expected));
        }
        // Neighbouring samples of this tone differ by up to about 1380, so a slip of a single
        // sample breaks the limit of 10.
        EXPECT_LT(worst, 10.0) << "segment " << segment.sequenceNo;
    }
    EXPECT_EQ(segments[0].endedOffsetMs, 20000);
    EXPECT_EQ(sample, 25 * 16000);
    test::drainEvents(20ms);
}

} // namespace
} // namespace quorvel
