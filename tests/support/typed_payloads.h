#pragma once

#include "services/local_db/local_database_service.h"
#include "services/outbox/payloads/queued_payload.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

namespace quorvel::test {

// A payload written as a map, read into the typed struct of its operation and handed to the
// outbox's door as the application's writers hand theirs: tests keep their rows short and still
// queue through the one way in. A map the struct cannot read raises as the replay would.
outbox::QueuedPayload typedPayload(OperationType type, const Json &stored);
// The same by the stored text of the type; a text no operation has raises ArgumentError.
outbox::QueuedPayload typedPayload(const QString &type, const Json &stored);

// A pending row no writer of this application makes (a type nobody knows, a payload the replay
// refuses), as another version or a damaged file leaves one: stored beside the door, in the
// account file of context for viewerId, at the time given. Wakes the outbox's watchers as a
// queued operation does. The operation's id.
QCoro::Task<QString> storeForeignOperation(LocalDatabaseService &localDb, DbContext context, QString type, Json payload,
                                           QString viewerId, QString at);

} // namespace quorvel::test
