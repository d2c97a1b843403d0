#include "services/sync/media_upload_executors.h"

#include "services/media/game_file_service.h"
#include "services/media/photo_cache_service.h"
#include "services/outbox/outbox_operation.h"
#include "services/service_errors.h"
#include "services/sync/payload_fields.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QFile>
#include <QFileInfo>

namespace quorvel {

namespace {

std::string uploadText(const QString &text) {
    return text.toStdString();
}

QString textOr(const Json &payload, const char *key) {
    return outbox::textOf(payload, key).value_or(QString());
}

std::optional<QString> nonEmptyUploadText(const Json &payload, const char *key) {
    const QString value = textOr(payload, key).trimmed();
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

QString AudioTranscriptionService::cleanTranscript(const QString &text) {
    static const QStringList silence = {QStringLiteral("Subtitles by"),
                                        QStringLiteral("Untertitel von"),
                                        QStringLiteral("No speech detected"),
                                        QStringLiteral("Keine Sprache erkannt"),
                                        QStringLiteral("by the amara.org community"),
                                        QStringLiteral("der amara.org-community")};
    const QString trimmed = text.trimmed();
    if (trimmed.size() <= 2) {
        return kNoSpeech;
    }
    for (const QString &phrase : silence) {
        if (trimmed.contains(phrase, Qt::CaseInsensitive)) {
            return kNoSpeech;
        }
    }
    return trimmed;
}

QCoro::Task<QString> AudioTranscriptionService::transcribeAudioFromStoragePath(QString storagePath,
                                                                               SessionScopePtr scope) {
    auto functions = _gateway.functions(scope);
    const Json body = {{"storagePath", uploadText(storagePath)}, {"bucket", "audio"}, {"language", "de"}};
    supabase::FunctionResponse response;
    try {
        auto invoking = functions.invoke(kFunction, body);
        response = co_await invoking;
    } catch (const supabase::FunctionsHttpException &refused) {
        const Json parsed = Json::parse(refused.bodyBytes().toStdString(), nullptr, false);
        const QString reported = parsed.is_object() && parsed.contains("error") && parsed["error"].is_string()
                                     ? QString::fromStdString(parsed["error"].get<std::string>())
                                     : QStringLiteral("Unknown error");
        throw StateError(QStringLiteral("Transcription failed (%1): %2").arg(refused.status()).arg(reported));
    }
    if (response.status != 200 || !response.data.is_object() || !response.data.contains("transcript") ||
        !response.data["transcript"].is_string()) {
        throw FormatException(QStringLiteral("Unexpected transcription response format"));
    }
    const QString transcript = QString::fromStdString(response.data["transcript"].get<std::string>()).trimmed();
    if (transcript.isEmpty()) {
        throw StateError(QStringLiteral("Leere Transkription erhalten"));
    }
    co_return transcript;
}

QCoro::Task<std::optional<QString>> requireSyncedGameMediaParent(std::optional<QString> gameLogId,
                                                                 std::function<QCoro::Task<bool>(QString)> exists) {
    const QString id = gameLogId.value_or(QString()).trimmed();
    if (id.isEmpty()) {
        co_return std::nullopt;
    }
    if (id.startsWith(QLatin1String("local_"))) {
        throw FormatException(QStringLiteral("Die lokale Protokollzuordnung dieser Datei muss wiederhergestellt "
                                             "werden. Die Datei bleibt auf diesem Gerät erhalten."));
    }
    auto checking = exists(id);
    if (!co_await checking) {
        throw StateError(QStringLiteral("Der zugehörige Protokolleintrag ist noch nicht synchronisiert."));
    }
    co_return id;
}

MediaUploadExecutors::MediaUploadExecutors(Dependencies deps) : _deps(deps), _transcription(*deps.gateway) {}

QCoro::Task<void> MediaUploadExecutors::executeUploadGameFile(Json payload, SessionScopePtr scope,
                                                              SyncRunAccount account) {
    const auto path = nonEmptyUploadText(payload, "path");
    const auto gameId = nonEmptyUploadText(payload, "gameId");
    const auto organizationId = nonEmptyUploadText(payload, "organizationId");
    if (!path || !gameId || !organizationId) {
        throw OutboxPermanentException(QStringLiteral("uploadGameFile payload incomplete"));
    }
    if (!QFileInfo(*path).isFile()) {
        throw OutboxPermanentException(QStringLiteral("uploadGameFile file missing at ") + *path);
    }
    PayloadFields(payload).optText("originalFilename"); // a text, when present
    auto parentCheck =
        requireSyncedGameMediaParent(outbox::textOf(payload, "gameLogId"), _deps.gameLogs->gameLogExistsFunction());
    const std::optional<QString> parent = co_await parentCheck;

    const QString fileType = nonEmptyUploadText(payload, "fileType").value_or(QStringLiteral("photo"));
    GameFileService files(*_deps.gateway);
    auto uploading = files.uploadGameFileRecord(
        *path, fileType, *gameId, parent, nonEmptyUploadText(payload, "memberId"), textOr(payload, "uploadId"), scope);
    const Json stored = co_await uploading;
    // The sending run's user, not whoever is signed in after the upload.
    const QString userId = account.userId;
    if (userId.isEmpty()) {
        throw StateError(QStringLiteral("Cannot cache uploaded game file without auth user"));
    }
    if (_deps.localDb) {
        auto caching = _deps.localDb->replaceEntityPage(*organizationId, false, {stored}, GameFileService::kTable,
                                                        userId, {}, account.context);
        co_await caching;
    }
    const QString storedPath = textOr(stored, "file_path");
    if (!storedPath.isEmpty() && !_deps.photoCacheRoot.isEmpty()) {
        try {
            QFile file(*path);
            if (!file.open(QIODevice::ReadOnly)) {
                throw StateError(QStringLiteral("Cannot read file ") + *path);
            }
            PhotoCacheService photos(
                files, [userId] { return std::optional<QString>(userId); }, _deps.photoCacheRoot);
            auto writing = photos.cacheUploadedBytes(storedPath, file.readAll());
            co_await writing;
        } catch (...) {
            appLog(QStringLiteral("[OfflineSyncWorker] Photo cache write failed: ") +
                   errorText(std::current_exception()));
        }
    }
    appLog(QStringLiteral("[OfflineSyncWorker] uploadGameFile success for gameId=") + *gameId);
}

QCoro::Task<std::optional<QString>> MediaUploadExecutors::transcribe(QString storagePath, SessionScopePtr scope) {
    try {
        auto transcribing = _transcription.transcribeAudioFromStoragePath(storagePath, scope);
        const QString text = co_await transcribing;
        co_return AudioTranscriptionService::cleanTranscript(text);
    } catch (const SessionMutationInterrupted &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[OfflineSyncWorker] Transcription failed: ") + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<void> MediaUploadExecutors::executeUploadAudio(Json payload, SessionScopePtr scope,
                                                           SyncRunAccount account) {
    const auto path = nonEmptyUploadText(payload, "path");
    const auto gameId = outbox::textOf(payload, "gameId");
    const auto gameLogId = outbox::textOf(payload, "gameLogId");
    if (!path || !gameId || !gameLogId) {
        throw OutboxPermanentException(QStringLiteral("uploadAudio payload incomplete"));
    }
    if (!QFileInfo(*path).isFile()) {
        throw OutboxPermanentException(QStringLiteral("uploadAudio file missing at ") + *path);
    }
    auto parentCheck = requireSyncedGameMediaParent(gameLogId, _deps.gameLogs->gameLogExistsFunction());
    co_await parentCheck;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw OutboxPermanentException(QStringLiteral("uploadAudio file missing at ") + *path);
    }
    const QByteArray bytes = file.readAll();
    PayloadFields p(payload);
    const std::optional<qint64> duration = p.optInteger("durationSeconds");
    const std::optional<QString> expected = outbox::textOf(payload, "expectedLogMessage");
    std::optional<QString> transcript = nonEmptyUploadText(payload, "transcript");

    auto uploading =
        _deps.gameLogAudio->uploadGameLogAudio(bytes, *gameId, *gameLogId, outbox::textOf(payload, "uploadId"), scope);
    const QString storagePath = co_await uploading;
    auto saving = _deps.gameLogAudio->saveGameLogAudio(duration ? std::optional<double>(static_cast<double>(*duration))
                                                                : std::nullopt,
                                                       bytes.size(), *gameLogId, storagePath, scope);
    const QString audioId = co_await saving;
    if (audioId.isEmpty()) {
        throw StateError(QStringLiteral("Audio metadata was not confirmed by the server"));
    }
    if (!transcript) {
        auto transcribing = transcribe(storagePath, scope);
        transcript = co_await transcribing;
    }
    if (!transcript) {
        auto retrying = enqueueTranscriptionRetry(audioId, expected, *gameId, *gameLogId, storagePath, account);
        co_await retrying;
        co_return;
    }
    auto applying = _deps.gameLogAudio->updateGameLogAudioTranscriptIfPending(audioId, *transcript, scope);
    if (!co_await applying) {
        co_return;
    }
    bool applied = false;
    if (expected) {
        try {
            auto describing =
                _deps.gameLogs->updateGameLogDescriptionIfUnchanged(*gameLogId, *expected, *transcript, scope);
            applied = co_await describing;
        } catch (const SessionMutationInterrupted &) {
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
    Json payload = {{"audioId", uploadText(audioId)},
                    {"storagePath", uploadText(storagePath)},
                    {"gameId", uploadText(gameId)},
                    {"gameLogId", uploadText(gameLogId)},
                    {"expectedLogMessage", expectedLogMessage ? Json(uploadText(*expectedLogMessage)) : Json(nullptr)}};
    auto adding =
        _deps.queue->add(outbox::typeText(outbox::kTranscriptionRetry), payload, account.context, account.userId);
    co_await adding;
    appLog(QStringLiteral("[OfflineSyncWorker] Queued transcription retry for ") + gameLogId);
}

QCoro::Task<void> MediaUploadExecutors::executeRetranscribeAudio(Json payload, SessionScopePtr scope) {
    const auto audioId = nonEmptyUploadText(payload, "audioId");
    const auto storagePath = nonEmptyUploadText(payload, "storagePath");
    if (!audioId || !storagePath) {
        throw OutboxPermanentException(QStringLiteral("retranscribeAudio payload incomplete"));
    }
    auto transcribing = _transcription.transcribeAudioFromStoragePath(*storagePath, scope);
    const QString transcript = AudioTranscriptionService::cleanTranscript(co_await transcribing).trimmed();
    if (transcript.isEmpty()) {
        throw StateError(QStringLiteral("Die Transkription hat noch keinen Text geliefert."));
    }
    auto applying = _deps.gameLogAudio->updateGameLogAudioTranscriptIfPending(*audioId, transcript, scope);
    const bool accepted = co_await applying;
    const auto gameLogId = nonEmptyUploadText(payload, "gameLogId");
    const auto expected = outbox::textOf(payload, "expectedLogMessage");
    if (accepted && gameLogId && expected) {
        auto describing = _deps.gameLogs->updateGameLogDescriptionIfUnchanged(*gameLogId, *expected, transcript, scope);
        co_await describing;
    }
    appLog(QStringLiteral("[OfflineSyncWorker] Retranscription %1 for audio %2")
               .arg(accepted ? QStringLiteral("saved") : QStringLiteral("preserved a newer edit"), *audioId));
}

} // namespace quorvel
