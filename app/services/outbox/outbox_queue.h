#pragma once

#include "services/outbox/payloads/queued_payload.h"

#include <qcoro/qcorotask.h>

#include <QString>

namespace quorvel {

// What the gateway and the status bar need of the outbox. The outbox subsystem provides the
// implementation over the local database; nothing here stores anything.
class OutboxQueue {
public:
    virtual ~OutboxQueue() = default;
    // Appends one pending operation of the payload's type; completes when stored, throws when the
    // database cannot store it. Any typed payload converts to the queued form.
    virtual QCoro::Task<void> add(outbox::QueuedPayload payload) = 0;
    // Operations that are not dead letters, each 1 or its payload's "affectedCount" when larger.
    virtual QCoro::Task<int> pendingCount() = 0;
};

} // namespace quorvel
