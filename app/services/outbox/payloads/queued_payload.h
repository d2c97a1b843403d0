#pragma once

#include "services/core/service_errors.h"
#include "services/outbox/payloads/payload_codec.h"

#include <QString>

#include <algorithm>
#include <concepts>
#include <optional>

// The one form in which a change enters the outbox: a typed payload that names its operation.
// A payload struct names it either as `static constexpr OperationType kType` or, where one struct
// stores several operations alike, as a member `type` chosen from its fixed list (TypeChoice).
namespace quorvel::outbox::payloads {

// The operation of a payload shared by several types: one of Types, or unset until the writer
// chooses. A type outside the list raises ArgumentError (at compile time for a constant).
template <OperationType... Types> class TypeChoice {
public:
    constexpr TypeChoice() = default;
    constexpr TypeChoice(OperationType type) : _type(type) {
        if (!((type == Types) || ...)) {
            throw ArgumentError(QStringLiteral("Operation %1 does not store this payload").arg(typeText(type)));
        }
    }
    constexpr std::optional<OperationType> value() const { return _type; }

private:
    std::optional<OperationType> _type;
};

template <class P>
concept SingleTypePayload = requires {
    { P::kType } -> std::convertible_to<OperationType>;
};
template <class P>
concept ChosenTypePayload = requires(const P &payload) {
    { payload.type.value() } -> std::same_as<std::optional<OperationType>>;
};
// A payload the outbox takes: it is stored through its field list and names its operation.
template <class P>
concept QueueablePayload = std::derived_from<P, Payload<P>> &&(SingleTypePayload<P> || ChosenTypePayload<P>);

// The operation payload stores; a shared payload whose writer chose none raises ArgumentError.
template <QueueablePayload P> OperationType operationOf(const P &payload) {
    if constexpr (SingleTypePayload<P>) {
        return P::kType;
    } else {
        const std::optional<OperationType> chosen = payload.type.value();
        if (!chosen) {
            throw ArgumentError(QStringLiteral("A queued payload names no operation"));
        }
        return *chosen;
    }
}

} // namespace quorvel::outbox::payloads

namespace quorvel::outbox {

// A typed payload on its way into the outbox: its operation and its stored form, as the rows keep
// them. It is made from a typed payload only, so a row's keys always follow its struct's list.
class QueuedPayload {
public:
    template <payloads::QueueablePayload P>
    QueuedPayload(const P &payload) // NOLINT(google-explicit-constructor): every payload is one
        : _type(payloads::operationOf(payload)), _stored(payload.toPayload()) {}

    OperationType type() const { return _type; }
    QString typeText() const { return outbox::typeText(_type); }
    const Json &stored() const { return _stored; }

private:
    OperationType _type;
    Json _stored;
};

} // namespace quorvel::outbox
