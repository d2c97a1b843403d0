#pragma once

#include "platform/file_picker.h"
#include "services/accounts/session_mutation_scope.h"
#include "services/media/media_cache_support.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

// Moves a game's media files between the device and the backend: the object in the bucket
// "game_files" at <game id>/<key>_<base name> and its row of "game_files". Holds no state of its
// own, so every caller makes one where it needs it.
class GameFileService final : public MediaDownloadSource {
public:
    static inline const QString kBucket = QStringLiteral("game_files");
    static inline const QString kTable = QStringLiteral("game_files");
    static constexpr int kSignedUrlSeconds = 3600;
    static constexpr int kThumbnailSize = 300;

    explicit GameFileService(SupabaseService &gateway, Clock *clock = nullptr, FilePicker *picker = nullptr);

    // Uploads the file and writes its row; with an upload id both are keyed by it, so a repeated
    // upload rewrites the same object and row. The creator is settled before anything is sent,
    // so a refused upload leaves no object behind. Result: the stored row.
    QCoro::Task<Json> uploadGameFileRecord(QString localPath, QString fileType, QString gameId,
                                           std::optional<QString> gameLogId, std::optional<QString> createdBy,
                                           std::optional<QString> uploadId, SessionScopePtr scope = nullptr);
    // Deletes the row and checks that it is gone, then removes the object: a refused delete keeps
    // the photo whole instead of leaving a row whose object is missing.
    QCoro::Task<void> deleteGameFile(QString fileId, QString filePath, SessionScopePtr scope = nullptr);
    QCoro::Task<QByteArray> downloadFileBytes(QString filePath, SessionScopePtr scope = nullptr);
    QCoro::Task<QByteArray> downloadBytes(QString path) override { return downloadFileBytes(std::move(path)); }
    QCoro::Task<QString> getSignedUrl(QString filePath);
    // A 300 x 300 "cover" rendition, or the plain signed address when that fails.
    QCoro::Task<QString> getSignedThumbnailUrl(QString filePath);
    // The game's files that belong to a log entry, newest first.
    QCoro::Task<std::vector<Json>> getFilesWithGameLogs(QString gameId);
    // One image from the platform picker, or none when the user cancels. The desktop has no
    // camera capture, so the camera asks the same picker.
    QCoro::Task<std::optional<PickedFile>> pickImageFromGallery();
    QCoro::Task<std::optional<PickedFile>> takePhotoWithCamera();

    // The last path segment after splitting at backslashes (unless blank), then after the last
    // slash or backslash, trailing separators ignored.
    static QString baseName(const QString &path);

private:
    QCoro::Task<std::optional<PickedFile>> pickOneImage();
    QCoro::Task<void> removeOrphanObject(QString rowId, QString objectPath, SessionScopePtr scope);

    SupabaseService &_gateway;
    Clock &_clock;
    FilePicker *_picker;
};

} // namespace quorvel
