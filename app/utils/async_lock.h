#pragma once

#include <atomic>
#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

namespace quorvel {

// Who waits for a lock: work a user waits for, or background work (the mirror's copy) that may
// let it go first.
enum class LockTurn { foreground, background };

// A lock for coroutines on one event loop: waiters of one turn are served in the order they asked,
// and the guard releases on scope exit, exceptions included. A foreground waiter goes before the
// background ones that wait, so a screen's read waits for the running holder only; after
// kForegroundRun foreground turns in a row one waiting background turn follows, so a busy screen
// never stops the background work.
class AsyncLock {
public:
    static constexpr int kForegroundRun = 8;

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
        Awaiter(AsyncLock *lock, LockTurn turn) : _lock(lock), _turn(turn) {}
        bool await_ready() noexcept {
            if (!_lock->_locked) {
                _lock->_locked = true;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> handle) {
            if (_turn == LockTurn::background) {
                _lock->_background.push_back(handle);
            } else {
                _lock->_foreground.push_back(handle);
                _lock->_foregroundWaiting.fetch_add(1, std::memory_order_relaxed);
            }
        }
        Guard await_resume() noexcept { return Guard(_lock); }

    private:
        AsyncLock *_lock;
        LockTurn _turn;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock &) = delete;
    AsyncLock &operator=(const AsyncLock &) = delete;

    // auto guard = co_await lock.lock();
    Awaiter lock(LockTurn turn = LockTurn::foreground) { return Awaiter(this, turn); }
    bool isLocked() const { return _locked; }
    std::size_t waiterCount() const { return _foreground.size() + _background.size(); }
    // Whether foreground work waits for the holder. Readable from any thread: a background holder's
    // long job on another thread asks it to end its transaction early and let that work go first.
    bool foregroundWaiting() const noexcept { return _foregroundWaiting.load(std::memory_order_relaxed) > 0; }

private:
    void unlock() {
        if (_foreground.empty() && _background.empty()) {
            _locked = false;
            _foregroundInARow = 0;
            return;
        }
        const bool backgroundsTurn =
            !_background.empty() && (_foreground.empty() || _foregroundInARow >= kForegroundRun);
        std::deque<std::coroutine_handle<>> &queue = backgroundsTurn ? _background : _foreground;
        _foregroundInARow = backgroundsTurn || _background.empty() ? 0 : _foregroundInARow + 1;
        // Ownership passes straight to the next waiter, so nobody can overtake it.
        auto next = queue.front();
        queue.pop_front();
        if (!backgroundsTurn) {
            _foregroundWaiting.fetch_sub(1, std::memory_order_relaxed);
        }
        next.resume();
    }

    bool _locked = false;
    int _foregroundInARow = 0;
    std::atomic<int> _foregroundWaiting{0};
    std::deque<std::coroutine_handle<>> _foreground;
    std::deque<std::coroutine_handle<>> _background;
};

} // namespace quorvel
