#pragma once

#include "utils/lifetime_guard.h"

#include <utility>

namespace quorvel {

// Clears a busy flag on every way out of a coroutine, but only while its owner still exists.
class ClearOnExit {
public:
    ClearOnExit(LifetimeGuard::Token alive, bool &flag) : _alive(std::move(alive)), _flag(&flag) {}
    ~ClearOnExit() {
        if (_alive) {
            *_flag = false;
        }
    }
    ClearOnExit(const ClearOnExit &) = delete;
    ClearOnExit &operator=(const ClearOnExit &) = delete;

private:
    LifetimeGuard::Token _alive;
    bool *_flag;
};

} // namespace quorvel
