#pragma once

#include "models/game_file.h"
#include "models/game_log.h"
#include "models/game_log_audio.h"
#include "services/outbox/payloads/game_log_payloads.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QDate>
#include <QStringList>
#include <QTime>

#include <optional>
#include <vector>

namespace quorvel {

// At most this many photos, synced and queued together, per entry.
inline constexpr int kEditorPhotoLimit = 3;
// Re-transcriptions offered per clip on one device.
inline constexpr int kEditorRetranscribeLimit = 2;

// The queued create's operation id of a local entry id ("local_" or "local-" and at least one
// more character), else none.
std::optional<QString> editorQueueOperationId(const QString &logId);

// Rows of one clip share a key: the folder and the file name up to its last "_" (extension cut).
QString audioDeduplicationKey(const QString &storagePath);

// An empty, absent or failed transcript.
bool transcriptMissingOrFailed(const std::optional<QString> &transcript);

// One clip as the editor shows it.
struct EditorAudioClip {
    QString id;
    QString storagePath;
    std::optional<qint64> durationSeconds;
    std::optional<QString> transcript;
    bool queued = false;

    static EditorAudioClip fromAudio(const GameLogAudio &audio);
    bool operator==(const EditorAudioClip &) const = default;
};

// A photo of the entry that waits in the upload queue, shown from its file on the device.
struct EditorQueuedPhoto {
    QString id; // "offline_" and the upload's id
    // The id its synced row will have, at which point the queued photo gives way to it.
    QString uploadId;
    QString filePath;
    QString fileType;
    bool operator==(const EditorQueuedPhoto &) const = default;
};

// The synced clips, one per key (the first, or a later one with a usable transcript when the
// first one's is missing or failed), in the order their keys appeared; the queued clips only
// when no synced clip is left.
std::vector<EditorAudioClip> mergeEditorAudioClips(const std::vector<GameLogAudio> &synced,
                                                   const std::vector<EditorAudioClip> &queued);

// The form of the editor against the stored entry.
struct EditorForm {
    QString message;
    std::optional<QString> unitId;
    std::optional<QString> memberId;
    QDate date;
    QTime time; // hour and minute
};

// The form as the entry opens it: date and minute of its occurred time in local time.
EditorForm editorFormFor(const GameLog &entry);

// The selected date and minute as an instant in UTC, or none when the user left them as the
// entry opened, so the stored time keeps its seconds and its game time.
std::optional<Timestamp> editedOccurredAt(const GameLog &entry, const EditorForm &form);

// "message", "occurredAt", "unitId", "memberId" as far as they differ from the entry.
QStringList editorChangedFields(const GameLog &entry, const EditorForm &form);

// The entry as the form changes it. The event type stays as stored: a plain entry remains a
// plain entry whether or not it names a radio partner.
GameLog editedGameLog(const GameLog &entry, const EditorForm &form, const std::optional<Timestamp> &occurredAt,
                      const std::optional<qint64> &gameTimeSeconds);

// A queued create's payload with the edit applied; the rest stays as it was queued. A payload
// that does not read as a log entry raises.
outbox::payloads::CreateGameLog editedQueuedCreatePayload(const Json &payload, const QString &operationId,
                                                          const EditorForm &form,
                                                          const std::optional<Timestamp> &occurredAt,
                                                          const QStringList &changedFields);

} // namespace quorvel
