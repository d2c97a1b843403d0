/*
 * Checks the texts, symbols and figures the radio protocol screens show, the deletion of a
 * session, the measuring of WAV samples and the PDF export, largely through tables of inputs and
 * expected results. Small builders supply the data: one makes sessions, one makes entries, and
 * three nest into each other to make WAV bytes chunk by chunk. The PDF tests write the built
 * document to disk and read it back through the external program pdftotext, so that tool has to be
 * installed. Expected texts are German unless a scope object switches the catalogue for the rest
 * of its block.
 */
#include "platform/wav_format.h"
#include "radio_protocol_fakes.h"
#include "screens/radio_protocol/radio_protocol_presentation.h"
#include "screens/radio_protocol/radio_protocol_session_state.h"
#include "services/core/service_errors.h"
#include "services/radio_protocol/radio_protocol_local_store.h"
#include "services/radio_protocol/radio_protocol_pdf_service.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "widgets/kit_environment.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
namespace rpui = radio_protocol_ui;
using test::pollUntil;
using test::runTask;

// Runs the body with the catalogue in one language, German again afterwards.
struct LanguageScope {
    explicit LanguageScope(const QString &language) {
        // The provider is set through a static call and so is shared by the whole test process.
        // The lambda holds its own copy of the language, so the caller's string may go away before
        // the scope ends.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
    }
    // An empty provider brings the German default back, which later tests rely on. Scopes do not
    // nest: the end of an inner one clears the provider instead of restoring the outer one's.
    ~LanguageScope() { widgets::KitEnvironment::setLanguageProvider({}); }
};

// Builds a session with a fixed start, so that times derived from it can be computed in the tests.
// Without endedAt the session counts as still running, which changes both the headline and the
// time range in the PDF.
RadioProtocolSession sessionWith(QString analysis, std::optional<Timestamp> endedAt = std::nullopt) {
    RadioProtocolSession session;
    session.id = QStringLiteral("s-1");
    session.title = QStringLiteral("FC Demo \u2013 SV Gast");
    session.startedAt = Timestamp::parse(u"2026-05-01T16:29:00Z");
    session.legalConfirmationAt = session.startedAt;
    session.analysisStatus = std::move(analysis);
    session.endedAt = endedAt;
    return session;
}

