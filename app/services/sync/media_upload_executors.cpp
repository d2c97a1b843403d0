/*
 * Carries out queued uploads and transcriptions once a sending run hands over their payload. Each
 * executor rejects an incomplete payload before it contacts the backend; the two uploads also
 * check the local file and then await syncedParent, which has to pass before any bytes are sent.
 * The exception type tells the caller what to do: OutboxPermanentException ends an operation that
 * no repeat can help, while the StateError of a missing parent leaves it to be tried again.
 * Caching a photo or rewriting an entry's message comes last, after the file is stored.
 */
#include "services/sync/media_upload_executors.h"

#include "services/core/service_errors.h"
#include "services/local_db/entity_cache_store.h"
#include "services/media/game_file_service.h"
#include "services/media/game_log_audio_upload_pipeline.h"
#include "services/media/game_media_parent.h"
#include "services/media/photo_cache_service.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/payloads/media_payloads.h"
#include "services/sync/offline_sync_worker_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace quorvel {

namespace {

QString textOr(const Json &payload, const char *key) {
    return outbox::textOf(payload, key).value_or(QString());
}

// Blank text counts as absent: "  " gives nullopt and " a.jpg " gives "a.jpg", and callers go on
// with the trimmed text.
std::optional<QString> trimmedUploadText(const QString &text) {
    const QString value = text.trimmed();
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// The recording's row; the id the backend confirmed.
QCoro::Task<std::optional<QString>> saveAudioRow(GameLogAudioOperations *audio, std::optional<qint64> duration,
                                                 qint64 size, QString logId, QString storagePath,
                                                 SessionScopePtr scope) {
    // An unknown duration stays absent instead of turning into 0; a known one is only widened, so
    // 12 is passed as 12.0.
    auto saving =
        audio->saveGameLogAudio(duration ? std::optional<double>(static_cast<double>(*duration)) : std::nullopt, size,
                                logId, storagePath, scope);
    co_return co_await saving;
}

// Whether operation is the queued create of the entry id.
bool createsEntry(const Json &operation, const QString &id) {
    // The type must match, and the id may sit in any of three places: aggregateId, the operation's
    // own id or the payload's id. A missing field is an empty optional, which equals no id.
    return outbox::textOf(operation, "type") == outbox::typeText(OperationType::createGameLog) &&
           (outbox::textOf(operation, "aggregateId") == id || outbox::textOf(operation, "id") == id ||
            outbox::textOf(outbox::payloadOf(operation), "id") == id);
}

} // namespace

// Members are initialised in the order of their declaration, so _ownTranscription exists before
// the _transcription reference binds to it. It is made only when deps has no service, and then
// deps.gateway must not be null. The pointers in deps are borrowed and have to outlive each
// running task.
MediaUploadExecutors::MediaUploadExecutors(Dependencies deps)
    : _deps(deps),
      _ownTranscription(deps.transcription ? nullptr : std::make_unique<AudioTranscriptionService>(*deps.gateway)),
      _transcription(deps.transcription ? *deps.transcription : *_ownTranscription) {}

QCoro::Task<std::optional<QString>> MediaUploadExecutors::syncedParent(std::optional<QString> gameLogId, QString gameId,
                                                                       QString uploadType, SessionScopePtr scope,
                                                                       SyncRunAccount account) {
    auto parentCheck = requireSyncedGameMediaParent(gameLogId, _deps.gameLogs->gameLogExistsFunction());
    std::optional<QString> parent;
    // C++ forbids co_await inside a catch handler, so the StateError is kept here and the awaiting
    // checks run after the handler. Exceptions of other types leave the method at once.
    std::exception_ptr parentMissing;
    try {
        parent = co_await parentCheck;
    } catch (const StateError &) {
        parentMissing = std::current_exception();
    }
    if (!parentMissing) {
        co_return parent;
    }
    // An entry whose create the backend refused for good never comes: the upload fails at once
    // instead of retrying.
    if (_deps.queue) {
        const QString id = gameLogId.value_or(QString()).trimmed();
        auto reading = _deps.queue->getDeadLetters(account.context);
        const std::vector<Json> dead = co_await reading;
        if (std::any_of(dead.begin(), dead.end(),
                        [&id](const Json &operation) { return createsEntry(operation, id); })) {
            throw OutboxPermanentException(uploadType + QStringLiteral(" parent entry was refused: ") + id);
        }
    }
    // Nor does it in a game this account no longer sees (a guest whose access ended, a deleted
    // game), where the upload would otherwise wait for good.
    auto asking = OfflineSyncWorkerService::serverGameReadableForDeleteRecovery(*_deps.gateway, gameId, scope);
    // Asked only when the refused creates gave no answer. If the question itself throws, that
    // exception leaves instead of the kept one.
    if (!co_await asking) {
        throw OutboxPermanentException(uploadType + QStringLiteral(": game no longer readable: ") + gameId);
    }
    // Neither reason for giving up applied, so the original StateError goes on with its type
    // intact and the caller can treat the entry as not there yet.
    std::rethrow_exception(parentMissing);
}

QCoro::Task<void> MediaUploadExecutors::executeUploadGameFile(Json payload, SessionScopePtr scope,
                                                              SyncRunAccount account) {
    const auto upload = outbox::payloads::UploadGameFile::fromPayload(payload);
    const auto path = trimmedUploadText(upload.path);
    const auto gameId = trimmedUploadText(upload.gameId);
    const auto organizationId = trimmedUploadText(upload.organizationId);
    // The organisation is required although the upload call does not take it: the cached row is
    // filed under it.
    if (!path || !gameId || !organizationId) {
        throw OutboxPermanentException(QStringLiteral("uploadGameFile payload incomplete"));
    }
    if (!QFileInfo(*path).isFile()) {
        throw OutboxPermanentException(QStringLiteral("uploadGameFile file missing at ") + *path);
    }
    // Must come before the first co_await: a purge during the parent check or the upload then
    // leaves this stamp outdated. A stamp taken after the upload would still hold, and the purged
    // cache would be written again.
    const MediaCachePurges::Stamp cacheStamp = media_cache::stampFor(_deps.photoCache, *gameId);
    auto parentCheck = syncedParent(upload.gameLogId, *gameId, QStringLiteral("uploadGameFile"), scope, account);
    const std::optional<QString> parent = co_await parentCheck;

    const QString fileType = trimmedUploadText(upload.fileType).value_or(QStringLiteral("photo"));
    GameFileService files(*_deps.gateway);
    auto uploading = files.uploadGameFileRecord(*path, fileType, *gameId, parent, trimmedUploadText(upload.memberId),
                                                upload.uploadId.value_or(QString()), scope);
    const Json stored = co_await uploading;
    // The sending run's user, not whoever is signed in after the upload.
    const QString userId = account.userId;
    if (userId.isEmpty()) {
        throw StateError(QStringLiteral("Cannot cache uploaded game file without auth user"));
    }
    // Not wrapped in a try, unlike the photo below: an exception from the row cache fails the
    // whole operation.
    if (_deps.localDb) {
        auto caching = _deps.localDb->entityCache().replaceEntityPage(
            *organizationId, false, {stored}, GameFileService::kTable, userId, {}, account.context);
        co_await caching;
    }
    const QString storedPath = textOr(stored, "file_path");
    // Into the sending run's account's cache, unless the caches were cleared since the upload
    // began (a sign-out meanwhile): a file written after that would outlive the purge.
    if (!storedPath.isEmpty() && !_deps.photoCache.cacheRoot.isEmpty() &&
        media_cache::stampHolds(_deps.photoCache, cacheStamp)) {
        try {
            // The viewer is replaced in a copy, so _deps.photoCache keeps its own viewerId for
            // later runs. The lambda holds userId by value and does not depend on this coroutine's
            // frame.
            MediaCacheEnvironment pinned = _deps.photoCache;
            pinned.viewerId = [userId] { return std::optional<QString>(userId); };
            PhotoCacheService photos(std::make_shared<GameFileService>(*_deps.gateway), pinned);
            auto writing = photos.cacheUploadedBytes(storedPath, media_cache::readWhole(*path));
            co_await writing;
        } catch (...) {
            // The file and its row are stored by now, so a failed cache write is logged and the
            // operation still ends as a success.
            appLog(QStringLiteral("[OfflineSyncWorker] Photo cache write failed: ") +
                   errorText(std::current_exception()));
        }
    }
    appLog(QStringLiteral("[OfflineSyncWorker] uploadGameFile success for gameId=") + *gameId);
}

QCoro::Task<QString> MediaUploadExecutors::transcribe(QString storagePath, SessionScopePtr scope) {
    auto transcribing = _transcription.transcribeAudioFromStoragePath(storagePath, scope);
    co_return AudioTranscriptionService::cleanTranscript(co_await transcribing);
}

QCoro::Task<void> MediaUploadExecutors::executeUploadAudio(Json payload, SessionScopePtr scope,
                                                           SyncRunAccount account) {
    const auto upload = outbox::payloads::UploadAudio::fromPayload(payload);
    const auto path = trimmedUploadText(upload.path);
    const auto gameId = upload.gameId;
    const auto gameLogId = upload.gameLogId;
    if (!path || !gameId || !gameLogId) {
        throw OutboxPermanentException(QStringLiteral("uploadAudio payload incomplete"));
    }
    if (!QFileInfo(*path).isFile()) {
        throw OutboxPermanentException(QStringLiteral("uploadAudio file missing at ") + *path);
    }
    // Awaited for its exceptions alone: the entry id is already known to be present, so the
    // returned parent is not needed.
    auto parentCheck = syncedParent(gameLogId, *gameId, QStringLiteral("uploadAudio"), scope, account);
    co_await parentCheck;
    QFile file(*path);
    // The file was there before the parent check was awaited, but it can vanish meanwhile or be
    // unreadable, so opening it is checked again.
    if (!file.open(QIODevice::ReadOnly)) {
        throw OutboxPermanentException(QStringLiteral("uploadAudio file missing at ") + *path);
    }
    const QByteArray bytes = file.readAll();
    const std::optional<qint64> duration = upload.durationSeconds;
    const std::optional<QString> expected = upload.expectedLogMessage;
    const QString gameIdText = *gameId;
    const QString logIdText = *gameLogId;

    auto uploading = _deps.gameLogAudio->uploadGameLogAudio(bytes, *gameId, *gameLogId, upload.uploadId, scope);
    const QString storagePath = co_await uploading;
    GameLogAudioOperations *audio = _deps.gameLogAudio;
    GameLogAudioUploadSteps steps;
    steps.initialTranscript = upload.transcript;
    // The row is stored without a transcript; the transcript follows through its own guarded step.
    steps.persistAudioMetadata = [audio, duration, size = bytes.size(), logIdText, storagePath,
                                  scope](std::optional<QString>) {
        // The lambda is not a coroutine itself. saveAudioRow takes its arguments by value, so its
        // frame owns them even if the lambda is gone while the save is suspended.
        return saveAudioRow(audio, duration, size, logIdText, storagePath, scope);
    };
    steps.transcribe = [this, storagePath, scope] { return transcribe(storagePath, scope); };
    steps.applyTranscript = [audio, scope](QString audioId, QString text) {
        return audio->updateGameLogAudioTranscriptIfPending(audioId, text, scope);
    };
    // Only the audio id comes from outside, as it is known once the row is stored. The expected
    // message travels along so that the later run can still update the entry's message.
    steps.enqueueRetranscription = [this, expected, gameIdText, logIdText, storagePath, account](QString audioId) {
        return enqueueTranscriptionRetry(audioId, expected, gameIdText, logIdText, storagePath, account);
    };
    auto completing = completeGameLogAudioUpload(std::move(steps));
    const GameLogAudioUploadResult result = co_await completing;
    if (!result.transcript) {
        co_return;
    }
    // Stays false when the payload names no expected message, so the log line then reports
    // applied=false though a transcript exists.
    bool applied = false;
    if (expected) {
        try {
            auto describing =
                _deps.gameLogs->updateGameLogDescriptionIfUnchanged(*gameLogId, *expected, *result.transcript, scope);
            applied = co_await describing;
        } catch (const SessionMutationInterrupted &) {
            // An interrupted session has to reach the caller; the handler below would turn it into
            // a success.
            throw;
        } catch (...) {
            appLog(QStringLiteral("[OfflineSyncWorker] Failed to update log description: ") +
                   errorText(std::current_exception()));
            co_return;
        }
    }
    appLog(QStringLiteral("[OfflineSyncWorker] Log transcript applied=%1 for %2")
               .arg(applied ? QStringLiteral("true") : QStringLiteral("false"), *gameLogId));
}

QCoro::Task<void> MediaUploadExecutors::enqueueTranscriptionRetry(QString audioId,
                                                                  std::optional<QString> expectedLogMessage,
                                                                  QString gameId, QString gameLogId,
                                                                  QString storagePath, SyncRunAccount account) {
    // The transcript field is left unset, which makes executeRetranscribeAudio transcribe the clip
    // instead of storing given text.
    outbox::payloads::RetranscribeAudio retry;
    retry.audioId = audioId;
    retry.storagePath = storagePath;
    retry.gameId = gameId;
    retry.gameLogId = gameLogId;
    retry.expectedLogMessage = expectedLogMessage;
    auto adding = _deps.queue->add(retry, account.context, account.userId);
    co_await adding;
    appLog(QStringLiteral("[OfflineSyncWorker] Queued transcription retry for ") + gameLogId);
}

QCoro::Task<void> MediaUploadExecutors::executeRetranscribeAudio(Json payload, SessionScopePtr scope) {
    const auto retry = outbox::payloads::RetranscribeAudio::fromPayload(payload);
    const auto audioId = trimmedUploadText(retry.audioId);
    const auto storagePath = trimmedUploadText(retry.storagePath);
    // The storage path is required even when a finished transcript is supplied. The entry id may
    // be missing, and then only the audio row is updated.
    if (!audioId || !storagePath) {
        throw OutboxPermanentException(QStringLiteral("retranscribeAudio payload incomplete"));
    }
    GameLogAudioOperations *audio = _deps.gameLogAudio;
    const QString id = *audioId;
    const QString path = *storagePath;
    // A blank transcript counts as none, so "  " leads to a new transcription below.
    if (const auto chosen = trimmedUploadText(retry.transcript.value_or(QString()))) {
        // The entry editor transcribed the clip anew and queued the text it showed; the entry's
        // message follows in its own queued update. The write is verified: a row the member may
        // not change fails instead of counting as stored.
        auto storing = audio->updateGameLogAudioTranscript(id, *chosen, scope);
        co_await storing;
        appLog(QStringLiteral("[OfflineSyncWorker] Retranscription stored for audio ") + id);
        co_return;
    }
    // The first function stores, the second transcribes. The result holds the text that was saved,
    // or nothing when a newer edit was kept.
    auto completing = completeGameLogAudioRetranscription(
        [audio, id, scope](QString text) { return audio->updateGameLogAudioTranscriptIfPending(id, text, scope); },
        [this, path, scope] { return transcribe(path, scope); });
    const std::optional<QString> stored = co_await completing;
    const bool accepted = stored.has_value();
    const QString transcript = stored.value_or(QString());
    const auto gameLogId = trimmedUploadText(retry.gameLogId);
    const std::optional<QString> expected = retry.expectedLogMessage;
    // The message follows only a saved transcript. If a newer edit was kept, accepted is false and
    // no message update is sent, even when expected is set.
    if (accepted && gameLogId && expected) {
        // No handler surrounds this call, unlike the one in executeUploadAudio, so an exception
        // fails the whole operation.
        auto describing = _deps.gameLogs->updateGameLogDescriptionIfUnchanged(*gameLogId, *expected, transcript, scope);
        co_await describing;
    }
    appLog(QStringLiteral("[OfflineSyncWorker] Retranscription %1 for audio %2")
               .arg(accepted ? QStringLiteral("saved") : QStringLiteral("preserved a newer edit"), *audioId));
}

} // namespace quorvel
