#pragma once

#include "services/local_db/sqlite_connection.h"
#include "services/local_db/sqlite_worker.h"
#include "services/local_db/worker_call.h"
#include "utils/async_lock.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <memory>

namespace quorvel {

// One open database file of one account scope. Its connection lives on the worker thread; every
// call is a message to that thread whose reply resumes the caller on the Qt thread. The handle
// stays open for the rest of the process. Work goes through a DbContext, which takes the
// handle's lock so that a transaction holds the file alone across its awaited statements.
class Database {
public:
    Database(std::shared_ptr<SqliteWorker> worker, std::shared_ptr<SqliteConnection> connection, QString scope);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const QString &scope() const { return _scope; }
    const QString &path() const { return _path; }
    // Distinguishes handles even when an address is reused.
    quint64 serial() const { return _serial; }
    AsyncLock &lock() { return _lock; }

    // Runs fn with the connection on the worker thread. It takes no lock: DbContext does. fn must
    // not touch objects of the Qt thread; it gets copies of what it needs.
    template <typename T> QCoro::Task<T> run(std::function<T(SqliteConnection &)> fn);

private:
    std::shared_ptr<SqliteWorker> _worker;
    std::shared_ptr<SqliteConnection> _connection; // released on the worker thread
    QString _scope;
    QString _path;
    quint64 _serial;
    AsyncLock _lock;
};

template <typename T> QCoro::Task<T> Database::run(std::function<T(SqliteConnection &)> fn) {
    SqliteConnection *connection = _connection.get();
    return callOnWorker<T>(_worker.get(), [connection, fn = std::move(fn)] { return fn(*connection); });
}

} // namespace quorvel
