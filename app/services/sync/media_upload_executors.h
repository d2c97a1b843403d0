#pragma once

#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/supabase/game_log_audio_operations.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase_service.h"
#include "services/sync/sync_run_account.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// The audio transcription of the backend's "transcribe-audio" function.
class AudioTranscriptionService {
public:
    static inline const QString kFunction = QStringLiteral("transcribe-audio");
    static inline const QString kNoSpeech = QStringLiteral("Kein Text erkannt");

    explicit AudioTranscriptionService(SupabaseService &gateway) : _gateway(gateway) {}

    QCoro::Task<QString> transcribeAudioFromStoragePath(QString storagePath, SessionScopePtr scope = nullptr);
    // Texts of at most two characters and the phrases recognisers produce for silence become
    // "Kein Text erkannt"; anything else is trimmed.
    static QString cleanTranscript(const QString &text);

private:
    SupabaseService &_gateway;
};

// The parent entry of a media upload: none for an empty id; a "local_" id was never sent and
// cannot be (format error, a dead letter); an entry the backend lacks is not sent yet (state
// error, retried).
QCoro::Task<std::optional<QString>> requireSyncedGameMediaParent(std::optional<QString> gameLogId,
                                                                 std::function<QCoro::Task<bool>(QString)> exists);

// The executors of the queued media operations: the game-file upload, the audio upload with its
// metadata and transcript, and the transcription retry. Every repeatable step is keyed by the
// upload id, so a resent operation overwrites what its first attempt stored.
class MediaUploadExecutors {
public:
    struct Dependencies {
        SupabaseService *gateway = nullptr;
        GameLogOperations *gameLogs = nullptr;
        GameLogAudioOperations *gameLogAudio = nullptr;
        LocalDatabaseService *localDb = nullptr; // none: the uploaded row is not cached
        OfflineQueueService *queue = nullptr;    // where the transcription retry goes
        QString photoCacheRoot;                  // empty: uploaded photos are not cached
    };

    explicit MediaUploadExecutors(Dependencies deps);

    // The cached row, the cached photo and the queued retry belong to account, whoever is signed
    // in when they are written.
    QCoro::Task<void> executeUploadGameFile(Json payload, SessionScopePtr scope, SyncRunAccount account);
    QCoro::Task<void> executeUploadAudio(Json payload, SessionScopePtr scope, SyncRunAccount account);
    QCoro::Task<void> executeRetranscribeAudio(Json payload, SessionScopePtr scope);

private:
    QCoro::Task<void> enqueueTranscriptionRetry(QString audioId, std::optional<QString> expectedLogMessage,
                                                QString gameId, QString gameLogId, QString storagePath,
                                                SyncRunAccount account);
    QCoro::Task<std::optional<QString>> transcribe(QString storagePath, SessionScopePtr scope);

    Dependencies _deps;
    AudioTranscriptionService _transcription;
};

} // namespace quorvel
