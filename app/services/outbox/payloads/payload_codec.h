#pragma once

#include "services/outbox/outbox_operation_types.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <tuple>

// The typed payload of an outbox operation. Each payload struct lists its fields once, in the
// order the rows store their keys; the write into a row, the read back from it and the key list
// of the operation's descriptor all walk that list, so the three cannot drift apart.
namespace quorvel::outbox::payloads {

// How a key sits in a stored payload.
enum class Presence {
    // Always written; a read of a missing, null or other-kind value raises JsonTypeError.
    required,
    // Always written, null when empty; missing or null reads as empty.
    nullable,
    // Written only when it holds a value.
    whenSet,
};

template <class S, class M> struct Field {
    std::string_view key;
    M S::*member;
    Presence presence;
};

template <class S, class M> constexpr Field<S, M> required(std::string_view key, M S::*member) {
    return {key, member, Presence::required};
}
template <class S, class M> constexpr Field<S, M> nullable(std::string_view key, M S::*member) {
    return {key, member, Presence::nullable};
}
template <class S, class M> constexpr Field<S, M> whenSet(std::string_view key, M S::*member) {
    return {key, member, Presence::whenSet};
}

// A member that is itself a list of fields, stored flat among the payload's own keys.
template <class S, class M> struct Flat { M S::*member; };
template <class S, class M> constexpr Flat<S, M> flat(M S::*member) {
    return {member};
}

// A record stored flat in its own row form: the keys and rules of its field table, read and
// written by that table, so that a payload of the record holds the row as the record describes it.
template <class S, class R, class Table> struct RowOf {
    R S::*member;
    const Table *table;
};
template <class S, class R, class Table> constexpr RowOf<S, R, Table> rowOf(R S::*member, const Table &table) {
    return {member, &table};
}

namespace codec {

// Key lists one after another, as one list.
template <std::size_t... N> constexpr auto joined(const std::array<std::string_view, N> &...parts) {
    std::array<std::string_view, (N + ... + 0)> all{};
    std::size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), all.begin() + std::ptrdiff_t(at)), at += N), ...);
    return all;
}

// The stored value of key, or none when it is missing or null.
const Json *valueOf(const Json &payload, std::string_view key);
[[noreturn]] void wrongKind(std::string_view key, const char *kind);

// A member read from its stored value (null when missing or null): required members raise on
// a missing value, every member on a value of another kind. Flags (bool) never raise: only the
// stored true is true, as the replay has always read them.
void read(const Json *value, std::string_view key, bool required, QString &out);
void read(const Json *value, std::string_view key, bool required, std::optional<QString> &out);
void read(const Json *value, std::string_view key, bool required, qint64 &out);
void read(const Json *value, std::string_view key, bool required, std::optional<qint64> &out);
void read(const Json *value, std::string_view key, bool required, double &out);
void read(const Json *value, std::string_view key, bool required, std::optional<double> &out);
void read(const Json *value, std::string_view key, bool required, bool &out);
void read(const Json *value, std::string_view key, bool required, std::optional<bool> &out);
// Nested values stay JSON; required ones must be present.
void read(const Json *value, std::string_view key, bool required, Json &out);

template <class M> bool holds(const M &) {
    return true;
}
template <class M> bool holds(const std::optional<M> &value) {
    return value.has_value();
}
inline bool holds(const Json &value) {
    return !value.is_null();
}

template <class S, class M> void writeField(Json &payload, const S &from, const Field<S, M> &field) {
    const M &value = from.*field.member;
    if (field.presence == Presence::whenSet && !holds(value)) {
        return;
    }
    payload[std::string(field.key)] = value;
}

template <class S, class M> void readField(const Json &payload, S &into, const Field<S, M> &field) {
    read(valueOf(payload, field.key), field.key, field.presence == Presence::required, into.*field.member);
}

// A member that keeps "stored as null" apart from "not stored": the outer none is a missing key,
// the inner one a stored null. Written back as it was read.
template <class S, class M>
void writeField(Json &payload, const S &from, const Field<S, std::optional<std::optional<M>>> &field) {
    if (const auto &stored = from.*field.member) {
        payload[std::string(field.key)] = *stored;
    }
}

template <class S, class M>
void readField(const Json &payload, S &into, const Field<S, std::optional<std::optional<M>>> &field) {
    if (!payload.contains(std::string(field.key))) {
        return;
    }
    std::optional<M> value;
    read(valueOf(payload, field.key), field.key, false, value);
    into.*field.member = std::move(value);
}

