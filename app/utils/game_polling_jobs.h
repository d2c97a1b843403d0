#pragma once

#include "utils/clock.h"
#include "utils/time_limit.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The outcome of one polling read: on failure no value; on success the read's result, which
// may itself be empty when the read returned nothing.
template <typename T> struct GamePollingSnapshot {
    bool succeeded = false;
    std::optional<T> value;
};

namespace detail {
template <typename T> struct PollingValue { using type = T; };
template <typename U> struct PollingValue<std::optional<U>> { using type = U; };
// Calls fn and awaits its work while holding fn: a coroutine lambda's captures live in the
// function object, and given-up work goes on after the caller's frame is gone.
template <typename T> QCoro::Task<T> callKeepingAlive(std::shared_ptr<std::function<QCoro::Task<T>()>> fn) {
    QCoro::Task<T> work = (*fn)();
    if constexpr (std::is_void_v<T>) {
        co_await work;
    } else {
        T value = co_await work;
        co_return value;
    }
}

} // namespace detail

// A read returning std::optional<U> gives a snapshot of U, so "returned nothing" is an empty value.
template <typename T> using GamePollingSnapshotOf = GamePollingSnapshot<typename detail::PollingValue<T>::type>;

// Starts one piece of polling work.
using GamePollingJob = std::function<QCoro::Task<void>()>;

inline constexpr std::chrono::milliseconds kGamePollingJobLimit{4000};
inline constexpr std::chrono::milliseconds kGamePollingReadLimit{4000};

// Starts every job at once, each under its own 4 s limit, none able to stop or fail another;
// completes when each has finished or been given up. A job given up goes on, its outcome is
// ignored. Never throws.
QCoro::Task<void> runIsolatedGamePollingJobs(QList<GamePollingJob> jobs, Clock &clock = Clock::system());

// Runs the read under the limit; a failure, a throw or the limit passing gives a failed
// snapshot instead of an error. Never throws.
template <typename T>
QCoro::Task<GamePollingSnapshotOf<T>> readGamePollingSnapshot(std::function<QCoro::Task<T>()> read,
                                                              std::chrono::milliseconds limit = kGamePollingReadLimit,
                                                              Clock &clock = Clock::system()) {
    GamePollingSnapshotOf<T> snapshot;
    try {
        auto fn = std::make_shared<std::function<QCoro::Task<T>()>>(std::move(read));
        QCoro::Task<T> work = detail::callKeepingAlive<T>(fn);
        auto limited = withTimeLimit<T>(std::move(work), limit, clock, QStringLiteral("GamePolling"));
        T value = co_await limited;
        snapshot.value = std::move(value);
        snapshot.succeeded = true;
    } catch (...) {
        snapshot = GamePollingSnapshotOf<T>{};
    }
    co_return snapshot;
}

} // namespace quorvel
