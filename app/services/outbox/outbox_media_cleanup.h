#pragma once

#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvel {

// The folders in which the application keeps the media files that wait for their upload: photos
// under the documents folder's "offline_images", recordings under the support folder's
// "offline_media". Only files inside them are ever deleted on the outbox's behalf: a payload's
// path may come from an old queue or another writer and must not reach anything else on the disk.
class OutboxMediaFolders {
public:
    static inline const QString kImagesFolderName = QStringLiteral("offline_images");
    static inline const QString kMediaFolderName = QStringLiteral("offline_media");

    OutboxMediaFolders() = default;
    explicit OutboxMediaFolders(QStringList roots) : _roots(std::move(roots)) {}
    // <documents>/offline_images and <application support>/offline_media.
    static OutboxMediaFolders standard();

    // "<user>/<organisation>" below a media folder: each id with every character outside A-Z, a-z,
    // 0-9, "_" and "-" as "_", so no id climbs out of its folder; "anonymous" without a user.
    static QString accountPath(const std::optional<QString> &userId, const QString &organizationId);

    const QStringList &roots() const { return _roots; }
    // Whether path names a file inside one of the folders, after resolving links and "..".
    bool contains(const QString &path) const;

private:
    QStringList _roots;
};

// The worker's acknowledgement of an operation the backend accepted: removes it with removeById
// (which also drops its media row and closes its conflicts) and then deletes the local file of an
// upload ("uploadAudio", "uploadGameFile") when it lies inside the media folders. A failed removal
// passes to the caller and keeps the file; trouble with the file itself is only logged.
// The file step alone, for a sender that removes the operation itself.
void deleteAcknowledgedUploadFile(const Json &operation, const QString &operationId, const OutboxMediaFolders &folders);
QCoro::Task<void> acknowledgeOutboxOperationAndCleanupMedia(std::function<QCoro::Task<void>(QString)> removeById,
                                                            Json operation, QString operationId,
                                                            OutboxMediaFolders folders);

} // namespace quorvel
