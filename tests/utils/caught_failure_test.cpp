#include "utils/caught_failure.h"

#include "support/coro_test.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvel;

namespace {

QString messageOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// A task that throws only after it was suspended once, as a real write does.
QCoro::Task<int> failAfter(std::shared_ptr<Completion<void>> gate) {
    co_await Completion<void>::wait(gate);
    throw std::runtime_error("late");
}

} // namespace

TEST(CaughtFailure, HandsBackWhatTheRunThrewWhereverItThrew) {
    // Thrown while the task is made: the guard covers the call, not only the await.
    const CaughtFailure early =
        test::runTask(caughtFailure([]() -> QCoro::Task<void> { throw std::runtime_error("early"); }));
    ASSERT_TRUE(early.error);
    EXPECT_EQ(messageOf(early.error), QStringLiteral("early"));

    auto gate = std::make_shared<Completion<void>>();
    Caught<int> late{7, nullptr};
    bool finished = false;
    auto watching = [](std::shared_ptr<Completion<void>> g, Caught<int> *out, bool *done) -> QCoro::Task<void> {
        *out = co_await caughtResult<int>([g] { return failAfter(g); });
        *done = true;
    }(gate, &late, &finished);
    EXPECT_FALSE(finished);
    gate->setValue();
    ASSERT_TRUE(finished);
    EXPECT_EQ(messageOf(late.error), QStringLiteral("late"));
    EXPECT_EQ(late.value, 0); // what a failed run leaves: the value as made, not the caller's

    const Caught<int> answered = test::runTask(caughtResult<int>([]() -> QCoro::Task<int> { co_return 42; }));
    EXPECT_FALSE(answered.error);
    EXPECT_EQ(answered.value, 42);
}

TEST(CaughtFailure, SettleAndRethrowGivesWaitersAndCallerTheSameOutcome) {
    Completion<void> succeeded;
    EXPECT_NO_THROW(settleAndRethrow(succeeded, nullptr));
    EXPECT_TRUE(succeeded.isDone());
    EXPECT_FALSE(succeeded.hasError());

    Completion<void> failed;
    const auto error = std::make_exception_ptr(std::runtime_error("refused"));
    EXPECT_THROW(settleAndRethrow(failed, error), std::runtime_error);
    ASSERT_TRUE(failed.hasError());
    EXPECT_EQ(messageOf(failed.error()), QStringLiteral("refused"));
}
