/*
 * Checks that polling jobs run side by side without disturbing one another, and that a single read
 * ends in a snapshot saying whether it succeeded within its limit. A fake clock stands in for real
 * time: coroutines run until they sleep, and advance carries them on, so the tests control the
 * order of events exactly. Results go into shared objects filled by small helper coroutines, which
 * the tests inspect between steps.
 */
#include "utils/game_polling_jobs.h"

#include "../support/fake_clock.h"
#include "../support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;

// Shared by the test and the helper coroutine, so whichever ends last still has valid memory.
struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

// Turns an exception from the awaited task into a field the test can check. done is set on both
// paths and thus means ended, not succeeded.
QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<Outcome> outcome) {
    try {
        co_await task;
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Works like track but also stores the result; if the task throws, out keeps its default.
template <typename T>
QCoro::Task<void> collect(QCoro::Task<GamePollingSnapshot<T>> task, std::shared_ptr<GamePollingSnapshot<T>> out,
                          std::shared_ptr<Outcome> outcome) {
    try {
        *out = co_await task;
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

struct Journal {
    QStringList events;
};

TEST(GamePollingJobsTest, FailingAndSlowJobsDoNotHoldUpTheOthers) {
    // The sleeping jobs hold this clock by reference, so they must have finished before the test
    // ends.
    FakeClock clock;
    auto journal = std::make_shared<Journal>();
    test::LogCapture log;

    QList<GamePollingJob> jobs;
    // With no co_await or co_return in its body this lambda is a plain function, so the exception
    // leaves the call itself before there is a task to await.
    jobs << [journal]() -> QCoro::Task<void> {
        journal->events << QStringLiteral("throws at once");
        throw std::runtime_error("boom");
    };
    jobs << [journal, &clock]() -> QCoro::Task<void> {
        journal->events << QStringLiteral("fails later: started");
        co_await sleepFor(clock, 1s);
        throw std::runtime_error("late boom");
    };
    jobs << [journal, &clock]() -> QCoro::Task<void> {
        journal->events << QStringLiteral("slow: started");
        co_await sleepFor(clock, 10s);
        journal->events << QStringLiteral("slow: finished");
    };
    jobs << [journal, &clock]() -> QCoro::Task<void> {
        journal->events << QStringLiteral("quick: started");
        co_await sleepFor(clock, 200ms);
        journal->events << QStringLiteral("quick: finished");
    };

    auto outcome = std::make_shared<Outcome>();
    track(runIsolatedGamePollingJobs(std::move(jobs), clock), outcome);

    // Every job started without waiting for the one before.
    EXPECT_EQ(journal->events,
              QStringList({"throws at once", "fails later: started", "slow: started", "quick: started"}));
    EXPECT_FALSE(outcome->done);

    // One millisecond short of the four second limit: the late failure at 1 s and the quick job at
    // 200 ms are over, and only the slow job is still awaited.
    clock.advance(3999ms);
    EXPECT_FALSE(outcome->done);
    EXPECT_TRUE(journal->events.contains(QStringLiteral("quick: finished")));

    clock.advance(1ms);
    EXPECT_TRUE(outcome->done);
    // Neither the two failures nor the timeout reach the caller.
    EXPECT_FALSE(outcome->error);
    EXPECT_FALSE(journal->events.contains(QStringLiteral("slow: finished")));

    // The given-up job goes on and finishes on its own; its captures are still alive.
    clock.advance(7s);
    EXPECT_TRUE(journal->events.contains(QStringLiteral("slow: finished")));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(GamePollingJobsTest, EmptyListAndQuickJobsFinishAtOnce) {
    FakeClock clock;
    auto empty = std::make_shared<Outcome>();
    track(runIsolatedGamePollingJobs({}, clock), empty);
    EXPECT_TRUE(empty->done);

    auto count = std::make_shared<int>(0);
    QList<GamePollingJob> jobs;
    for (int i = 0; i < 3; ++i) {
        jobs << [count]() -> QCoro::Task<void> {
            ++*count;
            co_return;
        };
    }
    jobs << GamePollingJob(); // an empty function counts as a job that throws at once
    auto outcome = std::make_shared<Outcome>();
    track(runIsolatedGamePollingJobs(std::move(jobs), clock), outcome);
    EXPECT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(*count, 3);
    // No limit timer may be left behind after jobs that end early.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(GamePollingJobsTest, SnapshotReportsSuccessFailureAndTimeout) {
    FakeClock clock;
    struct Case {
        const char *name;
        std::function<QCoro::Task<int>()> read;
        std::chrono::milliseconds limit;
        std::chrono::milliseconds advance;
        bool succeeded;
        std::optional<int> value;
    };
    // A value on time gives succeeded and the value. A timeout, a throw at the call, a failure
    // later and an empty function all give a snapshot without success and without value, and none
    // of them throws to the caller. The limit is set per call: a read of 10 s passes with 15 s
    // allowed.
    const std::vector<Case> cases = {
        {"value at once", []() -> QCoro::Task<int> { co_return 7; }, 4s, 0ms, true, 7},
        {"value before the limit",
         [&clock]() -> QCoro::Task<int> {
             co_await sleepFor(clock, 3999ms);
             co_return 8;
         },
         4s, 3999ms, true, 8},
        {"limit passes first",
         [&clock]() -> QCoro::Task<int> {
             co_await sleepFor(clock, 5s);
             co_return 9;
         },
         4s, 4s, false, std::nullopt},
        {"own limit of 15 s",
         [&clock]() -> QCoro::Task<int> {
             co_await sleepFor(clock, 10s);
             co_return 10;
         },
         15s, 10s, true, 10},
        {"read throws at once", []() -> QCoro::Task<int> { throw std::runtime_error("no"); }, 4s, 0ms, false,
         std::nullopt},
        {"work fails",
         [&clock]() -> QCoro::Task<int> {
             co_await sleepFor(clock, 1s);
             throw std::runtime_error("later no");
         },
         4s, 1s, false, std::nullopt},
        {"no function", std::function<QCoro::Task<int>()>(), 4s, 0ms, false, std::nullopt},
    };
    for (const auto &c : cases) {
        auto snapshot = std::make_shared<GamePollingSnapshot<int>>();
        auto outcome = std::make_shared<Outcome>();
        collect<int>(readGamePollingSnapshot<int>(c.read, c.limit, clock), snapshot, outcome);
        if (c.advance > 0ms) {
            EXPECT_FALSE(outcome->done) << c.name;
            clock.advance(c.advance);
        }
        EXPECT_TRUE(outcome->done) << c.name;
        EXPECT_FALSE(outcome->error) << c.name;
        EXPECT_EQ(snapshot->succeeded, c.succeeded) << c.name;
        EXPECT_EQ(snapshot->value, c.value) << c.name;
        clock.advance(10s); // let given-up work end before the next case
    }
}

TEST(GamePollingJobsTest, SnapshotDefaultLimitIsFourSeconds) {
    FakeClock clock;
    auto snapshot = std::make_shared<GamePollingSnapshot<int>>();
    auto outcome = std::make_shared<Outcome>();
    std::function<QCoro::Task<int>()> read = [&clock]() -> QCoro::Task<int> {
        // So long a sleep makes the limit the next timer due: 4000 ms against an hour.
        co_await sleepFor(clock, 1h);
        co_return 1;
    };
    collect<int>(readGamePollingSnapshot<int>(read, kGamePollingReadLimit, clock), snapshot, outcome);
    EXPECT_EQ(clock.nextTimerInMillis(), 4000);
    clock.advance(4s);
    EXPECT_TRUE(outcome->done);
    EXPECT_FALSE(snapshot->succeeded);
    // Lets the abandoned read wake up and end while the clock it refers to still exists.
    clock.advance(1h);
}

TEST(GamePollingJobsTest, EmptyResultIsASuccessWithoutValue) {
    FakeClock clock;
    auto snapshot = std::make_shared<GamePollingSnapshot<QString>>();
    auto outcome = std::make_shared<Outcome>();
    std::function<QCoro::Task<std::optional<QString>>()> read = []() -> QCoro::Task<std::optional<QString>> {
        co_return std::nullopt;
    };
    // The optional the read returns becomes the value of the snapshot itself rather than being
    // nested in it, so finding nothing is told from a failure by succeeded alone.
    collect<QString>(readGamePollingSnapshot<std::optional<QString>>(read, 4s, clock), snapshot, outcome);
    EXPECT_TRUE(outcome->done);
    EXPECT_TRUE(snapshot->succeeded);
    EXPECT_FALSE(snapshot->value);
}

} // namespace
} // namespace quorvel
