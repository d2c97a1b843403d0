/*
 * Turns recorder, backend and voice-profile data into the texts, symbols, colours and positions
 * that the radio screens draw. The functions keep no state and mostly choose by the first
 * condition that matches, so the order of their checks is part of the result. Level functions
 * share one scale from -60 to 0 dB, and the WAV functions work on raw bytes and answer with an
 * empty optional when the data cannot be measured.
 */
#include "screens/radio_protocol/radio_protocol_presentation.h"

#include "theme/app_colors.h"
#include "widgets/kit_environment.h"

#include <supabase/errors.h>
#include <supabase/functions.h>

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace quorvel::radio_protocol_ui {

namespace {

// The recording screen maps these four colours to style names by equality; a fifth one would be
// shown there as blueGrey until it gets its own branch.
const QColor kPresentRed(theme::AppColors::dangerStrong);
const QColor kPresentIndigo(theme::AppColors::accentIndigo);
const QColor kPresentGreen(theme::AppColors::successMark);
const QColor kPresentBlueGrey(theme::AppColors::accentBlueGrey);

QString presentText(const char *key) {
    return widgets::kitText(key);
}

// Reads four bytes without a bounds check, so the caller must have made sure that offset + 4 lies
// within the array. The offset need not be aligned.
quint32 presentU32(const QByteArray &bytes, qint64 offset) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + offset));
}

} // namespace

// Does not clamp: 0.125 gives 12.5 and so 13, and a share above 1 gives more than 100.
int percentOf(double share) {
    return int(std::lround(share * 100.0));
}

PipelineStatus pipelineStatus(const RadioProtocolRecordingState &recorder,
                              const std::optional<RadioProtocolSession> &backend,
                              const RadioProtocolProcessingProgress &progress) {
    // Without a backend session the status is empty, none of the three analysis branches matches,
    // and the recorder and progress figures decide. This is also why the finalizing branch may
    // dereference backend.
    const QString analysis = backend ? backend->analysisStatus : QString();
    const int waiting = recorder.pendingSegments;
    if (analysis == QLatin1String("failed_finalization")) {
        // The one result with offersRetry set; the recording screen adds its restart button for
        // it.
        return {presentText("radioLogStatusFinalFailed"), StatusSymbol::error, kPresentRed, true};
    }
    if (analysis == QLatin1String("finalizing")) {
        return {presentText("radioLogStatusFinalizing").arg(percentOf(backend->finalizationProgress)),
                StatusSymbol::spinner, kPresentIndigo};
    }
    if (analysis == QLatin1String("ready")) {
        return {presentText("radioLogStatusReady"), StatusSymbol::verified, kPresentGreen};
    }
    if (progress.failed >= 1) {
        return {presentText("radioLogStatusSegmentsFailed").arg(progress.failed), StatusSymbol::error, kPresentRed};
    }
    if (recorder.uploading) {
        // With 3 segments waiting, the text names the 3 beside a spinner while an upload runs, and
        // beside the cloud symbol below when none does.
        return {waiting < 1 ? presentText("radioLogStatusUploading")
                            : presentText("radioLogStatusWaitingUpload").arg(waiting),
                StatusSymbol::spinner, kPresentBlueGrey};
    }
    if (waiting >= 1) {
        return {presentText("radioLogStatusWaitingUpload").arg(waiting), StatusSymbol::cloudUpload, kPresentBlueGrey};
    }
    if (progress.pending + progress.processing > 0) {
        return {presentText("radioLogStatusTranscribing").arg(progress.pending + progress.processing),
                StatusSymbol::spinner, kPresentIndigo};
    }
    if (progress.isReady()) {
        return {presentText("radioLogStatusTranscribed"), StatusSymbol::cloudDone, kPresentGreen};
    }
    return {presentText("radioLogStatusFirstSegment"), StatusSymbol::timer, kPresentBlueGrey};
}

QString formatElapsed(std::chrono::microseconds elapsed) {
    // A negative duration counts as zero.
    const qint64 t = std::max<qint64>(0, elapsed.count());
    const qint64 h = t / 3'600'000'000;
    // Takes the full hours out of the total minutes. For 3,725 seconds h is 1, m is 62 - 60 = 2
    // and s is 3725 - 60 * 62 = 5, which gives 1:02:05.
    const qint64 m = t / 60'000'000 - 60 * h;
    const qint64 s = t / 1'000'000 - 60 * (t / 60'000'000);
    const QString mm = QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
    const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
    return h < 1 ? mm + QLatin1Char(':') + ss : QString::number(h) + QLatin1Char(':') + mm + QLatin1Char(':') + ss;
}

double normalizedLevel(double db) {
    const double clamped = std::clamp(db, -60.0, 0.0);
    return std::clamp((clamped + 60.0) / 60.0, 0.0, 1.0);
}

QString levelVerdict(double level, bool active) {
    if (!active) {
        return presentText("radioLogLevelInactive");
    }
    // Both limits themselves still count as good. On the normalised scale they lie at 24/60 = 0.40
    // and 52/60, about 0.87, where the recording screen's level bar changes colour.
    if (level < -36.0) {
        return presentText("radioLogLevelQuiet");
    }
    if (level > -8.0) {
        return presentText("radioLogLevelLoud");
    }
    return presentText("radioLogLevelGood");
}

QString levelValueText(double level, bool active) {
    return active ? QString::number(std::lround(level)) + QStringLiteral(" dB") : QStringLiteral("\u2014 dB");
}

