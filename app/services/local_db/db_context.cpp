/*
 * Runs the database calls of one unit of work, singly or grouped in a transaction. The statement
 * methods pack their arguments into a function for the worker thread and pass it to runLocked,
 * which takes the file's lock for a single call or, inside a transaction, relies on the lock that
 * transaction() holds. The first statement there also carries the BEGIN; transaction() ends it
 * with COMMIT or ROLLBACK, then runs the queued after-commit steps. WholeTransaction does the same
 * within one worker call. Copies of a context share one run state, by which a call that would wait
 * for itself is refused.
 */
#include "services/local_db/db_context.h"

#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"

namespace quorvel {

WholeTransaction::WholeTransaction(SqliteConnection &connection, CommitDurability durability)
    : _connection(connection) {
    // SQLite does not let the synchronous level change inside a transaction, so it is lowered
    // before the BEGIN.
    if (durability == CommitDurability::deferred) {
        _restoreSynchronous = connection.synchronous();
        connection.setSynchronous(1); // NORMAL
    }
    try {
        connection.execute(QStringLiteral("BEGIN IMMEDIATE"));
    } catch (...) {
        // The destructor does not run when the constructor throws, so the level is put back here;
        // otherwise the connection would keep it for later transactions.
        if (_restoreSynchronous) {
            _connection.setSynchronous(*_restoreSynchronous);
        }
        throw;
    }
}

void WholeTransaction::commit() {
    _connection.execute(QStringLiteral("COMMIT"));
    // Set only after COMMIT succeeded: if it throws, the destructor still sends a ROLLBACK.
    _committed = true;
}

WholeTransaction::~WholeTransaction() {
    // A failed statement may have ended the transaction already; the caller gets the first error.
    if (!_committed) {
        try {
            _connection.execute(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
    }
    // Follows the end of the transaction, since the level cannot change inside one. An exception
    // leaving a destructor would end the process, so a failure is only logged.
    if (_restoreSynchronous) {
        try {
            _connection.setSynchronous(*_restoreSynchronous);
        } catch (...) {
            appLog(QStringLiteral("[LocalDatabase] Could not restore the commit durability: ") +
                   errorText(std::current_exception()));
        }
    }
}

DbContext::DbContext(std::shared_ptr<Database> database)
    : _database(std::move(database)), _run(std::make_shared<RunState>()) {}

void DbContext::checkUsable() const {
    if (!_database) {
        throw StateError(QStringLiteral("No database is bound to this context"));
    }
    // The body's context shares the run state, where transactionOpen is true by then, so this case
    // is decided first; otherwise the body's own calls would be refused.
    if (_transaction) {
        if (_transaction->finished) {
            throw StateError(QStringLiteral("The transaction of this context has already ended"));
        }
        return;
    }
    if (_run->transactionOpen) {
        throw StateError(QStringLiteral(
            "A database call outside the open transaction of its own run would wait for that transaction forever"));
    }
}

QCoro::Task<void> DbContext::execute(QString sql, Json args) const {
    std::function<void(SqliteConnection &)> fn = [sql, args](SqliteConnection &c) { c.execute(sql, args); };
    auto running = runLocked<void>(std::move(fn));
    co_await running;
}

QCoro::Task<SqlRows> DbContext::query(QString sql, Json args) const {
    std::function<SqlRows(SqliteConnection &)> fn = [sql, args](SqliteConnection &c) { return c.query(sql, args); };
    auto running = runLocked<SqlRows>(std::move(fn));
    co_return co_await running;
}

QCoro::Task<SqlRows> DbContext::select(QString table, SelectQuery query) const {
    std::function<SqlRows(SqliteConnection &)> fn = [table, query](SqliteConnection &c) {
        return c.select(table, query);
    };
    auto running = runLocked<SqlRows>(std::move(fn));
    co_return co_await running;
}

QCoro::Task<qint64> DbContext::insert(QString table, Json row, ConflictRule rule) const {
    std::function<qint64(SqliteConnection &)> fn = [table, row, rule](SqliteConnection &c) {
        return c.insert(table, row, rule);
    };
    auto running = runLocked<qint64>(std::move(fn));
    co_return co_await running;
}

QCoro::Task<int> DbContext::update(QString table, Json values, QString where, Json whereArgs) const {
    std::function<int(SqliteConnection &)> fn = [table, values, where, whereArgs](SqliteConnection &c) {
        return c.update(table, values, where, whereArgs);
    };
    auto running = runLocked<int>(std::move(fn));
    co_return co_await running;
}

QCoro::Task<int> DbContext::remove(QString table, QString where, Json whereArgs) const {
    std::function<int(SqliteConnection &)> fn = [table, where, whereArgs](SqliteConnection &c) {
        return c.remove(table, where, whereArgs);
    };
    auto running = runLocked<int>(std::move(fn));
    co_return co_await running;
}

QCoro::Task<void> DbContext::transaction(std::function<QCoro::Task<void>(DbContext)> body) const {
    // A joined body neither commits nor rolls back. If it throws and the outer body catches that,
    // its earlier statements stay in the transaction and are committed with the rest.
    if (_transaction) {
        checkUsable();
        auto joined = body(*this);
        co_await joined;
        co_return;
    }
    checkUsable();
    std::shared_ptr<Database> database = _database;
    std::shared_ptr<RunState> run = _run;
    auto guard = co_await database->lock().lock(_turn);
    auto state = std::make_shared<TransactionState>();
    DbContext inner = *this;
    inner._transaction = state;
    run->transactionOpen = true;

    auto watched = caughtFailure([&body, &inner] { return body(inner); });
    std::exception_ptr failure = co_await watched;
    // begun is still false when the body made no statement; then neither COMMIT nor ROLLBACK is
    // sent.
    if (!failure && state->begun) {
        try {
            std::function<void(SqliteConnection &)> commit = [](SqliteConnection &c) {
                c.execute(QStringLiteral("COMMIT"));
            };
            auto committing = database->run<void>(std::move(commit));
            co_await committing;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A failed COMMIT also leads here, because SQLite can leave the transaction open after one.
    if (failure && state->begun) {
        // A statement that failed may have ended the transaction already; a second error from the
        // rollback is of no use to the caller, who gets the first one.
        std::function<void(SqliteConnection &)> rollback = [](SqliteConnection &c) {
            try {
                c.execute(QStringLiteral("ROLLBACK"));
            } catch (...) {
            }
        };
        auto rollingBack = database->run<void>(std::move(rollback));
        co_await rollingBack;
    }
    // These three steps come before the after-commit functions, so that those can use the database
    // again. With finished set, an afterCommit call made from one of them runs at once instead of
    // growing the list while it is being walked.
    state->finished = true;
    run->transactionOpen = false;
    guard.release();
    if (failure) {
        std::rethrow_exception(failure);
    }
    for (auto &fn : state->afterCommit) {
        try {
            fn();
        } catch (...) {
            appLog(QStringLiteral("[LocalDatabase] After-commit step failed: ") + errorText(std::current_exception()));
        }
    }
}

// Outside a transaction an exception from fn reaches the caller; a queued fn's exception is only
// logged, as the commit already stands.
void DbContext::afterCommit(std::function<void()> fn) const {
    if (_transaction && !_transaction->finished) {
        _transaction->afterCommit.push_back(std::move(fn));
        return;
    }
    fn();
}

} // namespace quorvel
