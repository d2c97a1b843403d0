#pragma once

#include "utils/timestamp.h"

#include <supabase/clock.h>

#include <QtGlobal>

#include <chrono>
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

// co_await sleepFor(clock, 500ms): resumes after the delay has passed on that clock. The backend
// client's awaiter serves, as this Clock is also the client's.
inline supabase::detail::ClockSleep sleepFor(Clock &clock, std::chrono::milliseconds delay) {
    return supabase::detail::ClockSleep(clock, delay);
}

} // namespace quorvel
