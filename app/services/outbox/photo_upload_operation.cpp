/*
 * Copies a picked photo into a folder of the account and queues one upload operation that points
 * at the copy. queuePhoto drives it: it settles the entry's id first, then makes the folder,
 * copies and hashes the file, builds the payload and adds it to the queue. The id comes first so
 * that a refused entry leaves no copy on disk. A copy whose operation cannot be queued is removed
 * again, and the worker is woken only once the operation is in the queue.
 */
#include "services/outbox/photo_upload_operation.h"

#include "services/core/service_errors.h"
#include "services/media/game_media_parent.h"
#include "services/outbox/outbox_media_cleanup.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/payloads/media_payloads.h"
#include "utils/image_format.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace quorvel {

namespace {

// A picked name as a file name of its own folder: no separators, no leading dot.
QString copyName(const QString &name) {
    // Separators become "_" like every other character outside the list, so the result stays one
    // path segment: "../a b.png" turns into ".._a_b.png" here and "_._a_b.png" after the leading
    // dot is replaced.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString cleaned = name;
    cleaned.replace(unsafe, QStringLiteral("_"));
    while (cleaned.startsWith(QLatin1Char('.'))) {
        cleaned[0] = QLatin1Char('_');
    }
    return cleaned.isEmpty() ? QStringLiteral("photo.jpg") : cleaned;
}

// Copies source to target and answers the copy's SHA-256; the copy is removed when it fails.
QString copyWithChecksum(const QString &source, const QString &target) {
    QFile in(source);
    QFile out(target);
    // The source is opened first, and the target is not touched when that fails, so an unreadable
    // photo creates or truncates nothing.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw StateError(QStringLiteral("Cannot copy the photo: ") + in.errorString() + QStringLiteral(" / ") +
                             out.errorString(),
                         PhotoUploadOperation::kCopyFailedCode);
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash is fed the same chunks that are written, at most 65536 bytes at a time, so a long
    // video is never held in memory whole and needs no second read.
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        hash.addData(chunk);
        // A short write counts as a failure. The file is closed before it is removed because
        // Windows does not delete an open file.
        if (out.write(chunk) != chunk.size()) {
            out.close();
            QFile::remove(target);
            throw StateError(QStringLiteral("Cannot copy the photo: ") + out.errorString(),
                             PhotoUploadOperation::kCopyFailedCode);
        }
    }
    // QFile buffers what it writes, so a full disk may show only here; without this check a
    // cut-off copy would be queued under the checksum of the whole photo.
    if (!out.flush()) {
        out.close();
        QFile::remove(target);
        throw StateError(QStringLiteral("Cannot copy the photo: ") + out.errorString(),
                         PhotoUploadOperation::kCopyFailedCode);
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

QString PhotoUploadOperation::offlineImagesFolder(const QString &documents, const std::optional<QString> &userId,
                                                  const QString &organizationId) {
    return documents + QLatin1Char('/') + OutboxMediaFolders::kImagesFolderName + QLatin1Char('/') +
           OutboxMediaFolders::accountPath(userId, organizationId);
}

outbox::payloads::UploadGameFile PhotoUploadOperation::payload(const QString &path, const PickedGamePhoto &photo,
                                                               const QString &gameLogId, const QString &uploadId,
                                                               const QString &checksum) {
    outbox::payloads::UploadGameFile upload;
    upload.path = path;
    upload.gameId = photo.gameId;
    upload.organizationId = photo.organizationId;
    upload.gameLogId = gameLogId;
    // "video/mp4" gives "video"; "image/png" and an empty type both give "photo".
    upload.fileType =
        photo.mediaType.startsWith(QLatin1String("video")) ? QStringLiteral("video") : QStringLiteral("photo");
    upload.memberId = photo.memberId.value_or(QString());
    upload.originalFilename = photo.name;
    upload.uploadId = uploadId;
    upload.checksum = checksum;
    return upload;
}

QCoro::Task<QString> PhotoUploadOperation::resolveEntryId(QString gameLogId, DbContext context) {
    // An id that names no queued operation belongs to an entry the backend can be told of
    // directly, so it is only trimmed and the queue is not read.
    const std::optional<QString> operationId = localLogOperationId(gameLogId);
    if (!operationId) {
        co_return gameLogId.trimmed();
    }
    auto reading = _queue.getPending(context);
    const std::vector<Json> pending = co_await reading;
    for (const Json &operation : pending) {
        if (outbox::textOf(operation, "id") != *operationId ||
            !outbox::isType(outbox::textOf(operation, "type").value_or(QString()), OperationType::createGameLog)) {
            continue;
        }
        // A matching create with a blank id does not count; the search goes on and ends in the
        // refusal below.
        if (const auto entryId = outbox::textOf(outbox::payloadOf(operation), "id");
            entryId && !entryId->trimmed().isEmpty()) {
            co_return entryId->trimmed();
        }
    }
    throw StateError(QStringLiteral("The queued entry of this photo is no longer waiting to be sent"), kEntryGoneCode);
}

// The photo is taken by value so that it lives in the coroutine's own frame and outlasts the
// caller's object across each co_await.
QCoro::Task<Json> PhotoUploadOperation::queuePhoto(PickedGamePhoto photo) {
    _context.ensureAllowed();
    auto opening = _context.localDb->database();
    const DbContext db = co_await opening;
    const QString viewer = _context.viewerId();
    auto resolving = resolveEntryId(photo.gameLogId, db);
    const QString entryId = co_await resolving;

    const QString folder = offlineImagesFolder(
        _documents, _context.currentUserId ? _context.currentUserId() : std::nullopt, photo.organizationId);
    // mkpath creates missing parents too and succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        throw StateError(QStringLiteral("Cannot create the offline images folder"), kCopyFailedCode);
    }
    const QString uploadId = photo.uploadId && !photo.uploadId->trimmed().isEmpty() ? photo.uploadId->trimmed()
                                                                                    : OfflineWriteContext::newId();
    // The copy is named after what the photo really is: a PNG stored as ".jpg" is served and
    // shown as a JPEG.
    const std::optional<ImageFormat> format = imageFormatOfFile(photo.path);
    // With upload id "u1" and an unrecognised format the name is "u1.jpg"; otherwise a time of
    // 1700000000000 and the name "my pic.jpg" give "1700000000000_my_pic.jpg".
    const QString fileName =
        photo.namedByUploadId
            ? uploadId + QLatin1Char('.') + (format ? format->extension : QStringLiteral("jpg"))
            : QString::number(_context.nowUtc().millisSinceEpoch()) + QLatin1Char('_') + copyName(photo.name);
    const QString target = folder + QLatin1Char('/') + fileName;
    const QString checksum = copyWithChecksum(photo.path, target);
    const outbox::payloads::UploadGameFile queued = payload(target, photo, entryId, uploadId, checksum);
    // Until the add succeeds no operation names the copy, so on failure it is deleted here and the
    // original error goes on to the caller.
    try {
        auto adding = _queue.add(queued, db, viewer);
        co_await adding;
    } catch (...) {
        QFile::remove(target);
        throw;
    }
    _context.wakeWorker();
    co_return queued.toPayload();
}

} // namespace quorvel
