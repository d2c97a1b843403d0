#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvel {

// The one background thread on which every SQLite call of the local database runs. Jobs run in
// the order they were posted; their replies go back to the application's event loop as queued
// calls, so the Qt thread never waits on SQLite.
class SqliteWorker {
public:
    SqliteWorker();
    // Runs the jobs still queued, then ends the thread.
    ~SqliteWorker();
    SqliteWorker(const SqliteWorker &) = delete;
    SqliteWorker &operator=(const SqliteWorker &) = delete;

    void post(std::function<void()> job);
    // Queues call on the thread of the application object (the Qt thread). A job calls it for
    // its answer, so the work counts as open until the answer has run.
    void reply(std::function<void()> call);

    // Jobs not yet finished plus answers not yet run on the Qt thread. Shutdown waits for zero,
    // so no caller resumes after the objects it resumes into are gone.
    int openWork() const { return _open->load(); }

    bool isWorkerThread() const { return std::this_thread::get_id() == _thread.get_id(); }

private:
    void loop();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    bool _stopping = false;
    // Shared with queued answers, which may run after the worker is gone.
    std::shared_ptr<std::atomic<int>> _open = std::make_shared<std::atomic<int>>(0);
    std::thread _thread;
};

} // namespace quorvel