double peakMarkerLeft(double peak, double barWidth) {
    // Centres the line on the peak and keeps it inside the bar. On a width of 300, -30 dB gives
    // 150 - 1.5 = 148.5, and 0 dB gives 298.5, cut to 297. The inner max keeps the upper limit
    // from falling below the lower one on a very narrow bar.
    return std::clamp(normalizedLevel(peak) * barWidth - 1.5, 0.0, std::max(0.0, barWidth - 3.0));
}

QString analysisLabel(const RadioProtocolSession &session) {
    const QString &status = session.analysisStatus;
    if (status == QLatin1String("finalizing")) {
        return presentText("radioLogAnalysisFinalizing");
    }
    if (status == QLatin1String("ready")) {
        return presentText("radioLogAnalysisReady");
    }
    if (status == QLatin1String("failed_finalization")) {
        return presentText("radioLogAnalysisFailed");
    }
    // With no analysis status of its own, the session is waiting once it has ended and live before
    // that.
    return session.endedAt ? presentText("radioLogAnalysisWaiting") : presentText("radioLogAnalysisLive");
}

QString fourCc(const QByteArray &bytes, qint64 offset) {
    QString out;
    // Stops at the end of the array, so a cut-off tag comes back shorter and matches no
    // four-letter name.
    for (qint64 i = offset; i < offset + 4 && i < bytes.size(); ++i) {
        out.append(QChar(uchar(bytes.at(i))));
    }
    return out;
}

std::optional<std::chrono::microseconds> pcmWavDuration(const QByteArray &bytes) {
    const qint64 length = bytes.size();
    // The least size is the 12-byte RIFF header, a "fmt " chunk of 8 + 16 and the 8-byte "data"
    // header: 44 in total.
    if (length < 44 || fourCc(bytes, 0) != QLatin1String("RIFF") || fourCc(bytes, 8) != QLatin1String("WAVE")) {
        return std::nullopt;
    }
    qint64 offset = 12;
    qint64 byteRate = 0;
    std::optional<qint64> dataSize;
    while (offset + 8 <= length) {
        const QString id = fourCc(bytes, offset);
        const qint64 size = presentU32(bytes, offset + 4);
        // Checked before the chunk's fields are read, so the reads below stay within the array.
        // The sum is 64-bit and cannot wrap for a 32-bit size.
        if (offset + 8 + size > length) {
            return std::nullopt;
        }
        if (id == QLatin1String("fmt ") && size >= 16) {
            // The byte rate lies 8 bytes into the chunk's content, which begins 8 bytes after
            // offset.
            byteRate = presentU32(bytes, offset + 16);
        } else if (id == QLatin1String("data")) {
            dataSize = size;
            break;
        }
        // Chunks start on even positions: a size of 5 moves on by 8 + 5 + 1 = 14.
        offset += 8 + size + (size % 2);
    }
    // Also guards the division below. An empty "data" chunk is still a result, with length zero.
    if (byteRate == 0 || !dataSize) {
        return std::nullopt;
    }
    return std::chrono::microseconds(*dataSize * 1'000'000 / byteRate);
}

std::optional<std::chrono::microseconds> pcmWavDurationOfFile(const QString &path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Loads the whole file into memory. A file that cannot be opened gives the same empty result
    // as one that is no WAV.
    return pcmWavDuration(file.readAll());
}

QString friendlyEnrollmentError(const std::exception_ptr &failure) {
    QString text;
    QString details;
    try {
        // Rethrowing is how an exception_ptr is inspected; failure must not be null. Handlers are
        // tried in order, so those that also yield details stand before the general one.
        std::rethrow_exception(failure);
    } catch (const supabase::FunctionsHttpException &error) {
        text = QString::fromUtf8(error.what());
        details = error.bodyText();
    } catch (const supabase::BackendException &error) {
        text = QString::fromUtf8(error.what());
        details = error.details();
    } catch (const std::exception &error) {
        text = QString::fromUtf8(error.what());
    } catch (...) {
    }
    // The markers are lower case, so the text is too. The line break keeps a marker from matching
    // across the two parts.
    const QString haystack = text.toLower() + QLatin1Char('\n') + details.toLower();
    for (const char *marker : {"reference_audio_too_short", "reference_speech_too_short", "120 seconds"}) {
        if (haystack.contains(QLatin1String(marker))) {
            return presentText("radioLogVoiceTooShort");
        }
    }
    return presentText("radioLogVoiceFailed");
}

QString friendlyProfileStatus(const RadioProtocolVoiceProfile &profile) {
    const QString error = profile.lastError.value_or(QString()).toLower();
    // Looked at before the status, so a sample that is too short gets its own text even when the
    // profile is marked failed.
    if (error.contains(QLatin1String("120 seconds")) || error.contains(QLatin1String("too little clean speech"))) {
        return presentText("radioLogVoiceTooShort");
    }
    if (profile.status == QLatin1String("failed")) {
        return presentText("radioLogVoiceFailed");
    }
    return profile.status;
}

QString formatMinutes(std::chrono::microseconds duration) {
    // Minutes are not folded into hours: 5,400 seconds give 90:00, and the upper limit gives
    // 1440:00.
    const qint64 seconds = std::clamp<qint64>(duration.count() / 1'000'000, 0, 86'400);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace quorvel::radio_protocol_ui
