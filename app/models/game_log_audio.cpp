/*
 * Builds audio clips from rows field by field, where an id or path that gives no text becomes
 * empty, while duration and transcript stay unset.
 */
#include "models/game_log_audio.h"

#include "models/record_read.h"

namespace quorvel {

GameLogAudio GameLogAudio::fromJson(const Json &row) {
    GameLogAudio audio;
    audio.id = record_read::optTextForm(row, "id").value_or(QString());
    audio.gameLogId = record_read::optTextForm(row, "game_log_id").value_or(QString());
    audio.storagePath = record_read::optTextForm(row, "storage_path").value_or(QString());
    audio.durationSeconds = record_read::optTruncated(row, "duration_seconds");
    audio.transcript = record_read::optTextForm(row, "transcript");
    return audio;
}

std::vector<GameLogAudio> GameLogAudio::fromRows(const std::vector<Json> &rows) {
    std::vector<GameLogAudio> clips;
    clips.reserve(rows.size());
    for (const Json &row : rows) {
        // Rows are not filtered, so clips keep the order and number of the rows.
        clips.push_back(fromJson(row));
    }
    return clips;
}

} // namespace quorvel
