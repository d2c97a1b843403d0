#pragma once

#include <QtGlobal>

#include <chrono>
#include <coroutine>
#include <functional>

namespace supabase {

// Wall time and one-shot timers for session expiry and refresh, injectable so that tests move
// time themselves.
class Clock {
public:
    using TimerId = quint64;
    virtual ~Clock() = default;

    virtual qint64 nowMillis() const = 0; // milliseconds since the Unix epoch
    // Runs callback once after delay on the event loop, never synchronously from here.
    virtual TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    virtual void cancelTimer(TimerId id) = 0;

    qint64 nowSeconds() const { return nowMillis() / 1000; }

    // Real time on the event loop of the thread that first asks.
    static Clock &system();
};

namespace detail {
class ClockSleep {
public:
    ClockSleep(Clock &clock, std::chrono::milliseconds delay) : _clock(clock), _delay(delay) {}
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

} // namespace supabase
