#pragma once

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace quorvel::test {

// Each named figure of an administration statistics summary holds its count.
inline void expectFigures(const nlohmann::ordered_json &summary,
                          std::initializer_list<std::pair<const char *, long long>> figures) {
    for (const auto &[key, count] : figures) {
        EXPECT_EQ(summary[key], count) << key;
    }
}

} // namespace quorvel::test
