#pragma once

#include "services/local_db/database.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// When a commit reaches the disk. `synced` waits for the write-ahead log to be flushed, so the
// change survives a power cut. `deferred` leaves the flush to the next synced commit or checkpoint:
// a power cut may undo it (never a later synced commit, nor corrupt the file), so it is for
// bookkeeping whose loss only repeats work, never loses what a user saved.
enum class CommitDurability { synced, deferred };

// The whole of one transaction inside one call on the worker thread.
class WholeTransaction {
public:
    WholeTransaction(SqliteConnection &connection, CommitDurability durability);
    ~WholeTransaction();
    WholeTransaction(const WholeTransaction &) = delete;
    WholeTransaction &operator=(const WholeTransaction &) = delete;
    void commit();

private:
    SqliteConnection &_connection;
    std::optional<int> _restoreSynchronous;
    bool _committed = false;
};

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

    // The same context for background work (the mirror's copy): its calls let the waiting calls of
    // foreground contexts go first, and keep their order among themselves. An unbound context keeps
    // the turn when the local database binds it.
    DbContext inBackground() const {
        DbContext background = *this;
        background._turn = LockTurn::background;
        return background;
    }
    LockTurn turn() const { return _turn; }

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

    // fn as the whole body of one transaction, in one message to the worker. Called with a
    // transaction's context, fn joins that transaction and its durability.
    template <typename T>
    QCoro::Task<T> runInTransaction(std::function<T(SqliteConnection &)> fn,
                                    CommitDurability durability = CommitDurability::synced) const;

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
    LockTurn _turn = LockTurn::foreground;
};

template <typename T> QCoro::Task<T> DbContext::run(std::function<T(SqliteConnection &)> fn) const {
    return runLocked<T>(std::move(fn));
}

template <typename T>
QCoro::Task<T> DbContext::runInTransaction(std::function<T(SqliteConnection &)> fn, CommitDurability durability) const {
    if (_transaction) {
        auto joined = runLocked<T>(std::move(fn));
        co_return co_await joined;
    }
    checkUsable();
    std::shared_ptr<Database> database = _database;
    auto guard = co_await database->lock().lock(_turn);
    std::function<T(SqliteConnection &)> whole = [fn = std::move(fn), durability](SqliteConnection &connection) -> T {
        WholeTransaction transaction(connection, durability);
        if constexpr (std::is_void_v<T>) {
            fn(connection);
            transaction.commit();
        } else {
            T value = fn(connection);
            transaction.commit();
            return value;
        }
    };
    auto running = database->run<T>(std::move(whole));
    co_return co_await running;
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
    auto guard = co_await database->lock().lock(_turn);
    auto running = database->run<T>(std::move(fn));
    co_return co_await running;
}

} // namespace quorvel
