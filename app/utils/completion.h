#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel {

// A one-time result that any number of coroutines can await. The first setValue/setError wins;
// waiters resume in the order they started waiting. Held through shared_ptr so that the
// producer and every waiter keep it alive.
template <typename T>
class Completion {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    bool isDone() const { return _value.index() != 0; }

    template <typename... Args>
    bool setValue(Args &&...args) {
        if (isDone()) {
            return false;
        }
        _value.template emplace<1>(std::forward<Args>(args)...);
        resumeWaiters();
        return true;
    }

    bool setError(std::exception_ptr error) {
        if (isDone()) {
            return false;
        }
        _value.template emplace<2>(std::move(error));
        resumeWaiters();
        return true;
    }

    bool hasError() const { return _value.index() == 2; }
    std::exception_ptr error() const { return hasError() ? std::get<2>(_value) : nullptr; }

    // The result (a copy, so several waiters each get one) or the stored exception, rethrown.
    T result() const {
        if (hasError()) {
            std::rethrow_exception(std::get<2>(_value));
        }
        if constexpr (!std::is_void_v<T>) {
            return std::get<1>(_value);
        }
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<Completion> state) : _state(std::move(state)) {}
        bool await_ready() const noexcept { return _state->isDone(); }
        void await_suspend(std::coroutine_handle<> handle) { _state->_waiters.push_back(handle); }
        T await_resume() const { return _state->result(); }

    private:
        std::shared_ptr<Completion> _state;
    };

    // co_await Completion<T>::wait(state)
    static Awaiter wait(std::shared_ptr<Completion> state) { return Awaiter(std::move(state)); }

private:
    void resumeWaiters() {
        auto waiters = std::move(_waiters);
        _waiters.clear();
        for (auto handle : waiters) {
            handle.resume();
        }
    }

    std::variant<std::monostate, Stored, std::exception_ptr> _value;
    std::vector<std::coroutine_handle<>> _waiters;
};

} // namespace quorvel
