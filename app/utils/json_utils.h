#pragma once

#include "utils/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// Records, payloads, wire bodies and stored JSON all use the key-order-keeping form.
using Json = nlohmann::ordered_json;

namespace nlohmann {

template <> struct adl_serializer<QString> {
    template <typename BasicJson> static void to_json(BasicJson &j, const QString &s) { j = s.toStdString(); }
    template <typename BasicJson> static void from_json(const BasicJson &j, QString &s) {
        s = QString::fromStdString(j.template get<std::string>());
    }
};

template <> struct adl_serializer<QStringList> {
    template <typename BasicJson> static void to_json(BasicJson &j, const QStringList &list) {
        j = BasicJson::array();
        for (const auto &s : list) {
            j.push_back(s.toStdString());
        }
    }
    template <typename BasicJson> static void from_json(const BasicJson &j, QStringList &list) {
        list.clear();
        for (const auto &item : j) {
            list.push_back(QString::fromStdString(item.template get<std::string>()));
        }
    }
};

// An empty optional is JSON null and JSON null an empty optional.
template <typename T> struct adl_serializer<std::optional<T>> {
    template <typename BasicJson> static void to_json(BasicJson &j, const std::optional<T> &value) {
        if (value) {
            j = *value;
        } else {
            j = nullptr;
        }
    }
    template <typename BasicJson> static void from_json(const BasicJson &j, std::optional<T> &value) {
        if (j.is_null()) {
            value.reset();
        } else {
            value = j.template get<T>();
        }
    }
};

} // namespace nlohmann

namespace quorvel::json {

// Name of a JSON value's kind, for error texts ("string", "integer", ...).
QString kindName(const Json &value);

// The value under key, or nullptr when the key is missing. obj must be an object.
const Json *find(const Json &obj, std::string_view key);

// True when the key is missing or holds null.
bool isAbsent(const Json &obj, std::string_view key);

// Strict readers: a missing key or a value of another kind throws JsonTypeError.
QString requireString(const Json &obj, std::string_view key);
qint64 requireInt(const Json &obj, std::string_view key);
bool requireBool(const Json &obj, std::string_view key);
const Json &requireObject(const Json &obj, std::string_view key);

// Optional readers: missing or null give nullopt; a value of another kind throws JsonTypeError.
std::optional<QString> optString(const Json &obj, std::string_view key);
std::optional<qint64> optInt(const Json &obj, std::string_view key);
std::optional<double> optDouble(const Json &obj, std::string_view key); // any number
std::optional<bool> optBool(const Json &obj, std::string_view key);

// Lenient readers: never throw; anything unusable gives nullopt.
// Numbers may be given as numbers or numeric text; doubles are truncated toward zero for ints.
std::optional<qint64> lenientInt(const Json &obj, std::string_view key);
std::optional<double> lenientDouble(const Json &obj, std::string_view key);
// true/false, 1/0 and the texts "true"/"false"/"1"/"0".
std::optional<bool> lenientBool(const Json &obj, std::string_view key);
// Text as is, numbers and booleans in their JSON text form.
std::optional<QString> lenientString(const Json &obj, std::string_view key);

// Stored 0/1 flags: true for the boolean true and for the integer 1, false for everything else.
bool readFlag(const Json &obj, std::string_view key);

// Parsing and printing with QString/QByteArray at the edges.
Json parse(const QByteArray &utf8); // throws FormatException on malformed input
std::optional<Json> tryParse(const QByteArray &utf8);
QByteArray dump(const Json &value);
QString dumpString(const Json &value);

// Rows read as records, each by build (a record's fromJson).
template <typename T> std::vector<T> recordsOf(const std::vector<Json> &rows, T (*build)(const Json &)) {
    std::vector<T> records;
    records.reserve(rows.size());
    for (const Json &row : rows) {
        records.push_back(build(row));
    }
    return records;
}

} // namespace quorvel::json
