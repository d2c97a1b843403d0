#pragma once

#include "utils/errors.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace quorvel {

// A busy flag with a request for one more run: run() while idle runs the work; run() while
// busy only asks for one more run after the current one, however often it is asked.
class BusyFlag {
public:
    using Work = std::function<QCoro::Task<void>()>;

    bool isBusy() const { return _busy; }
    bool rerunRequested() const { return _again; }

    // Completes when this call's own run (and any run it was folded into) has finished; a
    // caller folded into a running loop returns at once. Failures of a run are passed to the
    // caller that runs the loop, after the requested rerun.
    QCoro::Task<void> run(Work work) {
        if (_busy) {
            _again = true;
            co_return;
        }
        _busy = true;
        std::exception_ptr firstError;
        do {
            _again = false;
            try {
                auto pass = work();
                co_await pass;
            } catch (...) {
                if (!firstError) {
                    firstError = std::current_exception();
                }
            }
        } while (_again);
        _busy = false;
        if (firstError) {
            std::rethrow_exception(firstError);
        }
    }

private:
    bool _busy = false;
    bool _again = false;
};

// Generation counter: each new load takes a generation; a result whose generation is no longer
// current was superseded and is dropped.
class GenerationCounter {
public:
    quint64 next() { return ++_current; }
    quint64 current() const { return _current; }
    bool isCurrent(quint64 generation) const { return generation == _current; }

private:
    quint64 _current = 0;
};

} // namespace quorvel
