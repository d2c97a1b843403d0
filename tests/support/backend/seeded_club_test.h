#pragma once

#include "backend_harness.h"
#include "domain_seed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

// Base of the tests over the suite's backend that seed clubs of their own: the harness and the
// seed, whose tables are emptied before each test.
class SeededClubTest : public ::testing::Test {
protected:
    SeededClubTest() : b(BackendHarness::instance()), seed(b) {}

    void SetUp() override { seed.reset(); }

    // The first column of the statement's first row; "<null>" without a row or for NULL.
    std::string one(const std::string &statement, const std::vector<std::optional<std::string>> &params = {}) {
        const auto rows = b.sql(statement, params);
        return rows.empty() || rows[0].empty() || !rows[0][0] ? std::string("<null>") : *rows[0][0];
    }
    int count(const std::string &statement, const std::vector<std::optional<std::string>> &params = {}) {
        return std::stoi(one(statement, params));
    }

    BackendHarness &b;
    DomainSeed seed;
};

} // namespace quorvel::test
