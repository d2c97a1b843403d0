#pragma once

#include "services/session_mutation_scope.h"
#include "services/supabase_service.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

// Moves a game's media files between the device and the backend: the object in the bucket
// "game_files" at <game id>/<key>_<base name> and its row of "game_files". Holds no state of its
// own, so every caller makes one where it needs it.
class GameFileService {
public:
    static inline const QString kBucket = QStringLiteral("game_files");
    static inline const QString kTable = QStringLiteral("game_files");

    explicit GameFileService(SupabaseService &gateway, Clock *clock = nullptr);

    // Uploads the file and writes its row; with an upload id both are keyed by it, so a repeated
    // upload rewrites the same object and row. Result: the stored row.
    QCoro::Task<Json> uploadGameFileRecord(QString localPath, QString fileType, QString gameId,
                                           std::optional<QString> gameLogId, std::optional<QString> createdBy,
                                           std::optional<QString> uploadId, SessionScopePtr scope = nullptr);
    // Removes the object and the row, then checks that the row is gone.
    QCoro::Task<void> deleteGameFile(QString fileId, QString filePath, SessionScopePtr scope = nullptr);
    QCoro::Task<QByteArray> downloadFileBytes(QString filePath, SessionScopePtr scope = nullptr);

    // The last path segment after splitting at backslashes (unless blank), then after the last
    // slash or backslash, trailing separators ignored.
    static QString baseName(const QString &path);

private:
    SupabaseService &_gateway;
    Clock &_clock;
};

} // namespace quorvel
