/*
 * Exercises the coroutine helpers for time limits, shared and joined runs, locking, folded
 * requests, outdated results, detached work and owners that go away. The usual pattern is to hold
 * work at a Gate, check what can be seen while it waits, then complete the gate and check again on
 * the next line. This works because completing a gate or advancing the fake clock resumes the
 * waiting coroutines within that call. Results reach the test through capture, which writes into
 * an Outcome the test owns. Real time passes only in the last test.
 */
#include "utils/async_lock.h"
#include "utils/busy_flag.h"
#include "utils/fire_and_forget.h"
#include "utils/lifetime_guard.h"
#include "utils/shared_task.h"
#include "utils/single_flight.h"
#include "utils/time_limit.h"

#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::test::FakeClock;
using quorvel::test::LogCapture;

namespace {

// Work that finishes when the test says so.
struct Gate {
    // The initialiser gives each Gate its own completion, so a vector of gates holds independent
    // ones. Shared ownership keeps it alive for both the waiting coroutine and the test.
    std::shared_ptr<Completion<int>> state = std::make_shared<Completion<int>>();
    QCoro::Task<int> wait() {
        auto w = Completion<int>::wait(state);
        co_return co_await w;
    }
};

// While done is false the task is still pending. Afterwards either value is set or error holds the
// exception's text.
template <typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    QString error;
};

// Callers drop the returned task: a QCoro coroutine starts at once and runs on without it. The
// Outcome must therefore outlive the awaited task. Setting done last means that whoever sees it
// true can already read the value or the error.
template <typename T> QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T> *out) {
    try {
        out->value = co_await task;
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

} // namespace

TEST(TimeLimit, StopsTheWaitingButNotTheWork) {
    FakeClock clock;
    Gate gate;
    bool continuationRan = false;
    // The pointers are passed as parameters because parameters are copied into the coroutine's
    // frame. Captures would stay in the lambda object, which has to outlive each suspension.
    auto work = [](Gate *g, bool *ran) -> QCoro::Task<int> {
        const int v = co_await g->wait();
        *ran = true; // the work's own continuation
        co_return v;
    };
    Outcome<int> out;
    capture<int>(withTimeLimit<int>(work(&gate, &continuationRan), 2000ms, clock), &out);

    // Pins the exact limit: nothing at 1999 ms, the timeout at 1999 + 1 = 2000 ms.
    clock.advance(1999ms);
    EXPECT_FALSE(out.done);
    clock.advance(1ms);
    ASSERT_TRUE(out.done);
    EXPECT_TRUE(out.error.contains(QStringLiteral("timeout"))) << out.error.toStdString();

    // The caller already has its timeout, yet the work resumes from the gate and runs to its end.
    gate.state->setValue(7);
    EXPECT_TRUE(continuationRan);
}

TEST(TimeLimit, ResultBeforeTheLimitWinsAndCancelsTheTimer) {
    FakeClock clock;
    Gate gate;
    Outcome<int> out;
    capture<int>(withTimeLimit<int>(gate.wait(), 2000ms, clock), &out);
    gate.state->setValue(5);
    ASSERT_TRUE(out.done);
    EXPECT_EQ(out.value, 5);
    // An early result must also remove the timer, or it would stay queued on the clock for a wait
    // that is over.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(TimeLimit, LateFailureIsLoggedAndCustomMessageUsed) {
    LogCapture log;
    FakeClock clock;
    Gate gate;
    Outcome<int> out;
    capture<int>(
        withTimeLimit<int>(gate.wait(), 5s, clock, QStringLiteral("main"), QStringLiteral("Supabase init timeout")),
        &out);
    clock.advance(5s);
    EXPECT_EQ(out.error, QStringLiteral("Supabase init timeout"));
    // By now the caller has received the timeout, so this second failure has nobody left to reach
    // and goes to the log, under the tag given above.
    gate.state->setError(std::make_exception_ptr(AppException(QStringLiteral("boom"))));
    EXPECT_TRUE(log.contains(QStringLiteral("[main] late failure after time limit: boom")));
}

TEST(TimeLimit, EarlyFailurePropagatesUnchanged) {
    FakeClock clock;
    auto failing = []() -> QCoro::Task<int> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine.
        // Without it the exception would leave the call itself instead of being stored in the
        // task.
        throw FormatException(QStringLiteral("bad"));
        co_return 0;
    };
    Outcome<int> out;
    capture<int>(withTimeLimit<int>(failing(), 1s, clock), &out);
    EXPECT_EQ(out.error, QStringLiteral("bad"));
}

