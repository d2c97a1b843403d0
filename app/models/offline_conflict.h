#pragma once

#include "utils/json_utils.h"

#include <QString>

#include <optional>

namespace quorvel {

// A stored sync conflict: a row of the local table "offline_conflicts".
struct OfflineConflict {
    QString id;
    QString entityId;
    // The outbox operation whose change conflicted.
    std::optional<QString> mutationId;
    // The change as the device made it (a JSON object).
    Json localPayload = Json::object();
    QString status;

    // Columns the record does not keep must still hold values of their kind, or the row fails.
    static OfflineConflict fromRow(const Json &row);

    bool operator==(const OfflineConflict &other) const = default;
};

} // namespace quorvel
