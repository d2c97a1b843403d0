/*
 * Turns a stored recording into text by calling the backend's server function and checking its
 * answer. A request needs a signed-in session, then a status of 200, then an object holding a
 * non-blank transcript, and each of these checks fails with its own code. Failures of a request
 * are logged and thrown on to the caller. The process-wide pointer must be set before the accessor
 * is used. The phrase filter is a separate step that the request does not run itself.
 */
#include "services/media/audio_transcription_service.h"

#include "generated_l10n/app_localizations.h"
#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/required_instance.h"

#include <supabase/functions.h>

namespace quorvel {

namespace {
// Not owned: whoever sets it keeps the service alive for as long as instance() is used.
AudioTranscriptionService *g_transcription = nullptr;
} // namespace

AudioTranscriptionService &AudioTranscriptionService::instance() {
    return requireInstance<StateError>(g_transcription,
                                       QStringLiteral("The transcription service is not initialized."));
}

void AudioTranscriptionService::setInstance(AudioTranscriptionService *service) {
    g_transcription = service;
}

// A phrase found anywhere replaces the whole text: "Subtitles by" inside a longer sentence gives
// kNoSpeech, while "subtitles by" is left alone.
QString AudioTranscriptionService::cleanTranscript(const QString &text) {
    static const QStringList silence = {QStringLiteral("Untertitel der Amara.org-Community"),
                                        QStringLiteral("amara.org"),
                                        QStringLiteral("Subtitles by"),
                                        QStringLiteral("Untertitel von"),
                                        QStringLiteral("No speech detected"),
                                        QStringLiteral("Keine Sprache erkannt")};
    const QString trimmed = text.trimmed();
    // Counted after trimming, so " ok " has two characters and is treated as silence, as is empty
    // text.
    if (trimmed.size() <= 2) {
        return kNoSpeech;
    }
    for (const QString &phrase : silence) {
        if (trimmed.contains(phrase, Qt::CaseSensitive)) {
            return kNoSpeech;
        }
    }
    return trimmed;
}

supabase::HeaderList AudioTranscriptionService::_authHeaders() const {
    const auto session = _gateway.client().auth().currentSession();
    // A missing session and one with an empty token end alike, before a request is made.
    if (!session || session->accessToken.isEmpty()) {
        throw AppException(activeText("serviceTranscriptionNoSession"), kNoSessionCode);
    }
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + session->accessToken.toUtf8()}};
}

QCoro::Task<QString> AudioTranscriptionService::transcribeAudioFromStoragePath(QString storagePath,
                                                                               SessionScopePtr scope) {
    appLog(QStringLiteral("[AudioTranscription] Starting transcription from storage path: ") + storagePath);
    try {
        // A scoped run sends its own session's bearer; the header is only checked for then.
        const supabase::HeaderList headers = _authHeaders();
        const Json body = {{"storagePath", storagePath.toStdString()}, {"bucket", "audio"}, {"language", "de"}};
        auto functions = _gateway.functions(scope);
        // With a scope the header list stays empty, so the bearer built above goes out only on
        // unscoped calls.
        auto invoking = functions.invoke(kFunction, body, scope ? supabase::HeaderList{} : headers);
        const supabase::FunctionResponse response = co_await invoking;
        if (response.status != 200) {
            // The function's "error" is quoted only when it is a string in an object; other bodies
            // read "Unknown error".
            const QString reported =
                response.data.is_object() && response.data.contains("error") && response.data["error"].is_string()
                    ? QString::fromStdString(response.data["error"].get<std::string>())
                    : QStringLiteral("Unknown error");
            throw AppException(QStringLiteral("Transcription failed (%1): %2").arg(response.status).arg(reported),
                               kFailedCode);
        }
        if (!response.data.is_object()) {
            throw AppException(QStringLiteral("Unexpected transcription response format"), kFormatCode);
        }
        // A missing key is read as null, so a missing, non-string or blank transcript ends in the
        // same kEmptyCode failure.
        const Json &value = response.data.contains("transcript") ? response.data["transcript"] : Json(nullptr);
        const QString transcript =
            value.is_string() ? QString::fromStdString(value.get<std::string>()).trimmed() : QString();
        if (transcript.isEmpty()) {
            throw AppException(QStringLiteral("Leere Transkription erhalten"), kEmptyCode);
        }
        appLog(QStringLiteral("[AudioTranscription] Transcription success (%1 chars)").arg(transcript.size()));
        co_return transcript;
    } catch (...) {
        appLog(QStringLiteral("[AudioTranscription] Error: ") + errorText(std::current_exception()));
        throw;
    }
}

} // namespace quorvel
