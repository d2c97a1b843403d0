#pragma once

#include "models/game.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel::match {

// The statuses in which the ball rolls: goals count and records carry a match time.
bool isRunningStatus(const std::optional<QString> &status);

// The display clock of the game page in microseconds: never empty, standing at the phase's base
// in breaks and after the end.
qint64 elapsedMicrosAt(const Game &game, const Timestamp &moment);
// The display clock as minutes and seconds ("47:12", "105:07"); minutes are not capped.
QString elapsedTextAt(const Game &game, const Timestamp &moment);
// The event clock stamped on records: the match time in whole seconds while the game runs,
// otherwise none.
std::optional<qint64> gameTimeSecondsAt(const Game &game, const Timestamp &moment);

} // namespace quorvel::match
