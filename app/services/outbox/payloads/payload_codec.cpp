/*
 * Checks and converts single JSON values for the payload templates, and holds the helpers that
 * interpret stored texts and lists on replay. A field read starts with valueOf, which makes
 * missing and null the same, and goes on to the read overload for the member's type; most of these
 * go through readAs and checked. A value of the wrong kind raises JsonTypeError, an unparsable
 * instant FormatException.
 */
#include "services/outbox/payloads/payload_codec.h"

#include "utils/errors.h"

namespace quorvel::outbox::payloads {

namespace codec {

namespace {

QString keyText(std::string_view key) {
    return QString::fromLatin1(key.data(), qsizetype(key.size()));
}

// The value a member of kind needs, or none for a missing value that may stay empty.
const Json *checked(const Json *value, std::string_view key, bool required, const char *kind,
                    bool (*isKind)(const Json &)) {
    if (!value) {
        if (required) {
            wrongKind(key, kind);
        }
        return nullptr;
    }
    if (!isKind(*value)) {
        wrongKind(key, kind);
    }
    return value;
}

bool isText(const Json &value) {
    return value.is_string();
}
bool isInteger(const Json &value) {
    // A number stored with a fraction part, such as 12.0, is refused here although isNumber
    // accepts it.
    return value.is_number_integer() || value.is_number_unsigned();
}
bool isNumber(const Json &value) {
    return value.is_number();
}
bool isFlag(const Json &value) {
    return value.is_boolean();
}

// Both fromStored overloads must stay above readAs: for std::string and the built-in types, a
// template finds only functions declared before it.
QString fromStored(const std::string &text) {
    return QString::fromStdString(text);
}
template <class T> T fromStored(const T &value) {
    return value;
}

// Reads a value of kind into out, which is left alone for a missing one.
template <class Stored, class Out>
void readAs(const Json *value, std::string_view key, bool required, Out &out, const char *kind,
            bool (*isKind)(const Json &)) {
    if (const Json *v = checked(value, key, required, kind, isKind)) {
        out = fromStored(v->get<Stored>());
    }
}

} // namespace

const Json *valueOf(const Json &payload, std::string_view key) {
    const auto it = payload.find(std::string(key));
    if (it == payload.end() || it->is_null()) {
        return nullptr;
    }
    // Points into payload, so it is valid only while payload lives and is not changed.
    return &*it;
}

void wrongKind(std::string_view key, const char *kind) {
    // kind completes the sentence and brings its own article: memberId with "a text" gives:
    // Payload key "memberId" must be a text.
    throw JsonTypeError(QStringLiteral("Payload key \"%1\" must be %2").arg(keyText(key), QLatin1String(kind)));
}

void read(const Json *value, std::string_view key, bool required, QString &out) {
    readAs<std::string>(value, key, required, out, "a text", isText);
}
void read(const Json *value, std::string_view key, bool required, std::optional<QString> &out) {
    readAs<std::string>(value, key, required, out, "a text", isText);
}
void read(const Json *value, std::string_view key, bool required, qint64 &out) {
    readAs<qint64>(value, key, required, out, "an integer", isInteger);
}
void read(const Json *value, std::string_view key, bool required, std::optional<qint64> &out) {
    readAs<qint64>(value, key, required, out, "an integer", isInteger);
}
void read(const Json *value, std::string_view key, bool required, double &out) {
    readAs<double>(value, key, required, out, "a number", isNumber);
}
void read(const Json *value, std::string_view key, bool required, std::optional<double> &out) {
    readAs<double>(value, key, required, out, "a number", isNumber);
}

void read(const Json *value, std::string_view, bool, bool &out) {
    // Ignores required and always assigns, so a stored 1 or "true" gives false rather than an
    // error.
    out = value && value->is_boolean() && value->get<bool>();
}

// Unlike the plain bool, this raises on another kind and leaves a missing value as none.
void read(const Json *value, std::string_view key, bool required, std::optional<bool> &out) {
    readAs<bool>(value, key, required, out, "a boolean", isFlag);
}

void read(const Json *value, std::string_view key, bool required, Json &out) {
    if (!value && required) {
        wrongKind(key, "present");
    }
    // Any kind is accepted; whether it is a list is checked later by textList or mapList. A
    // missing value overwrites the member's default with null.
    out = value ? *value : Json(nullptr);
}

} // namespace codec

Timestamp instant(const QString &text, std::string_view key) {
    const auto parsed = Timestamp::tryParse(text);
    if (!parsed) {
        throw FormatException(QStringLiteral("Payload key \"%1\" is no date-time: %2")
                                  .arg(QString::fromLatin1(key.data(), qsizetype(key.size())), text));
    }
    return parsed->toUtc();
}

std::optional<Timestamp> instant(const std::optional<QString> &text, std::string_view key) {
    // Filtering first makes an empty text none; passed straight to the parser, it could raise.
    const std::optional<QString> given = filled(text);
    return given ? std::optional<Timestamp>(instant(*given, key)) : std::nullopt;
}

std::optional<QString> filled(const std::optional<QString> &text) {
    // Only the empty text counts as none; a single space is kept.
    return text && !text->isEmpty() ? text : std::nullopt;
}

std::optional<QStringList> textList(const Json &list, std::string_view key) {
    if (list.is_null()) {
        return std::nullopt;
    }
    if (!list.is_array()) {
        codec::wrongKind(key, "a list");
    }
    QStringList texts;
    for (const Json &element : list) {
        // Order and duplicates are kept: ["a", 3, "b", "a"] gives a, b, a.
        if (element.is_string()) {
            texts << QString::fromStdString(element.get<std::string>());
        }
    }
    return texts;
}

Json mapList(const Json &list, std::string_view key) {
    // Starts as an array so that null and a list without maps both give [], where textList keeps
    // null apart as none. For example, [{"id": 1}, 5] gives [{"id": 1}].
    Json maps = Json::array();
    if (list.is_null()) {
        return maps;
    }
    if (!list.is_array()) {
        codec::wrongKind(key, "a list");
    }
    for (const Json &element : list) {
        if (element.is_object()) {
            maps.push_back(element);
        }
    }
    return maps;
}

} // namespace quorvel::outbox::payloads
