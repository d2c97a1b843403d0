/*
 * Backs the application's clock with real sources: UTC time, a running elapsed timer and a table
 * of one-shot timers.
 */
#include "utils/clock.h"

#include <supabase/timer_table.h>

#include <QElapsedTimer>

namespace quorvel {

namespace {

class SystemClock final : public Clock {
public:
    // elapsed() is undefined before start(), so counting begins here and monotonicMillis() gives
    // the milliseconds since construction.
    SystemClock() { _monotonic.start(); }

    Timestamp now() const override { return Timestamp::nowUtc(); }

    qint64 monotonicMillis() const override { return _monotonic.elapsed(); }

    TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> callback) override {
        return _timers.start(delay, std::move(callback));
    }

    void cancelTimer(TimerId id) override { _timers.cancel(id); }

private:
    supabase::TimerTable _timers;
    QElapsedTimer _monotonic;
};

} // namespace

Clock &Clock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace quorvel
