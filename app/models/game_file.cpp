#include "models/game_file.h"

#include "models/record_fields.h"

namespace quorvel {

using namespace quorvel::record_fields;

namespace {

const auto kGameFileFields = fieldTable<GameFile>(
    field("id", &GameFile::id), field("game_id", &GameFile::gameId), field("file_path", &GameFile::filePath),
    field("file_type", &GameFile::fileType), field("file_size", &GameFile::fileSize),
    field("original_filename", &GameFile::originalFilename), field("created_at", &GameFile::createdAt),
    field("created_by", &GameFile::createdBy), field("game_log_id", &GameFile::gameLogId));

} // namespace

GameFile GameFile::fromJson(const Json &json) {
    return record_read::readRecord("GameFile.fromJson", [&] { return kGameFileFields.read(json); });
}

Json GameFile::toJson() const {
    return kGameFileFields.write(*this);
}

} // namespace quorvel
