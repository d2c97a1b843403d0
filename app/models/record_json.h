#pragma once

#include "utils/errors.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>
#include <string_view>
#include <utility>

// Readers and writers shared by the game-side records. Each record's fromJson names itself in
// its error texts, so a failed read in a log says which record and which key broke.
namespace quorvel::recordjson {

// Strict: the key must hold an ISO 8601 text; a non-text throws JsonTypeError, a bad text
// FormatException.
Timestamp requireTimestamp(const Json &obj, std::string_view key);
// Strict when present: missing or null give nullopt.
std::optional<Timestamp> optTimestamp(const Json &obj, std::string_view key);
// Lenient: the value's text form is parsed; anything unusable gives nullopt.
std::optional<Timestamp> lenientTimestamp(const Json &obj, std::string_view key);

// Any number truncated toward zero; missing or null give nullopt; a non-number, or a number no
// integer can hold, throws JsonTypeError.
std::optional<qint64> optTruncatedInt(const Json &obj, std::string_view key);

// Text form of a value, trimmed; empty text counts as none.
std::optional<QString> trimmedText(const Json &obj, std::string_view key);

// True only for the boolean true.
bool isTrue(const Json &obj, std::string_view key);

Json timestampJson(const std::optional<Timestamp> &value);
Json timestampJson(const Timestamp &value);

// Runs a record's reader and prefixes its errors with the record's name.
template <typename F> auto readRecord(const char *recordName, F &&read) -> decltype(read()) {
    try {
        return read();
    } catch (const JsonTypeError &e) {
        throw JsonTypeError(QStringLiteral("%1: %2").arg(QLatin1String(recordName), e.message()));
    } catch (const FormatException &e) {
        throw FormatException(QStringLiteral("%1: %2").arg(QLatin1String(recordName), e.message()));
    }
}

} // namespace quorvel::recordjson
