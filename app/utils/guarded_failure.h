#pragma once

#include "utils/errors.h"
#include "utils/lifetime_guard.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <utility>

namespace quorvel {

// What a task failed with, as a result: a task cannot carry an exception_ptr itself, as it keeps
// its own beside the value.
struct TaskFailure {
    std::exception_ptr error;
    operator std::exception_ptr() const { return error; }
};

// Awaits task through guarded and answers what it failed with, or nullptr when it succeeded: for
// the callers that go on either way and only report a failure. A gone owner still ends the
// caller with CancelledException, and so does a task that was cancelled.
template <typename T> QCoro::Task<TaskFailure> guardedFailure(LifetimeGuard::Token alive, QCoro::Task<T> task) {
    try {
        auto running = guarded(std::move(alive), std::move(task));
        co_await running;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        co_return TaskFailure{std::current_exception()};
    }
    co_return TaskFailure{};
}

} // namespace quorvel
