/*
 * Deletes the local file of an upload once its operation has been acknowledged, and only when that
 * file lies inside one of the media folders. The acknowledgement awaits the queue removal first,
 * then passes the operation map to the file step, which takes type and path from it and asks the
 * folder set whether the path belongs to it. A failed removal reaches the caller before any file
 * is touched, while trouble with the file ends in the log.
 */
#include "services/outbox/outbox_media_cleanup.h"

#include "platform/app_folders.h"
#include "services/outbox/outbox_operation.h"
#include "utils/app_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace quorvel {

namespace {

// The added slash ends the match at a folder boundary: for "/a/img" the path "/a/img2/x.jpg" does
// not count. An empty folder must be refused, because "" plus "/" would match any absolute path,
// and canonicalFilePath gives "" for a root that does not exist.
bool isInsideFolder(const QString &path, const QString &folder) {
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

// Each unsafe character becomes one underscore, so "a/../b" turns into "a____b" and stays a single
// folder name.
QString folderSegment(const QString &segment) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString cleaned = segment;
    return cleaned.replace(unsafe, QStringLiteral("_"));
}

} // namespace

QString OutboxMediaFolders::accountPath(const std::optional<QString> &userId, const QString &organizationId) {
    const QString user = userId && !userId->isEmpty() ? *userId : QStringLiteral("anonymous");
    return folderSegment(user) + QLatin1Char('/') + folderSegment(organizationId);
}

OutboxMediaFolders OutboxMediaFolders::standard() {
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Photos queued by an earlier version still lie in the user's documents.
    return OutboxMediaFolders({QDir(applicationDocumentsFolder()).filePath(kImagesFolderName),
                               QDir(userDocumentsFolder()).filePath(kImagesFolderName),
                               QDir(support).filePath(kMediaFolderName)});
}

bool OutboxMediaFolders::contains(const QString &path) const {
    const QFileInfo file(path);
    // The path as given and the file it resolves to must both lie inside: a link inside the
    // folder that points elsewhere is not the application's file.
    const QString given = QDir::cleanPath(file.absoluteFilePath());
    const QString resolved = file.canonicalFilePath();
    // canonicalFilePath is empty when nothing exists at the path, so a missing file is never
    // inside.
    if (resolved.isEmpty()) {
        return false;
    }
    for (const QString &root : _roots) {
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        const QString cleanRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
        // The root may itself be reached through a link, so the given path may use either the
        // root's plain or its resolved form.
        if (isInsideFolder(resolved, canonicalRoot) &&
            (isInsideFolder(given, cleanRoot) || isInsideFolder(given, canonicalRoot))) {
            return true;
        }
    }
    return false;
}

void deleteAcknowledgedUploadFile(const Json &operation, const QString &operationId,
                                  const OutboxMediaFolders &folders) {
    const QString type = outbox::textOf(operation, "type").value_or(QString());
    const Json *payload = outbox::fieldOf(operation, "payload");
    if (!outbox::isUploadType(type) || !payload || !payload->is_object()) {
        return;
    }
    const QString path = outbox::textOf(*payload, "path").value_or(QString());
    if (path.isEmpty()) {
        return;
    }
    try {
        // This comes before the folder test, which is false for a missing file and would log it as
        // lying outside.
        if (!QFileInfo::exists(path)) {
            return;
        }
        if (!folders.contains(path)) {
            appLog(QStringLiteral("[OfflineSyncWorker] Kept the file of acknowledged operation %1: it lies outside "
                                  "the media folders")
                       .arg(operationId));
            return;
        }
        if (!QFile::remove(path)) {
            appLog(QStringLiteral("[OfflineSyncWorker] Could not delete the uploaded file of operation %1")
                       .arg(operationId));
        }
    } catch (...) {
        appLog(QStringLiteral("[OfflineSyncWorker] Media clean-up of operation %1 failed: %2")
                   .arg(operationId, errorText(std::current_exception())));
    }
}

QCoro::Task<void> acknowledgeOutboxOperationAndCleanupMedia(std::function<QCoro::Task<void>(QString)> removeById,
                                                            Json operation, QString operationId,
                                                            OutboxMediaFolders folders) {
    // A removal that throws skips the next step, so an operation still queued keeps the file it
    // has to upload.
    auto removing = removeById(operationId);
    co_await removing;
    deleteAcknowledgedUploadFile(operation, operationId, folders);
}

} // namespace quorvel
