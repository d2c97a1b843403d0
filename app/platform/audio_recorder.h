#pragma once

#include "utils/errors.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// What a recording is made with. Only uncompressed WAV is written; the other values are kept so
// that a platform with its own encoder gets the whole request.
struct AudioRecordSettings {
    QString encoder = QStringLiteral("wav");
    int sampleRate = 44100;
    int channels = 1;
    int bitRate = 128000;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
    bool pauseOnInterruption = true;
};

// The machine has no microphone (or none the platform lets us open).
class AudioInputMissing : public AppException {
public:
    static inline const QString kCode = QStringLiteral("audio_input_missing");
    explicit AudioInputMissing(const QString &message) : AppException(message, kCode) {}
};

// The target file cannot be written, or the device failed while recording.
class AudioRecordingFailed : public AppException {
public:
    static inline const QString kCode = QStringLiteral("audio_recording_failed");
    explicit AudioRecordingFailed(const QString &message) : AppException(message, kCode) {}
};

// Raw 16-bit little-endian PCM from an input device, delivered in chunks on the event loop.
class PcmCapture {
public:
    virtual ~PcmCapture() = default;
    // Throws AudioInputMissing when there is no device.
    virtual void start(int sampleRate, int channels, std::function<void(const QByteArray &)> onPcm) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    // The format the device actually delivers, known after start.
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
};

// One recording session: start into a file, pause, resume, stop (the final path), dispose.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    virtual void start(AudioRecordSettings settings, QString path) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // The finished file's path, or none when nothing was recording.
    virtual std::optional<QString> stop() = 0;
    virtual void dispose() = 0;
};

// Writes what a PcmCapture delivers into a WAV file; the header is completed on stop, so a file
// is a valid WAV once stop returned.
class WavFileRecorder final : public AudioRecorder {
public:
    explicit WavFileRecorder(std::unique_ptr<PcmCapture> capture);
    ~WavFileRecorder() override;

    void start(AudioRecordSettings settings, QString path) override;
    void pause() override;
    void resume() override;
    std::optional<QString> stop() override;
    void dispose() override;

    qint64 dataBytes() const { return _dataBytes; }

private:
    void append(const QByteArray &pcm);
    void writeHeader(int sampleRate, int channels, qint64 dataBytes);

    std::unique_ptr<PcmCapture> _capture;
    QFile _file;
    qint64 _dataBytes = 0;
    bool _recording = false;
    bool _paused = false;
};

// The system's default microphone through Qt Multimedia.
std::unique_ptr<PcmCapture> makeMicrophoneCapture();
// Whether the system has a default microphone (the desktop's stand-in for a permission).
bool microphoneAvailable();
// A WAV recorder on the default microphone.
std::unique_ptr<AudioRecorder> makeMicrophoneRecorder();

} // namespace quorvel
