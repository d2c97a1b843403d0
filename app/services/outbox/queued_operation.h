#pragma once

#include "services/outbox/outbox_operation_types.h"
#include "utils/json_utils.h"

#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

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

    bool is(OperationType operation) const;
    // The record id, else the entry the payload belongs to.
    QString recordOrEntryId() const { return recordId.isEmpty() ? gameLogId : recordId; }

    // Reads an operation map of the outbox ({"id", "type", "payload", …}); a payload that is no
    // object reads as an empty one.
    static QueuedOperation fromRow(const Json &operation);
    static std::vector<QueuedOperation> fromRows(const std::vector<Json> &operations);
};

} // namespace quorvel
