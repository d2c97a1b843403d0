#include "platform/radio_recorder.h"
#include "platform/wav_format.h"
#include "support/fake_clock.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    EXPECT_NEAR(levels[0], -10.0, 0.1);

    recorder.pause();
    clock.advance(300ms);
    EXPECT_EQ(received.size(), 3 * 3200) << "nothing arrives while paused";
    EXPECT_EQ(levels.back(), -60.0);
    recorder.stop();
    clock.advance(300ms);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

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

} // namespace
} // namespace quorvel
