#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

namespace quorvel {

// A lock for coroutines on one event loop: waiters are served in the order they asked, and
// the guard releases on scope exit, exceptions included.
class AsyncLock {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncLock *lock) : _lock(lock) {}
        Guard(Guard &&other) noexcept : _lock(std::exchange(other._lock, nullptr)) {}
        Guard &operator=(Guard &&other) noexcept {
            if (this != &other) {
                release();
                _lock = std::exchange(other._lock, nullptr);
            }
            return *this;
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { release(); }

        void release() {
            if (auto *lock = std::exchange(_lock, nullptr)) {
                lock->unlock();
            }
        }

    private:
        AsyncLock *_lock = nullptr;
    };

    class Awaiter {
    public:
        explicit Awaiter(AsyncLock *lock) : _lock(lock) {}
        bool await_ready() noexcept {
            if (!_lock->_locked) {
                _lock->_locked = true;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> handle) { _lock->_waiters.push_back(handle); }
        Guard await_resume() noexcept { return Guard(_lock); }

    private:
        AsyncLock *_lock;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock &) = delete;
    AsyncLock &operator=(const AsyncLock &) = delete;

    // auto guard = co_await lock.lock();
    Awaiter lock() { return Awaiter(this); }
    bool isLocked() const { return _locked; }
    std::size_t waiterCount() const { return _waiters.size(); }

private:
    void unlock() {
        if (_waiters.empty()) {
            _locked = false;
            return;
        }
        // Ownership passes straight to the next waiter, so nobody can overtake it.
        auto next = _waiters.front();
        _waiters.pop_front();
        next.resume();
    }

    bool _locked = false;
    std::deque<std::coroutine_handle<>> _waiters;
};

} // namespace quorvel
