#pragma once

#include "utils/json_utils.h"

#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

// A recorded clip of a log entry: a row of "game_log_audio". Read leniently: the mirror may hold
// a row without its duration or transcript.
struct GameLogAudio {
    QString id;
    QString gameLogId;
    QString storagePath;
    std::optional<qint64> durationSeconds;
    std::optional<QString> transcript;

    static GameLogAudio fromJson(const Json &row);
    static std::vector<GameLogAudio> fromRows(const std::vector<Json> &rows);

    bool operator==(const GameLogAudio &other) const = default;
};

} // namespace quorvel
