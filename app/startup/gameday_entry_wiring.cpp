/*
 * Carries a unit entry from typing to sending: it keeps unsaved text, stores the game log, queues
 * its photo and other operations, and starts the outbox. The longer steps are coroutines that hold
 * their helper objects and arguments in their own frame until the awaited work ends. An entry
 * needs its id before its photo is queued, because the photo refers to it. Picking an image goes
 * through a picker owned by the environment, so the environment must outlive a pick.
 */
#include "startup/gameday_entry_wiring.h"

#include "platform/file_picker.h"
#include "platform/preferences_store.h"
#include "services/media/game_file_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/outbox_media_cleanup.h"
#include "services/outbox/photo_upload_operation.h"
#include "services/repositories/offline_write_context.h"
#include "services/sync/offline_sync_worker_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "utils/clock.h"
#include "utils/fire_and_forget.h"
#include "utils/image_format.h"
#include "widgets/safe_file_picker.h"

#include <QStandardPaths>

namespace quorvel {

// The game file service asks a FilePicker; the application's picker adds its time limit and the
// window lock.
class AppGameEntryEnvironment::Picker final : public FilePicker {
public:
    explicit Picker(AppServices &services) : _services(services) {}
    QCoro::Task<std::optional<FilePickerResult>> pickFiles(FilePickRequest request) override {
        // The fixed name marks these picks for the application's picker; the rest of the request
        // is passed on field by field. The request is a by-value parameter, so it lives in this
        // frame until the pick ends.
        auto picking = _services.filePicker().pickFiles(QStringLiteral("gameday_entry_photo"), request.kind,
                                                        request.allowedExtensions, request.withData);
        co_return co_await picking;
    }

private:
    AppServices &_services;
};

AppGameEntryEnvironment::AppGameEntryEnvironment(AppServices &services, BackendServices &backend)
    : _services(services), _backend(backend), _picker(std::make_unique<Picker>(services)) {}

// Defined here and not in the header because the unique_ptr to Picker can be destroyed only where
// Picker is a complete type.
AppGameEntryEnvironment::~AppGameEntryEnvironment() = default;

Clock &AppGameEntryEnvironment::clock() {
    return _services.clock();
}

QCoro::Task<GameLog> AppGameEntryEnvironment::createGameLog(GameLog draft, Game game) {
    // The repository is local, so the task is awaited rather than returned: a returned task could
    // still be running after the repository was gone.
    OfflineGameLogRepository repository(_backend.offlineWriteContext());
    auto creating = repository.create(std::move(draft), std::move(game));
    co_return co_await creating;
}

QCoro::Task<Json> AppGameEntryEnvironment::queueEntryPhoto(GameLog entry, Game game, EntryPhoto photo) {
    PickedGamePhoto picked;
    picked.path = photo.path;
    picked.name = photo.name;
    // The type comes from examining the file at the path, not from the photo's name. When no
    // format is found, the upload is declared as image/jpeg.
    const std::optional<ImageFormat> format = imageFormatOfFile(photo.path);
    picked.mediaType = format ? format->contentType : QStringLiteral("image/jpeg");
    picked.gameId = entry.gameId;
    picked.organizationId = game.organizationId;
    // Ties the photo to its entry. The game and member also come from the entry, while the
    // organization comes from the game.
    picked.gameLogId = entry.id;
    picked.memberId = entry.memberId;
    picked.namedByUploadId = true;
    // Hands on the id the photo already has instead of drawing a new one, so the caller's photo
    // and the queued copy share it.
    picked.uploadId = photo.uploadId;
    PhotoUploadOperation uploads = _backend.photoUploads();
    auto queueing = uploads.queuePhoto(picked);
    co_return co_await queueing;
}

QCoro::Task<void> AppGameEntryEnvironment::queueOperation(outbox::QueuedPayload payload) {
    auto adding = _backend.offlineQueue().add(payload);
    co_await adding;
}

void AppGameEntryEnvironment::wakeOutbox() {
    // Starts the same run as processOutboxNow but returns without waiting; the two labels name the
    // detached task.
    fireAndForget(_backend.syncWorker().processNow(), QStringLiteral("GameDay"), QStringLiteral("outbox wake"));
}

QCoro::Task<void> AppGameEntryEnvironment::processOutboxNow() {
    auto processing = _backend.syncWorker().processNow();
    co_await processing;
}

QCoro::Task<std::optional<PickedFile>> AppGameEntryEnvironment::pickImage(bool camera, QPointer<QWidget>) {
    // Built anew for each pick, over the environment's own picker. The window argument is not used
    // here.
    GameFileService files(_backend.core().gateway(), &_services.clock(), _picker.get());
    auto picking = camera ? files.takePhotoWithCamera() : files.pickImageFromGallery();
    co_return co_await picking;
}

std::unique_ptr<AudioRecorder> AppGameEntryEnvironment::createRecorder() {
    return makeMicrophoneRecorder();
}

QString AppGameEntryEnvironment::mediaRoot() const {
    for (const QString &root : _services.outboxMediaFolders().roots()) {
        // Comparing with the slash included matches a whole folder name: for a folder called "m",
        // "/x/m" fits and "/x/am" does not. The first fitting root wins; without one, the path is
        // built under the application's data folder.
        if (root.endsWith(QLatin1Char('/') + OutboxMediaFolders::kMediaFolderName)) {
            return root;
        }
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') +
           OutboxMediaFolders::kMediaFolderName;
}

std::optional<QString> AppGameEntryEnvironment::sessionUserId() const {
    return _backend.core().gateway().currentAuthUserId();
}

namespace {

// In the device's preferences, so that a kept text also survives a restart.
QString unsavedTextKey(const QString &memberId, const QString &gameId, const QString &unitId) {
    // The three-argument form of arg() fills the places in one pass, so a percent sign inside an
    // id is not replaced again. Ids m1, g1 and u1 give "gameday_unsaved_entry:m1:g1:u1", one text
    // for each member, game and unit.
    return QStringLiteral("gameday_unsaved_entry:%1:%2:%3").arg(memberId, gameId, unitId);
}

} // namespace

void AppGameEntryEnvironment::keepUnsavedText(QString memberId, QString gameId, QString unitId, QString text) {
    PreferencesStore &prefs = _services.preferences();
    const QString key = unsavedTextKey(memberId, gameId, unitId);
    // Trimming serves only this test: "  " removes the kept text, while " ab " is stored with its
    // spaces.
    if (text.trimmed().isEmpty()) {
        prefs.remove(key);
    } else {
        prefs.setString(key, text);
    }
}

std::optional<QString> AppGameEntryEnvironment::takeUnsavedText(QString memberId, QString gameId, QString unitId) {
    PreferencesStore &prefs = _services.preferences();
    const QString key = unsavedTextKey(memberId, gameId, unitId);
    std::optional<QString> text;
    try {
        text = prefs.getString(key);
    } catch (...) {
        // A value of another type is no text of ours.
    }
    // Runs after the read and also after a failed one, so a text is handed out once and an
    // unreadable value does not stay behind. The caller then holds the only copy and must call
    // keepUnsavedText to preserve it again.
    prefs.remove(key);
    return text;
}

} // namespace quorvel
