#pragma once

#include "utils/errors.h"
#include "utils/json_utils.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace quorvel::test {

// Model::fromJson reads row, toJson writes the text written (the row as stored: its times in UTC,
// say), and that text reads back to the same model.
template <typename Model> void expectReadAndWrittenAs(const Json &row, const Json &written) {
    const Model model = Model::fromJson(row);
    EXPECT_EQ(model.toJson().dump(), written.dump());
    EXPECT_EQ(Model::fromJson(model.toJson()), model);
}

// Model::fromJson reads row, toJson writes the same text back (same columns in the same order),
// and that text reads back to the same model.
template <typename Model> void expectRoundTripInColumnOrder(const Json &row) {
    expectReadAndWrittenAs<Model>(row, row);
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

// The message of the Error that read raises for row; "no failure" where it raises none.
template <typename Error, typename Read> QString failureMessage(const Read &read, const Json &row) {
    try {
        read(row);
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

// row with key set to value; a discarded value, which the case tables write for "missing", removes
// the key.
inline Json withValueOrMissing(Json row, const char *key, const Json &value) {
    if (value.is_discarded()) {
        row.erase(key);
    } else {
        row[key] = value;
    }
    return row;
}

// read refuses row: with a FormatException where formatError says a value of the right kind does
// not parse, with a JsonTypeError otherwise. what names the case in a failure.
template <typename Read>
void expectReadRefused(const Read &read, const Json &row, bool formatError, const std::string &what) {
    if (formatError) {
        EXPECT_THROW(read(row), FormatException) << what;
    } else {
        EXPECT_THROW(read(row), JsonTypeError) << what;
    }
}

} // namespace quorvel::test
