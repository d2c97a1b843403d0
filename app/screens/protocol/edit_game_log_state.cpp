/*
 * Runs one open entry editor: it keeps the form, lists the entry's photos and clips, saves,
 * uploads, plays, deletes and re-transcribes, and reports progress through changed(). start()
 * loads the media and opens the file watch; close(), which the destructor also calls, ends the
 * watch and the lifetime tokens. The longer operations are coroutines that take a token at the
 * beginning, since the editor can close while they wait. An entry whose creation is still queued
 * takes its own path: save() rewrites the queued payload, and loadMedia() stops after the queued
 * media.
 */
#include "screens/protocol/edit_game_log_state.h"

#include "models/game_time_calculator.h"
#include "services/core/service_errors.h"
#include "services/outbox/outbox_operation_types.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>

namespace quorvel {

namespace {

const QString kEditorTag = QStringLiteral("EditGameLogScreen");

QString editorText(const char *key) {
    return widgets::kitText(key);
}

// The prefix of a notice, then the friendly text of the error being handled.
QString editorFailureText(const char *prefixKey, std::exception_ptr error) {
    return editorText(prefixKey) + widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode());
}

// One counter per clip: clip abc counts under retranscribe_count_abc. retranscribeCount() reads
// and retranscribe() writes through this key, so a changed prefix would start the counts again
// from zero.
QString editorRetranscribeKey(const QString &audioId) {
    return QStringLiteral("retranscribe_count_") + audioId;
}

} // namespace

EditGameLogState::EditGameLogState(EditGameLogEnvironment &env, EditGameLogArguments arguments,
                                   EditGameLogPrompts &prompts, QObject *parent)
    : QObject(parent), _env(env), _args(std::move(arguments)), _prompts(prompts), _entry(_args.entry),
      _form(editorFormFor(_args.entry)) {
    // The stored unit and reporter stay selected even when the opener's lists lack them, so an
    // edit of the message alone never changes who the entry names.
}

// The environment hands out the player by reference and this class keeps its address, so nothing
// here deletes it. The completed signal is connected together with the first fetch; connecting on
// each call would run the handler several times per clip.
AudioPlayer &EditGameLogState::player() {
    // Made on the first playback: opening the editor does not start the audio back end.
    if (!_player) {
        _player = &_env.audioPlayer();
        connect(_player, &AudioPlayer::completed, this, [this] {
            if (!_closed && _playingClipId) {
                _playingClipId.reset();
                emitChanged();
            }
        });
    }
    return *_player;
}

EditGameLogState::~EditGameLogState() {
    close();
}

// A second call reloads the media but keeps the existing watch, so synced rows are not delivered
// twice.
void EditGameLogState::start() {
    fireAndForget(loadMedia(), kEditorTag, QStringLiteral("media load"));
    if (!_filesWatch) {
        const LifetimeGuard::Token token = _lifetime.token();
        _filesWatch =
            _env.watchGameFiles(_entry.gameId, _args.organizationId, [this, token](std::vector<GameFile> rows) {
                // The token is captured beside this, so rows that arrive after close() are dropped
                // before the editor is touched.
                if (alive(token)) {
                    applySyncedFiles(rows);
                }
            });
    }
}

void EditGameLogState::close() {
    if (_closed) {
        return;
    }
    // Set first, so nothing the following steps trigger can emit changed() any more. It also lets
    // a second call, such as the destructor's after an explicit close(), return at once.
    _closed = true;
    _filesWatch.reset();
    _lifetime.invalidate();
    // Reads the field and not player(), which would start the audio back end just to find that
    // nothing plays.
    if (_player && _player->isPlaying()) {
        fireAndForget(_player->stop(), kEditorTag, QStringLiteral("stop on close"));
    }
}

void EditGameLogState::emitChanged() {
    if (!_closed) {
        emit changed();
    }
}

void EditGameLogState::setUnitId(const std::optional<QString> &unitId) {
    _form.unitId = unitId;
    emitChanged();
}

