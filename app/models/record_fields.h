#pragma once

#include "models/record_read.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

// A record whose reading and writing go field by field lists its fields once, in a FieldTable:
// each field's key, member and rule. Reading and writing both walk that table, so the two
// directions cannot drift apart in keys or order (the order decides both which missing key a
// failed read names and the key order of the written map).
namespace quorvel::record_fields {

// A rule reads a member's value from a key (read(obj, key)) and gives its JSON form (write(value)).

// Required text; missing, null or another kind is a type error.
struct Text {
    static QString read(const Json &obj, std::string_view key) { return json::requireString(obj, key); }
    static Json write(const QString &value) { return value; }
};

// Optional text; written as null when absent.
struct OptText {
    static std::optional<QString> read(const Json &obj, std::string_view key) { return json::optString(obj, key); }
    static Json write(const std::optional<QString> &value) { return record_read::textOrNull(value); }
};

// Text that falls back to a default when missing.
struct TextOr {
    QString fallback;
    QString read(const Json &obj, std::string_view key) const { return record_read::textOr(obj, key, fallback); }
    static Json write(const QString &value) { return value; }
};

// Required time, written as ISO 8601 text.
struct Time {
    static Timestamp read(const Json &obj, std::string_view key) { return record_read::requireTime(obj, key); }
    static Json write(const Timestamp &value) { return value.toIso8601(); }
};

struct OptTime {
    static std::optional<Timestamp> read(const Json &obj, std::string_view key) {
        return record_read::optTime(obj, key);
    }
    static Json write(const std::optional<Timestamp> &value) { return record_read::timeOrNull(value); }
};

// Times written in UTC.
struct UtcTime {
    static Timestamp read(const Json &obj, std::string_view key) { return record_read::requireTime(obj, key); }
    static Json write(const Timestamp &value) { return value.toUtc().toIso8601(); }
};

struct OptUtcTime {
    static std::optional<Timestamp> read(const Json &obj, std::string_view key) {
        return record_read::optTime(obj, key);
    }
    static Json write(const std::optional<Timestamp> &value) { return record_read::utcTimeOrNull(value); }
};

// A time that reads as absent when it is not one (older rows hold free text in some columns).
struct LenientTime {
    static std::optional<Timestamp> read(const Json &obj, std::string_view key) {
        return record_read::lenientTime(obj, key);
    }
    static Json write(const std::optional<Timestamp> &value) { return record_read::timeOrNull(value); }
};

struct OptInteger {
    static std::optional<qint64> read(const Json &obj, std::string_view key) { return json::optInt(obj, key); }
    static Json write(const std::optional<qint64> &value) { return value; }
};

struct OptReal {
    static std::optional<double> read(const Json &obj, std::string_view key) { return json::optDouble(obj, key); }
    static Json write(const std::optional<double> &value) { return value; }
};

struct IntegerOr {
    qint64 fallback = 0;
    qint64 read(const Json &obj, std::string_view key) const { return json::optInt(obj, key).value_or(fallback); }
    static Json write(qint64 value) { return value; }
};

// A stored 0/1 flag (see json::readFlag), written as a boolean.
struct Flag {
    static bool read(const Json &obj, std::string_view key) { return json::readFlag(obj, key); }
    static Json write(bool value) { return value; }
};

// A boolean that falls back to a default when missing; another kind is a type error.
struct BoolOr {
    bool fallback = false;
    bool read(const Json &obj, std::string_view key) const { return record_read::boolOr(obj, key, fallback); }
    static Json write(bool value) { return value; }
};

// An optional value whose key is left out of the written map when it is absent, rather than
// written as null.
template <typename Rule> struct OmittedWhenAbsent {
    template <typename T> static std::optional<Json> write(const std::optional<T> &value) {
        return value ? std::optional<Json>(Rule::write(value)) : std::nullopt;
    }
    static auto read(const Json &obj, std::string_view key) { return Rule::read(obj, key); }
};

// A rule of a record's own, from a reading and a writing function.
template <typename Read, typename Write> struct Custom {
    Read read;
    Write write;
};
template <typename Read, typename Write> Custom(Read, Write) -> Custom<Read, Write>;

// The rule a member's type implies when a field names none; a bool has none, as its flags differ.
template <typename T> struct DefaultRule;
template <> struct DefaultRule<QString> { using type = Text; };
template <> struct DefaultRule<std::optional<QString>> { using type = OptText; };
template <> struct DefaultRule<Timestamp> { using type = Time; };
template <> struct DefaultRule<std::optional<Timestamp>> { using type = OptTime; };
template <> struct DefaultRule<std::optional<qint64>> { using type = OptInteger; };
template <> struct DefaultRule<std::optional<double>> { using type = OptReal; };

template <typename Record, typename T, typename Rule> struct Field {
    const char *key;
    T Record::*member;
    Rule rule;
};

template <typename Record, typename T, typename Rule>
constexpr Field<Record, T, Rule> field(const char *key, T Record::*member, Rule rule) {
    return {key, member, std::move(rule)};
}

template <typename Record, typename T> constexpr auto field(const char *key, T Record::*member) {
    return field(key, member, typename DefaultRule<T>::type{});
}

template <typename Record, typename... Fields> class FieldTable {
public:
    constexpr explicit FieldTable(Fields... fields) : _fields(std::move(fields)...) {}

    // The keys in the table's order: the written map's keys.
    constexpr std::array<std::string_view, sizeof...(Fields)> keys() const {
        return std::apply([](const auto &...f) { return std::array<std::string_view, sizeof...(Fields)>{f.key...}; },
                          _fields);
    }

    // Reads the fields in the table's order into a default record; members the table does not
    // name keep their defaults.
    Record read(const Json &json) const {
        Record record;
        readInto(json, record);
        return record;
    }

    void readInto(const Json &json, Record &record) const {
        std::apply([&](const auto &...f) { ((record.*f.member = f.rule.read(json, f.key)), ...); }, _fields);
    }

    Json write(const Record &record) const {
        Json json = Json::object();
        writeInto(record, json);
        return json;
    }

    // Adds the fields after the keys json already holds.
    void writeInto(const Record &record, Json &json) const {
        std::apply([&](const auto &...f) { (put(json, f.key, f.rule.write(record.*f.member)), ...); }, _fields);
    }

private:
    static void put(Json &json, const char *key, Json value) { json[key] = std::move(value); }
    static void put(Json &json, const char *key, std::optional<Json> value) {
        if (value) {
            json[key] = std::move(*value);
        }
    }

    std::tuple<Fields...> _fields;
};

template <typename Record, typename... Fields> constexpr FieldTable<Record, Fields...> fieldTable(Fields... fields) {
    return FieldTable<Record, Fields...>(std::move(fields)...);
}

} // namespace quorvel::record_fields
