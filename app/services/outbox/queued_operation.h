#pragma once

#include "services/outbox/outbox_operation_types.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// What a queued payload says about its change, for the person looking at the queue: the names,
// numbers and times that tell one queued change from another. Empty where the payload lacks them.
struct QueuedPayloadSummary {
    // A log entry's row.
    QString eventType;
    QString message; // also a goal's or phase's entry text
    std::optional<qint64> gameTimeSeconds;
    // An upload; the file type as given, none where the payload names none.
    std::optional<QString> fileType;
    QString originalFilename;
    std::optional<qint64> fileSizeBytes;
    // A record's names.
    QString name;
    QString abbreviation;
    QString firstName;
    QString lastName;
    QString email;
    // A game's teams, none where the payload names none; its date as stored.
    std::optional<QString> homeTeam;
    std::optional<QString> guestTeam;
    QString gameDate;
    // The records a delete or an assignment names.
    QString unitId;
    QString memberId;
    QString roleId;
    QString competitionId;
    // A score as stored, none where the payload leaves it out or empty.
    std::optional<QString> homeScore;
    std::optional<QString> guestScore;
    // A goal: the score it expects and its change.
    std::optional<qint64> expectedHomeScore;
    std::optional<qint64> expectedGuestScore;
    std::optional<qint64> delta;
    QString teamSide;
    QString occurredAt; // as stored
    // The fields a change lists as changed, and the fields its payload sets beside the records it names.
    QStringList changedFields;
    QStringList setFields;
};

// A queued operation as the screens read it: the outbox row's id and type, and the records and
// file its payload names. The payload's stored form comes along for the writers that edit it
// (a queued create folds an edit into its payload).
struct QueuedOperation {
    QString id;
    QString type; // as stored
    // The game of the payload: its "gameId", or "game_id" where the payload is an entry's row.
    QString gameId;
    // The payload's "id": the record a create or update writes.
    QString recordId;
    // The log entry a media upload or transcription belongs to.
    QString gameLogId;
    // An upload's file on the device.
    QString localPath;
    QString uploadId;
    QString fileType;
    std::optional<qint64> durationSeconds;
    Json payload = Json::object();
    // The row's queue state: "pending", "retrying", "sending" or "dead" ("pending" where none is stored).
    QString status = QStringLiteral("pending");
    std::optional<Timestamp> createdAt;
    qint64 attemptCount = 0;
    std::optional<QString> lastError;
    // The account, club and record the operation belongs to.
    QString viewerId;
    QString organizationId;
    QString aggregateType;
    QString aggregateId;
    QueuedPayloadSummary summary;

    bool is(OperationType operation) const;
    bool isDeadLetter() const { return status == QLatin1String("dead"); }
    // The payload's size as stored.
    qint64 payloadBytes() const;
    // The record id, else the entry the payload belongs to.
    QString recordOrEntryId() const { return recordId.isEmpty() ? gameLogId : recordId; }

    // Reads an operation map of the outbox ({"id", "type", "payload", …}); a payload that is no
    // object reads as an empty one.
    static QueuedOperation fromRow(const Json &operation);
    static std::vector<QueuedOperation> fromRows(const std::vector<Json> &operations);
};

} // namespace quorvel
