#pragma once

// A writing device's statements, run on a connection and thread of their own, one at a time and in
// order: from the gateway's thread a bench could not see a change until the insert's answer came
// back, while readers on their own threads get it at commit.

#include "backend_harness.h"

#include <libpq-fe.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::bench {

class StatementWriter {
public:
    StatementWriter() : _thread([this] { run(); }) {}
    ~StatementWriter() {
        {
            std::lock_guard lock(_mutex);
            _done = true;
        }
        _wake.notify_one();
        _thread.join();
    }
    StatementWriter(const StatementWriter &) = delete;
    StatementWriter &operator=(const StatementWriter &) = delete;

    void post(std::string statement, std::vector<std::string> params = {}) {
        {
            std::lock_guard lock(_mutex);
            _jobs.push_back({std::move(statement), std::move(params)});
        }
        _wake.notify_one();
    }
    bool failed() const { return _failed.load(); }

private:
    struct Job {
        std::string statement;
        std::vector<std::string> params;
    };
    void run() {
        PGconn *conn = PQconnectdb(test::BackendHarness::instance().adminConninfo().c_str());
        if (PQstatus(conn) != CONNECTION_OK)
            _failed = true;
        for (;;) {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [&] { return _done || !_jobs.empty(); });
            if (_jobs.empty())
                break;
            Job job = std::move(_jobs.front());
            _jobs.pop_front();
            lock.unlock();
            std::vector<const char *> values;
            for (const auto &p : job.params)
                values.push_back(p.c_str());
            PGresult *r = PQexecParams(conn, job.statement.c_str(), int(values.size()), nullptr, values.data(), nullptr,
                                       nullptr, 0);
            if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
                std::fprintf(stderr, "writer: %s", PQerrorMessage(conn));
                _failed = true;
            }
            PQclear(r);
        }
        PQfinish(conn);
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Job> _jobs;
    bool _done = false;
    std::atomic<bool> _failed = false;
    std::thread _thread;
};

} // namespace quorvel::bench
