#pragma once

#include "utils/clock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace quorvel {

// A tick every period on a clock whose timers fire once: each tick arms the next one. Destroying
// it stops the ticks, also from inside a tick.
class RepeatingTick {
public:
    RepeatingTick(Clock &clock, std::chrono::milliseconds period, std::function<void()> tick)
        : _clock(clock), _period(period), _tick(std::move(tick)) {
        arm();
    }
    ~RepeatingTick() {
        *_alive = false;
        _clock.cancelTimer(_timer);
    }
    RepeatingTick(const RepeatingTick &) = delete;
    RepeatingTick &operator=(const RepeatingTick &) = delete;

private:
    void arm() {
        std::weak_ptr<bool> weak = _alive;
        _timer = _clock.startTimer(_period, [this, weak] {
            const auto living = weak.lock();
            if (!living || !*living) {
                return;
            }
            arm();
            _tick();
        });
    }

    Clock &_clock;
    std::chrono::milliseconds _period;
    std::function<void()> _tick;
    Clock::TimerId _timer = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace quorvel
