#pragma once

#include <memory>

namespace quorvel {

// Tells a coroutine whether the object that started it still exists after an await. The object
// owns a LifetimeGuard member; the coroutine keeps a token and checks it after every co_await:
//     auto alive = _lifetime.token();
//     co_await something;
//     if (!alive) co_return;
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

} // namespace quorvel
