#pragma once

#include "models/radio_protocol.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>

// What the radio log's screens show, apart from the widgets: the pipeline's state line, the
// level meter's scale, the headlines and the sample checks of the voice profiles.
namespace quorvel::radio_protocol_ui {

enum class StatusSymbol { error, spinner, verified, cloudUpload, cloudDone, timer };

struct PipelineStatus {
    QString text;
    StatusSymbol symbol = StatusSymbol::timer;
    QColor color;
    bool offersRetry = false; // the final analysis failed
};

// The first row that matches decides: a failed final analysis, the final analysis running, the
// final protocol, failed segments, uploads, transcriptions, everything done, nothing yet.
PipelineStatus pipelineStatus(const RadioProtocolRecordingState &recorder,
                              const std::optional<RadioProtocolSession> &backend,
                              const RadioProtocolProcessingProgress &progress);

// mm:ss below an hour, h:mm:ss from an hour on.
QString formatElapsed(std::chrono::microseconds elapsed);
// A share of the bar for a dBFS value: -60 dB and below is empty, 0 dB full.
double normalizedLevel(double db);
QString levelVerdict(double level, bool active);
QString levelValueText(double level, bool active);
// The left edge of the 3-unit peak line on a bar of the given width.
double peakMarkerLeft(double peak, double barWidth);

// The info card's headline of a session screen.
QString analysisLabel(const RadioProtocolSession &session);
// "38 %" / "38%": a share as a whole percentage, rounded half away from zero.
int percentOf(double share);

// The audio length of a PCM WAV image: "fmt " byte rate and "data" size, chunks walked from 12
// with their pad bytes. None when it is no RIFF/WAVE, a chunk runs past the end, or "fmt " does
// not come before "data".
std::optional<std::chrono::microseconds> pcmWavDuration(const QByteArray &bytes);
std::optional<std::chrono::microseconds> pcmWavDurationOfFile(const QString &path);
QString fourCc(const QByteArray &bytes, qint64 offset);
// The text shown for a failed enrolment (too short, or could not be created).
QString friendlyEnrollmentError(const std::exception_ptr &failure);
QString friendlyProfileStatus(const RadioProtocolVoiceProfile &profile);
// mm:ss of a duration, clamped to a day.
QString formatMinutes(std::chrono::microseconds duration);

} // namespace quorvel::radio_protocol_ui
