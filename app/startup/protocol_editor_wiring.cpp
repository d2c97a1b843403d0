/*
 * Backs the editor of a protocol entry with the device's stores, the outbox and the backend. The
 * methods that write to the log store directly check the write context first and wake its worker
 * afterwards. Photo bytes, file checks and audio pre-caching are borrowed from the protocol
 * environment, clock, preferences and connectivity from the game day's, so both must outlive this
 * object. Replacing a transcript takes two calls: transcribe fetches the cleaned text,
 * storeRetranscription stores it together with the entry's message.
 */
#include "startup/protocol_editor_wiring.h"

#include "models/record_read.h"
#include "platform/file_picker.h"
#include "platform/preferences_store.h"
#include "screens/protocol/protocol_environment.h"
#include "services/core/service_errors.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/media/audio_cache_service.h"
#include "services/media/audio_transcription_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/media_payloads.h"
#include "services/outbox/photo_upload_operation.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "services/repositories/offline_game_media_repository.h"
#include "services/repositories/offline_write_context.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/held_game_day_watch.h"
#include "startup/operation_groups.h"
#include "utils/app_log.h"
#include "utils/clock.h"
#include "widgets/safe_file_picker.h"

#include <QDir>

#include <algorithm>

namespace quorvel {

AppEditGameLogEnvironment::AppEditGameLogEnvironment(AppServices &services, BackendServices &backend,
                                                     GameDayEnvironment &device, ProtocolEnvironment &protocol,
                                                     AudioCacheService &audioCache)
    : _services(services), _backend(backend), _device(device), _protocol(protocol), _audioCache(audioCache) {}

AppEditGameLogEnvironment::~AppEditGameLogEnvironment() = default;

Clock &AppEditGameLogEnvironment::clock() {
    return _device.clock();
}

PreferencesStore &AppEditGameLogEnvironment::preferences() {
    return _device.preferences();
}

// Both must hold: a device that is online with offline mode switched on still counts as unable to
// reach the backend.
bool AppEditGameLogEnvironment::canReachBackend() const {
    return _device.backendOnline() && !_device.offlineModeOn();
}

QCoro::Task<std::vector<QueuedOperation>> AppEditGameLogEnvironment::pendingOperations() {
    auto reading = _backend.offlineQueue().getPending();
    co_return QueuedOperation::fromRows(co_await reading);
}

QCoro::Task<std::optional<Game>> AppEditGameLogEnvironment::localGame(QString gameId) {
    auto reading = _backend.localDatabase().games().getGameById(gameId);
    co_return co_await reading;
}

QCoro::Task<GameLog> AppEditGameLogEnvironment::saveEntry(GameLog edited, std::optional<Timestamp> occurredAt,
                                                          QString organizationId) {
    // No field options: the repository keeps unit, member, message and event type as given.
    OfflineGameLogRepository repository(_backend.offlineWriteContext());
    auto updating = repository.update(edited, occurredAt, organizationId);
    co_return co_await updating;
}

QCoro::Task<void> AppEditGameLogEnvironment::applyQueuedCreateEdit(outbox::payloads::CreateGameLog payload,
                                                                   GameLog edited, QString operationId) {
    // The check comes before the write, so when it throws nothing has been stored. The worker is
    // woken only once the local change is complete; woken earlier, it could look at the queue
    // before the edit is in it.
    const OfflineWriteContext context = _backend.offlineWriteContext();
    context.ensureAllowed();
    auto writing = _backend.localDatabase().logs().applyPendingGameLogEdit(payload, edited, operationId);
    co_await writing;
    context.wakeWorker();
}

QCoro::Task<std::vector<GameFile>> AppEditGameLogEnvironment::readGameLogFiles(QString gameId, QString gameLogId,
                                                                               QString organizationId) {
    OfflineGameMediaRepository media = _backend.offlineGameMedia();
    auto reading = media.readGameLogFiles(gameId, gameLogId, organizationId);
    // The same conversion as in watchGameFiles, so a file row is treated alike whether it is read
    // once or delivered by the watch.
    co_return GameFile::fromRowsLenient(co_await reading);
}

QCoro::Task<std::vector<GameLogAudio>> AppEditGameLogEnvironment::readGameLogAudio(QString gameLogId,
                                                                                   QString organizationId) {
    OfflineGameMediaRepository media = _backend.offlineGameMedia();
    auto reading = media.readGameLogAudio(gameLogId, organizationId);
    co_return GameLogAudio::fromRows(co_await reading);
}

// Returns null when there is no current user id, so the caller has to be ready for no watch at
// all. Otherwise the stream moves into the result, which the caller keeps for as long as it wants
// updates; onFiles is copied into the listener, and whatever it captures must live that long too.
std::unique_ptr<GameDayWatch>
AppEditGameLogEnvironment::watchGameFiles(QString gameId, QString organizationId,
                                          std::function<void(std::vector<GameFile>)> onFiles) {
    const OfflineWriteContext context = _backend.offlineWriteContext();
    // currentUserId is itself a callable that may be unset, so it is tested before it is called;
    // an unset one, no user and an empty id all end in the same null result.
    const std::optional<QString> user = context.currentUserId ? context.currentUserId() : std::nullopt;
    if (!user || user->isEmpty()) {
        return nullptr;
    }
    OfflineGameMediaRepository media(context);
    auto stream = media.watchGameFiles(gameId, organizationId);
    // The listener is attached before the stream is moved into its holder. A failure of the watch
    // is logged and not passed to onFiles, so the caller isn't told of it.
    stream.listen([onFiles](const std::vector<Json> &rows) { onFiles(GameFile::fromRowsLenient(rows)); },
                  [](std::exception_ptr error) {
                      appLog(QStringLiteral("[EditGameLogScreen] Game-file mirror watch failed: ") + errorText(error));
                  });
    return std::make_unique<HeldGameDayWatch<std::vector<Json>>>(std::move(stream));
}

QCoro::Task<void> AppEditGameLogEnvironment::deleteGameFile(QString fileId, QString filePath, QString organizationId) {
    OfflineGameMediaRepository media = _backend.offlineGameMedia();
    auto deleting = media.deleteGameFile(fileId, filePath, organizationId);
    co_await deleting;
}

QCoro::Task<void> AppEditGameLogEnvironment::deleteGameLogAudio(QString audioId, QString organizationId,
                                                                std::optional<QString> storagePath) {
    OfflineGameMediaRepository media = _backend.offlineGameMedia();
    auto deleting = media.deleteGameLogAudio(audioId, organizationId, storagePath);
    co_await deleting;
}

QCoro::Task<QByteArray> AppEditGameLogEnvironment::photoBytes(QString fileId, QString filePath) {
    auto loading = _protocol.photoBytes(fileId, filePath);
    co_return co_await loading;
}

bool AppEditGameLogEnvironment::fileExists(const QString &path) const {
    return _protocol.fileExists(path);
}

ShareTarget &AppEditGameLogEnvironment::shareTarget() {
    return _share;
}

QString AppEditGameLogEnvironment::temporaryFolder() const {
    return QDir::tempPath();
}

QCoro::Task<std::optional<PickedFile>> AppEditGameLogEnvironment::pickImage(bool camera) {
    // The desktop has no camera capture: both sources ask the image picker.
    auto picking = widgets::SafeFilePicker::instance().pickFiles(
        camera ? QStringLiteral("protocol_edit_camera") : QStringLiteral("protocol_edit_gallery"), FileKind::Image);
    const std::optional<FilePickerResult> result = co_await picking;
    // A missing result and an empty list both come back as no picture. If several files are
    // returned, only the first is used.
    if (!result || result->files.isEmpty()) {
        co_return std::nullopt;
    }
    co_return result->files.first();
}

QCoro::Task<outbox::payloads::UploadGameFile> AppEditGameLogEnvironment::queuePhoto(PickedGamePhoto photo) {
    PhotoUploadOperation uploads = _backend.photoUploads();
    auto queueing = uploads.queuePhoto(photo);
    co_return outbox::payloads::UploadGameFile::fromPayload(co_await queueing);
}

AudioPlayer &AppEditGameLogEnvironment::audioPlayer() {
    // Created on first use, so an editor that plays nothing makes no player; later calls return
    // the same one.
    if (!_player) {
        _player = makeSystemAudioPlayer();
    }
    return *_player;
}

QCoro::Task<QUrl> AppEditGameLogEnvironment::storedAudioSource(QString storagePath) {
    // The cached path needs fromLocalFile: a QUrl built directly from /tmp/a.m4a would have no
    // file scheme.
    if (const std::optional<QString> cached = _audioCache.getCachedFile(storagePath)) {
        co_return QUrl::fromLocalFile(*cached);
    }
    auto signing = _backend.operations().gameLogAudio.getAudioFileUrl(storagePath);
    const QString address = co_await signing;
    // Reached only after the address was obtained, so a failed request starts no pre-caching. This
    // call still answers with the address; the cache is asked again on the next one.
    _protocol.preCacheAudio(storagePath);
    co_return QUrl(address);
}

QCoro::Task<QString> AppEditGameLogEnvironment::transcribe(QString storagePath) {
    auto transcribing = AudioTranscriptionService::instance().transcribeAudioFromStoragePath(storagePath);
    const QString text = co_await transcribing;
    // Cleaned here because storeRetranscription stores the text exactly as it receives it.
    co_return AudioTranscriptionService::cleanTranscript(text);
}

// entry is this coroutine's own copy, so the caller's entry keeps its old message and the new one
// is in the returned value. If the clip is not found, the throw comes before anything is written
// or queued.
QCoro::Task<GameLog> AppEditGameLogEnvironment::storeRetranscription(GameLog entry, GameLogAudio clip,
                                                                     QString transcript, QString organizationId) {
    const OfflineWriteContext context = _backend.offlineWriteContext();
    context.ensureAllowed();
    // The clip's mirrored row is written back whole, with its revision, so it is read as the
    // mirror holds it now.
    OfflineGameMediaRepository media(context);
    auto reading = media.readGameLogAudio(entry.id, organizationId);
    const std::vector<Json> rows = co_await reading;
    const auto found = std::find_if(rows.cbegin(), rows.cend(), [&clip](const Json &row) {
        return record_read::optTextForm(row, "id") == clip.id;
    });
    if (found == rows.cend()) {
        throw StateError(QStringLiteral("The clip is no longer stored on this device"),
                         QStringLiteral("editor_audio_missing"));
    }
    // A copy of the whole row, so the fields this code does not touch keep their values; only the
    // transcript is replaced below.
    Json audioRow = *found;
    // The message travels as the entry's own queued update, behind any earlier save of it; the
    // clip's transcript follows in its own operation. All of it is stored in one transaction.
    entry.message = transcript;
    outbox::payloads::RetranscribeAudio retry;
    retry.audioId = clip.id;
    // The mirror's path wins over the one in clip: with clips/new.m4a in the row and clips/old.m4a
    // in clip, the first is queued. The clip's own path serves only when the row has none.
    retry.storagePath = record_read::optTextForm(audioRow, "storage_path").value_or(clip.storagePath);
    retry.gameId = entry.gameId;
    retry.gameLogId = entry.id;
    retry.transcript = transcript;
    // The same text now stands in the entry's message, the queued operation and the row; changing
    // one without the others would leave the device showing something different from what is sent.
    audioRow["transcript"] = transcript;
    auto writing = _backend.localDatabase().logs().applyLocalRetranscription(
        entry, audioRow, retry, OfflineWriteContext::newId(), OfflineWriteContext::newId(), organizationId,
        context.viewerId());
    co_await writing;
    context.wakeWorker();
    co_return entry;
}

} // namespace quorvel
