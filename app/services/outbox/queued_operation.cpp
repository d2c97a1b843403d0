/*
 * Reads raw JSON outbox rows into typed QueuedOperation values. fromRows hands each row to
 * fromRow, which takes the row's own fields first, then the payload, and then the ids and the
 * summary drawn from that payload. Reading is lenient: text that is missing becomes an empty
 * string or stays unset, and a number of the wrong type is treated as absent. Nothing is written
 * back to the queue.
 */
#include "services/outbox/queued_operation.h"

#include "models/record_read.h"
#include "services/outbox/outbox_operation.h"

#include <QLatin1String>
#include <QSet>

#include <cmath>
#include <string>
#include <string_view>

namespace quorvel {

namespace {

// Missing and empty text look the same after this; fields where the difference matters call textOf
// directly and stay optional.
QString textIn(const Json &map, std::string_view key) {
    return outbox::textOf(map, key).value_or(QString());
}

// A number's whole part; none for anything else.
std::optional<qint64> wholeNumberIn(const Json &map, std::string_view key) {
    const Json *value = outbox::fieldOf(map, key);
    // A number written as text, such as "12", is not converted and gives none.
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    // Rounds toward zero: 12.9 gives 12 and -12.9 gives -12.
    return static_cast<qint64>(std::trunc(value->get<double>()));
}

// One flat summary serves payloads of every operation, so a given payload fills only some of it.
// The keys must match the stored spelling exactly, which is "event_type" for some and "fileType"
// for others.
QueuedPayloadSummary summaryOf(const Json &payload) {
    QueuedPayloadSummary summary;
    summary.eventType = textIn(payload, "event_type");
    summary.message = textIn(payload, "message");
    summary.gameTimeSeconds = wholeNumberIn(payload, "game_time_seconds");
    summary.fileType = outbox::textOf(payload, "fileType");
    summary.originalFilename = textIn(payload, "originalFilename");
    summary.fileSizeBytes = wholeNumberIn(payload, "fileSizeBytes");
    summary.name = textIn(payload, "name");
    summary.abbreviation = textIn(payload, "abbreviation");
    summary.firstName = textIn(payload, "firstName");
    summary.lastName = textIn(payload, "lastName");
    summary.email = textIn(payload, "email");
    summary.homeTeam = outbox::textOf(payload, "homeTeam");
    summary.guestTeam = outbox::textOf(payload, "guestTeam");
    summary.gameDate = textIn(payload, "gameDate");
    summary.unitId = textIn(payload, "unitId");
    summary.memberId = textIn(payload, "memberId");
    summary.roleId = textIn(payload, "roleId");
    summary.competitionId = textIn(payload, "competitionId");
    // The new scores are kept as text and the expected ones as whole numbers, so the two need
    // converting before they are compared.
    summary.homeScore = outbox::textOf(payload, "homeScore");
    summary.guestScore = outbox::textOf(payload, "guestScore");
    summary.expectedHomeScore = wholeNumberIn(payload, "expectedHomeScore");
    summary.expectedGuestScore = wholeNumberIn(payload, "expectedGuestScore");
    summary.delta = wholeNumberIn(payload, "delta");
    summary.teamSide = textIn(payload, "teamSide");
    summary.occurredAt = textIn(payload, "occurredAt");
    // Anything but an array is ignored and items that are not strings are skipped, since get would
    // throw on them: ["homeScore", 3, null] lists only "homeScore".
    if (const Json *listed = outbox::fieldOf(payload, "changedFields"); listed && listed->is_array()) {
        for (const Json &field : *listed) {
            if (field.is_string()) {
                summary.changedFields << QString::fromStdString(field.get<std::string>());
            }
        }
    }
    // The keys that name records, files, times or the payload itself are not what a change changes.
    static const QSet<QString> references{QStringLiteral("id"),
                                          QStringLiteral("gameId"),
                                          QStringLiteral("gameLogId"),
                                          QStringLiteral("memberId"),
                                          QStringLiteral("unitId"),
                                          QStringLiteral("roleId"),
                                          QStringLiteral("competitionId"),
                                          QStringLiteral("organizationId"),
                                          QStringLiteral("assignedBy"),
                                          QStringLiteral("requesterMemberId"),
                                          QStringLiteral("requesterOrganizationId"),
                                          QStringLiteral("path"),
                                          QStringLiteral("originalFilename"),
                                          QStringLiteral("occurredAt"),
                                          QStringLiteral("timestamp"),
                                          QStringLiteral("affectedCount"),
                                          QStringLiteral("payload"),
                                          QStringLiteral("changedFields")};
    // The payload has to be an object, or null, which has nothing to walk: it.key() throws for the
    // elements of an array.
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        // Null counts as not set, but false, 0 and empty text count as set: {"id": "a", "done":
        // false, "text": null} yields only "done". A new key that merely refers to something must
        // join the list above, or it will show up as a changed field.
        if (!references.contains(key) && !it.value().is_null()) {
            summary.setFields << key;
        }
    }
    return summary;
}

} // namespace