void EditGameLogState::setMemberId(const std::optional<QString> &memberId) {
    _form.memberId = memberId;
    emitChanged();
}

void EditGameLogState::setDate(const QDate &date) {
    // An invalid date leaves the form as it is. A valid one is moved into the picker's range: 31
    // December 2019 becomes 1 January 2020, and a date past lastDate() becomes lastDate().
    if (date.isValid()) {
        _form.date = std::clamp(date, firstDate(), lastDate());
        emitChanged();
    }
}

void EditGameLogState::setTime(const QTime &time) {
    if (time.isValid()) {
        // Seconds are cut off: 14:35:48 is kept as 14:35:00.
        _form.time = QTime(time.hour(), time.minute());
        emitChanged();
    }
}

QDate EditGameLogState::lastDate() const {
    // An entry dated later than that (a device clock that ran ahead) keeps its own date.
    const QDate tomorrow = _env.clock().now().addSeconds(24 * 3600).toQDateTime().toLocalTime().date();
    // Compares with the entry as it was opened, in _args, and not with _entry, which a save
    // replaces.
    return std::max(tomorrow, editorFormFor(_args.entry).date);
}

// --- saving

QCoro::Task<std::optional<GameLog>> EditGameLogState::save() {
    const LifetimeGuard::Token token = _lifetime.token();
    // A message of spaces alone counts as empty. The check comes before _saving is set, so this
    // way out has no flag to take back.
    if (_form.message.trimmed().isEmpty()) {
        _prompts.info(editorText("editLogMessageRequired"));
        co_return std::nullopt;
    }
    // A second tap during a running save returns without a notice and without a second write.
    if (_saving) {
        co_return std::nullopt;
    }
    _saving = true;
    emitChanged();
    appLog(QStringLiteral("🟦 [SAVE_START] Starting save for GameLog: ") + _entry.id);
    std::optional<GameLog> result;
    try {
        const std::optional<Timestamp> occurredAt = editedOccurredAt(_entry, _form);
        if (occurredAt) {
            appLog(QStringLiteral("🟦 [SAVE_TIME] Updated time: ") + occurredAt->toIso8601());
        }
        // Worked out while _entry still holds the old values; the queued path needs the list to
        // build the new payload.
        const QStringList changedFields = editorChangedFields(_entry, _form);
        GameLog stored;
        // The entry's id yields an operation id when its creation was queued on this device. That
        // payload is then rewritten, in place of saving a separate change to the entry.
        if (const std::optional<QString> operationId = editorQueueOperationId(_entry.id)) {
            appLog(QStringLiteral("🟦 [SAVE_OFFLINE_LOCAL] Updating queued createGameLog payload: ") + *operationId);
            auto rewriting = saveQueuedCreate(*operationId, occurredAt, changedFields);
            stored = co_await rewriting;
            appLog(QStringLiteral("✅ [SAVE_OFFLINE_LOCAL_SUCCESS] Queue payload updated"));
        } else {
            // The entry as the form changes it, time aside: the repository sets the new time and
            // its game time, or keeps both when the time was left alone.
            const GameLog edited = editedGameLog(_entry, _form, std::nullopt, std::nullopt);
            // Not guarded, unlike the media reads: the outcome of the write is awaited even when
            // the editor closes, and the token is checked afterwards.
            auto saving = _env.saveEntry(edited, occurredAt, _args.organizationId);
            stored = co_await saving;
        }
        // The write went through although the editor is gone. The caller still gets the stored
        // entry, but no member is read or set on this way out.
        if (!alive(token)) {
            appLog(QStringLiteral("[EditGameLogScreen] [SAVE_POP_ERROR] The editor was left before the save ended"));
            co_return stored;
        }
        appLog(QStringLiteral("[EditGameLogScreen] [SAVE_POP] Closing the editor"));
        // Later edits are compared with the stored version; with the old entry the fields just
        // saved would count as changed again.
        _entry = stored;
        result = stored;
    } catch (const CancelledException &) {
        // The editor went away during the save; nothing of it is left to update.
        co_return std::nullopt;
    } catch (...) {
        // After the notice the code runs on to the end, so _saving is released and the user can
        // try again with the form as it was.
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("❌ [SAVE_ERROR] Error during save: ") + errorText(error));
        if (alive(token)) {
            _prompts.error(editorFailureText("editLogUpdateError", error));
        }
    }
    appLog(QStringLiteral("🟦 [SAVE_FINALLY] Save operation finished"));
    if (!alive(token)) {
        co_return result;
    }
    // Released before saved() goes out, so a listener that asks saving() finds the save finished.
    _saving = false;
    emitChanged();
    if (result) {
        _prompts.info(editorText("editLogSavedLocally"));
        // A listener may close the screen here, so the lines after it use the local result and the
        // log, no members.
        emit saved(*result);
        appLog(QStringLiteral("[EditGameLogScreen] [SAVE_POP_SUCCESS] Editor closed"));
    }
    co_return result;
}

