#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

// A file attached to a game or to one of its log entries: a row of "game_files".
struct GameFile {
    QString id;
    QString gameId;
    QString filePath;
    // "photo" for photos.
    QString fileType;
    std::optional<qint64> fileSize;
    std::optional<QString> originalFilename;
    Timestamp createdAt;
    std::optional<QString> createdBy;
    // Null for a file of the game itself.
    std::optional<QString> gameLogId;

    static GameFile fromJson(const Json &json);
    // A row the mirror may hold incompletely: what reads is kept, so the file still shows by its
    // id and path.
    static GameFile fromRowLenient(const Json &row);
    static std::vector<GameFile> fromRowsLenient(const std::vector<Json> &rows);
    Json toJson() const;

    bool operator==(const GameFile &other) const = default;
};

} // namespace quorvel
