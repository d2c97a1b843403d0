#pragma once

#include "services/outbox/offline_queue_service.h"
#include "services/outbox/payloads/media_payloads.h"
#include "services/repositories/offline_write_context.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

namespace quorvel {

// A photo picked for a game log entry, as its writer hands it over.
struct PickedGamePhoto {
    QString path;      // the picked file
    QString name;      // its file name
    QString mediaType; // "video/…" makes a video, anything else a photo
    QString gameId;
    QString organizationId;
    // The entry's id as the writer knows it; for an entry still queued, its local id.
    QString gameLogId;
    std::optional<QString> memberId;
    // The game day names its copies by the upload id; the entry editor by the time and the name.
    bool namedByUploadId = false;
    // The upload id the writer chose; none: a new one per queued copy.
    std::optional<QString> uploadId;
};

// Queues a picked photo as one "uploadGameFile" operation: a copy of the file goes into the
// device's offline images folder, and the operation names it with a fresh upload id and the
// copy's SHA-256. A photo of an entry that exists only as a queued create is attached to the id
// that create will give the entry, so it waits for the entry instead of becoming a dead letter.
class PhotoUploadOperation {
public:
    // Codes of the refusals, for the screens that show them.
    static inline const QString kEntryGoneCode = QStringLiteral("photo_entry_not_queued");
    static inline const QString kCopyFailedCode = QStringLiteral("photo_copy_failed");

    PhotoUploadOperation(OfflineWriteContext context, OfflineQueueService &queue, QString documentsFolder)
        : _context(std::move(context)), _queue(queue), _documents(std::move(documentsFolder)) {}

    // The queued payload.
    QCoro::Task<Json> queuePhoto(PickedGamePhoto photo);

    // <documents>/offline_images/<user>/<organisation>, every character of the two segments
    // outside A-Z, a-z, 0-9, "_" and "-" replaced by "_"; no user is "anonymous".
    static QString offlineImagesFolder(const QString &documents, const std::optional<QString> &userId,
                                       const QString &organizationId);
    // The queued upload.
    static outbox::payloads::UploadGameFile payload(const QString &path, const PickedGamePhoto &photo, const QString &gameLogId,
                        const QString &uploadId, const QString &checksum);

private:
    // The id the entry will have on the backend: a local id names the queued create, whose payload
    // holds it. Refused when that create is no longer queued.
    QCoro::Task<QString> resolveEntryId(QString gameLogId, DbContext context);

    OfflineWriteContext _context;
    OfflineQueueService &_queue;
    QString _documents;
};

} // namespace quorvel
