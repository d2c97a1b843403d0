#include "services/local_db/database.h"

#include <atomic>

namespace quorvel {

namespace {
std::atomic<quint64> nextSerial{1};
}

Database::Database(std::shared_ptr<SqliteWorker> worker, std::shared_ptr<SqliteConnection> connection, QString scope)
    : _worker(std::move(worker)), _connection(std::move(connection)), _scope(std::move(scope)),
      _path(_connection->path()), _serial(nextSerial++) {}

Database::~Database() {
    // The connection closes on the thread that used it.
    _worker->post([connection = std::move(_connection)]() mutable { connection.reset(); });
}

} // namespace quorvel
