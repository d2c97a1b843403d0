#pragma once

#include "utils/json_utils.h"

#include <QString>

#include <optional>

namespace quorvel {

// A club member as the server function "create-member" answers for it: the number it was given and
// its e-mail address, if it has one.
struct CreatedMember {
    QString memberId;
    QString memberNumber;
    std::optional<QString> email;
};

// Reads the function's answer; a missing or non-text field stays empty.
CreatedMember createdMemberFrom(const Json &answer);

} // namespace quorvel
