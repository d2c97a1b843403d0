/*
 * Fixes the order in which a recording's row, transcript and retry are handled, while callers
 * supply the backend work as functions. A first upload needs its row confirmed before
 * transcription starts; text is then applied, and missing text queues another attempt. The later
 * attempt is stricter and throws on empty text instead of queueing.
 */
#include "services/media/game_log_audio_upload_pipeline.h"

#include "services/accounts/session_mutation_scope.h"
#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/trimmed_text.h"

namespace quorvel {

// The steps are taken by value, so the functions live in the coroutine frame across each wait.
QCoro::Task<GameLogAudioUploadResult> completeGameLogAudioUpload(GameLogAudioUploadSteps steps) {
    std::optional<QString> transcript = trimmedOrNone(steps.initialTranscript);
    auto persisting = steps.persistAudioMetadata(transcript);
    const std::optional<QString> confirmed = trimmedOrNone(co_await persisting);
    // A blank id counts as unconfirmed, since the retry and the transcript are both keyed by it.
    if (!confirmed) {
        throw StateError(QStringLiteral("Audio metadata was not confirmed by the server"));
    }
    const QString audioId = *confirmed;
    // Skipped when the operation already carried text; that text still goes through
    // applyTranscript below.
    if (!transcript) {
        try {
            auto transcribing = steps.transcribe();
            transcript = trimmedOrNone(co_await transcribing);
        } catch (const SessionMutationInterrupted &) {
            // Another account signed in: nothing more may be written for this one.
            throw;
        } catch (...) {
            appLog(QStringLiteral("[OfflineSyncWorker] Transcription failed: ") + errorText(std::current_exception()));
        }
    }
    // Reached after a failed and after a blank transcription. An error while queueing is not
    // caught here and reaches the caller.
    if (!transcript) {
        auto queueing = steps.enqueueRetranscription(audioId);
        co_await queueing;
        co_return GameLogAudioUploadResult{audioId, std::nullopt};
    }
    auto applying = steps.applyTranscript(audioId, *transcript);
    if (!co_await applying) {
        co_return GameLogAudioUploadResult{audioId, std::nullopt};
    }
    co_return GameLogAudioUploadResult{audioId, transcript};
}

QCoro::Task<std::optional<QString>>
completeGameLogAudioRetranscription(std::function<QCoro::Task<bool>(QString transcript)> applyTranscript,
                                    std::function<QCoro::Task<QString>()> transcribe) {
    auto transcribing = transcribe();
    const QString text = (co_await transcribing).trimmed();
    // Throwing keeps "no text yet" apart from the none returned when applyTranscript answers
    // false.
    if (text.isEmpty()) {
        throw StateError(QStringLiteral("Die Transkription hat noch keinen Text geliefert."));
    }
    auto applying = applyTranscript(text);
    if (co_await applying) {
        co_return text;
    }
    co_return std::nullopt;
}

} // namespace quorvel
