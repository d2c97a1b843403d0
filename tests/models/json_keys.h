#pragma once

#include "utils/json_utils.h"

#include <string>
#include <vector>

namespace quorvel::test {

// A JSON object's keys in their stored order, for tests of the records' key order.
inline std::vector<std::string> keysOf(const Json &object) {
    std::vector<std::string> keys;
    for (const auto &item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

} // namespace quorvel::test
