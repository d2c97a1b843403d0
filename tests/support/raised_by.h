#pragma once

// The failure a task ends with, for tests that look at a refusal's code, message and details.

#include "support/coro_test.h"

#include <optional>
#include <utility>

namespace quorvel::test {

// The failure of type E that task ends with (run as runTask runs it); empty when the task ends
// without one. A failure of another kind passes through.
template <typename E, typename T> std::optional<E> raisedBy(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const E &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace quorvel::test