TEST(SharedTask, ThreeCallersGetOneRunEachUnderItsOwnLimit) {
    FakeClock clock;
    Gate gate;
    int runs = 0;
    auto work = [](Gate *g, int *count) -> QCoro::Task<int> {
        ++*count;
        co_return co_await g->wait();
    };
    SharedTask<int> shared(work(&gate, &runs));
    Outcome<int> a, b, c;
    capture<int>(shared.result(), &a);
    capture<int>(shared.result(1s, clock), &b);
    capture<int>(shared.result(10s, clock), &c);

    // One second meets b's limit, but not the 10 s of c, and a has none. A limit ends only its own
    // caller's wait; the shared work goes on for the others.
    clock.advance(1s);
    EXPECT_TRUE(b.done);
    EXPECT_TRUE(b.error.contains(QStringLiteral("timeout")));
    EXPECT_FALSE(a.done);
    EXPECT_FALSE(c.done);

    gate.state->setValue(42);
    EXPECT_EQ(a.value, 42);
    EXPECT_EQ(c.value, 42);
    EXPECT_EQ(runs, 1);

    // A caller that comes after the end gets the same result at once.
    Outcome<int> late;
    capture<int>(shared.result(), &late);
    EXPECT_EQ(late.value, 42);
}

TEST(SingleFlight, JoinsWhileRunningAndStartsAnewAfterwards) {
    SingleFlight<int> flight;
    Gate first;
    auto start = [&first] { return first.wait(); };
    Outcome<int> a, b;
    capture<int>(flight.run(start), &a);
    // The second call joins the run in progress and its start function is not called, so runCount
    // stays at 1.
    capture<int>(flight.run(start), &b);
    EXPECT_EQ(flight.runCount(), 1);
    first.state->setValue(1);
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 1);

    Gate second;
    Outcome<int> c;
    // The first run has ended, so this call must start its own. If the old result were kept, c
    // would get 1 instead of 2.
    capture<int>(flight.run([&second] { return second.wait(); }), &c);
    EXPECT_EQ(flight.runCount(), 2);
    second.state->setValue(2);
    EXPECT_EQ(c.value, 2);
}

TEST(AsyncLock, ServesInOrderAndReleasesOnExceptions) {
    AsyncLock lock;
    std::vector<int> order;
    Gate holdFirst;
    // The guard lives in the coroutine's frame, so the lock is released both on a normal return
    // and when the exception unwinds the frame. A null hold lets the caller pass straight through.
    auto critical = [](AsyncLock *l, std::vector<int> *log, int id, Gate *hold, bool fail) -> QCoro::Task<int> {
        auto guard = co_await l->lock();
        log->push_back(id);
        if (hold) {
            co_await hold->wait();
        }
        if (fail) {
            throw AppException(QStringLiteral("failed inside"));
        }
        co_return id;
    };
    Outcome<int> r1, r2, r3, r4;
    capture<int>(critical(&lock, &order, 1, &holdFirst, false), &r1);
    capture<int>(critical(&lock, &order, 2, nullptr, true), &r2);
    capture<int>(critical(&lock, &order, 3, nullptr, false), &r3);
    capture<int>(critical(&lock, &order, 4, nullptr, false), &r4);
    // Caller 1 is parked inside the lock, so only its id is logged and the other three are queued.
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(lock.waiterCount(), 3u);

    // Completing the gate releases caller 1, and the lock passes through 2, 3 and 4 within this
    // one call. Caller 2 throws while holding it, and 3 still gets its turn.
    holdFirst.state->setValue(0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(r2.error, QStringLiteral("failed inside"));
    EXPECT_EQ(r4.value, 4);
    EXPECT_FALSE(lock.isLocked());
}

TEST(AsyncLock, ForegroundWaitersGoFirstYetABusyForegroundNeverStopsTheBackground) {
    AsyncLock lock;
    std::vector<QString> order;
    Gate holdFirst;
    auto critical = [](AsyncLock *l, std::vector<QString> *log, QString id, LockTurn turn,
                       Gate *hold) -> QCoro::Task<int> {
        auto guard = co_await l->lock(turn);
        log->push_back(id);
        if (hold) {
            co_await hold->wait();
        }
        co_return 0;
    };
    // Sized up front because the coroutines keep pointers to the elements, and growing the vector
    // could move them. The test uses kForegroundRun + 8 slots: 1 running, 2 background,
    // kForegroundRun + 2 foreground and 3 in the last part.
    std::vector<Outcome<int>> outcomes(40);
    int next = 0;
    capture<int>(critical(&lock, &order, QStringLiteral("running"), LockTurn::background, &holdFirst),
                 &outcomes[next++]);
    for (const QString &id : {QStringLiteral("b1"), QStringLiteral("b2")}) {
        capture<int>(critical(&lock, &order, id, LockTurn::background, nullptr), &outcomes[next++]);
    }
    // More foreground waiters than one run of foreground turns.
    const int foregroundCount = AsyncLock::kForegroundRun + 2;
    for (int i = 0; i < foregroundCount; ++i) {
        capture<int>(critical(&lock, &order, QStringLiteral("f%1").arg(i), LockTurn::foreground, nullptr),
                     &outcomes[next++]);
    }
    holdFirst.state->setValue(0);

    // After kForegroundRun foreground turns in a row, one background waiter is let in and the
    // counting starts again. With a run of 3 the order would be running, f0, f1, f2, b1, f3, f4,
    // b2.
    std::vector<QString> expected{QStringLiteral("running")};
    for (int i = 0; i < AsyncLock::kForegroundRun; ++i) {
        expected.push_back(QStringLiteral("f%1").arg(i));
    }
    expected.push_back(QStringLiteral("b1"));
    for (int i = AsyncLock::kForegroundRun; i < foregroundCount; ++i) {
        expected.push_back(QStringLiteral("f%1").arg(i));
    }
    expected.push_back(QStringLiteral("b2"));
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(lock.isLocked());

    // A foreground turn that found no background waiter does not count against the next one.
    order.clear();
    Gate holdAgain;
    capture<int>(critical(&lock, &order, QStringLiteral("f-running"), LockTurn::foreground, &holdAgain),
                 &outcomes[next++]);
    capture<int>(critical(&lock, &order, QStringLiteral("b"), LockTurn::background, nullptr), &outcomes[next++]);
    capture<int>(critical(&lock, &order, QStringLiteral("f"), LockTurn::foreground, nullptr), &outcomes[next++]);
    holdAgain.state->setValue(0);
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("f-running"), QStringLiteral("f"), QStringLiteral("b")}));
}

