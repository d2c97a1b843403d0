/*
 * Reads typed fields out of an operation's JSON payload and throws when a field has the wrong
 * kind. Lookups go through value(), which folds a missing key, a JSON null and a payload that is
 * no object into one null pointer. The required readers turn that null into a JsonTypeError, while
 * the optional ones return nullopt and still throw for a value of another kind. Lists are more
 * lenient inside: elements of the wrong kind are dropped.
 */
#include "services/sync/payload_fields.h"

#include "utils/errors.h"

#include <cmath>

namespace quorvel {

// Without a _type no key is checked, and builds with Qt assertions disabled check nothing, so
// readers must still cope with an absent key.
void PayloadFields::checkDeclared(const char *key) const {
    // A key outside the descriptor is a payload the writers never store: a slip in this code.
    Q_ASSERT_X(!_type || outbox::declaresKey(*_type, key), "PayloadFields", key);
    Q_UNUSED(key);
}

// The pointer refers into _payload and is valid only while that stays unchanged.
const Json *PayloadFields::value(const char *key) const {
    checkDeclared(key);
    if (!_payload.is_object()) {
        return nullptr;
    }
    const auto it = _payload.find(key);
    if (it == _payload.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// Unlike value(), this counts a key stored as null as present, so a caller can tell an explicit
// null from a key left out.
bool PayloadFields::has(const char *key) const {
    checkDeclared(key);
    return _payload.is_object() && _payload.contains(key);
}

// Must always throw: callers dereference their possibly null pointer right after it.
void PayloadFields::wrongKind(const char *key, const char *kind) const {
    throw JsonTypeError(QStringLiteral("Payload key \"%1\" must be %2").arg(QLatin1String(key), QLatin1String(kind)));
}

// An empty text is accepted here, whereas optText() reports it as nullopt.
QString PayloadFields::text(const char *key) const {
    const Json *v = value(key);
    if (!v || !v->is_string()) {
        wrongKind(key, "a text");
    }
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QString> PayloadFields::optText(const char *key) const {
    const Json *v = value(key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        wrongKind(key, "a text");
    }
    QString result = QString::fromStdString(v->get<std::string>());
    return result.isEmpty() ? std::nullopt : std::optional<QString>(result);
}

qint64 PayloadFields::integer(const char *key) const {
    const Json *v = value(key);
    // The stored JSON kind decides: 3 passes, 3.0 is a float and throws.
    if (!v || !(v->is_number_integer() || v->is_number_unsigned())) {
        wrongKind(key, "an integer");
    }
    return v->get<qint64>();
}

std::optional<qint64> PayloadFields::optInteger(const char *key) const {
    return value(key) ? std::optional<qint64>(integer(key)) : std::nullopt;
}

double PayloadFields::number(const char *key) const {
    const Json *v = value(key);
    if (!v || !v->is_number()) {
        wrongKind(key, "a number");
    }
    return v->get<double>();
}

std::optional<double> PayloadFields::optNumber(const char *key) const {
    return value(key) ? std::optional<double>(number(key)) : std::nullopt;
}

Timestamp PayloadFields::time(const char *key) const {
    const QString raw = text(key);
    const auto parsed = Timestamp::tryParse(raw);
    if (!parsed) {
        throw FormatException(QStringLiteral("Payload key \"%1\" is no date-time: %2").arg(QLatin1String(key), raw));
    }
    return parsed->toUtc();
}

std::optional<Timestamp> PayloadFields::optTime(const char *key) const {
    // Going through optText() makes an empty text count as no time instead of failing to parse.
    return optText(key) ? std::optional<Timestamp>(time(key)) : std::nullopt;
}

// Never throws on a wrong kind: only a JSON true gives true, so 1, "true" and null all give false.
bool PayloadFields::exact(const char *key) const {
    const Json *v = value(key);
    return v && v->is_boolean() && v->get<bool>();
}

std::optional<bool> PayloadFields::optBool(const char *key) const {
    const Json *v = value(key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_boolean()) {
        wrongKind(key, "a boolean");
    }
    return v->get<bool>();
}

Json PayloadFields::map(const char *key) const {
    const Json *v = value(key);
    if (!v || !v->is_object()) {
        wrongKind(key, "a map");
    }
    return *v;
}

Json PayloadFields::mapList(const char *key) const {
    Json result = Json::array();
    const Json *v = value(key);
    if (!v) {
        return result;
    }
    if (!v->is_array()) {
        wrongKind(key, "a list");
    }
    // For example, [{"a":1}, 5, null] yields [{"a":1}].
    for (const Json &element : *v) {
        if (element.is_object()) {
            result.push_back(element);
        }
    }
    return result;
}

QStringList PayloadFields::textList(const char *key) const {
    // Absent and empty lists look the same here; optTextList() keeps them apart.
    return optTextList(key).value_or(QStringList{});
}

std::optional<QStringList> PayloadFields::optTextList(const char *key) const {
    const Json *v = value(key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_array()) {
        wrongKind(key, "a list");
    }
    QStringList result;
    for (const Json &element : *v) {
        if (element.is_string()) {
            result << QString::fromStdString(element.get<std::string>());
        }
    }
    return result;
}

QString PayloadFields::mutationIdOr(const QString &operationId) const {
    // An empty mutationId also falls back to operationId, since optText() drops empty texts.
    return optText("mutationId").value_or(operationId);
}

} // namespace quorvel
