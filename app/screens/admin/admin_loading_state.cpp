/*
 * Runs a page's read under the lifetime token: a failure is handed to failed, then done runs
 * either way, while a cancel is rethrown and skips both.
 */
#include "screens/admin/admin_loading_state.h"

#include "utils/errors.h"

#include <utility>

namespace quorvel::admin {

QCoro::Task<void> AdminLoadingState::read(Read read, Failed failed, std::function<void()> done) {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto reading = read(alive);
        co_await reading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        failed(std::current_exception());
    }
    done();
}

} // namespace quorvel::admin
