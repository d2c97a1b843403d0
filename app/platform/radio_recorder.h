#pragma once

#include "platform/audio_recorder.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace quorvel {

class Clock;

// What the radio log records with: a raw PCM stream (16-bit little-endian, 16,000 Hz, one
// channel) with pause, resume, stop and the input level in dBFS at a fixed interval. Automatic
// gain and noise suppression are the device's business; the desktop has no controls for them.
class RadioRecorder {
public:
    struct Handlers {
        std::function<void(const QByteArray &)> onPcm;
        std::function<void(const QString &)> onError;
        std::function<void(double)> onLevel; // dBFS, every levelInterval
    };
    static constexpr int kSampleRate = 16000;
    static constexpr int kLevelIntervalMs = 300;

    virtual ~RadioRecorder() = default;
    // Whether recording may start: a microphone (or the replay file) is there.
    virtual bool hasPermission() = 0;
    // Throws AudioInputMissing when the input cannot be opened.
    virtual void start(Handlers handlers) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
};

// Turns 16-bit little-endian PCM of any rate and channel count into the segments' format
// (16 kHz, one channel): channels are averaged, the rate is interpolated linearly. An unfinished
// frame and the interpolation's place carry over from one chunk to the next, so the output of a
// stream cut into chunks equals that of the whole.
class RadioPcmConverter {
public:
    // Throws AudioInputMissing for a rate or channel count that is no format at all.
    RadioPcmConverter(int sampleRate, int channels);
    bool passesThrough() const { return _rate == RadioRecorder::kSampleRate && _channels == 1; }
    QByteArray convert(const QByteArray &pcm);

private:
    int _rate;
    int _channels;
    double _step;
    QByteArray _partial;
    // Where the next output sample lies, in input frames from the first frame of the next chunk;
    // -1..0 reaches back to the last frame of the chunk before.
    double _next = 0;
    double _last = 0;
};

// A RadioRecorder over a PcmCapture. A device that delivers another format than the one asked
// for is converted, so every byte handed on is 16 kHz mono. The level is the peak of the samples
// since the last level event, in dBFS (-60 for silence).
class PcmRadioRecorder final : public RadioRecorder {
public:
    using PermissionCheck = std::function<bool()>;
    PcmRadioRecorder(std::unique_ptr<PcmCapture> capture, Clock &clock, PermissionCheck permission);
    ~PcmRadioRecorder() override;

    bool hasPermission() override;
    void start(Handlers handlers) override;
    void pause() override;
    void resume() override;
    void stop() override;

    // The peak of 16-bit samples in dBFS, limited to -60..0.
    static double peakDbfs(const QByteArray &pcm);

private:
    void scheduleLevel();

    std::unique_ptr<PcmCapture> _capture;
    Clock &_clock;
    PermissionCheck _permission;
    Handlers _handlers;
    std::unique_ptr<RadioPcmConverter> _converter;
    QByteArray _sinceLevel;
    quint64 _levelTimer = 0;
    bool _running = false;
    bool _paused = false;
};

// Plays a 16 kHz mono 16-bit WAV file as if it were a microphone, in chunks of 100 ms at the
// pace of the clock, from the start again at its end. For machines without a microphone.
class WavReplayCapture final : public PcmCapture {
public:
    WavReplayCapture(QString path, Clock &clock);
    ~WavReplayCapture() override;

    void start(int sampleRate, int channels, std::function<void(const QByteArray &)> onPcm) override;
    void suspend() override;
    void resume() override;
    void stop() override;
    int sampleRate() const override { return RadioRecorder::kSampleRate; }
    int channels() const override { return 1; }

private:
    void scheduleChunk();

    QString _path;
    Clock &_clock;
    QByteArray _pcm;
    qint64 _at = 0;
    std::function<void(const QByteArray &)> _onPcm;
    quint64 _timer = 0;
    bool _suspended = false;
};

// The environment variable that names a WAV file to replay instead of the microphone.
inline constexpr auto kRadioReplayWavVariable = "QUORVEL_RADIO_REPLAY_WAV";

// The radio log's recorder: the replay file when the variable names one, else the microphone.
std::unique_ptr<RadioRecorder> makeRadioRecorder(Clock &clock);

} // namespace quorvel
