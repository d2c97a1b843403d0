/*
 * Runs posted jobs one after another on a single thread and sends their answers back through the
 * application's event loop. Jobs and answers share one counter, raised before queueing and lowered
 * after running.
 */
#include "services/local_db/sqlite_worker.h"

#include "utils/app_log.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quorvel {

// _thread is declared last, so the mutex, queue and counter exist before loop() touches them.
SqliteWorker::SqliteWorker() : _thread([this] { loop(); }) {}

SqliteWorker::~SqliteWorker() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _thread.join();
}

void SqliteWorker::post(std::function<void()> job) {
    ++*_open;
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
}

void SqliteWorker::reply(std::function<void()> call) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        appLog(QStringLiteral("[LocalDatabase] A database reply was dropped: no application object"));
        return;
    }
    ++*_open;
    QMetaObject::invokeMethod(
        app,
        [open = _open, call = std::move(call)] {
            // Counted down even when the resumed caller throws through here.
            struct Done {
                std::atomic<int> &open;
                ~Done() { --open; }
            } done{*open};
            call();
        },
        Qt::QueuedConnection);
}

void SqliteWorker::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            // The wait ends with an empty queue only when stopping.
            if (_jobs.empty()) {
                return;
            }
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        // Jobs catch their own failures and reply with them.
        job();
        // Lowered after the job, whose reply has already raised it: 1, 2, then 1 while the answer
        // waits, never 0 in between.
        --*_open;
    }
}

} // namespace quorvel
