#pragma once

#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// The change of a stored entry as the backend's update gets it.
struct UpdateGameLogArgs {
    std::optional<QString> message;
    std::optional<Timestamp> occurredAt;
    std::optional<QString> unitId;
    std::optional<QString> memberId;
    std::optional<qint64> gameTimeSeconds; // fallback of the recomputed match time
    bool updateUnit = false;               // unitId is part of the change (empty clears it)
    bool updateMember = false;             // memberId is part of the change (empty clears it)
};

} // namespace quorvel
