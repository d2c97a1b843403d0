#pragma once

#include "utils/app_log.h"
#include "utils/errors.h"

#include <qcoro/qcorotask.h>

namespace quorvel {

namespace detail {
template <typename T> QCoro::Task<void> runLogged(QCoro::Task<T> task, QString tag, QString what) {
    try {
        co_await task;
    } catch (const CancelledException &) {
        // Its owner went away; there is nobody left to tell.
    } catch (...) {
        appLog(QStringLiteral("[%1] %2 failed: %3").arg(tag, what, errorText(std::current_exception())));
    }
}
} // namespace detail

// Starts background work without waiting for it. Its failure is caught and logged as
// "[tag] what failed: error", never lost silently and never thrown at the caller. A task that
// ended because its owner went away (CancelledException) ends quietly.
template <typename T>
void fireAndForget(QCoro::Task<T> task, QString tag, QString what = QStringLiteral("background task")) {
    detail::runLogged<T>(std::move(task), std::move(tag), std::move(what));
}

} // namespace quorvel
