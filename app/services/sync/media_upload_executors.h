#pragma once

#include "services/local_db/local_database_service.h"
#include "services/media/audio_transcription_service.h"
#include "services/media/media_cache_support.h"
#include "services/outbox/offline_queue_service.h"
#include "services/supabase/game_log_audio_operations.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase/supabase_service.h"
#include "services/sync/sync_run_account.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The executors of the queued media operations: the game-file upload, the audio upload with its
// metadata and transcript, and the transcription retry. Every repeatable step is keyed by the
// upload id, so a resent operation overwrites what its first attempt stored.
class MediaUploadExecutors {
public:
    struct Dependencies {
        SupabaseService *gateway = nullptr;
        GameLogOperations *gameLogs = nullptr;
        GameLogAudioOperations *gameLogAudio = nullptr;
        LocalDatabaseService *localDb = nullptr;            // none: the uploaded row is not cached
        OfflineQueueService *queue = nullptr;               // where the transcription retry goes
        AudioTranscriptionService *transcription = nullptr; // none: one of its own on the gateway
        MediaCacheEnvironment photoCache;                   // no cache root: uploaded photos are not cached
    };

    explicit MediaUploadExecutors(Dependencies deps);

    // The cached row, the cached photo and the queued retry belong to account, whoever is signed
    // in when they are written.
    QCoro::Task<void> executeUploadGameFile(Json payload, SessionScopePtr scope, SyncRunAccount account);
    QCoro::Task<void> executeUploadAudio(Json payload, SessionScopePtr scope, SyncRunAccount account);
    QCoro::Task<void> executeRetranscribeAudio(Json payload, SessionScopePtr scope);

private:
    // The synced parent entry of an upload (none for none); an entry not yet on the backend waits
    // (state error), unless it never will be (permanent): its create was refused for good, or the
    // game itself is out of this account's sight.
    QCoro::Task<std::optional<QString>> syncedParent(std::optional<QString> gameLogId, QString gameId,
                                                     QString uploadType, SessionScopePtr scope, SyncRunAccount account);
    QCoro::Task<void> enqueueTranscriptionRetry(QString audioId, std::optional<QString> expectedLogMessage,
                                                QString gameId, QString gameLogId, QString storagePath,
                                                SyncRunAccount account);
    QCoro::Task<QString> transcribe(QString storagePath, SessionScopePtr scope);

    Dependencies _deps;
    std::unique_ptr<AudioTranscriptionService> _ownTranscription;
    AudioTranscriptionService &_transcription;
};

} // namespace quorvel
