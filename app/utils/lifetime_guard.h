#pragma once

#include "utils/errors.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace quorvel {

// Tells a coroutine whether the object that started it still exists after an await. The object
// owns a LifetimeGuard member; the coroutine takes a token and awaits through it:
//     auto alive = _lifetime.token();
//     auto reading = guarded(alive, _env.read());
//     auto rows = co_await reading; // the owner is alive here, or the coroutine has ended
class LifetimeGuard {
public:
    class Token {
    public:
        Token() = default;
        explicit operator bool() const { return !_flag.expired(); }
        bool isAlive() const { return !_flag.expired(); }

    private:
        friend class LifetimeGuard;
        explicit Token(std::weak_ptr<int> flag) : _flag(std::move(flag)) {}
        std::weak_ptr<int> _flag;
    };

    LifetimeGuard() : _flag(std::make_shared<int>(0)) {}
    LifetimeGuard(const LifetimeGuard &) = delete;
    LifetimeGuard &operator=(const LifetimeGuard &) = delete;

    Token token() const { return Token(_flag); }
    // Ends every token early, as when a screen is closed but not yet destroyed.
    void invalidate() { _flag = std::make_shared<int>(0); }

private:
    std::shared_ptr<int> _flag;
};

// Throws CancelledException when the owner behind alive is gone.
inline void throwIfGone(const LifetimeGuard::Token &alive) {
    if (!alive) {
        throw CancelledException(QStringLiteral("the owner went away during an await"));
    }
}

// Awaits task and ends the awaiting coroutine with CancelledException when the owner went away
// meanwhile, whether the task succeeded or failed: nothing after the await runs for a gone owner.
// A try block around a guarded await lets it pass (catch (const CancelledException &) { throw; }
// before a catch (...)); fireAndForget ends such a coroutine quietly.
template <typename T> QCoro::Task<T> guarded(LifetimeGuard::Token alive, QCoro::Task<T> task) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
        throwIfGone(alive);
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await task);
        } catch (...) {
            failure = std::current_exception();
        }
        throwIfGone(alive);
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return std::move(*value);
    }
}

} // namespace quorvel
