#pragma once

#include "services/local_db/database.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// The database of one unit of work, pinned when the work starts: the handle of the account scope
// that was signed in then, whatever account signs in while the work runs. Every call the work
// makes takes this context, so a run that started for one account never reaches another
// account's file. A default-constructed context is unbound; the local database resolves the
// current account's file for it.
//
// Calls outside a transaction wait for a running transaction on the same handle. Inside a
// transaction, the body receives a context of its own; a call made with the run's outer context
// while the run holds a transaction open would wait for that very transaction, so it is refused
// at once with a StateError instead.
class DbContext {
public:
    DbContext() = default;
    DbContext(std::shared_ptr<Database> database);

    bool isBound() const { return _database != nullptr; }
    const std::shared_ptr<Database> &database() const { return _database; }
    QString scope() const { return _database ? _database->scope() : QString(); }
    bool inTransaction() const { return _transaction != nullptr; }

    QCoro::Task<void> execute(QString sql, Json args = Json::array()) const;
    QCoro::Task<SqlRows> query(QString sql, Json args = Json::array()) const;
    QCoro::Task<SqlRows> select(QString table, SelectQuery query) const;
    QCoro::Task<qint64> insert(QString table, Json row, ConflictRule rule = ConflictRule::none) const;
    QCoro::Task<int> update(QString table, Json values, QString where, Json whereArgs) const;
    QCoro::Task<int> remove(QString table, QString where, Json whereArgs) const;

    // Several statements in one message to the worker (fn runs there; see Database::run).
    template <typename T> QCoro::Task<T> run(std::function<T(SqliteConnection &)> fn) const;

    // Runs body in one transaction ("BEGIN IMMEDIATE" … "COMMIT", "ROLLBACK" when body throws).
    // Other callers on the handle wait until it ends. Called with a transaction's context, body
    // joins that transaction.
    QCoro::Task<void> transaction(std::function<QCoro::Task<void>(DbContext)> body) const;

    // fn as the whole body of one transaction, in one message to the worker.
    template <typename T> QCoro::Task<T> runInTransaction(std::function<T(SqliteConnection &)> fn) const;

    // Runs fn once the changes made through this context are committed: at once outside a
    // transaction, after the outermost commit inside one, never when it rolls back. Change keys go
    // out this way.
    void afterCommit(std::function<void()> fn) const;

private:
    struct RunState {
        bool transactionOpen = false;
    };
    struct TransactionState {
        bool begun = false;
        bool finished = false;
        std::vector<std::function<void()>> afterCommit;
    };

    template <typename T> QCoro::Task<T> runLocked(std::function<T(SqliteConnection &)> fn) const;
    void checkUsable() const;

    std::shared_ptr<Database> _database;
    std::shared_ptr<RunState> _run;
    std::shared_ptr<TransactionState> _transaction;
};

template <typename T> QCoro::Task<T> DbContext::run(std::function<T(SqliteConnection &)> fn) const {
    return runLocked<T>(std::move(fn));
}

template <typename T> QCoro::Task<T> DbContext::runInTransaction(std::function<T(SqliteConnection &)> fn) const {
    using Stored = std::conditional_t<std::is_void_v<T>, int, T>;
    auto result = std::make_shared<std::optional<Stored>>();
    std::function<QCoro::Task<void>(DbContext)> body = [fn, result](DbContext tx) -> QCoro::Task<void> {
        auto running = tx.run<T>(fn);
        if constexpr (std::is_void_v<T>) {
            co_await running;
        } else {
            result->emplace(co_await running);
        }
    };
    auto running = transaction(body);
    co_await running;
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(**result);
    }
}

template <typename T> QCoro::Task<T> DbContext::runLocked(std::function<T(SqliteConnection &)> fn) const {
    checkUsable();
    std::shared_ptr<Database> database = _database;
    if (auto transaction = _transaction) {
        if (!transaction->begun) {
            // The first statement carries the BEGIN, which saves a round trip per transaction.
            transaction->begun = true;
            std::function<T(SqliteConnection &)> first = [fn = std::move(fn)](SqliteConnection &connection) {
                connection.execute(QStringLiteral("BEGIN IMMEDIATE"));
                return fn(connection);
            };
            auto running = database->run<T>(std::move(first));
            co_return co_await running;
        }
        auto running = database->run<T>(std::move(fn));
        co_return co_await running;
    }
    auto guard = co_await database->lock().lock();
    auto running = database->run<T>(std::move(fn));
    co_return co_await running;
}

} // namespace quorvel
