#pragma once

#include "supabase/clock.h"

#include <QHash>
#include <QObject>

#include <chrono>
#include <functional>

class QTimer;

namespace supabase {

// One-shot QTimers by id on the thread that owns the table: what the real clocks run their timers on.
class TimerTable {
public:
    // Runs callback once after delay (a negative one counts as none) on this thread's event loop.
    Clock::TimerId start(std::chrono::milliseconds delay, std::function<void()> callback);
    // Cancelling a timer that fired or is unknown does nothing.
    void cancel(Clock::TimerId id);

private:
    QObject _owner;
    QHash<Clock::TimerId, QTimer *> _timers;
    Clock::TimerId _nextId = 0;
};

} // namespace supabase
