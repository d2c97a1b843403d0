#pragma once

#include "support/fake_clock.h"

#include <supabase/clock.h>

#include <chrono>
#include <functional>
#include <utility>

namespace quorvel::test {

// The backend library's clock over a FakeClock of its own (fake): token expiry, refresh ticks,
// heartbeats and back-off move only when a test advances it.
class LibraryClock final : public supabase::Clock {
public:
    qint64 nowMillis() const override { return fake.now().microsSinceEpoch() / 1000; }
    TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> callback) override {
        return fake.startTimer(delay, std::move(callback));
    }
    void cancelTimer(TimerId id) override { fake.cancelTimer(id); }

    FakeClock fake;
};

} // namespace quorvel::test
