#pragma once

#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/completion.h"
#include "utils/errors.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace quorvel {

namespace detail {

// Awaits work and puts its outcome into state. Once the waiting side has given up (the limit
// passed), a late failure has nobody left to see it, so it is logged here.
template <typename T>
QCoro::Task<void> driveInto(QCoro::Task<T> work, std::shared_ptr<Completion<T>> state, QString label) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await work;
            state->setValue();
        } else {
            T value = co_await work;
            state->setValue(std::move(value));
        }
    } catch (...) {
        const auto error = std::current_exception();
        if (!state->setError(error)) {
            appLog(QStringLiteral("[%1] late failure after time limit: %2")
                       .arg(label.isEmpty() ? QStringLiteral("async") : label, errorText(error)));
        }
    }
}

} // namespace detail

// Waits at most limit for work. When the limit passes first, throws TimeoutException (with
// timeoutMessage when given); the work itself goes on, and its late result or failure reaches
// its own continuations (a late failure is logged under label).
template <typename T>
QCoro::Task<T> withTimeLimit(QCoro::Task<T> work, std::chrono::milliseconds limit, Clock &clock = Clock::system(),
                             QString label = {}, QString timeoutMessage = {}) {
    auto state = std::make_shared<Completion<T>>();
    detail::driveInto<T>(std::move(work), state, label);
    Clock::TimerId timer = 0;
    if (!state->isDone()) {
        timer = clock.startTimer(limit, [state, limit, timeoutMessage] {
            state->setError(std::make_exception_ptr(timeLimitPassed(limit, timeoutMessage)));
        });
    }
    auto wait = Completion<T>::wait(state);
    try {
        if constexpr (std::is_void_v<T>) {
            co_await wait;
            clock.cancelTimer(timer);
        } else {
            T value = co_await wait;
            clock.cancelTimer(timer);
            co_return value;
        }
    } catch (...) {
        clock.cancelTimer(timer);
        throw;
    }
}

} // namespace quorvel
