#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// The backend steps that complete a first upload of a recording; the pipeline below fixes only
// their order and which failures stop the work.
struct GameLogAudioUploadSteps {
    // Queues a later transcription attempt of the audio id.
    std::function<QCoro::Task<void>(QString audioId)> enqueueRetranscription;
    // A transcript the queued operation already carries.
    std::optional<QString> initialTranscript;
    // Stores the row; the audio id the backend confirmed, or none.
    std::function<QCoro::Task<std::optional<QString>>(std::optional<QString> transcript)> persistAudioMetadata;
    // Whether the backend now holds the transcript.
    std::function<QCoro::Task<bool>(QString audioId, QString transcript)> applyTranscript;
    std::function<QCoro::Task<QString>()> transcribe;
};

struct GameLogAudioUploadResult {
    QString audioId;
    std::optional<QString> transcript; // none when no transcript was applied
};

// Stores the recording's row, then transcribes it. A failed or empty transcription is absorbed
// and queues a retry instead, so the upload itself always completes once the row is confirmed.
QCoro::Task<GameLogAudioUploadResult> completeGameLogAudioUpload(GameLogAudioUploadSteps steps);

// One later transcription attempt: the stored text, or none when the backend kept another.
QCoro::Task<std::optional<QString>>
completeGameLogAudioRetranscription(std::function<QCoro::Task<bool>(QString transcript)> applyTranscript,
                                    std::function<QCoro::Task<QString>()> transcribe);

} // namespace quorvel