// Pins the precedence of the status line. Several conditions can hold at once, and the rank
// decides: failed final analysis, finalising, ready, failed segments, running upload, waiting
// segments, transcription, completion, and last the timer hint.
TEST(RadioLogPipelineStatus, TheFirstMatchingRowDecides) {
    struct Case {
        const char *name;
        QString analysis; // empty: no backend session read yet
        // A fraction, not a percentage: 0.375 is 37.5 percent and is shown as 38.
        double finalization;
        int pendingUploads;
        bool uploading;
        // Four counts: the first is finished segments, the second failed ones, and the last two
        // are added up as still being transcribed. So {1, 0, 2, 3} gives 5 segments in
        // transcription, and {4, 0, 0, 0} counts as completed.
        RadioProtocolProcessingProgress progress;
        QString german;
        QString english;
        rpui::StatusSymbol symbol;
        bool retry;
    };
    // Listed by falling rank. Some cases also fulfil lower ranks on purpose: the first has 3
    // failed segments, 2 waiting uploads and an upload running, yet the failed final analysis must
    // win. A new status needs a case that overlaps with its neighbours, otherwise its rank goes
    // untested.
    const Case cases[] = {
        {"failed final analysis outranks failed segments",
         "failed_finalization",
         0,
         2,
         true,
         {0, 3, 1, 1},
         "Endanalyse fehlgeschlagen \u2013 erneuter Versuch m\u00f6glich",
         "Final analysis failed \u2013 retry available",
         rpui::StatusSymbol::error,
         true},
        {"finalising rounds half away from zero",
         "finalizing",
         0.375,
         0,
         false,
         {},
         "Endanalyse \u00b7 38 %",
         "Final analysis \u00b7 38%",
         rpui::StatusSymbol::spinner,
         false},
        {"ready",
         "ready",
         1,
         0,
         false,
         {},
         "Finales Protokoll ist bereit",
         "Final protocol is ready",
         rpui::StatusSymbol::verified,
         false},
        {"a failed segment outranks uploads and transcriptions",
         "live",
         0,
         2,
         true,
         {1, 1, 1, 1},
         "1 Segmente mit Fehler",
         "1 segments failed",
         rpui::StatusSymbol::error,
         false},
        {"uploading with two waiting",
         "live",
         0,
         2,
         true,
         {},
         "2 Segmente warten auf Upload",
         "2 segments are waiting to upload",
         rpui::StatusSymbol::spinner,
         false},
        {"uploading with none waiting",
         "live",
         0,
         0,
         true,
         {},
         "Audio wird hochgeladen",
         "Uploading audio",
         rpui::StatusSymbol::spinner,
         false},
        {"waiting without an upload",
         "live",
         0,
         3,
         false,
         {0, 0, 2, 0},
         "3 Segmente warten auf Upload",
         "3 segments are waiting to upload",
         rpui::StatusSymbol::cloudUpload,
         false},
        {"transcribing",
         "live",
         0,
         0,
         false,
         {1, 0, 2, 3},
         "5 Segmente werden transkribiert",
         "5 segments are being transcribed",
         rpui::StatusSymbol::spinner,
         false},
        {"everything transcribed",
         "live",
         0,
         0,
         false,
         {4, 0, 0, 0},
         "Upload und Transkription abgeschlossen",
         "Upload and transcription completed",
         rpui::StatusSymbol::cloudDone,
         false},
        {"nothing yet, no backend session",
         "",
         0,
         0,
         false,
         {},
         "Erstes Live-Segment nach 20 Sekunden",
         "First live segment after 20 seconds",
         rpui::StatusSymbol::timer,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RadioProtocolRecordingState recorder;
        recorder.pendingSegments = c.pendingUploads;
        recorder.uploading = c.uploading;
        std::optional<RadioProtocolSession> backend;
        // An empty string leaves the optional empty, which stands for no session read yet. That
        // differs from a session whose status is an empty text.
        if (!c.analysis.isEmpty()) {
            backend = sessionWith(c.analysis);
            backend->finalizationProgress = c.finalization;
        }
        const rpui::PipelineStatus german = rpui::pipelineStatus(recorder, backend, c.progress);
        EXPECT_EQ(german.text, c.german);
        EXPECT_EQ(german.symbol, c.symbol);
        EXPECT_EQ(german.offersRetry, c.retry);
        // Created after the German checks and destroyed at the end of each pass, so the next case
        // starts in German again. Moving it further up would turn the German expectations into
        // English texts.
        LanguageScope english(QStringLiteral("en"));
        EXPECT_EQ(rpui::pipelineStatus(recorder, backend, c.progress).text, c.english);
    }
}

TEST(RadioLogRecordingView, ElapsedTimeAndLevelMeter) {
    // Hours appear only from one hour on and without a leading zero, while minutes and seconds
    // keep two digits: 1 h 5 min 9 s gives 1:05:09, but 9 s gives 00:09.
    const std::pair<std::chrono::microseconds, QString> times[] = {
        {9s, "00:09"}, {59min + 59s, "59:59"}, {1h + 5min + 9s, "1:05:09"}, {0s, "00:00"}, {10h, "10:00:00"}};
    for (const auto &[elapsed, text] : times) {
        EXPECT_EQ(rpui::formatElapsed(elapsed), text);
    }
    struct Level {
        double db;
        bool active;
        QString verdict;
        QString value;
    };
    // Both limits belong to the good range: -36.0 and -8.0 pass, -36.1 is too quiet and -7.9 too
    // loud. The verdict uses the exact value and the text a rounded one, so -36.0 and -36.1 read
    // alike but are judged differently. Halves round away from zero, -20.5 to -21. An inactive
    // meter ignores the level and shows a dash.
    const Level levels[] = {{-36.0, true, "Guter Pegel", "-36 dB"}, {-36.1, true, "Zu leise", "-36 dB"},
                            {-8.0, true, "Guter Pegel", "-8 dB"},   {-7.9, true, "Zu laut", "-8 dB"},
                            {-20.5, true, "Guter Pegel", "-21 dB"}, {-20.0, false, "Inaktiv", "\u2014 dB"}};
    for (const Level &level : levels) {
        SCOPED_TRACE(level.db);
        EXPECT_EQ(rpui::levelVerdict(level.db, level.active), level.verdict);
        EXPECT_EQ(rpui::levelValueText(level.db, level.active), level.value);
    }
    EXPECT_DOUBLE_EQ(rpui::normalizedLevel(-90), 0.0);
    // The scale runs from -60 dB to 0 dB, so -30 gives (-30 + 60) / 60 = 0.5. Levels outside it
    // are clamped, as -90 and 6 show.
    EXPECT_DOUBLE_EQ(rpui::normalizedLevel(-30), 0.5);
    EXPECT_DOUBLE_EQ(rpui::normalizedLevel(6), 1.0);
    // The peak line stays inside the bar at both ends.
    EXPECT_DOUBLE_EQ(rpui::peakMarkerLeft(-60, 300), 0.0);
    // The marker is kept 3 units short of the full width: the travel is 300 - 3 = 297. The middle
    // is therefore 0.5 * 297 = 148.5 and not 150, which means the position is scaled to the
    // shorter travel and not just cut off at the right end.
    EXPECT_DOUBLE_EQ(rpui::peakMarkerLeft(0, 300), 297.0);
    EXPECT_DOUBLE_EQ(rpui::peakMarkerLeft(-30, 300), 148.5);
}

TEST(RadioLogSessionView, HeadlineFollowsTheAnalysis) {
    const Timestamp end = Timestamp::parse(u"2026-05-01T18:00:00Z");
    // The end time matters for "live": without one the protocol is provisional, with one it waits
    // for the final analysis. An unknown status on an ended session falls back to the waiting
    // text, so a status added by the backend still gets a headline.
    const std::tuple<QString, std::optional<Timestamp>, QString> cases[] = {
        {"finalizing", std::nullopt, "Endanalyse l\u00e4uft"},
        {"ready", end, "Finales Protokoll"},
        {"failed_finalization", end, "Die Endanalyse ist fehlgeschlagen."},
        {"live", std::nullopt, "Live-Protokoll \u00b7 vorl\u00e4ufig"},
        {"live", end, "Wartet auf Endanalyse"},
        {"something_new", end, "Wartet auf Endanalyse"},
    };
    for (const auto &[analysis, ended, headline] : cases) {
        SCOPED_TRACE(analysis.toStdString());
        EXPECT_EQ(rpui::analysisLabel(sessionWith(analysis, ended)), headline);
    }
}

// The steps are handed over as local removal, backend deletion and clearing of the pending mark,
// but the backend's answer has to come first. No step can restore a local copy, so the copy
// surviving a 401 or 403 proves that the local removal had not run. A server or network error
// still counts as done for the user: the local copy goes and the pending mark stays.
TEST(RadioLogSessionDeletion, ARefusalKeepsTheLocalCopyAndOtherFailuresStayPending) {
    enum class Outcome { ok, refused401, refused403, serverError, unreachable, localFailure };
    const QString refused = QStringLiteral("Du darfst dieses Funkprotokoll nicht l\u00f6schen.");
    struct Case {
        const char *name;
        Outcome outcome;
        bool done;
        QString error;
        bool localKept;
        bool pendingLeft; // the hub retries it
    };
    const Case cases[] = {
        {"deleted", Outcome::ok, true, {}, false, false},
        {"401", Outcome::refused401, false, refused, true, false},
        {"403", Outcome::refused403, false, refused, true, false},
        {"server error", Outcome::serverError, true, {}, false, true},
        {"network error", Outcome::unreachable, true, {}, false, true},
        {"local store failed", Outcome::localFailure, false,
         "Das Funkprotokoll konnte auf diesem Ger\u00e4t nicht gel\u00f6scht werden.", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, since the steps below change both flags by reference. They stand in
        // for the local store and its list of deletions still to be sent.
        bool localKept = true;
        bool pending = false;
        RadioSessionDeletionSteps steps{
            [&]() -> QCoro::Task<void> {
                // Thrown before either flag changes, so a failed removal leaves the copy in place
                // and nothing pending. As the lambda is a coroutine, the exception travels in the
                // task and surfaces where the task is awaited.
                if (c.outcome == Outcome::localFailure) {
                    throw StateError(QStringLiteral("disk full"));
                }
                localKept = false;
                // The mark is set together with the removal, so that a deletion the backend has
                // not confirmed is remembered.
                pending = true;
                co_return;
            },
            [&]() -> QCoro::Task<void> {
                // A 401 or 403 is a decision against the deletion and is reported to the user. A
                // 500 or a refused connection decides nothing, so these leave the deletion to be
                // retried.
                switch (c.outcome) {
                case Outcome::refused401:
                    throw supabase::FunctionsHttpException(401, "{\"error\":\"unauthorized\"}", {});
                case Outcome::refused403:
                    throw supabase::FunctionsHttpException(403, "{\"error\":\"FORBIDDEN\"}", {});
                case Outcome::serverError:
                    throw supabase::FunctionsHttpException(500, "{}", {});
                case Outcome::unreachable:
                    throw supabase::TransportException(supabase::TransportException::Kind::ConnectionRefused,
                                                       QStringLiteral("connection refused"));
                // Covers the plain success and the local failure; in the latter the backend has
                // already agreed when the local step throws.
                default:
                    co_return;
                }
            },
            [&]() -> QCoro::Task<void> {
                pending = false;
                co_return;
            },
        };
        const RadioSessionDeletionResult result = runTask(deleteRadioSession(std::move(steps)));
        EXPECT_EQ(result.done, c.done);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(localKept, c.localKept);
        EXPECT_EQ(pending, c.pendingLeft);
    }
}

// ---- WAV length of a voice sample ----

QByteArray wavChunk(const char *id, const QByteArray &payload, std::optional<quint32> declared = std::nullopt) {
    // A chunk is a four-character id, a little-endian 32-bit size and the payload. Passing
    // declared writes a size that differs from the real one, for example 64,000 for a payload of
    // 100 bytes, to form a chunk that claims more than it holds.
    QByteArray out(id, 4);
    QByteArray size(4, '\0');
    qToLittleEndian<quint32>(declared.value_or(quint32(payload.size())), size.data());
    out += size + payload;
    // RIFF chunks start at even offsets, so an odd payload is followed by one byte that the size
    // does not count. A reader that ignores it looks for the next id one byte too early.
    if (payload.size() % 2 == 1 && !declared) {
        out += '\0';
    }
    return out;
}

// The 16-byte PCM description: format 1, one channel, 16000 samples per second, the byte rate, 2
// bytes per frame, 16 bits per sample. The default byte rate follows from 16000 * 2 = 32000. It is
// a parameter because the length of a recording is computed from it, and zero has to be tested.
QByteArray fmtPayload(quint32 byteRate = 32000) {
    QByteArray fmt(16, '\0');
    qToLittleEndian<quint16>(1, fmt.data());
    qToLittleEndian<quint16>(1, fmt.data() + 2);
    qToLittleEndian<quint32>(16000, fmt.data() + 4);
    qToLittleEndian<quint32>(byteRate, fmt.data() + 8);
    qToLittleEndian<quint16>(2, fmt.data() + 12);
    qToLittleEndian<quint16>(16, fmt.data() + 14);
    return fmt;
}

QByteArray riff(const QByteArray &chunks, const char *form = "WAVE") {
    QByteArray size(4, '\0');
    // The RIFF size leaves out the 8 bytes of id and size but includes the four-character form,
    // hence the 4 added to the chunks.
    qToLittleEndian<quint32>(quint32(chunks.size() + 4), size.data());
    return QByteArray("RIFF", 4) + size + QByteArray(form, 4) + chunks;
}

// The length is the data size divided by the byte rate: 3,840,000 / 32,000 = 120 s. One byte less
// takes off 31.25 microseconds, leaving 119,999,968.75, which is cut to 119,999,968. The sample
// therefore stays below two minutes and is not rounded up to the limit.
TEST(RadioLogVoiceSample, WavLengthWalksTheChunks) {
    const QByteArray fmt = wavChunk("fmt ", fmtPayload());
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<qint64> micros;
    };
    // The empty results mark files whose length cannot be told: no byte rate known when the data
    // chunk is reached, a byte rate of zero that cannot be divided by, no data, or a size beyond
    // the end of the file. The bare 12-byte header is given with its length because the literal
    // contains zero bytes, at which a plain C string would end.
    const Case cases[] = {
        {"exactly two minutes", riff(fmt + wavChunk("data", QByteArray(3'840'000, '\0'))), 120'000'000},
        {"one byte short of two minutes", riff(fmt + wavChunk("data", QByteArray(3'839'999, '\0'))), 119'999'968},
        {"an odd LIST chunk with its pad byte before the data",
         riff(wavChunk("LIST", QByteArray(7, 'x')) + fmt + wavChunk("data", QByteArray(64'000, '\0'))), 2'000'000},
        {"fmt after data is not seen", riff(wavChunk("data", QByteArray(64'000, '\0')) + fmt), std::nullopt},
        {"a chunk running past the end", riff(fmt + wavChunk("data", QByteArray(100, '\0'), 64'000)), std::nullopt},
        {"no data chunk", riff(fmt + wavChunk("LIST", QByteArray(40, 'x'))), std::nullopt},
        {"byte rate zero", riff(wavChunk("fmt ", fmtPayload(0)) + wavChunk("data", QByteArray(100, '\0'))),
         std::nullopt},
        {"not WAVE", riff(fmt + wavChunk("data", QByteArray(100, '\0')), "AVI "), std::nullopt},
        {"too short for a header", QByteArray("RIFF\0\0\0\0WAVE", 12), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto measured = rpui::pcmWavDuration(c.bytes);
        // Stops the test when one side has a value and the other has none, since the next step
        // dereferences the measured one.
        ASSERT_EQ(measured.has_value(), c.micros.has_value());
        if (c.micros) {
            EXPECT_EQ(measured->count(), *c.micros);
        }
    }
    // The header our own recorder writes measures the same.
    EXPECT_EQ(rpui::pcmWavDuration(WavFormat::header(3'840'000) + QByteArray(3'840'000, '\0'))->count(), 120'000'000);
    EXPECT_EQ(rpui::fourCc(QByteArray("RIFF", 4), 0), QStringLiteral("RIFF"));
}

TEST(RadioLogVoiceSample, EnrolmentFailuresAndProfileStates) {
    // The two-minute hint is reached in two ways, by an error code in the HTTP body and by the
    // wording of a local error. A failure that matches neither gets the general text, without
    // showing the backend's own message.
    const std::pair<std::exception_ptr, QString> failures[] = {
        {std::make_exception_ptr(
             supabase::FunctionsHttpException(422, "{\"error\":\"reference_speech_too_short\"}", {})),
         "Das Profil braucht mindestens zwei Minuten Aufnahme."},
        {std::make_exception_ptr(StateError(QStringLiteral("Needs 120 seconds of audio"))),
         "Das Profil braucht mindestens zwei Minuten Aufnahme."},
        {std::make_exception_ptr(supabase::FunctionsHttpException(500, "{\"error\":\"model offline\"}", {})),
         "Das Stimmprofil konnte nicht erstellt werden. Bitte pr\u00fcfe die Verbindung und versuche es erneut."},
    };
    for (const auto &[failure, text] : failures) {
        EXPECT_EQ(rpui::friendlyEnrollmentError(failure), text);
    }
    // A failed profile goes through the same mapping with its stored error text: too little speech
    // gives the two-minute hint, and no stored error gives the general text. The status
    // "recording" is passed through unchanged.
    RadioProtocolVoiceProfile profile;
    profile.status = QStringLiteral("failed");
    profile.lastError = QStringLiteral("Too little clean speech in the sample");
    EXPECT_EQ(rpui::friendlyProfileStatus(profile),
              QStringLiteral("Das Profil braucht mindestens zwei Minuten Aufnahme."));
    profile.lastError.reset();
    EXPECT_EQ(
        rpui::friendlyProfileStatus(profile),
        QStringLiteral("Das Stimmprofil konnte nicht erstellt werden. Bitte pr\u00fcfe die Verbindung und versuche "
                       "es erneut."));
    profile.status = QStringLiteral("recording");
    EXPECT_EQ(rpui::friendlyProfileStatus(profile), QStringLiteral("recording"));
    EXPECT_EQ(rpui::formatMinutes(150s), QStringLiteral("02:30"));
    EXPECT_EQ(rpui::formatMinutes(-5s), QStringLiteral("00:00"));
    // Hours are not split off, and the value is capped at one day: 30 hours would be 1800 minutes,
    // but 24 * 60 = 1440 is shown. Negative lengths, as in the line before, become zero.
    EXPECT_EQ(rpui::formatMinutes(std::chrono::hours(30)), QStringLiteral("1440:00"));
}

// ---- the PDF ----

TEST(RadioLogPdf, CellsAreCleanedForTheStandardFont) {
    // Dashes and the middle dot become hyphens, runs of question marks or spaces shrink to one,
    // and control characters and U+FFFD vanish, while umlauts and line breaks stay. The string
    // with \x01 and \x1f is split into pieces because a hex escape takes in all hex digits that
    // follow: "\x01b" would be read as one character.
    const std::pair<QString, QString> cells[] = {
        {"Zentrale \u2013 bitte kommen", "Zentrale - bitte kommen"},
        {"200\u2014Ordner", "200-Ordner"},
        {"A \u00b7 B", "A - B"},
        {"Wer???", "Wer?"},
        {"Ja?", "Ja?"},
        {"Stö\u00fcrung\uFFFD", "Stöürung"},
        {"zwei  Leerzeichen", "zwei Leerzeichen"},
        {"\tvorne", "vorne"},
        {QString("a\x01"
                 "b\x1f"
                 "c"),
         "abc"},
        {"Zeile\neins", "Zeile\neins"},
        {"  ", ""},
    };
    for (const auto &[raw, clean] : cells) {
        EXPECT_EQ(RadioProtocolPdfService::pdfSafe(raw), clean) << raw.toStdString();
    }
    // Runs of spaces, slashes, dashes of the long kind and underscores collapse into one
    // underscore, while plain hyphens and umlauts are kept. A title made of separators alone
    // leaves just that underscore after the prefix, hence the two in a row.
    const std::pair<QString, QString> names[] = {
        {" / / ", "KI-Funkprotokoll__.pdf"},
        {"FC Demo \u2013 SV Gast", "KI-Funkprotokoll_FC_Demo_SV_Gast.pdf"},
        {"Spiel gegen Bärenstadt", "KI-Funkprotokoll_Spiel_gegen_Bärenstadt.pdf"},
        {"a__b--c", "KI-Funkprotokoll_a_b--c.pdf"},
    };
    for (const auto &[title, file] : names) {
        EXPECT_EQ(RadioProtocolPdfService::fileNameFor(title), file) << title.toStdString();
    }
}

// An entry two seconds long that stems from itself alone and has a single speaker. The tests vary
// the offset, the analysis state and the speaker, since these decide whether and where it is
// printed.
RadioProtocolEntry entryAt(QString id, qint64 offsetMs, QString text, QString state, QString cluster = "speaker_1") {
    RadioProtocolEntry entry;
    entry.id = std::move(id);
    entry.sessionId = QStringLiteral("s-1");
    entry.startOffsetMs = offsetMs;
    entry.endOffsetMs = offsetMs + 2000;
    entry.rawText = std::move(text);
    entry.analysisState = std::move(state);
    entry.speakerCluster = std::move(cluster);
    // Reads entry.id and not the parameter, which was moved from above and no longer holds a
    // dependable value. The same goes for the cluster in the next line.
    entry.sourceEntryIds = {entry.id};
    entry.speakerClusters = {entry.speakerCluster};
    return entry;
}

// The log prints times in the machine's zone, whichever the suite runs in.
QString localText(const Timestamp &moment, const char *format) {
    return moment.toLocal().toQDateTime().toString(QLatin1String(format));
}

QString pdfText(const QByteArray &pdf) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.pdf"));
    QFile file(path);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    // Closing writes out buffered bytes before the other program opens the file.
    file.close();
    QProcess process;
    // With -layout the text keeps its horizontal position, which the column checks need, and the
    // final dash sends the result to standard output. If the program cannot be started, the wait
    // below returns false and the test fails.
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    EXPECT_TRUE(process.waitForFinished(30000));
    // As copy and search read it: a ligature glyph would come out as its own character ("\uFB00").
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(RadioLogPdf, FinalEntriesMakeTheTable) {
    RadioProtocolSession session = sessionWith(QStringLiteral("ready"));
    RadioProtocolEntry control = entryAt("e1", 83000, "Zentrale an 200 \u2013 bitte  kommen", "final");
    control.roleLabel = QStringLiteral("Zentrale");
    control.personLabel = QStringLiteral("Jonas Weber");
    control.speakerLabel = QStringLiteral("Sprecher A");
    control.needsReview = false;
    RadioProtocolEntry unit = entryAt("e2", 120000, "Hier 200, verstanden", "manual", "speaker_2");
    unit.speakerLabel = QStringLiteral("Ordner 200");
    RadioProtocolEntry draft = entryAt("e3", 200000, "nur vorl\u00e4ufig", "provisional", "speaker_3");
    // Handed over out of order and with a provisional entry among them, so the build has to sort
    // by time and leave out the draft. Entries in the states "final" and "manual" are both
    // printed.
    const QString text = pdfText(RadioProtocolPdfService().build({unit, draft, control}, session));
    // The session starts at 16:29:00 UTC, so 83000 ms later is 16:30:23 and 120000 ms later is
    // 16:31:00, each shown in local time.
    const QString controlTime = localText(session.startedAt.addMillis(83000), "HH:mm:ss");
    const QString unitTime = localText(session.startedAt.addMillis(120000), "HH:mm:ss");
    // The message is expected with a hyphen and single spaces although the entry has a long dash
    // and a double space, which shows that cells pass through the cleaning. A session without an
    // end prints "laufend" in place of the end time.
    const QStringList parts = {"KI-Funkprotokoll",
                               "FC Demo",
                               localText(session.startedAt, "dd.MM.yyyy HH:mm:ss") + " - laufend",
                               "Zeit",
                               "Rufname/",
                               "Rolle",
                               "Person",
                               "Funkspruch",
                               "Status",
                               controlTime,
                               "Zentrale an 200 - bitte kommen",
                               "Jonas Weber",
                               "Ordner 200",
                               unitTime,
                               "offen",
                               "ok",
                               QString::fromUtf8("Seite 1/1 - KI-Ergebnisse vor Verwendung pr\u00fcfen")};
    for (const QString &part : parts) {
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
    }
    EXPECT_FALSE(text.contains(QStringLiteral("Sprecher A"))) << "the person label wins over the speaker";
    // Each name under its own heading: the radio name "Ordner 200" is a call sign, the person label a
    // person.
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Gives the character position of a word in the first line that has it, or -1. Two absent
    // words would both give -1 and seem aligned, so the loop above checks first that each of them
    // is present. A difference of two characters is allowed because pdftotext maps page positions
    // to whole characters.
    const auto columnOf = [&](const QString &word) {
        for (const QString &line : lines) {
            if (const qsizetype at = line.indexOf(word); at >= 0) {
                return at;
            }
        }
        return qsizetype(-1);
    };
    EXPECT_LE(std::abs(columnOf(QStringLiteral("Ordner 200")) - columnOf(QStringLiteral("Rufname/"))), 2)
        << text.toStdString();
    EXPECT_LE(std::abs(columnOf(QStringLiteral("Jonas Weber")) - columnOf(QStringLiteral("Person"))), 2)
        << text.toStdString();
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[\\x{FB00}-\\x{FB06}]"))));
    EXPECT_FALSE(text.contains(QStringLiteral("nur vorl"))) << "provisional entries stay out";
    EXPECT_LT(text.indexOf(controlTime), text.indexOf(unitTime));
}

// A build before the analysis is ready has to throw a StateError with the not-ready code. Once it
// is ready, having no printable entry is no error: the result is one page with a notice in place
// of the table.
TEST(RadioLogPdf, OnlyAFinishedAnalysisGivesAPdf) {
    const RadioProtocolEntry draft = entryAt("e1", 0, "vorl\u00e4ufig", "provisional");
    for (const char *analysis : {"live", "finalizing", "failed_finalization"}) {
        try {
            RadioProtocolPdfService().build({draft}, sessionWith(QString::fromLatin1(analysis)));
            // Reached only if the build returned without throwing. It records the failure and lets
            // the loop go on with the next status.
            ADD_FAILURE() << analysis << " gave a PDF";
        } catch (const StateError &error) {
            EXPECT_EQ(error.code(), RadioProtocolPdfService::kNotReadyCode);
        }
    }
    RadioProtocolSession ended = sessionWith(QStringLiteral("ready"), Timestamp::parse(u"2026-05-01T18:00:00Z"));
    const QString text = pdfText(RadioProtocolPdfService().build({draft}, ended));
    EXPECT_TRUE(text.contains(QStringLiteral("Noch keine transkribierten Funkspr\u00fcche.")));
    EXPECT_TRUE(text.contains(localText(ended.startedAt, "dd.MM.yyyy HH:mm:ss") + " - " +
                              localText(*ended.endedAt, "dd.MM.yyyy HH:mm:ss")));
    EXPECT_TRUE(text.contains(QStringLiteral("Seite 1/1")));
    // The trailing space aims at the column heading, which is followed by another column in the
    // laid-out text. The notice itself does not match, as its plural is spelled with an umlaut.
    EXPECT_FALSE(text.contains(QStringLiteral("Funkspruch ")));
}

TEST(RadioLogPdf, ALongSessionContinuesOverPages) {
    QList<RadioProtocolEntry> entries;
    for (int i = 0; i < 200; ++i) {
        // One message every 18 seconds from two alternating speakers: the last begins at 199 * 18
        // = 3582 s, just under an hour after the start.
        RadioProtocolEntry entry = entryAt(QStringLiteral("e%1").arg(i), i * 18000, QStringLiteral("Meldung %1").arg(i),
                                           "final", QStringLiteral("speaker_%1").arg(i % 2));
        entry.needsReview = false;
        entries.push_back(entry);
    }
    const QString text = pdfText(RadioProtocolPdfService().build(entries, sessionWith(QStringLiteral("ready"))));
    EXPECT_TRUE(text.contains(QStringLiteral("Meldung 199")));
    // pdftotext ends each page with a form feed, so counting them gives the number of pages.
    const int pages = text.count(QChar('\f'));
    ASSERT_GT(pages, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("Seite 2/%1").arg(pages)));
    // The page header repeats.
    EXPECT_EQ(text.count(QStringLiteral("KI-Funkprotokoll")), pages);
}

} // namespace
} // namespace quorvel
