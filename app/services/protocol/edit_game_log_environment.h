#pragma once

#include "models/game.h"
#include "models/game_file.h"
#include "models/game_log.h"
#include "models/game_log_audio.h"
#include "platform/audio_player.h"
#include "platform/file_picker.h"
#include "platform/preferences_store.h"
#include "platform/share_target.h"
#include "services/gameday/gameday_environment.h"
#include "services/outbox/payloads/game_log_payloads.h"
#include "services/outbox/payloads/media_payloads.h"
#include "services/outbox/photo_upload_operation.h"
#include "services/outbox/queued_operation.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// What the entry editor works with: the outbox, the local writes of an entry (local row and
// queued operation together), the mirrored photos and clips of the entry with their deletion,
// the photo queue, the picker, the player, the caches and the transcription. The composition
// root implements it over its services; tests give a fake. Every read and write that fails
// raises.
class EditGameLogEnvironment : public QObject {
    Q_OBJECT

public:
    virtual Clock &clock() = 0;
    virtual PreferencesStore &preferences() = 0;
    // Online with offline mode off.
    virtual bool canReachBackend() const = 0;

    // Queued operations that are not dead letters, in the order stored.
    virtual QCoro::Task<std::vector<QueuedOperation>> pendingOperations() = 0;
    virtual QCoro::Task<std::optional<Game>> localGame(QString gameId) = 0;
    // Stores edited locally with an "updateGameLog", or folds it into the entry's queued create
    // when that was never attempted. occurredAt none keeps the stored time and game time.
    virtual QCoro::Task<GameLog> saveEntry(GameLog edited, std::optional<Timestamp> occurredAt,
                                           QString organizationId) = 0;
    // The edit of an entry that exists only as a queued create: its local row, and the create's
    // payload rewritten or an update queued after it.
    virtual QCoro::Task<void> applyQueuedCreateEdit(outbox::payloads::CreateGameLog payload, GameLog edited,
                                                    QString operationId) = 0;

    virtual QCoro::Task<std::vector<GameFile>> readGameLogFiles(QString gameId, QString gameLogId,
                                                                QString organizationId) = 0;
    virtual QCoro::Task<std::vector<GameLogAudio>> readGameLogAudio(QString gameLogId, QString organizationId) = 0;
    // Calls onFiles with the organisation's mirrored files now and after every change; none
    // while nobody is signed in.
    virtual std::unique_ptr<GameDayWatch> watchGameFiles(QString gameId, QString organizationId,
                                                         std::function<void(std::vector<GameFile>)> onFiles) = 0;
    virtual QCoro::Task<void> deleteGameFile(QString fileId, QString filePath, QString organizationId) = 0;
    virtual QCoro::Task<void> deleteGameLogAudio(QString audioId, QString organizationId,
                                                 std::optional<QString> storagePath) = 0;
    virtual QCoro::Task<QByteArray> photoBytes(QString fileId, QString filePath) = 0;
    virtual bool fileExists(const QString &path) const = 0;
    // Where the full-screen viewer hands the photo on screen, written into temporaryFolder first.
    virtual ShareTarget &shareTarget() = 0;
    virtual QString temporaryFolder() const = 0;

    // None when the user cancelled.
    virtual QCoro::Task<std::optional<PickedFile>> pickImage(bool camera) = 0;
    // The local copy and the queued "uploadGameFile"; answers the payload.
    virtual QCoro::Task<outbox::payloads::UploadGameFile> queuePhoto(PickedGamePhoto photo) = 0;

    virtual AudioPlayer &audioPlayer() = 0;
    // Where a stored clip plays from: the account's cached copy, else a signed address (and the
    // cache is filled in the background for the next time).
    virtual QCoro::Task<QUrl> storedAudioSource(QString storagePath) = 0;
    // The clip's transcript anew, cleaned; an empty answer fails.
    virtual QCoro::Task<QString> transcribe(QString storagePath) = 0;
    // The new transcript written local-first: the entry's message with its queued update, the
    // clip's mirrored row with a queued transcript write. A clip the mirror no longer holds
    // raises.
    virtual QCoro::Task<GameLog> storeRetranscription(GameLog entry, GameLogAudio clip, QString transcript,
                                                      QString organizationId) = 0;
};

} // namespace quorvel
