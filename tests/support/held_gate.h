#pragma once

// A fake's call that a test holds at its start: the test sets a gate, the next call waits until
// the test completes it, and the calls after it pass straight through.

#include "utils/completion.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <utility>

namespace quorvel::test {

// Waits at gate when one is set, once: the gate is cleared as the call takes it.
inline QCoro::Task<void> passHeldGate(std::shared_ptr<Completion<void>> &gate) {
    if (auto held = std::exchange(gate, nullptr)) {
        auto wait = Completion<void>::wait(held);
        co_await wait;
    }
}

} // namespace quorvel::test