// Edits an entry whose creation is still queued: it finds that operation, builds a new payload and
// a matching local entry, and stores both in one call. The arguments are values, because a
// reference could dangle once the coroutine is suspended.
QCoro::Task<GameLog> EditGameLogState::saveQueuedCreate(QString operationId, std::optional<Timestamp> occurredAt,
                                                        QStringList changedFields) {
    const LifetimeGuard::Token token = _lifetime.token();
    auto reading = guarded(token, _env.pendingOperations());
    const std::vector<QueuedOperation> operations = co_await reading;
    const auto create = std::find_if(operations.cbegin(), operations.cend(), [&operationId](const QueuedOperation &op) {
        return op.id == operationId && op.is(OperationType::createGameLog);
    });
    // The creation may have left the queue since the editor opened. save() catches this error and
    // shows it, and nothing has been written by then.
    if (create == operations.cend()) {
        throw StateError(QStringLiteral("Offline queue entry not found for log update"),
                         QStringLiteral("editor_queued_create_missing"));
    }
    const outbox::payloads::CreateGameLog payload =
        editedQueuedCreatePayload(create->payload, operationId, _form, occurredAt, changedFields);
    // Starts from the stored game time. It is worked out again when the time changed and the game
    // is found on the device; without a local game the old value stays.
    std::optional<qint64> gameTime = _entry.gameTimeSeconds;
    if (occurredAt) {
        auto readingGame = guarded(token, _env.localGame(_entry.gameId));
        const std::optional<Game> game = co_await readingGame;
        gameTime = game ? GameTimeCalculator::calculate(*game, *occurredAt) : _entry.gameTimeSeconds;
    }
    const GameLog edited = editedGameLog(_entry, _form, occurredAt, gameTime);
    // Payload and local entry go in together, so the row on show and the queued creation carry the
    // same edit. The wait is not guarded, because after it the code returns a local value and
    // touches no member.
    auto applying = _env.applyQueuedCreateEdit(payload, edited, operationId);
    co_await applying;
    co_return edited;
}

// --- media

QCoro::Task<void> EditGameLogState::loadMedia() {
    const LifetimeGuard::Token token = _lifetime.token();
    auto queued = guarded(token, loadQueuedMedia());
    co_await queued;
    if (editorQueueOperationId(_entry.id) || _entry.id.startsWith(QLatin1String("local_"))) {
        // The mirror holds no media of an entry the backend does not know yet.
        appLog(QStringLiteral("🟪 [EDIT_MEDIA_LOAD] Local entry, skipping server media load"));
        _mediaLoading = false;
        emitChanged();
        co_return;
    }
    _mediaLoading = true;
    emitChanged();
    try {
        auto readingFiles = guarded(token, _env.readGameLogFiles(_entry.gameId, _entry.id, _args.organizationId));
        std::vector<GameFile> files = co_await readingFiles;
        auto readingAudio = guarded(token, _env.readGameLogAudio(_entry.id, _args.organizationId));
        std::vector<GameLogAudio> audio = co_await readingAudio;
        // Both reads must succeed before either list is replaced: if the audio read fails, the
        // photos just read are dropped too.
        _existingPhotos = std::move(files);
        _existingAudio = std::move(audio);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The section keeps what it showed.
        appLog(QStringLiteral("[EditGameLogScreen] Media load failed: ") + errorText(std::current_exception()));
        if (!alive(token)) {
            co_return;
        }
    }
    // Success and a logged failure both arrive here, so the loading mark goes out either way.
    _mediaLoading = false;
    emitChanged();
}

