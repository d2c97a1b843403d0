#pragma once

#include "utils/json_utils.h"

// A row with one key set or removed: each test case changes one field of a valid row.
inline quorvel::Json with(quorvel::Json row, const char *key, quorvel::Json value) {
    row[key] = std::move(value);
    return row;
}

inline quorvel::Json without(quorvel::Json row, const char *key) {
    row.erase(key);
    return row;
}
