#pragma once

#include "utils/json_utils.h"

// A row with one key set or removed: each test case changes one field of a valid row.
inline Json with(Json row, const char *key, Json value) {
    row[key] = std::move(value);
    return row;
}

inline Json without(Json row, const char *key) {
    row.erase(key);
    return row;
}
