#pragma once

#include "utils/timestamp.h"

#include <supabase/clock.h>

#include <QtGlobal>

#include <chrono>
#include <coroutine>
#include <functional>

namespace quorvel {

// Time as the application reads it: the wall clock, a monotonic clock and one-shot timers.
// Services take a Clock so that timers, back-off and time limits can be tested without sleeping.
// It is also the backend client's clock, so one object drives request limits, session expiry and
// the application's own timers.
class Clock : public supabase::Clock {
public:
    virtual Timestamp now() const = 0;          // wall clock, UTC
    virtual qint64 monotonicMillis() const = 0; // never goes back
    qint64 nowMillis() const final { return now().microsSinceEpoch() / 1000; }
    // Runs callback once after delay on the event loop; never synchronously from here.
    TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> callback) override = 0;
    // Cancelling a timer that fired or is unknown does nothing.
    void cancelTimer(TimerId id) override = 0;

    // The real clock, on the event loop of the thread that first asks for it.
    static Clock &system();
};

namespace detail {

class SleepAwaiter {
public:
    SleepAwaiter(Clock &clock, std::chrono::milliseconds delay) : _clock(clock), _delay(delay) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        _clock.startTimer(_delay, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Clock &_clock;
    std::chrono::milliseconds _delay;
};

} // namespace detail

// co_await sleepFor(clock, 500ms): resumes after the delay has passed on that clock.
inline detail::SleepAwaiter sleepFor(Clock &clock, std::chrono::milliseconds delay) {
    return detail::SleepAwaiter(clock, delay);
}

} // namespace quorvel