// Collects the outbox uploads that belong to this entry. Read errors are logged and not passed on,
// so loadMedia() continues with the stored media.
QCoro::Task<void> EditGameLogState::loadQueuedMedia() {
    const LifetimeGuard::Token token = _lifetime.token();
    try {
        auto reading = guarded(token, _env.pendingOperations());
        const std::vector<QueuedOperation> operations = co_await reading;
        const std::optional<QString> operationId = editorQueueOperationId(_entry.id);
        // Queued media can name the entry by several ids. For operation id 42 the set holds the
        // entry's own id and local_42, and the loop below adds the record id of the queued
        // creation when it has one.
        QSet<QString> ids{_entry.id, QStringLiteral("local_") + operationId.value_or(QString())};
        if (operationId) {
            for (const QueuedOperation &operation : operations) {
                if (operation.id == *operationId && operation.is(OperationType::createGameLog)) {
                    if (!operation.recordId.isEmpty()) {
                        ids.insert(operation.recordId);
                    }
                    break;
                }
            }
        }
        std::vector<EditorQueuedPhoto> photos;
        std::vector<EditorAudioClip> clips;
        for (const QueuedOperation &operation : operations) {
            if (!ids.contains(operation.gameLogId)) {
                continue;
            }
            if (operation.is(OperationType::uploadGameFile)) {
                // Keeps the upload id beside the display id, because applySyncedFiles() compares
                // upload ids with the ids of synced rows. An operation without a file type counts
                // as a photo.
                photos.push_back(EditorQueuedPhoto{
                    QStringLiteral("offline_") + operation.id, operation.uploadId, operation.localPath,
                    operation.fileType.isEmpty() ? QStringLiteral("photo") : operation.fileType});
            } else if (operation.is(OperationType::uploadAudio)) {
                // Marked as queued, so playAudio() reads the path as a file on the device.
                clips.push_back(EditorAudioClip{QStringLiteral("offline_audio_") + operation.id, operation.localPath,
                                                operation.durationSeconds, std::nullopt, true});
            }
        }
        // The lists are replaced and not extended, so a repeated load shows no upload twice.
        _queuedPhotos = std::move(photos);
        _queuedAudio = std::move(clips);
        emitChanged();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[EditGameLogScreen] Error loading offline queued media: ") +
               errorText(std::current_exception()));
    }
}

// Takes the watch's rows for the game and keeps those of this entry. The result replaces the list,
// so a photo missing from the rows disappears from the editor as well.
void EditGameLogState::applySyncedFiles(const std::vector<GameFile> &files) {
    std::vector<GameFile> kept;
    QSet<QString> ids;
    for (const GameFile &file : files) {
        if (file.gameId == _entry.gameId && file.gameLogId.value_or(QString()) == _entry.id) {
            ids.insert(file.id);
            kept.push_back(file);
        }
    }
    _existingPhotos = std::move(kept);
    // A queued photo gives way to its synced row: the row's id is the photo's upload id.
    std::erase_if(_queuedPhotos, [&ids](const EditorQueuedPhoto &photo) { return ids.contains(photo.uploadId); });
    emitChanged();
}

// Answers from memory without waiting: known bytes are returned, otherwise a load is started and
// none is returned. The later changed() signal is the cue to ask again.
std::optional<QByteArray> EditGameLogState::photoBytes(const QString &fileId, const QString &filePath) {
    const auto found = _photoBytes.constFind(fileId);
    if (found != _photoBytes.cend()) {
        return *found;
    }
    if (!_photoLoads.contains(fileId)) {
        // Noted before the load starts and not removed afterwards, so a view that asks on every
        // repaint causes one load per file.
        _photoLoads.insert(fileId);
        fireAndForget(loadPhotoBytes(fileId, filePath), kEditorTag, QStringLiteral("photo bytes"));
    }
    return std::nullopt;
}

