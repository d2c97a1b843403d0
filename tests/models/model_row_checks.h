#pragma once

#include "utils/errors.h"
#include "utils/json_utils.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace quorvel::test {

// Model::fromJson reads row, toJson writes the same text back (same columns in the same order),
// and that text reads back to the same model.
template <typename Model> void expectRoundTripInColumnOrder(const Json &row) {
    const Model model = Model::fromJson(row);
    EXPECT_EQ(model.toJson().dump(), row.dump());
    EXPECT_EQ(Model::fromJson(model.toJson()), model);
}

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
