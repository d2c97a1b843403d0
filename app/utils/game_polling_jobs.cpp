/*
 * Runs a list of polling jobs side by side and completes once each has ended. A shared counter
 * links the runs: each guarded run lowers it by one, and the one that reaches zero completes the
 * object the caller awaits.
 */
#include "utils/game_polling_jobs.h"

#include "utils/completion.h"

#include <memory>

namespace quorvel {

namespace {

struct JobsState {
    qsizetype remaining = 0;
    std::shared_ptr<Completion<void>> allEnded = std::make_shared<Completion<void>>();
};

QCoro::Task<void> guardedRun(GamePollingJob job, std::shared_ptr<JobsState> state, Clock *clock) {
    try {
        auto fn = std::make_shared<GamePollingJob>(std::move(job));
        QCoro::Task<void> work = detail::callKeepingAlive<void>(fn);
        auto limited =
            withTimeLimit<void>(std::move(work), kGamePollingJobLimit, *clock, QStringLiteral("GamePolling"));
        co_await limited;
    } catch (...) {
        // A failed or overdue job only ends its own run.
    }
    if (--state->remaining == 0) {
        state->allEnded->setValue();
    }
}

} // namespace

QCoro::Task<void> runIsolatedGamePollingJobs(QList<GamePollingJob> jobs, Clock &clock) {
    if (jobs.isEmpty()) {
        co_return;
    }
    auto state = std::make_shared<JobsState>();
    // Set to the full count before the first job starts: a job may end inside the loop below, and
    // a counter still growing could reach zero too early.
    state->remaining = jobs.size();
    for (auto &job : jobs) {
        guardedRun(std::move(job), state, &clock);
    }
    auto wait = Completion<void>::wait(state->allEnded);
    co_await wait;
}

} // namespace quorvel
