#include "utils/clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

namespace quorvel {

namespace {

class SystemClock final : public Clock {
public:
    SystemClock() { _monotonic.start(); }

    Timestamp now() const override { return Timestamp::nowUtc(); }

    qint64 monotonicMillis() const override { return _monotonic.elapsed(); }

    TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> callback) override {
        const TimerId id = ++_nextId;
        auto *timer = new QTimer(&_owner);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, &_owner, [this, id, timer, callback = std::move(callback)] {
            _timers.remove(id);
            timer->deleteLater();
            callback();
        });
        _timers.insert(id, timer);
        timer->start(std::max<qint64>(0, delay.count()));
        return id;
    }

    void cancelTimer(TimerId id) override {
        if (QTimer *timer = _timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    QObject _owner;
    QHash<TimerId, QTimer *> _timers;
    TimerId _nextId = 0;
    QElapsedTimer _monotonic;
};

} // namespace

Clock &Clock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace quorvel
