/*
 * Turns the value under a JSON key into a timestamp, integer, text or boolean, and writes
 * timestamps back as JSON. The strict readers throw errors that name the key, while the lenient
 * ones give nullopt for what they cannot use. Both strict time readers share one parsing helper,
 * so a malformed text gives the same message from either.
 */
#include "models/record_json.h"

#include <cmath>

namespace quorvel::recordjson {

namespace {

// A string_view need not end in a zero byte, so the length is passed along.
QString keyText(std::string_view key) {
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

Timestamp parseStrict(const QString &text, std::string_view key) {
    const auto parsed = Timestamp::tryParse(text);
    if (!parsed) {
        throw FormatException(
            QStringLiteral("JSON key \"%1\": not an ISO 8601 timestamp: \"%2\"").arg(keyText(key), text));
    }
    return *parsed;
}

} // namespace

Timestamp requireTimestamp(const Json &obj, std::string_view key) {
    return parseStrict(json::requireString(obj, key), key);
}

std::optional<Timestamp> optTimestamp(const Json &obj, std::string_view key) {
    const auto text = json::optString(obj, key);
    if (!text) {
        return std::nullopt;
    }
    return parseStrict(*text, key);
}

std::optional<Timestamp> lenientTimestamp(const Json &obj, std::string_view key) {
    const auto text = json::lenientString(obj, key);
    if (!text) {
        return std::nullopt;
    }
    return Timestamp::tryParse(*text);
}

std::optional<qint64> optTruncatedInt(const Json &obj, std::string_view key) {
    const Json *value = json::find(obj, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    // Integers are taken before floats because a double holds whole numbers exactly only up to
    // 2^53.
    if (value->is_number_integer()) {
        return value->get<qint64>();
    }
    if (value->is_number_float()) {
        // 2.9 gives 2 and -2.9 gives -2. NaN and infinity pass through trunc unchanged and are
        // stopped by isfinite. A float that fails the test drops to the same throw as a
        // non-number.
        const double number = std::trunc(value->get<double>());
        // Converting a double outside qint64's range is undefined; such a value is no usable integer.
        if (std::isfinite(number) && std::fabs(number) < 9.0e18) {
            return static_cast<qint64>(number);
        }
    }
    throw JsonTypeError(
        QStringLiteral("JSON key \"%1\": expected number, got %2").arg(keyText(key), json::kindName(*value)));
}

std::optional<QString> trimmedText(const Json &obj, std::string_view key) {
    auto text = json::lenientString(obj, key);
    if (!text) {
        return std::nullopt;
    }
    // A text of blanks only, such as "  ", trims to empty and so reads as absent.
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

bool isTrue(const Json &obj, std::string_view key) {
    const Json *value = json::find(obj, key);
    return value && value->is_boolean() && value->get<bool>();
}

Json timestampJson(const std::optional<Timestamp> &value) {
    return value ? Json(value->toIso8601()) : Json(nullptr);
}

Json timestampJson(const Timestamp &value) {
    return Json(value.toIso8601());
}

} // namespace quorvel::recordjson