QCoro::Task<void> EditGameLogState::loadPhotoBytes(QString fileId, QString filePath) {
    const LifetimeGuard::Token token = _lifetime.token();
    QByteArray bytes;
    try {
        auto loading = guarded(token, _env.photoBytes(fileId, filePath));
        bytes = co_await loading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Shown as a broken image, and not tried again while the editor is open.
        appLog(QStringLiteral("[EditGameLogScreen] Photo load failed: ") + errorText(std::current_exception()));
    }
    _photoBytes.insert(fileId, bytes);
    emitChanged();
}

QCoro::Task<void> EditGameLogState::addPhoto(bool camera) {
    const LifetimeGuard::Token token = _lifetime.token();
    // Synced and queued photos count together, so with a limit of three, two stored photos and one
    // waiting already fill it.
    if (!canAddPhoto()) {
        _prompts.info(editorText("editLogPhotoLimit"));
        co_return;
    }
    if (_uploading) {
        co_return;
    }
    try {
        auto picking = guarded(token, _env.pickImage(camera));
        const std::optional<PickedFile> picked = co_await picking;
        if (!picked) {
            co_return;
        }
        auto linking = uploadAndLink(*picked);
        co_await linking;
    } catch (...) {
        // A wait cut off by closing lands here too; the token keeps it from raising a notice.
        if (alive(token)) {
            _prompts.error(editorFailureText("editLogPickError", std::current_exception()));
        }
    }
}

// Puts a picked file into the outbox, with one retry. _uploading stays set over both tries, so
// addPhoto() turns away another file until the end.
QCoro::Task<void> EditGameLogState::uploadAndLink(PickedFile file) {
    const LifetimeGuard::Token token = _lifetime.token();
    if (!alive(token)) {
        co_return;
    }
    _uploading = true;
    emitChanged();
    // The type is detected from the file: video/mp4 gives video, while image/jpeg and an unknown
    // type both give photo.
    const QString mediaType = QMimeDatabase().mimeTypeForFile(file.path).name();
    const QString fileType =
        mediaType.startsWith(QLatin1String("video")) ? QStringLiteral("video") : QStringLiteral("photo");
    appLog(QStringLiteral("🔵 [EDIT_UPLOAD] Start - FileType: ") + fileType);
    appLog(QStringLiteral("🔵 [EDIT_UPLOAD] GameID: ") + _entry.gameId);
    appLog(QStringLiteral("🔵 [EDIT_UPLOAD] GameLogID: ") + _entry.id);
    appLog(QStringLiteral("🔵 [EDIT_UPLOAD] MemberId: ") + _args.currentMemberId);
    // Kept outside the handler because C++ allows no co_await inside a catch block, so the retry
    // has to run after it. The notice names this first error even when the second try fails for
    // another reason.
    std::exception_ptr first;
    try {
        auto queueing = queuePhoto(file, fileType);
        co_await queueing;
    } catch (...) {
        first = std::current_exception();
        appLog(QStringLiteral("[EditGameLogScreen] Error uploading file: ") + errorText(first));
    }
    if (first && alive(token)) {
        // One more try: a copy that failed half-way (a full disk freed meanwhile) often works.
        try {
            auto again = queuePhoto(file, fileType);
            co_await again;
        } catch (...) {
            if (alive(token)) {
                _prompts.error(editorFailureText("editLogUploadError", first));
            }
        }
    }
    if (alive(token)) {
        _uploading = false;
        emitChanged();
    }
}

