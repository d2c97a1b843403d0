#pragma once

#include "utils/errors.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

// Reading and writing rules shared by the records. Every reader takes a JSON object and a key;
// "missing" means the key is absent or holds null.
namespace quorvel::record_read {

[[noreturn]] void throwWrongKind(std::string_view key, const char *expected, const Json &value);

// The value under key, or nullptr when it is missing or null.
const Json *present(const Json &obj, std::string_view key);

// A value's text form: texts as they are, "null" for null, numbers and booleans as JSON prints
// them, lists and maps as their JSON text.
QString textForm(const Json &value);
// Text form of the value under key; nullopt when missing.
std::optional<QString> optTextForm(const Json &obj, std::string_view key);

// Text keys: a value of another kind is a type error.
QString requireText(const Json &obj, std::string_view key);
std::optional<QString> optText(const Json &obj, std::string_view key);
QString textOr(const Json &obj, std::string_view key, const QString &fallback);
// Checks a key that is read but not kept.
void checkText(const Json &obj, std::string_view key);
void checkOptText(const Json &obj, std::string_view key);
void checkOptNumber(const Json &obj, std::string_view key);
void checkOptBool(const Json &obj, std::string_view key);

// Number keys truncated toward zero; a value of another kind is a type error, a number no
// 64-bit integer holds a format error.
std::optional<qint64> optTruncated(const Json &obj, std::string_view key);
// The same, but a number no 64-bit integer holds counts as the wrong kind (a type error).
std::optional<qint64> optTruncatedTypeStrict(const Json &obj, std::string_view key);
qint64 truncatedOr(const Json &obj, std::string_view key, qint64 fallback);

// Boolean keys; a value of another kind is a type error.
bool boolOr(const Json &obj, std::string_view key, bool fallback);
// "boolean or number" flags: true for the boolean true or the number 1, false for other
// booleans and numbers, fallback when missing; any other kind is a type error.
bool flagOr(const Json &obj, std::string_view key, bool fallback);
// True only for the boolean true; never fails.
bool isTrue(const Json &obj, std::string_view key);

// Strict times: the value must be a text (type error otherwise) that parses (format error).
Timestamp requireTime(const Json &obj, std::string_view key);
std::optional<Timestamp> optTime(const Json &obj, std::string_view key);
// Lenient times: the text form of the value, parsed leniently; nullopt when missing or not a time.
std::optional<Timestamp> lenientTime(const Json &obj, std::string_view key);

// Text form of a number, boolean or text, trimmed; missing, lists, maps and empty text give
// nullopt. Never fails on the value's kind.
std::optional<QString> lenientTrimmedText(const Json &obj, std::string_view key);

// Lenient integer of a single value: null gives nullopt, an integer itself, another number its
// truncation (nullopt when no 64-bit integer holds it), anything else its text form, trimmed and
// read as a decimal integer (nullopt when that fails). Never fails.
std::optional<qint64> lenientInteger(const Json *value);

// A copy of the value when it is a map, otherwise an empty map.
Json objectOrEmpty(const Json &obj, std::string_view key);

// Truncates a number to an integer; nullopt when it is not finite or no 64-bit integer holds it.
std::optional<qint64> truncateNumber(double value);

// German is the interface's default; English only when the code names it ("en", "en-GB").
bool isEnglish(QStringView languageCode);

// Writing helpers.
Json textOrNull(const std::optional<QString> &value);
Json nonEmptyTextOrNull(const std::optional<QString> &value);
Json timeOrNull(const std::optional<Timestamp> &value);
Json utcTimeOrNull(const std::optional<Timestamp> &value);

// Runs a record's reader and prefixes its errors with the record's name, so a failed read in a
// log says which record and which key broke.
template <typename F> auto readRecord(const char *recordName, F &&read) -> decltype(read()) {
    try {
        return read();
    } catch (const JsonTypeError &e) {
        throw JsonTypeError(QStringLiteral("%1: %2").arg(QLatin1String(recordName), e.message()));
    } catch (const FormatException &e) {
        throw FormatException(QStringLiteral("%1: %2").arg(QLatin1String(recordName), e.message()));
    }
}

} // namespace quorvel::record_read
