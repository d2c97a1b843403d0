#pragma once

#include "services/outbox/outbox_operation_types.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// Typed reads of a queued operation's payload. A required key that is missing or holds another
// kind raises JsonTypeError and an unparsable date-time FormatException, which the sync worker
// turns into dead letters: an operation with such a payload can never succeed.
class PayloadFields {
public:
    explicit PayloadFields(const Json &payload) : _payload(payload) {}
    // The payload of an operation of type: every key read must be one its descriptor declares.
    PayloadFields(const Json &payload, outbox::OperationType type) : _payload(payload), _type(type) {}

    const Json &json() const { return _payload; }
    bool has(const char *key) const;

    QString text(const char *key) const;
    // Missing, null or empty text: none.
    std::optional<QString> optText(const char *key) const;
    qint64 integer(const char *key) const;
    std::optional<qint64> optInteger(const char *key) const;
    double number(const char *key) const;
    std::optional<double> optNumber(const char *key) const;
    Timestamp time(const char *key) const;
    std::optional<Timestamp> optTime(const char *key) const;
    // True only for the stored boolean true.
    bool exact(const char *key) const;
    std::optional<bool> optBool(const char *key) const;
    Json map(const char *key) const;
    // A list of maps, other elements left out; empty when missing.
    Json mapList(const char *key) const;
    // The texts of a list, other elements left out; empty when missing.
    QStringList textList(const char *key) const;
    std::optional<QStringList> optTextList(const char *key) const;
    // The payload's mutationId, else operationId.
    QString mutationIdOr(const QString &operationId) const;

private:
    const Json *value(const char *key) const;
    [[noreturn]] void wrongKind(const char *key, const char *kind) const;

    void checkDeclared(const char *key) const;

    const Json &_payload;
    std::optional<outbox::OperationType> _type;
};

} // namespace quorvel