TEST(BusyFlag, RequestsDuringARunGiveExactlyOneMoreRun) {
    BusyFlag flag;
    int runs = 0;
    // One gate more than the two expected runs, so a surplus run would show up in the count
    // instead of making at() throw.
    std::vector<Gate> gates(3);
    // Each run waits at the gate with its own number, which lets the test finish the runs one by
    // one.
    auto work = [&]() -> QCoro::Task<void> {
        Gate &gate = gates.at(std::size_t(runs++));
        co_await gate.wait();
    };
    bool firstDone = false;
    auto runner = [](BusyFlag *f, BusyFlag::Work w, bool *done) -> QCoro::Task<void> {
        co_await f->run(std::move(w));
        *done = true;
    };
    runner(&flag, work, &firstDone);
    EXPECT_TRUE(flag.isBusy());
    bool foldedDone = false;
    for (int i = 0; i < 3; ++i) {
        runner(&flag, work, &foldedDone);
    }
    EXPECT_TRUE(foldedDone); // folded callers do not wait
    EXPECT_EQ(runs, 1);
    // Ending the first run starts the extra one at once. The first caller is not done yet, since
    // its await also covers the run made for the folded requests.
    gates[0].state->setValue(0);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(firstDone);
    gates[1].state->setValue(0);
    EXPECT_TRUE(firstDone);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(flag.isBusy());
}

TEST(GenerationCounter, DropsSupersededResults) {
    GenerationCounter generations;
    // Drawing the second number is enough to outdate the first; nothing has to be cancelled.
    const auto first = generations.next();
    const auto second = generations.next();
    EXPECT_FALSE(generations.isCurrent(first));
    EXPECT_TRUE(generations.isCurrent(second));
}

TEST(FireAndForget, LogsFailuresWithTheTag) {
    LogCapture log;
    auto failing = []() -> QCoro::Task<void> {
        throw AppException(QStringLiteral("network down"));
        co_return;
    };
    // The log line is built from the tag, the label and the exception's text.
    fireAndForget(failing(), QStringLiteral("OfflineSyncWorker"), QStringLiteral("drain"));
    EXPECT_TRUE(log.contains(QStringLiteral("[OfflineSyncWorker] drain failed: network down")));
}