bool QueuedOperation::is(OperationType operation) const {
    return outbox::isType(type, operation);
}

// The size of the compact JSON text in UTF-8 bytes, so {"a":1} counts 7. The payload is serialised
// anew on each call, which is worth remembering in a loop over large rows.
qint64 QueuedOperation::payloadBytes() const {
    return static_cast<qint64>(payload.dump().size());
}

QueuedOperation QueuedOperation::fromRow(const Json &operation) {
    QueuedOperation read;
    // A row that is not an object gives a default operation instead of an error, so one bad row
    // does not stop the reading of a list.
    if (!operation.is_object()) {
        return read;
    }
    read.id = textIn(operation, "id");
    read.type = textIn(operation, "type");
    // A row without a status keeps the default the struct was built with.
    read.status = outbox::textOf(operation, "status").value_or(read.status);
    // "ts" is the creation time as older versions named it.
    read.createdAt = outbox::parseTime(outbox::fieldOf(operation, "createdAt"));
    if (!read.createdAt) {
        read.createdAt = outbox::parseTime(outbox::fieldOf(operation, "ts"));
    }
    read.attemptCount = wholeNumberIn(operation, "attemptCount").value_or(0);
    read.lastError = outbox::textOf(operation, "lastError");
    read.viewerId = textIn(operation, "viewerId");
    read.organizationId = textIn(operation, "organizationId");
    read.aggregateType = textIn(operation, "aggregateType");
    read.aggregateId = textIn(operation, "aggregateId");
    read.payload = outbox::payloadOf(operation);
    // Refers to the operation's own payload, not the row, so the payload has to be assigned before
    // the reads below.
    const Json &payload = read.payload;
    read.gameId = outbox::payloadGameOf(payload).value_or(QString());
    read.recordId = textIn(payload, "id");
    read.gameLogId = textIn(payload, "gameLogId");
    read.localPath = textIn(payload, "path");
    read.uploadId = textIn(payload, "uploadId");
    read.fileType = textIn(payload, "fileType");
    read.summary = summaryOf(payload);
    try {
        // This read may throw, and the error is held back here so that it costs only the duration
        // and not the whole row.
        read.durationSeconds = record_read::optTruncated(payload, "durationSeconds");
    } catch (...) {
        // A duration that does not read as a number of seconds is none.
    }
    return read;
}

// The result has one entry per row in the same order, unreadable rows included, so positions in
// the two lists match.
std::vector<QueuedOperation> QueuedOperation::fromRows(const std::vector<Json> &operations) {
    std::vector<QueuedOperation> read;
    read.reserve(operations.size());
    for (const Json &operation : operations) {
        read.push_back(fromRow(operation));
    }
    return read;
}

} // namespace quorvel
