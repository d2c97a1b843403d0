#pragma once

#include "services/local_db/sqlite_worker.h"
#include "utils/completion.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <type_traits>

namespace quorvel {

// Runs job on the worker thread; its value or its exception comes back as the worker's reply and
// resumes the caller on the Qt thread. job must not touch objects of the Qt thread. The worker
// outlives every job it runs (its destructor runs the queued ones first).
template <typename T, typename Job> QCoro::Task<T> callOnWorker(SqliteWorker *worker, Job job) {
    auto done = std::make_shared<Completion<T>>();
    worker->post([worker, job = std::move(job), done]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                job();
                worker->reply([done] { done->setValue(); });
            } else {
                auto value = std::make_shared<T>(job());
                worker->reply([done, value] { done->setValue(std::move(*value)); });
            }
        } catch (...) {
            auto error = std::current_exception();
            worker->reply([done, error] { done->setError(error); });
        }
    });
    co_return co_await Completion<T>::wait(done);
}

} // namespace quorvel
