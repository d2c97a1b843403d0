#pragma once

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <exception>

namespace quorvel {

// Awaits one of several reads started together, so that none is dropped while it runs: its value
// goes to target, its failure to failure unless an earlier read's failure is already there.
template <typename T>
QCoro::Task<void> awaitStartedRead(QCoro::Task<T> &reading, T &target, std::exception_ptr &failure) {
    try {
        target = co_await reading;
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
}

} // namespace quorvel
