#pragma once

#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// The fixed forms in which game lists and the protocol archive show a game's kick-off and date.
class GameDisplayFormatters {
public:
    // "HH:mm" from the entered kick-off time ("9:05" -> "09:05"); "—:—" when missing or no time.
    static QString kickoffTime(const std::optional<QString> &gameTime);
    // "dd.MM.yyyy" of the date in local time; "—" for none.
    static QString germanDate(const std::optional<Timestamp> &gameDate);
    // "dd.MM.yyyy" of a game's calendar date, the day it was written for in any zone; "—" for none.
    static QString germanGameDay(const std::optional<Timestamp> &gameDate);
};

} // namespace quorvel
