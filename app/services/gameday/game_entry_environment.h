#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "platform/audio_recorder.h"
#include "platform/file_picker.h"
#include "services/outbox/payloads/queued_payload.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QWidget>

#include <memory>
#include <optional>

namespace quorvel {

// A photo attached to a stored entry, as the entry overlay hands it over.
struct EntryPhoto {
    QString path;
    QString name;
    QString uploadId; // made when the overlay opened, so a retried copy keeps its name
};

// What the unit entry overlay and its recorder work with: the offline protocol write, the photo
// and audio queue, the picker, the microphone and the media folders. The composition root
// implements it over its services; tests give a fake. Every write that fails raises.
class GameEntryEnvironment {
public:
    virtual ~GameEntryEnvironment() = default;

    virtual Clock &clock() = 0;
    // Stores the draft entry and its queued create in one local transaction and wakes the outbox.
    virtual QCoro::Task<GameLog> createGameLog(GameLog draft, Game game) = 0;
    // Copies the photo into the device's offline images and queues its upload for the entry.
    virtual QCoro::Task<Json> queueEntryPhoto(GameLog entry, Game game, EntryPhoto photo) = 0;
    // Queues one operation of the outbox.
    virtual QCoro::Task<void> queueOperation(outbox::QueuedPayload payload) = 0;
    // Wakes the outbox worker without waiting for it.
    virtual void wakeOutbox() = 0;
    virtual QCoro::Task<void> processOutboxNow() = 0;
    // One image, or none when the user cancelled.
    virtual QCoro::Task<std::optional<PickedFile>> pickImage(bool camera, QPointer<QWidget> window) = 0;
    // A new recorder on the default microphone.
    virtual std::unique_ptr<AudioRecorder> createRecorder() = 0;
    // <application support>/offline_media.
    virtual QString mediaRoot() const = 0;
    // The backend session's user, or none.
    virtual std::optional<QString> sessionUserId() const = 0;
    // Text typed into an entry whose overlay closed with its screen before it was stored. It is
    // kept on this device for the member's next entry of the same unit in the same game; an empty
    // text forgets it.
    virtual void keepUnsavedText(QString memberId, QString gameId, QString unitId, QString text) = 0;
    // The kept text, once: taking it forgets it.
    virtual std::optional<QString> takeUnsavedText(QString memberId, QString gameId, QString unitId) = 0;
};

} // namespace quorvel
