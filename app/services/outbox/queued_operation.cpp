#include "services/outbox/queued_operation.h"

#include "models/record_read.h"
#include "services/outbox/outbox_operation.h"

namespace quorvel {

namespace {

QString textIn(const Json &map, std::string_view key) {
    return outbox::textOf(map, key).value_or(QString());
}

} // namespace

bool QueuedOperation::is(OperationType operation) const {
    return outbox::isType(type, operation);
}

QueuedOperation QueuedOperation::fromRow(const Json &operation) {
    QueuedOperation read;
    if (!operation.is_object()) {
        return read;
    }
    read.id = textIn(operation, "id");
    read.type = textIn(operation, "type");
    read.payload = outbox::payloadOf(operation);
    const Json &payload = read.payload;
    read.gameId = outbox::payloadGameOf(payload).value_or(QString());
    read.recordId = textIn(payload, "id");
    read.gameLogId = textIn(payload, "gameLogId");
    read.localPath = textIn(payload, "path");
    read.uploadId = textIn(payload, "uploadId");
    read.fileType = textIn(payload, "fileType");
    try {
        read.durationSeconds = record_read::optTruncated(payload, "durationSeconds");
    } catch (...) {
        // A duration that does not read as a number of seconds is none.
    }
    return read;
}

std::vector<QueuedOperation> QueuedOperation::fromRows(const std::vector<Json> &operations) {
    std::vector<QueuedOperation> read;
    read.reserve(operations.size());
    for (const Json &operation : operations) {
        read.push_back(fromRow(operation));
    }
    return read;
}

} // namespace quorvel
