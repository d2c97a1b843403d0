#pragma once

#include "models/game.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// The features ask "is the match between these two phases?" of the one match-day order, so that
// each names its bounds and none keeps its own list of status texts.
inline bool gameStatusWithin(const std::optional<QString> &status, GameStatus first, GameStatus last) {
    if (!status) {
        return false;
    }
    const std::optional<GameStatus> phase = gameStatusFromText(*status);
    return phase && *phase >= first && *phase <= last;
}

// The stored texts of the phases from first to last, in match-day order.
inline QStringList gameStatusTexts(GameStatus first, GameStatus last) {
    QStringList texts;
    for (int phase = static_cast<int>(first); phase <= static_cast<int>(last); ++phase) {
        texts.push_back(gameStatusText(static_cast<GameStatus>(phase)));
    }
    return texts;
}

} // namespace quorvel
