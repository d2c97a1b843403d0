/*
 * Supplies the current time in milliseconds and one-shot timers built on QTimer, through one clock
 * object per thread. SystemClock passes timer calls to its TimerTable, which keeps live timers
 * under growing ids. An entry leaves the table when its timer fires or when it is cancelled,
 * whichever comes first.
 */
#include "supabase/clock.h"
#include "supabase/timer_table.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace supabase {

namespace {
class SystemClock final : public Clock {
public:
    qint64 nowMillis() const override { return QDateTime::currentMSecsSinceEpoch(); }

    TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> callback) override {
        return _timers.start(delay, std::move(callback));
    }

    void cancelTimer(TimerId id) override { _timers.cancel(id); }

private:
    TimerTable _timers;
};
} // namespace

Clock::TimerId TimerTable::start(std::chrono::milliseconds delay, std::function<void()> callback) {
    const Clock::TimerId id = ++_nextId;
    auto *timer = new QTimer(&_owner);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &_owner, [this, id, timer, callback = std::move(callback)] {
        // Removing the entry before the callback runs means a cancel() of this id from inside the
        // callback finds nothing.
        _timers.remove(id);
        timer->deleteLater();
        callback();
    });
    _timers.insert(id, timer);
    // A negative delay such as -5 ms is raised to zero and fires from the event loop, not inside
    // start().
    timer->start(std::max(delay, std::chrono::milliseconds(0)));
    return id;
}

void TimerTable::cancel(Clock::TimerId id) {
    if (QTimer *timer = _timers.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

Clock &Clock::system() {
    // Timers belong to the thread that starts them, and the table of them is not shared.
    thread_local SystemClock clock;
    return clock;
}

} // namespace supabase
