#pragma once

#include "services/outbox/outbox_queue.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <utility>
#include <vector>

namespace quorvel::test {

// The gateway's queue fallback that keeps what it is given (operation type and stored payload)
// and counts it as pending.
class RecordingQueue final : public OutboxQueue {
public:
    QCoro::Task<void> add(outbox::QueuedPayload payload) override {
        added.push_back({payload.typeText(), payload.stored()});
        co_return;
    }
    QCoro::Task<int> pendingCount() override { co_return static_cast<int>(added.size()); }
    std::vector<std::pair<QString, Json>> added;
};

} // namespace quorvel::test
