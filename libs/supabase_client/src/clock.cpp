#include "supabase/clock.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>

#include <memory>

namespace supabase {

namespace {
class SystemClock final : public Clock {
public:
    qint64 nowMillis() const override { return QDateTime::currentMSecsSinceEpoch(); }

    TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> callback) override {
        const TimerId id = ++_nextId;
        auto *timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, callback = std::move(callback)] {
            _timers.remove(id);
            timer->deleteLater();
            callback();
        });
        _timers.insert(id, timer);
        timer->start(delay);
        return id;
    }

    void cancelTimer(TimerId id) override {
        if (QTimer *timer = _timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    TimerId _nextId = 0;
    QHash<TimerId, QTimer *> _timers;
};
} // namespace

Clock &Clock::system() {
    // Timers belong to the thread that starts them, and the table of them is not shared.
    thread_local SystemClock clock;
    return clock;
}

} // namespace supabase
