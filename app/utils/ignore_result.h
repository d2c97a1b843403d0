#pragma once

#include <qcoro/qcorotask.h>

namespace quorvel {

// Awaits task and drops its value, for a caller that takes work without a result.
template <typename T> QCoro::Task<void> ignoreResult(QCoro::Task<T> task) {
    co_await task;
}

} // namespace quorvel
