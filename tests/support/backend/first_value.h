#pragma once

// One value from the suite's database, as the backend tests check what a screen or a client wrote.

#include "backend_harness.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

// The first column of the statement's first row; empty without a row or for NULL.
inline std::string firstValue(BackendHarness &b, const std::string &statement,
                              const std::vector<std::optional<std::string>> &params = {}) {
    const auto rows = b.sql(statement, params);
    return rows.empty() || !rows[0][0] ? std::string() : *rows[0][0];
}

} // namespace quorvel::test
