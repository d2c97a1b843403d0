#pragma once

#include "utils/clock.h"
#include "utils/time_limit.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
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
        QCoro::Task<T> work = read();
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
