#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// One entry of the backend's permission catalogue, a row of "permissions".
struct Permission {
    QString id;
    QString key;
    QString name;
    std::optional<QString> description;
    Timestamp createdAt;

    static Permission fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const Permission &) const = default;
};

} // namespace quorvel
