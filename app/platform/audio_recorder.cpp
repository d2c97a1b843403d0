/*
 * Records the default microphone into a WAV file. Starting a recording opens the file, writes a
 * provisional header and starts the capture, which hands its chunks to append; stopping ends the
 * capture and overwrites the header with the delivered format and the counted size. Two flags in
 * the recorder decide whether a chunk is kept. Without Qt Multimedia the capture's start throws,
 * so the recorder itself stays the same in both builds.
 */
#include "platform/audio_recorder.h"

#include "platform/wav_format.h"

#ifndef QUORVEL_WITHOUT_MULTIMEDIA
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#endif
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace quorvel {

namespace {

#ifdef QUORVEL_WITHOUT_MULTIMEDIA
// A build without Qt Multimedia opens no microphone: recording fails as on a machine without one.
class MicrophoneCapture final : public PcmCapture {
public:
    void start(int, int, std::function<void(const QByteArray &)>) override {
        throw AudioInputMissing(QStringLiteral("No audio input device is available"));
    }
    void suspend() override {}
    void resume() override {}
    void stop() override {}
    int sampleRate() const override { return 0; }
    int channels() const override { return 0; }
};
#else
class MicrophoneCapture final : public PcmCapture {
public:
    ~MicrophoneCapture() override { stop(); }

    void start(int sampleRate, int channels, std::function<void(const QByteArray &)> onPcm) override {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            throw AudioInputMissing(QStringLiteral("No audio input device is available"));
        }
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) {
            // The preferred format may bring another rate and channel count than requested, so the
            // values to rely on are those of sampleRate and channels after start. The samples stay
            // 16-bit, as PcmCapture promises.
            format = device.preferredFormat();
            format.setSampleFormat(QAudioFormat::Int16);
        }
        _format = format;
        _source = std::make_unique<QAudioSource>(device, format);
        _device = _source->start();
        if (!_device || _source->error() != QAudio::NoError) {
            _source.reset();
            throw AudioInputMissing(QStringLiteral("The audio input device cannot be opened"));
        }
        // With the device as context object, the connection ends when the device is destroyed.
        QObject::connect(_device, &QIODevice::readyRead, _device, [this, onPcm = std::move(onPcm)] {
            if (_device) {
                onPcm(_device->readAll());
            }
        });
    }
    void suspend() override {
        if (_source) {
            _source->suspend();
        }
    }
    void resume() override {
        if (_source) {
            _source->resume();
        }
    }
    void stop() override {
        if (_source) {
            _source->stop();
            _source.reset();
        }
        _device = nullptr;
    }
    // Stays readable after stop, which keeps _format; WavFileRecorder::stop asks for it only then.
    int sampleRate() const override { return _format.sampleRate(); }
    int channels() const override { return _format.channelCount(); }

private:
    QAudioFormat _format;
    std::unique_ptr<QAudioSource> _source;
    // Owned by the source; the QPointer turns null when the source deletes it.
    QPointer<QIODevice> _device;
};
#endif

} // namespace

WavFileRecorder::WavFileRecorder(std::unique_ptr<PcmCapture> capture) : _capture(std::move(capture)) {}

WavFileRecorder::~WavFileRecorder() {
    dispose();
}

void WavFileRecorder::start(AudioRecordSettings settings, QString path) {
    // A recording still running is finished first, so its file gets a complete header before _file
    // moves to the new path.
    if (_recording) {
        stop();
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    _file.setFileName(path);
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw AudioRecordingFailed(QStringLiteral("Cannot write the recording: ") + _file.errorString());
    }
    _dataBytes = 0;
    // Holds the header's place at the front so that the samples follow it. The header written in
    // stop must have the same length, or it would run into them.
    writeHeader(settings.sampleRate, settings.channels, 0);
    try {
        _capture->start(settings.sampleRate, settings.channels, [this](const QByteArray &pcm) { append(pcm); });
    } catch (...) {
        // A failed start leaves no file with just a header behind; the recorder stays idle and the
        // caller gets the capture's own exception.
        _file.close();
        QFile::remove(path);
        throw;
    }
    // Set once the capture runs; append drops a chunk that arrives earlier.
    _recording = true;
    _paused = false;
}

void WavFileRecorder::append(const QByteArray &pcm) {
    if (!_recording || _paused || pcm.isEmpty()) {
        return;
    }
    if (_file.write(pcm) == pcm.size()) {
        // One second of 16-bit mono at 44100 Hz adds 44100 * 2 = 88200 bytes.
        _dataBytes += pcm.size();
    }
}

void WavFileRecorder::pause() {
    if (_recording && !_paused) {
        _capture->suspend();
        _paused = true;
    }
}

void WavFileRecorder::resume() {
    if (_recording && _paused) {
        _capture->resume();
        _paused = false;
    }
}

std::optional<QString> WavFileRecorder::stop() {
    if (!_recording) {
        return std::nullopt;
    }
    // The capture ends while _recording is still set, so a chunk delivered during its stop is kept
    // unless paused.
    _capture->stop();
    _recording = false;
    _paused = false;
    // The header is written last: only now is the data size known.
    _file.seek(0);
    writeHeader(_capture->sampleRate(), _capture->channels(), _dataBytes);
    const QString path = _file.fileName();
    _file.close();
    return path;
}

void WavFileRecorder::dispose() {
    // Disposing finishes a running recording and keeps its file.
    if (_recording) {
        stop();
    }
    _file.close();
}

void WavFileRecorder::writeHeader(int sampleRate, int channels, qint64 dataBytes) {
    // A rate or channel count of 0 would make a meaningless header; 0 and 0 become 44100 and 1.
    const int safeRate = sampleRate > 0 ? sampleRate : 44100;
    const int safeChannels = channels > 0 ? channels : 1;
    _file.write(WavFormat::header(dataBytes, safeRate, safeChannels));
}

std::unique_ptr<PcmCapture> makeMicrophoneCapture() {
    return std::make_unique<MicrophoneCapture>();
}

bool microphoneAvailable() {
#ifdef QUORVEL_WITHOUT_MULTIMEDIA
    return false;
#else
    return !QMediaDevices::defaultAudioInput().isNull();
#endif
}

std::unique_ptr<AudioRecorder> makeMicrophoneRecorder() {
    return std::make_unique<WavFileRecorder>(makeMicrophoneCapture());
}

} // namespace quorvel