// Describes the file for the outbox and adds it to the queued list without reading the queue
// again. Errors go up to uploadAndLink(), which decides on the retry.
QCoro::Task<void> EditGameLogState::queuePhoto(PickedFile file, QString fileType) {
    const LifetimeGuard::Token token = _lifetime.token();
    PickedGamePhoto photo;
    photo.path = file.path;
    photo.name = file.name.isEmpty() ? QFileInfo(file.path).fileName() : file.name;
    photo.mediaType = fileType == QLatin1String("video") ? QStringLiteral("video/*") : QStringLiteral("image/*");
    photo.gameId = _entry.gameId;
    photo.organizationId = _args.organizationId;
    photo.gameLogId = _entry.id;
    photo.memberId = _args.currentMemberId.isEmpty() ? std::nullopt : std::optional<QString>(_args.currentMemberId);
    auto queueing = _env.queuePhoto(photo);
    const outbox::payloads::UploadGameFile payload = co_await queueing;
    appLog(QStringLiteral("🟠 [EDIT_UPLOAD_OFFLINE] Saved locally: ") + payload.path);
    // The photo is queued by now and stays so; a closed editor merely skips its own list and the
    // notice.
    if (!alive(token)) {
        co_return;
    }
    const QString uploadId = payload.uploadId.value_or(QString());
    _queuedPhotos.push_back(EditorQueuedPhoto{QStringLiteral("offline_") + uploadId, uploadId, payload.path, fileType});
    emitChanged();
    _prompts.info(editorText("editLogPhotoQueued"));
}

// Shared by photo and clip deletion. The row goes after the deletion has succeeded, so a failed
// one leaves the list as it was. Both functions are held by value, because they may be called when
// the caller's own copies are gone.
QCoro::Task<void> EditGameLogState::deleteStoredMedia(std::function<QCoro::Task<void>()> remove,
                                                      std::function<void()> removeRow, const char *doneKey) {
    const LifetimeGuard::Token token = _lifetime.token();
    try {
        auto deleting = guarded(token, remove());
        co_await deleting;
        removeRow();
        emitChanged();
        _prompts.success(editorText(doneKey));
    } catch (...) {
        if (alive(token)) {
            _prompts.error(editorFailureText("editLogDeleteError", std::current_exception()));
        }
    }
}

QCoro::Task<void> EditGameLogState::deletePhoto(QString fileId, QString filePath) {
    return deleteStoredMedia(
        [this, fileId, filePath] { return _env.deleteGameFile(fileId, filePath, _args.organizationId); },
        [this, fileId] {
            std::erase_if(_existingPhotos, [&fileId](const GameFile &file) { return file.id == fileId; });
        },
        "editLogPhotoDeleted");
}

// --- audio

std::vector<EditorAudioClip> EditGameLogState::audioClips() const {
    return mergeEditorAudioClips(_existingAudio, _queuedAudio);
}

int EditGameLogState::retranscribeCount(const QString &audioId) const {
    // A clip without a stored count has had no re-transcription, hence 0.
    return static_cast<int>(_env.preferences().getInt(editorRetranscribeKey(audioId)).value_or(0));
}

void EditGameLogState::togglePlay(const EditorAudioClip &clip) {
    // An empty mark equals no id, so with nothing playing the clip is started.
    if (_playingClipId == clip.id) {
        fireAndForget(player().stop(), kEditorTag, QStringLiteral("stop"));
        _playingClipId.reset();
    } else {
        // Marked before the start, so a start that fails at once clears the mark again.
        _playingClipId = clip.id;
        // playAudio() stops a running player instead of starting this clip: with clip A playing, a
        // tap on clip B ends A, and the next tap on B plays it.
        fireAndForget(playAudio(clip.storagePath, clip.queued), kEditorTag, QStringLiteral("play"));
    }
    emitChanged();
}

