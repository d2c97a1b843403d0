/*
 * Reads JSON values by key with differing strictness and writes optional values back, with null
 * for an absent one. Several readers first call present(), which folds an absent key and a null
 * into one nullptr, and then check the kind of what is left. A wrong kind surfaces as
 * JsonTypeError and an unparsable time as FormatException, two types that readRecord catches
 * separately to prefix the record's name. The lenient readers give nullopt instead of throwing
 * over a value's kind.
 */
#include "models/record_read.h"

#include "utils/trimmed_text.h"

#include <cmath>

namespace quorvel::record_read {

namespace {

QString recordKeyText(std::string_view key) {
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

} // namespace

void throwWrongKind(std::string_view key, const char *expected, const Json &value) {
    throw JsonTypeError(QStringLiteral("JSON key \"%1\": expected %2, got %3")
                            .arg(recordKeyText(key), QString::fromLatin1(expected), json::kindName(value)));
}

// Nothing is copied here: the pointer refers to the value json::find located and must not outlive
// it.
const Json *present(const Json &obj, std::string_view key) {
    const Json *value = json::find(obj, key);
    return value && !value->is_null() ? value : nullptr;
}

// Strings take their own path because their JSON form would carry quotes and escapes.
QString textForm(const Json &value) {
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    return json::dumpString(value);
}

std::optional<QString> optTextForm(const Json &obj, std::string_view key) {
    const Json *value = present(obj, key);
    if (!value) {
        return std::nullopt;
    }
    return textForm(*value);
}

QString requireText(const Json &obj, std::string_view key) {
    return json::requireString(obj, key);
}

std::optional<QString> optText(const Json &obj, std::string_view key) {
    return json::optString(obj, key);
}

QString textOr(const Json &obj, std::string_view key, const QString &fallback) {
    return optText(obj, key).value_or(fallback);
}

// The result is dropped on purpose; the call is made for the error it throws on a wrong kind. The
// three checks below work the same way.
void checkText(const Json &obj, std::string_view key) {
    (void)json::requireString(obj, key);
}

void checkOptText(const Json &obj, std::string_view key) {
    (void)json::optString(obj, key);
}

void checkOptNumber(const Json &obj, std::string_view key) {
    (void)json::optDouble(obj, key);
}

void checkOptBool(const Json &obj, std::string_view key) {
    (void)json::optBool(obj, key);
}

std::optional<qint64> truncateNumber(double value) {
    // -2^63 and 2^63 are exact doubles; converting anything outside [-2^63, 2^63) is undefined.
    constexpr double limit = 9223372036854775808.0;
    // The bounds differ because -2^63 fits a qint64 and 2^63 does not, hence < on one side and >=
    // on the other. NaN compares false with both limits, so only isfinite catches it.
    const double truncated = std::trunc(value);
    if (!std::isfinite(truncated) || truncated < -limit || truncated >= limit) {
        return std::nullopt;
    }
    return static_cast<qint64>(truncated);
}

namespace {

// Selects only how a number too large for 64 bits is reported; a non-number is a type error in
// either mode. For 1e19, FormatError leads to a FormatException and TypeError to a JsonTypeError.
enum class OutOfRange { FormatError, TypeError };

std::optional<qint64> readTruncated(const Json &obj, std::string_view key, OutOfRange outOfRange) {
    const Json *value = present(obj, key);
    if (!value) {
        return std::nullopt;
    }
    // Integers must not pass through a double: 9007199254740993 would come back as
    // 9007199254740992.
    if (value->is_number_integer()) {
        return value->get<qint64>();
    }
    if (!value->is_number()) {
        throwWrongKind(key, "number", *value);
    }
    const auto number = truncateNumber(value->get<double>());
    if (!number) {
        if (outOfRange == OutOfRange::TypeError) {
            throwWrongKind(key, "number", *value);
        }
        throw FormatException(QStringLiteral("JSON key \"%1\": number out of range").arg(recordKeyText(key)));
    }
    return number;
}

} // namespace

std::optional<qint64> optTruncated(const Json &obj, std::string_view key) {
    return readTruncated(obj, key, OutOfRange::FormatError);
}

std::optional<qint64> optTruncatedTypeStrict(const Json &obj, std::string_view key) {
    return readTruncated(obj, key, OutOfRange::TypeError);
}

qint64 truncatedOr(const Json &obj, std::string_view key, qint64 fallback) {
    return optTruncated(obj, key).value_or(fallback);
}

bool boolOr(const Json &obj, std::string_view key, bool fallback) {
    return json::optBool(obj, key).value_or(fallback);
}

bool flagOr(const Json &obj, std::string_view key, bool fallback) {
    const Json *value = present(obj, key);
    if (!value) {
        return fallback;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        // 1 and 1.0 are true, while 0, 2 and 0.5 are false.
        return value->get<double>() == 1.0;
    }
    // throwWrongKind is declared noreturn, so this path needs no return value.
    throwWrongKind(key, "boolean or number", *value);
}

bool isTrue(const Json &obj, std::string_view key) {
    if (!obj.is_object()) {
        return false;
    }
    const auto it = obj.find(key);
    // The order matters: the iterator is read only once it is known to be valid, and get<bool>()
    // runs only on a boolean, since it throws on other kinds.
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}

namespace {

Timestamp parseStrict(const Json &value, std::string_view key) {
    if (!value.is_string()) {
        throwWrongKind(key, "string", value);
    }
    const QString text = QString::fromStdString(value.get<std::string>());
    try {
        return Timestamp::parse(text);
    } catch (const FormatException &e) {
        // Timestamp::parse sees only the text, so the key is added to its message here.
        throw FormatException(QStringLiteral("JSON key \"%1\": %2").arg(recordKeyText(key), e.message()));
    }
}

} // namespace

Timestamp requireTime(const Json &obj, std::string_view key) {
    // Uses json::find rather than present() because the message tells a stored null from an absent
    // key.
    const Json *value = json::find(obj, key);
    if (!value || value->is_null()) {
        throw JsonTypeError(QStringLiteral("JSON key \"%1\": expected string, got %2")
                                .arg(recordKeyText(key), value ? QStringLiteral("null") : QStringLiteral("nothing")));
    }
    return parseStrict(*value, key);
}

std::optional<Timestamp> optTime(const Json &obj, std::string_view key) {
    const Json *value = present(obj, key);
    if (!value) {
        return std::nullopt;
    }
    return parseStrict(*value, key);
}

// A non-text value is first turned into text and then tried as a time, so its kind alone does not
// rule it out.
std::optional<Timestamp> lenientTime(const Json &obj, std::string_view key) {
    const auto text = optTextForm(obj, key);
    if (!text) {
        return std::nullopt;
    }
    return Timestamp::tryParse(*text);
}

std::optional<QString> lenientTrimmedText(const Json &obj, std::string_view key) {
    return trimmedOrNone(json::lenientString(obj, key));
}

std::optional<qint64> lenientInteger(const Json *value) {
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_number_integer()) {
        return value->get<qint64>();
    }
    if (value->is_number()) {
        return truncateNumber(value->get<double>());
    }
    bool ok = false;
    // The text " 42 " gives 42, but "4.2" gives nullopt, although the number 4.2 is truncated to 4
    // above. Booleans, lists and maps also end here and fail the conversion.
    const qint64 number = textForm(*value).trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

Json objectOrEmpty(const Json &obj, std::string_view key) {
    const Json *value = present(obj, key);
    return value && value->is_object() ? *value : Json::object();
}

// Keeps what stands before the first hyphen and then before the first underscore, so "en-GB" and
// "EN_us" both reduce to the bare language. The whole remainder is compared, so "eng" does not
// match, and neither does an empty code.
bool isEnglish(QStringView languageCode) {
    QStringView code = languageCode.trimmed();
    const qsizetype cut = code.indexOf(QLatin1Char('-'));
    if (cut >= 0) {
        code = code.left(cut);
    }
    const qsizetype underscore = code.indexOf(QLatin1Char('_'));
    if (underscore >= 0) {
        code = code.left(underscore);
    }
    return code.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0;
}

Json textOrNull(const std::optional<QString> &value) {
    return value ? Json(*value) : Json(nullptr);
}

// Unlike textOrNull, a text that is present but empty is written as null too.
Json nonEmptyTextOrNull(const std::optional<QString> &value) {
    return value && !value->isEmpty() ? Json(*value) : Json(nullptr);
}

Json timeOrNull(const std::optional<Timestamp> &value) {
    return value ? Json(value->toIso8601()) : Json(nullptr);
}

// The shift to UTC comes before formatting, so 14:00 at +02:00 is written as 12:00 UTC.
Json utcTimeOrNull(const std::optional<Timestamp> &value) {
    return value ? Json(value->toUtc().toIso8601()) : Json(nullptr);
}

} // namespace quorvel::record_read
