/*
 * Records 16 kHz mono PCM from a capture device, or from a looping WAV file, and reports its
 * level. Each captured chunk passes through the converter, then goes both to the PCM handler and
 * into a buffer that a repeating clock timer empties to compute the peak. The running and paused
 * flags decide whether chunks and ticks count. Starting stops any earlier recording first, and the
 * converter is built only once the capture has opened.
 */
#include "platform/radio_recorder.h"

#include "platform/wav_format.h"
#include "utils/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel {

PcmRadioRecorder::PcmRadioRecorder(std::unique_ptr<PcmCapture> capture, Clock &clock, PermissionCheck permission)
    : _capture(std::move(capture)), _clock(clock), _permission(std::move(permission)) {}

// The capture callback and the level timer both hold this object's address, so they must end
// before the members go. The clock must outlive the recorder.
PcmRadioRecorder::~PcmRadioRecorder() {
    stop();
}

bool PcmRadioRecorder::hasPermission() {
    // An empty check counts as permission granted.
    return !_permission || _permission();
}

RadioPcmConverter::RadioPcmConverter(int sampleRate, int channels) : _rate(sampleRate), _channels(channels) {
    // A rate of 0 would give a step of 0, so the loop in convert would never advance; 0 channels
    // would divide by zero.
    if (sampleRate <= 0 || channels <= 0) {
        throw AudioInputMissing(QStringLiteral("The audio input delivers no usable format"));
    }
    _step = double(sampleRate) / RadioRecorder::kSampleRate;
}

QByteArray RadioPcmConverter::convert(const QByteArray &pcm) {
    // An odd byte left over from an earlier chunk forces the slow path, which joins it to the new
    // data so that samples stay aligned.
    if (passesThrough() && _partial.isEmpty() && pcm.size() % 2 == 0) {
        return pcm;
    }
    _partial.append(pcm);
    const qsizetype frameBytes = qsizetype(_channels) * 2;
    const qsizetype frames = _partial.size() / frameBytes;
    std::vector<double> mono(static_cast<size_t>(frames));
    for (qsizetype f = 0; f < frames; ++f) {
        const char *frame = _partial.constData() + f * frameBytes;
        double sum = 0;
        for (int c = 0; c < _channels; ++c) {
            sum += qFromLittleEndian<qint16>(frame + c * 2);
        }
        mono[size_t(f)] = sum / _channels;
    }
    // Only whole frames are consumed: 10 bytes of stereo are 2 frames, and the last 2 bytes wait
    // for the next chunk.
    _partial.remove(0, frames * frameBytes);
    QByteArray out;
    if (frames == 0) {
        return out;
    }
    const auto at = [&](qsizetype i) { return i < 0 ? _last : mono[size_t(i)]; };
    out.reserve(qsizetype(double(frames) / _step + 2) * 2);
    // At 48000 Hz the step is 3, so input frames 0, 3, 6 are taken. The loop stops at the last
    // frame because a position beyond it needs a neighbour from the next chunk.
    while (_next <= double(frames - 1)) {
        const qsizetype i = qsizetype(std::floor(_next));
        const double fraction = _next - double(i);
        const double a = at(i);
        // On a whole position the neighbour is not read; at the last frame it would lie past the
        // end of mono.
        const double value = fraction == 0 ? a : a + (at(i + 1) - a) * fraction;
        const auto sample = qint16(std::clamp(std::lround(value), -32768L, 32767L));
        char bytes[2];
        qToLittleEndian(sample, bytes);
        out.append(bytes, 2);
        _next += _step;
    }
    // Rebases the position to the next chunk. At 8000 Hz (step 0.5), 4 frames leave 3.5, which
    // becomes -0.5: halfway between _last and the next chunk's first frame. The result is always
    // above -1, so one remembered frame is enough.
    _next -= double(frames);
    _last = mono.back();
    return out;
}

void PcmRadioRecorder::start(Handlers handlers) {
    stop();
    _handlers = std::move(handlers);
    _sinceLevel.clear();
    _converter.reset();
    _capture->start(kSampleRate, 1, [this](const QByteArray &pcm) {
        // Chunks delivered while the capture is still starting are dropped, since their real
        // format is not known yet.
        if (!_running || _paused || !_converter) {
            return;
        }
        const QByteArray converted = _converter->convert(pcm);
        if (converted.isEmpty()) {
            return;
        }
        _sinceLevel.append(converted);
        if (_handlers.onPcm) {
            _handlers.onPcm(converted);
        }
    });
    // A device may fall back to its own format; what it really delivers is known only now.
    try {
        _converter = std::make_unique<RadioPcmConverter>(_capture->sampleRate(), _capture->channels());
    } catch (...) {
        _capture->stop();
        throw;
    }
    _running = true;
    _paused = false;
    scheduleLevel();
}

