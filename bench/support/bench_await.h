#pragma once

// Runs a coroutine to completion on the benchmark's event loop and hands back its result or
// rethrows its failure; the benchmarks time real services, which answer through the loop.

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace quorvel::bench {

template <typename T> T await(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

inline void await(QCoro::Task<void> task) {
    auto wrap = [](QCoro::Task<void> t) -> QCoro::Task<int> {
        co_await t;
        co_return 0;
    };
    await<int>(wrap(std::move(task)));
}

} // namespace quorvel::bench
