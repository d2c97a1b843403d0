#pragma once

// A coroutine started now whose outcome the test reads later, while it moves a fake clock or
// answers for a fake server in between.

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel::test {

template <typename T> struct Started {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

// Runs task to its end on its own; the state tells the test how it ended.
template <typename T> std::shared_ptr<Started<T>> start(QCoro::Task<T> task) {
    auto state = std::make_shared<Started<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Started<T>> s) -> QCoro::Task<void> {
        try {
            s->value = co_await t;
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    return state;
}

} // namespace quorvel::test
