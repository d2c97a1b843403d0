#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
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
    // Queues call on the thread of the application object (the Qt thread).
    static void reply(std::function<void()> call);

    bool isWorkerThread() const { return std::this_thread::get_id() == _thread.get_id(); }

private:
    void loop();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    bool _stopping = false;
    std::thread _thread;
};

} // namespace quorvel