template <class S, class M> constexpr auto keysOf(const Field<S, M> &field) {
    return std::array<std::string_view, 1>{field.key};
}

template <class S, class M> constexpr auto keysOf(const Flat<S, M> &) {
    return std::apply([](const auto &...field) { return joined(keysOf(field)...); }, M::fields());
}

template <class S, class M> constexpr auto keysOf(const Flat<S, std::optional<M>> &) {
    return std::apply([](const auto &...field) { return joined(keysOf(field)...); }, M::fields());
}

template <class S, class R, class Table> constexpr auto keysOf(const RowOf<S, R, Table> &row) {
    return row.table->keys();
}

template <class S, class R, class Table> void writeField(Json &payload, const S &from, const RowOf<S, R, Table> &row) {
    row.table->writeInto(from.*row.member, payload);
}

template <class S, class R, class Table> void readField(const Json &payload, S &into, const RowOf<S, R, Table> &row) {
    into.*row.member = row.table->read(payload);
}

template <class S, class M> void writeField(Json &payload, const S &from, const Flat<S, M> &part) {
    std::apply([&](const auto &...field) { (writeField(payload, from.*part.member, field), ...); }, M::fields());
}

template <class S, class M> void readField(const Json &payload, S &into, const Flat<S, M> &part) {
    std::apply([&](const auto &...field) { (readField(payload, into.*part.member, field), ...); }, M::fields());
}

// A group held as optional: written only when set, read when any of its keys is stored.
template <class S, class M> void writeField(Json &payload, const S &from, const Flat<S, std::optional<M>> &part) {
    if (const auto &group = from.*part.member) {
        std::apply([&](const auto &...field) { (writeField(payload, *group, field), ...); }, M::fields());
    }
}

template <class S, class M> void readField(const Json &payload, S &into, const Flat<S, std::optional<M>> &part) {
    constexpr auto keys = keysOf(Flat<S, std::optional<M>>{});
    if (std::none_of(keys.begin(), keys.end(),
                     [&](std::string_view key) { return payload.contains(std::string(key)); })) {
        return;
    }
    M group;
    std::apply([&](const auto &...field) { (readField(payload, group, field), ...); }, M::fields());
    into.*part.member = std::move(group);
}

} // namespace codec

// The stored payload of value: its keys in declared order.
template <class S> Json write(const S &value) {
    Json payload = Json::object();
    std::apply([&](const auto &...field) { (codec::writeField(payload, value, field), ...); }, S::fields());
    return payload;
}

// The payload read back from a stored row.
template <class S> S read(const Json &payload) {
    if (!payload.is_object()) {
        throw JsonTypeError(QStringLiteral("Payload must be a map"));
    }
    S value;
    std::apply([&](const auto &...field) { (codec::readField(payload, value, field), ...); }, S::fields());
    return value;
}

// The keys of the payload, in stored order.
template <class S> constexpr auto keysOf() {
    return std::apply([](const auto &...field) { return codec::joined(codec::keysOf(field)...); }, S::fields());
}
template <class S> inline constexpr auto kKeys = keysOf<S>();

// The base of every payload struct S: S lists its fields in a static constexpr fields().
template <class S> struct Payload {
    Json toPayload() const { return write(static_cast<const S &>(*this)); }
    static S fromPayload(const Json &payload) { return read<S>(payload); }
};

template <class S> Json rewrite(const Json &payload) {
    return write(read<S>(payload));
}

// The descriptor's view of payload S.
template <class S> inline constexpr PayloadShape shape{kKeys<S>, &rewrite<S>};

// A stored instant: an unparsable text raises FormatException; empty or none is none.
Timestamp instant(const QString &text, std::string_view key);
std::optional<Timestamp> instant(const std::optional<QString> &text, std::string_view key);
// A member the replay needs: none raises JsonTypeError.
template <class T> T need(const std::optional<T> &value, std::string_view key) {
    if (!value) {
        codec::wrongKind(key, "present");
    }
    return *value;
}
// A stored text the replay treats as none when it is empty.
std::optional<QString> filled(const std::optional<QString> &text);
// The texts of a stored list, other elements left out; none for null. Another kind raises.
std::optional<QStringList> textList(const Json &list, std::string_view key);
// A stored list of maps, other elements left out; empty for null. Another kind raises.
Json mapList(const Json &list, std::string_view key);

} // namespace quorvel::outbox::payloads
