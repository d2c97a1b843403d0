#pragma once

#include "utils/shared_task.h"

#include <functional>
#include <optional>

namespace quorvel {

// At most one run of some work at a time: a caller that arrives while a run is going joins
// it and gets its result; the next caller after it finished starts a new run.
template <typename T>
class SingleFlight {
public:
    using Factory = std::function<QCoro::Task<T>()>;

    explicit SingleFlight(QString label = {}) : _label(std::move(label)) {}

    bool isRunning() const { return _current && !_current->isDone(); }

    QCoro::Task<T> run(Factory factory) {
        if (!isRunning()) {
            ++_runs;
            _current.emplace(factory(), _label);
        }
        SharedTask<T> current = *_current;
        return current.result();
    }

    // How many runs were started, for tests and diagnostics.
    int runCount() const { return _runs; }

private:
    QString _label;
    std::optional<SharedTask<T>> _current;
    int _runs = 0;
};

} // namespace quorvel