TEST(LifetimeGuard, TokenTellsWhetherTheOwnerSurvivedTheAwait) {
    Gate gate;
    // Starts as true so that the false expected at the end can only have been written by the
    // resumed coroutine.
    bool sawAlive = true;
    auto owner = std::make_unique<LifetimeGuard>();
    auto screenWork = [](LifetimeGuard::Token alive, Gate *g, bool *seen) -> QCoro::Task<void> {
        co_await g->wait();
        *seen = alive.isAlive();
    };
    // The token is copied into the coroutine's frame and can still be asked after the guard itself
    // has been destroyed.
    screenWork(owner->token(), &gate, &sawAlive);
    owner.reset();
    gate.state->setValue(1);
    EXPECT_FALSE(sawAlive);
}

TEST(LifetimeGuard, AGuardedAwaitEndsTheCoroutineOfAGoneOwnerWhateverTheTaskGave) {
    struct Case {
        const char *name;
        bool ownerGoes;
        bool taskFails;
        const char *outcome;
    } cases[] = {
        {"owner stays, value", false, false, "value 7"},
        {"owner stays, failure", false, true, "failure"},
        {"owner goes, value", true, false, "cancelled"},
        {"owner goes, failure", true, true, "cancelled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        auto owner = std::make_unique<LifetimeGuard>();
        QString outcome;
        bool continued = false;
        // Waits before it throws, so in the last case the failure comes after the owner has gone.
        auto failing = [](Gate *g) -> QCoro::Task<int> {
            co_await g->wait();
            throw AppException(QStringLiteral("refused"));
            co_return 0;
        };
        auto screenWork = [](LifetimeGuard::Token alive, QCoro::Task<int> task, QString *out,
                             bool *after) -> QCoro::Task<void> {
            // CancelledException is caught before the catch-all, otherwise a departed owner would
            // be recorded as an ordinary failure.
            try {
                auto waiting = guarded(alive, std::move(task));
                const int value = co_await waiting;
                *out = QStringLiteral("value %1").arg(value);
                *after = true;
            } catch (const CancelledException &) {
                *out = QStringLiteral("cancelled");
            } catch (...) {
                *out = QStringLiteral("failure");
            }
        };
        // Only the chosen branch is evaluated, so one task waits at the gate. Setting 7 later
        // either becomes the result or merely releases the failing task to throw.
        screenWork(owner->token(), c.taskFails ? failing(&gate) : gate.wait(), &outcome, &continued);
        if (c.ownerGoes) {
            owner.reset();
        }
        gate.state->setValue(7);
        EXPECT_EQ(outcome, QString::fromLatin1(c.outcome));
        // The code after the await may run in the first case only. With the owner gone, even a
        // good value must not reach it.
        EXPECT_EQ(continued, !c.ownerGoes && !c.taskFails);
    }
}

TEST(FireAndForget, AWorkWhoseOwnerWentAwayEndsQuietly) {
    LogCapture log;
    Gate gate;
    auto owner = std::make_unique<LifetimeGuard>();
    // The cancellation is not caught here, so it leaves the work and reaches fireAndForget, which
    // must not log it as it logs other failures.
    auto work = [](LifetimeGuard::Token alive, Gate *g) -> QCoro::Task<void> {
        auto waiting = guarded(alive, g->wait());
        co_await waiting;
    };
    fireAndForget(work(owner->token(), &gate), QStringLiteral("Screen"), QStringLiteral("load"));
    owner.reset();
    gate.state->setValue(1);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST(ClockSleep, SleepsOnTheFakeClockAndOnTheRealOne) {
    FakeClock clock;
    bool woke = false;
    auto sleeper = [](Clock *c, bool *flag) -> QCoro::Task<void> {
        co_await sleepFor(*c, 500ms);
        *flag = true;
    };
    sleeper(&clock, &woke);
    clock.advance(499ms);
    EXPECT_FALSE(woke);
    clock.advance(1ms);
    EXPECT_TRUE(woke);
    // The fake clock starts at 12:00:00, and 499 + 1 ms make the half second.
    EXPECT_EQ(clock.now(), Timestamp::parse(u"2026-01-01T12:00:00.500Z"));

    auto real = []() -> QCoro::Task<int> {
        co_await sleepFor(Clock::system(), 5ms);
        co_return 1;
    };
    // Nobody advances the system clock by hand, so runTask has to wait until the real sleep is
    // over.
    EXPECT_EQ(quorvel::test::runTask(real()), 1);
}