QCoro::Task<void> EditGameLogState::playAudio(QString path, bool queued) {
    const LifetimeGuard::Token token = _lifetime.token();
    AudioPlayer &audio = player();
    try {
        if (audio.isPlaying()) {
            auto stopping = audio.stop();
            co_await stopping;
            if (alive(token)) {
                _playingClipId.reset();
                emitChanged();
            }
            co_return;
        }
        QUrl source;
        // Only a queued clip plays from the device; a stored path, whatever its form, names an
        // object of the backend's storage.
        if (queued) {
            // Checked here because the file can have gone since the queue was read; the error
            // reaches the handler below, which clears the mark.
            if (!_env.fileExists(path)) {
                throw AudioPlaybackError(QStringLiteral("Local audio file not found"));
            }
            source = QUrl::fromLocalFile(path);
        } else {
            auto resolving = guarded(token, _env.storedAudioSource(path));
            source = co_await resolving;
        }
        auto playing = audio.play(source);
        co_await playing;
        if (alive(token)) {
            _prompts.success(editorText("editLogAudioPlaying"));
        }
    } catch (...) {
        if (alive(token)) {
            // A clip that does not start is no longer marked as playing.
            _playingClipId.reset();
            emitChanged();
            _prompts.error(editorFailureText("editLogPlayError", std::current_exception()));
        }
    }
}

// Looks up the storage path itself, since callers pass the id alone. An unknown clip or an empty
// path becomes none, and the deletion still goes to the environment.
QCoro::Task<void> EditGameLogState::deleteAudio(QString audioId) {
    std::optional<QString> storagePath;
    for (const GameLogAudio &clip : _existingAudio) {
        if (clip.id == audioId) {
            storagePath = clip.storagePath.isEmpty() ? std::nullopt : std::optional<QString>(clip.storagePath);
            break;
        }
    }
    auto deleting = deleteStoredMedia(
        [this, audioId, storagePath] { return _env.deleteGameLogAudio(audioId, _args.organizationId, storagePath); },
        [this, audioId] {
            std::erase_if(_existingAudio, [&audioId](const GameLogAudio &clip) { return clip.id == audioId; });
        },
        "editLogAudioDeleted");
    co_await deleting;
}

QCoro::Task<void> EditGameLogState::retranscribe(QString audioId, QString storagePath) {
    const LifetimeGuard::Token token = _lifetime.token();
    // One clip at a time, and no more than the limit per clip. Both refusals are silent.
    if (_retranscribingClipId || retranscribeCount(audioId) >= kEditorRetranscribeLimit) {
        co_return;
    }
    // A copy, because a reload may replace _existingAudio while the transcription runs.
    std::optional<GameLogAudio> row;
    for (const GameLogAudio &candidate : _existingAudio) {
        if (candidate.id == audioId) {
            row = candidate;
            break;
        }
    }
    if (!row) {
        co_return;
    }
    _retranscribingClipId = audioId;
    emitChanged();
    try {
        auto transcribing = guarded(token, _env.transcribe(storagePath));
        const QString transcript = co_await transcribing;
        // Written like every other edit: the local rows first, the backend through the outbox
        // in the order queued, so no older queued save of the entry can undo it.
        // The attempt counts once both writes are in, also when the editor closed meanwhile:
        // the environment outlives the editor, so the count is taken now and written through it.
        auto &env = _env;
        // After one finished attempt this gives 2, written once the store below has succeeded. A
        // failed transcription or store uses up no attempt.
        const int attempts = retranscribeCount(audioId) + 1;
        auto storing = _env.storeRetranscription(_entry, *row, transcript, _args.organizationId);
        const GameLog stored = co_await storing;
        env.preferences().setInt(editorRetranscribeKey(audioId), attempts);
        if (!alive(token)) {
            co_return;
        }
        _entry = stored;
        // The transcript takes the place of the form's message; messageReplaced() lets the view
        // change its text to match.
        _form.message = transcript;
        emit messageReplaced(transcript);
        _prompts.success(editorText("editLogTranscriptUpdated"));
        auto reloading = loadMedia();
        co_await reloading;
    } catch (...) {
        if (alive(token)) {
            _prompts.error(editorFailureText("editLogTranscriptError", std::current_exception()));
        }
    }
    // Reached after success and failure alike, once the reload is over; until then another request
    // is turned away at the top.
    if (alive(token)) {
        _retranscribingClipId.reset();
        emitChanged();
    }
}

} // namespace quorvel
