#pragma once

#include "utils/time_limit.h"

namespace quorvel {

// One run of some work whose result many callers await, each under its own limit if it wants.
// The work starts when the SharedTask is made and runs once, however many callers join or
// give up; copies share the same run.
template <typename T>
class SharedTask {
public:
    explicit SharedTask(QCoro::Task<T> work, QString label = {}) : _state(std::make_shared<Completion<T>>()) {
        detail::driveInto<T>(std::move(work), _state, std::move(label));
    }

    bool isDone() const { return _state->isDone(); }

    QCoro::Task<T> result() const { return awaitState(_state); }

    QCoro::Task<T> result(std::chrono::milliseconds limit, Clock &clock = Clock::system(), QString label = {},
                          QString timeoutMessage = {}) const {
        return withTimeLimit<T>(awaitState(_state), limit, clock, std::move(label), std::move(timeoutMessage));
    }

private:
    static QCoro::Task<T> awaitState(std::shared_ptr<Completion<T>> state) {
        auto wait = Completion<T>::wait(state);
        co_return co_await wait;
    }

    std::shared_ptr<Completion<T>> _state;
};

} // namespace quorvel
