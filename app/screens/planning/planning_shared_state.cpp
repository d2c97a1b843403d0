/*
 * Awaits a write and turns its outcome into a notice: a failure answers false and skips the
 * reload, while a success is announced before the reload starts, so the notice does not wait for
 * it.
 */
#include "screens/planning/planning_shared_state.h"

#include "utils/caught_failure.h"

namespace quorvel {

QCoro::Task<bool> PlanningState::change(LifetimeGuard::Token alive, QCoro::Task<void> write, QString failureText,
                                        QString successText, std::function<QCoro::Task<void>()> reload) {
    auto writing = guardedFailure(alive, std::move(write));
    if (const std::exception_ptr failure = co_await writing) {
        emit notice(PlanningNoticeKind::error, failureText);
        co_return false;
    }
    emit notice(PlanningNoticeKind::success, successText);
    auto reloading = guarded(alive, reload());
    co_await reloading;
    co_return true;
}

} // namespace quorvel
