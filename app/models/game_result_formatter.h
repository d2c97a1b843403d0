#pragma once

#include "models/game.h"

#include <QString>

namespace quorvel {

class GameResultFormatter {
public:
    // "2:1", or "1:1 (4:3 i. E.)" once a penalty shootout ended or scored; empty scores count as 0.
    static QString score(const Game &game);
};

} // namespace quorvel
