#include "models/game_file.h"

#include "models/record_read.h"

namespace quorvel {

using namespace quorvel::json;
using namespace quorvel::record_read;

GameFile GameFile::fromJson(const Json &json) {
    return readRecord("GameFile.fromJson", [&] {
        GameFile f;
        f.id = requireString(json, "id");
        f.gameId = requireString(json, "game_id");
        f.filePath = requireString(json, "file_path");
        f.fileType = requireString(json, "file_type");
        f.fileSize = optInt(json, "file_size");
        f.originalFilename = optString(json, "original_filename");
        f.createdAt = requireTime(json, "created_at");
        f.createdBy = optString(json, "created_by");
        f.gameLogId = optString(json, "game_log_id");
        return f;
    });
}

Json GameFile::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["game_id"] = gameId;
    j["file_path"] = filePath;
    j["file_type"] = fileType;
    j["file_size"] = fileSize;
    j["original_filename"] = originalFilename;
    j["created_at"] = createdAt.toIso8601();
    j["created_by"] = createdBy;
    j["game_log_id"] = gameLogId;
    return j;
}

} // namespace quorvel
