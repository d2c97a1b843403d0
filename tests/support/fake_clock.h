#pragma once

#include "utils/clock.h"

#include <map>
#include <utility>

namespace quorvel::test {

// A clock that moves only when told to. advance() fires due timers in order of their due time
// (then of their start), each at its own moment, including timers started by fired callbacks.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Timestamp start = Timestamp::parse(u"2026-01-01T12:00:00Z")) : _now(start) {}

    Timestamp now() const override { return _now; }
    qint64 monotonicMillis() const override { return _monotonic; }

    TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> callback) override {
        const TimerId id = ++_nextId;
        _timers.emplace(std::make_pair(_monotonic + std::max<qint64>(0, delay.count()), id), std::move(callback));
        return id;
    }

    void cancelTimer(TimerId id) override {
        for (auto it = _timers.begin(); it != _timers.end(); ++it) {
            if (it->first.second == id) {
                _timers.erase(it);
                return;
            }
        }
    }

    void advance(std::chrono::milliseconds by) {
        const qint64 target = _monotonic + by.count();
        while (!_timers.empty() && _timers.begin()->first.first <= target) {
            auto node = _timers.extract(_timers.begin());
            moveTo(node.key().first);
            node.mapped()();
        }
        moveTo(target);
    }

    // Sets the wall clock without firing timers (a clock change on the device).
    void setNow(Timestamp now) { _now = now; }

    std::size_t pendingTimers() const { return _timers.size(); }
    // Delay until the next timer fires, or -1 when none is pending.
    qint64 nextTimerInMillis() const { return _timers.empty() ? -1 : _timers.begin()->first.first - _monotonic; }

private:
    void moveTo(qint64 monotonic) {
        _now = _now.addMillis(monotonic - _monotonic);
        _monotonic = monotonic;
    }

    Timestamp _now;
    qint64 _monotonic = 0;
    TimerId _nextId = 0;
    std::map<std::pair<qint64, TimerId>, std::function<void()>> _timers;
};

} // namespace quorvel::test
