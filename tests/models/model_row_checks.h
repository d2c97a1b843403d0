#pragma once

#include "utils/errors.h"
#include "utils/json_utils.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace quorvel::test {

// Model::fromJson refuses row with any one of keys missing.
template <typename Model> void expectEachKeyRequired(const Json &row, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        Json without = row;
        without.erase(key);
        EXPECT_THROW(Model::fromJson(without), JsonTypeError) << key;
    }
}

// Model::fromJson refuses row with any one of keys holding wrong, a value of another type.
template <typename Model>
void expectEachKeyTyped(const Json &row, std::initializer_list<const char *> keys, const Json &wrong) {
    for (const char *key : keys) {
        Json mistyped = row;
        mistyped[key] = wrong;
        EXPECT_THROW(Model::fromJson(mistyped), JsonTypeError) << key;
    }
}

} // namespace quorvel::test
