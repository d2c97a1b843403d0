#pragma once

#include "utils/completion.h"
#include "utils/errors.h"
#include "utils/lifetime_guard.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <utility>

namespace quorvel {

// What a watched run threw, or null. A struct, as a task cannot carry an exception_ptr as its value.
struct CaughtFailure {
    std::exception_ptr error;
    operator std::exception_ptr() const { return error; }
};

// Awaits the task that start() returns and hands back what it threw instead of throwing it: for
// callers that must tidy up (a busy flag, a pending slot, waiters) before they decide what becomes
// of the failure. start() is called inside the guard, so a throw while the task is made is caught
// too.
template <typename Start> QCoro::Task<CaughtFailure> caughtFailure(Start start) {
    CaughtFailure caught;
    try {
        auto running = start();
        co_await running;
    } catch (...) {
        caught.error = std::current_exception();
    }
    co_return caught;
}

// Awaits task through guarded and answers what it failed with, or nullptr when it succeeded: for
// the callers that go on either way and only report a failure. A gone owner still ends the
// caller with CancelledException, and so does a task that was cancelled.
template <typename T> QCoro::Task<CaughtFailure> guardedFailure(LifetimeGuard::Token alive, QCoro::Task<T> task) {
    try {
        auto running = guarded(std::move(alive), std::move(task));
        co_await running;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        co_return CaughtFailure{std::current_exception()};
    }
    co_return CaughtFailure{};
}

// A watched run's value, or what it threw (the value then stays as made).
template <typename T> struct Caught {
    T value{};
    std::exception_ptr error;
};

// caughtFailure for a run with a value.
template <typename T, typename Start> QCoro::Task<Caught<T>> caughtResult(Start start) {
    Caught<T> caught;
    try {
        auto running = start();
        caught.value = co_await running;
    } catch (...) {
        caught.error = std::current_exception();
    }
    co_return caught;
}

// Settles done with the outcome of a run that caughtFailure watched, and passes a failure on to
// this caller as well.
inline void settleAndRethrow(Completion<void> &done, std::exception_ptr failure) {
    if (failure) {
        done.setError(failure);
        std::rethrow_exception(failure);
    }
    done.setValue();
}

} // namespace quorvel
