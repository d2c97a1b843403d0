/*
 * Reads values out of JSON objects under three policies and converts between JSON values and bytes
 * or text. The keyed readers end up in find, which searches one object and remembers where this
 * thread last had a hit. The require and opt readers add a kind check and throw through throwKind,
 * while the lenient readers and readFlag go through lenientFind and answer with an empty value or
 * false for what they cannot use.
 */
#include "utils/json_utils.h"

#include <cmath>

namespace quorvel::json {

namespace {

QString keyText(std::string_view key) {
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// A null pointer stands for a missing key and is reported as "nothing", so the message tells it
// apart from a key that holds null.
[[noreturn]] void throwKind(std::string_view key, const char *expected, const Json *value) {
    throw JsonTypeError(QStringLiteral("JSON key \"%1\": expected %2, got %3")
                            .arg(keyText(key), QString::fromLatin1(expected),
                                 value ? kindName(*value) : QStringLiteral("nothing")));
}

using JsonKindTest = bool (Json::*)() const;

// The require* readers: a present, non-null value of the kind isKind tests; anything else throws
// naming `expected`.
const Json &requireKind(const Json &obj, std::string_view key, const char *expected, JsonKindTest isKind) {
    const Json *value = find(obj, key);
    // The pointer test has to stay first, as the other two look into the value.
    if (!value || value->is_null() || !(value->*isKind)()) {
        throwKind(key, expected, value);
    }
    return *value;
}

// The opt* readers: nothing when the key is missing or null, the value when isKind holds for it;
// another kind throws naming `expected`.
const Json *optionalKind(const Json &obj, std::string_view key, const char *expected, JsonKindTest isKind) {
    const Json *value = find(obj, key);
    if (!value || value->is_null()) {
        return nullptr;
    }
    if (!(value->*isKind)()) {
        throwKind(key, expected, value);
    }
    return value;
}

std::optional<double> numberFromText(const std::string &text) {
    const QString trimmed = QString::fromStdString(text).trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const double number = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

} // namespace

QString kindName(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return QStringLiteral("boolean");
    case Json::value_t::string:
        return QStringLiteral("string");
    case Json::value_t::number_integer:
    // The parser stores whole numbers as unsigned when they are not negative and as signed
    // otherwise; an error text needs one name for both.
    case Json::value_t::number_unsigned:
        return QStringLiteral("integer");
    case Json::value_t::number_float:
        return QStringLiteral("double");
    case Json::value_t::object:
        return QStringLiteral("object");
    case Json::value_t::array:
        return QStringLiteral("array");
    default:
        return QStringLiteral("other");
    }
}

const Json *find(const Json &obj, std::string_view key) {
    if (!obj.is_object()) {
        throw JsonTypeError(QStringLiteral("expected a JSON object, got %1").arg(kindName(obj)));
    }
    // A record reads its keys in about the order a stored row holds them, so the search starts
    // after the key this thread found last in the same map: a wide row (a game has some forty
    // columns) is read in about one pass instead of one scan from the front per key. The keys of
    // a map are unique, so where the search starts never changes what it finds.
    thread_local const Json::object_t *lastMap = nullptr;
    thread_local std::size_t nextIndex = 0;
    const Json::object_t &members = obj.get_ref<const Json::object_t &>();
    const std::size_t size = members.size();
    // The remembered pointer is compared but never followed, so it may outlive its map. Should
    // another map come to lie at the same address, or the same one shrink, the size check keeps
    // the starting index in range and the worst case is a longer search.
    const std::size_t start = lastMap == &members && nextIndex < size ? nextIndex : 0;
    for (std::size_t step = 0; step < size; ++step) {
        // Wraps round so that each member is visited once: with size 5 and start 3 the order is 3,
        // 4, 0, 1, 2.
        const std::size_t index = start + step < size ? start + step : start + step - size;
        const auto it = members.begin() + std::ptrdiff_t(index);
        if (it->first == key) {
            lastMap = &members;
            nextIndex = index + 1;
            return &it->second;
        }
    }
    return nullptr;
}

bool isAbsent(const Json &obj, std::string_view key) {
    const Json *value = find(obj, key);
    return !value || value->is_null();
}

QString requireString(const Json &obj, std::string_view key) {
    return QString::fromStdString(requireKind(obj, key, "string", &Json::is_string).get<std::string>());
}

qint64 requireInt(const Json &obj, std::string_view key) {
    // Goes by the stored kind, not the value: 3 passes, while 3.0 is held as a floating-point
    // number and throws.
    return requireKind(obj, key, "integer", &Json::is_number_integer).get<qint64>();
}

bool requireBool(const Json &obj, std::string_view key) {
    return requireKind(obj, key, "boolean", &Json::is_boolean).get<bool>();
}

// The reference points into obj, so it is valid only while obj lives and is not changed.
const Json &requireObject(const Json &obj, std::string_view key) {
    return requireKind(obj, key, "object", &Json::is_object);
}

std::optional<QString> optString(const Json &obj, std::string_view key) {
    const Json *value = optionalKind(obj, key, "string", &Json::is_string);
    return value ? std::optional<QString>(QString::fromStdString(value->get<std::string>())) : std::nullopt;
}

std::optional<qint64> optInt(const Json &obj, std::string_view key) {
    const Json *value = optionalKind(obj, key, "integer", &Json::is_number_integer);
    return value ? std::optional<qint64>(value->get<qint64>()) : std::nullopt;
}

std::optional<double> optDouble(const Json &obj, std::string_view key) {
    // Tests for any number kind, so a stored 3 reads as 3.0 instead of throwing.
    const Json *value = optionalKind(obj, key, "number", &Json::is_number);
    return value ? std::optional<double>(value->get<double>()) : std::nullopt;
}

std::optional<bool> optBool(const Json &obj, std::string_view key) {
    const Json *value = optionalKind(obj, key, "boolean", &Json::is_boolean);
    return value ? std::optional<bool>(value->get<bool>()) : std::nullopt;
}

namespace {

// Where the lenient readers look: nothing when obj is no map or has no such key, so they never throw.
const Json *lenientFind(const Json &obj, std::string_view key) {
    return obj.is_object() ? find(obj, key) : nullptr;
}

} // namespace

std::optional<double> lenientDouble(const Json &obj, std::string_view key) {
    const Json *it = lenientFind(obj, key);
    if (!it) {
        return std::nullopt;
    }
    if (it->is_number()) {
        const double number = it->get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (it->is_string()) {
        return numberFromText(it->get<std::string>());
    }
    return std::nullopt;
}

std::optional<qint64> lenientInt(const Json &obj, std::string_view key) {
    const Json *it = lenientFind(obj, key);
    if (!it) {
        return std::nullopt;
    }
    if (it->is_number_integer()) {
        return it->get<qint64>();
    }
    // Handles floating-point numbers and numeric text in one way: both 2.7 and "2.7" give 2, and
    // "-2.7" gives -2. Null, objects and arrays come back empty from here.
    const auto number = lenientDouble(obj, key);
    // Converting a double outside the integer's range is undefined behaviour. The bound lies a
    // little below the qint64 maximum of about 9.22e18, so the cast stays in range.
    if (!number || std::fabs(*number) > 9.0e18) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::trunc(*number));
}

std::optional<bool> lenientBool(const Json &obj, std::string_view key) {
    const Json *it = lenientFind(obj, key);
    if (!it) {
        return std::nullopt;
    }
    if (it->is_boolean()) {
        return it->get<bool>();
    }
    if (it->is_number_integer()) {
        const auto n = it->get<qint64>();
        // Other integers are not taken as true: 2 gives an empty result, not a flag.
        if (n == 0 || n == 1) {
            return n == 1;
        }
        return std::nullopt;
    }
    if (it->is_string()) {
        const QString text = QString::fromStdString(it->get<std::string>()).trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1")) {
            return true;
        }
        if (text == QLatin1String("false") || text == QLatin1String("0")) {
            return false;
        }
    }
    return std::nullopt;
}

std::optional<QString> lenientString(const Json &obj, std::string_view key) {
    const Json *it = lenientFind(obj, key);
    if (!it || it->is_null()) {
        return std::nullopt;
    }
    if (it->is_string()) {
        return QString::fromStdString(it->get<std::string>());
    }
    if (it->is_number() || it->is_boolean()) {
        // For these kinds the JSON form is the plain text wanted, such as 12 or true without
        // quotes.
        return QString::fromStdString(it->dump());
    }
    return std::nullopt;
}

bool readFlag(const Json &obj, std::string_view key) {
    const Json *it = lenientFind(obj, key);
    if (!it) {
        return false;
    }
    if (it->is_boolean()) {
        return it->get<bool>();
    }
    // Stricter than lenientBool: the text "1" and the number 1.0 count as false here.
    return it->is_number_integer() && it->get<qint64>() == 1;
}

Json parse(const QByteArray &utf8) {
    try {
        // The end is given explicitly, so a zero byte within the data does not cut the input
        // short. Empty input is malformed and ends in the handler below.
        return Json::parse(utf8.constData(), utf8.constData() + utf8.size());
    } catch (const Json::exception &e) {
        throw FormatException(QStringLiteral("invalid JSON: %1").arg(QString::fromUtf8(e.what())));
    }
}

std::optional<Json> tryParse(const QByteArray &utf8) {
    // The last argument turns exceptions off: malformed input yields a discarded value instead.
    // The text null is valid JSON, so it gives a filled optional holding JSON null, not an empty
    // one.
    Json value = Json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

QByteArray dump(const Json &value) {
    // Invalid UTF-8 in a text is replaced rather than thrown, so logging never fails.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString dumpString(const Json &value) {
    return QString::fromUtf8(dump(value));
}

} // namespace quorvel::json
