#pragma once

#include "utils/completion.h"
#include "utils/fire_and_forget.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

namespace quorvel {

// Commits one draft entry once, however often and from wherever the commit is asked for: calls
// that overlap share one run, a success is kept for good, and a failure reaches every caller
// waiting then and leaves the guard idle, so the next call tries again.
template <typename T> class GameLogDraftCommit {
public:
    using Operation = std::function<QCoro::Task<T>()>;

    GameLogDraftCommit() : _slot(std::make_shared<Slot>()) {}
    GameLogDraftCommit(const GameLogDraftCommit &) = delete;
    GameLogDraftCommit &operator=(const GameLogDraftCommit &) = delete;

    // The stored commit's result, or the result of operation started now. Never throws itself:
    // every failure arrives through the returned task.
    QCoro::Task<T> run(Operation operation) {
        std::shared_ptr<Completion<T>> commit = _slot->commit;
        if (!commit) {
            // Stored before the operation starts, so a call that arrives meanwhile joins it. An
            // operation that fails at once has cleared the slot again when drive returns.
            commit = std::make_shared<Completion<T>>();
            _slot->commit = commit;
            fireAndForget(drive(std::move(operation), commit, _slot), QStringLiteral("GameLogDraftCommit"),
                          QStringLiteral("draft commit"));
        }
        return awaitCommit(commit);
    }

    bool committing() const { return _slot->commit && !_slot->commit->isDone(); }
    bool committed() const { return _slot->commit && _slot->commit->isDone() && !_slot->commit->hasError(); }

private:
    struct Slot {
        std::shared_ptr<Completion<T>> commit;
    };

    static QCoro::Task<T> awaitCommit(std::shared_ptr<Completion<T>> commit) {
        auto wait = Completion<T>::wait(commit);
        co_return co_await wait;
    }

    // Holds the slot weakly: a guard dropped while its commit runs still completes the waiters.
    static QCoro::Task<void> drive(Operation operation, std::shared_ptr<Completion<T>> commit,
                                   std::weak_ptr<Slot> slot) {
        try {
            auto running = operation();
            T value = co_await running;
            commit->setValue(std::move(value));
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // Idle first: a waiter that retries as soon as it sees the error starts a new run.
            if (auto held = slot.lock(); held && held->commit == commit) {
                held->commit.reset();
            }
            commit->setError(error);
        }
    }

    std::shared_ptr<Slot> _slot;
};

} // namespace quorvel
