/*
 * Converts between JSON rows and GameFile through one field table, so reading and writing share
 * the same keys. The lenient readers try that strict path first and turn to a field-by-field read
 * only when it throws. The list reader applies this row by row.
 */
#include "models/game_file.h"

#include "models/record_fields.h"
#include "models/record_read.h"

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

GameFile GameFile::fromRowLenient(const Json &row) {
    try {
        return fromJson(row);
    } catch (...) {
        // Starts from an empty file, so fileSize, originalFilename and createdBy stay unset here
        // even if the row holds them.
        GameFile file;
        file.id = record_read::optTextForm(row, "id").value_or(QString());
        file.gameId = record_read::optTextForm(row, "game_id").value_or(QString());
        file.filePath = record_read::optTextForm(row, "file_path").value_or(QString());
        file.fileType = record_read::optTextForm(row, "file_type").value_or(QString());
        file.gameLogId = record_read::optTextForm(row, "game_log_id");
        // Without a readable time, createdAt keeps its default value, and the file is still
        // returned.
        if (const std::optional<Timestamp> created = record_read::lenientTime(row, "created_at")) {
            file.createdAt = *created;
        }
        return file;
    }
}

std::vector<GameFile> GameFile::fromRowsLenient(const std::vector<Json> &rows) {
    std::vector<GameFile> files;
    files.reserve(rows.size());
    for (const Json &row : rows) {
        // A damaged row still yields an entry, so result i belongs to row i.
        files.push_back(fromRowLenient(row));
    }
    return files;
}

Json GameFile::toJson() const {
    return kGameFileFields.write(*this);
}

} // namespace quorvel
