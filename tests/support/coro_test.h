#pragma once

// Runs coroutines to completion inside a test, with a deadline so that a hang fails the test
// instead of the whole suite.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace quorvel::test {

class DeadlineExceeded : public std::runtime_error {
public:
    DeadlineExceeded() : std::runtime_error("coroutine did not finish before the test deadline") {}
};

namespace detail {
template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::optional<T> *value, std::exception_ptr *error, bool *done) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            *value = co_await task;
        }
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
} // namespace detail

// Spins the event loop until task finished; rethrows its exception; throws DeadlineExceeded
// when the deadline (real time) passes first.
template <typename T> T runTask(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(120)) {
    using Stored = std::conditional_t<std::is_void_v<T>, int, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto wrap = [](QCoro::Task<void> t) -> QCoro::Task<int> {
            co_await t;
            co_return 0;
        };
        detail::collect<int>(wrap(std::move(task)), &value, &error, &done);
    } else {
        detail::collect<T>(std::move(task), &value, &error, &done);
    }
    if (!done) {
        QEventLoop loop;
        QTimer poll;
        bool timedOut = false;
        QTimer::singleShot(deadline, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done) {
                loop.quit();
            }
        });
        poll.start(1);
        loop.exec();
        if (timedOut && !done) {
            throw DeadlineExceeded();
        }
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

// Processes pending events (posted calls, zero timers) for limit (real time). The limit's quit
// must be able to fire only inside exec(): a quit that lands before exec() starts (say, while a
// slow handler runs in an extra processEvents call on a loaded machine) is forgotten by exec()
// and the loop would never return.
inline void drainEvents(std::chrono::milliseconds limit = std::chrono::milliseconds(50)) {
    QEventLoop loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
}

// Spins the event loop until done() holds or the real-time limit passes; returns done(). The
// limit is generous because it costs nothing when done() comes true: on a machine busy with
// other builds a sanitizer run can take many times its usual time.
inline bool pollUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limit.count())
            return done();
        // Quick at first, for what comes at once; then at 50 Hz, so that a condition that reads
        // the database (most of the window tests' waits) does not take a core for itself.
        const qint64 waited = elapsed.elapsed();
        const int pause = waited < 100 ? 2 : waited < 1000 ? 8 : 20;
        QEventLoop loop;
        QTimer::singleShot(pause, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace quorvel::test