void PcmRadioRecorder::scheduleLevel() {
    // The timer fires once and is set again after each tick. Ticks go on during a pause and report
    // -60.
    _levelTimer = _clock.startTimer(std::chrono::milliseconds(kLevelIntervalMs), [this] {
        _levelTimer = 0;
        if (!_running) {
            return;
        }
        const double level = _paused ? -60.0 : peakDbfs(_sinceLevel);
        _sinceLevel.clear();
        if (_handlers.onLevel) {
            _handlers.onLevel(level);
        }
        scheduleLevel();
    });
}

void PcmRadioRecorder::pause() {
    if (_running && !_paused) {
        _capture->suspend();
        _paused = true;
    }
}

void PcmRadioRecorder::resume() {
    if (_running && _paused) {
        _capture->resume();
        _paused = false;
    }
}

void PcmRadioRecorder::stop() {
    if (_levelTimer) {
        _clock.cancelTimer(_levelTimer);
        _levelTimer = 0;
    }
    if (_running) {
        // Cleared before the capture stops, so a chunk delivered during that call is ignored.
        _running = false;
        _capture->stop();
    }
    _paused = false;
}

double PcmRadioRecorder::peakDbfs(const QByteArray &pcm) {
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        // Widened to int first, because 32768, the magnitude of the lowest sample, does not fit 16
        // bits. A peak of 16384 gives about -6 dBFS.
        const int sample = std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i)));
        peak = std::max(peak, sample);
    }
    if (peak == 0) {
        return -60.0;
    }
    return std::clamp(20.0 * std::log10(double(peak) / 32768.0), -60.0, 0.0);
}

WavReplayCapture::WavReplayCapture(QString path, Clock &clock) : _path(std::move(path)), _clock(clock) {}

WavReplayCapture::~WavReplayCapture() {
    stop();
}

void WavReplayCapture::start(int, int, std::function<void(const QByteArray &)> onPcm) {
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AudioInputMissing(QStringLiteral("The replay file cannot be read: ") + _path);
    }
    const QByteArray bytes = file.readAll();
    const auto format = WavFormat::parse(bytes);
    if (!format || format->sampleRate != RadioRecorder::kSampleRate || format->channels != 1 ||
        format->bitsPerSample != 16 || format->dataBytes < 2) {
        throw AudioInputMissing(QStringLiteral("The replay file is no 16 kHz mono 16-bit WAV: ") + _path);
    }
    // An odd last byte is cut off, so that looping back to the start keeps samples aligned.
    _pcm = bytes.mid(format->dataOffset, format->dataBytes & ~qint64(1));
    _at = 0;
    _onPcm = std::move(onPcm);
    _suspended = false;
    scheduleChunk();
}

void WavReplayCapture::scheduleChunk() {
    _timer = _clock.startTimer(std::chrono::milliseconds(100), [this] {
        _timer = 0;
        if (!_onPcm) {
            return;
        }
        // While suspended the ticks continue but _at stands still, so replay resumes where it
        // paused.
        if (!_suspended) {
            // 100 ms of audio per tick, from the start again at the file's end.
            constexpr qint64 chunk = RadioRecorder::kSampleRate * 2 / 10;
            QByteArray out;
            // A chunk is 3200 bytes and may span the loop point: with 5000 bytes of audio, the
            // second tick takes the last 1800 and then the first 1400.
            while (out.size() < chunk) {
                const qint64 take = std::min<qint64>(chunk - out.size(), _pcm.size() - _at);
                out.append(_pcm.constData() + _at, take);
                _at = (_at + take) % _pcm.size();
            }
            _onPcm(out);
        }
        scheduleChunk();
    });
}

void WavReplayCapture::suspend() {
    _suspended = true;
}

void WavReplayCapture::resume() {
    _suspended = false;
}

void WavReplayCapture::stop() {
    if (_timer) {
        _clock.cancelTimer(_timer);
        _timer = 0;
    }
    _onPcm = nullptr;
}

std::unique_ptr<RadioRecorder> makeRadioRecorder(Clock &clock) {
    const QString replay = qEnvironmentVariable(kRadioReplayWavVariable);
    if (!replay.isEmpty()) {
        // Permission looks only for the file's existence, at each call; its format is checked at
        // start.
        return std::make_unique<PcmRadioRecorder>(std::make_unique<WavReplayCapture>(replay, clock), clock,
                                                  [replay] { return QFileInfo::exists(replay); });
    }
    return std::make_unique<PcmRadioRecorder>(makeMicrophoneCapture(), clock, [] { return microphoneAvailable(); });
}

} // namespace quorvel
