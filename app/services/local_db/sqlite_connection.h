#pragma once

#include "utils/errors.h"
#include "utils/json_utils.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel {

// One result row: column name to value (null, integer, real or text).
using SqlRows = std::vector<Json>;

// A failed SQLite call, with SQLite's primary and extended result codes.
class SqliteException : public AppException {
public:
    SqliteException(int code, int extendedCode, const QString &message)
        : AppException(message), _code(code), _extendedCode(extendedCode) {}
    int code() const { return _code; }
    int extendedCode() const { return _extendedCode; }
    // The file is not a database or its content is damaged.
    bool isCorruption() const;

private:
    int _code;
    int _extendedCode;
};

enum class ConflictRule { none, replace, ignore };

// What a reader keeps with one connection between its calls (a table it patches from the rows
// changed since, say). Dropped before the connection closes.
class ConnectionCache {
public:
    virtual ~ConnectionCache() = default;
};

// What a select reads: the columns (all when empty), the condition with "?" arguments, the
// order and the limit.
struct SelectQuery {
    QStringList columns;
    QString where;
    Json whereArgs = Json::array();
    QString orderBy = {};
    int limit = -1;
};

// One open SQLite connection. It is used only on the database worker thread; the rest of the
// application reaches it through messages to that thread (Database).
class SqliteConnection {
public:
    // Opens (and creates when missing) the file at path; throws SqliteException.
    static std::unique_ptr<SqliteConnection> open(const QString &path);
    // Opens the file at path for reading only; it is neither created nor changed. immutable also
    // leaves the write-ahead log and the lock files alone, for a file nobody writes any more.
    static std::unique_ptr<SqliteConnection> openReadOnly(const QString &path, bool immutable);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Runs one statement with positional arguments and discards its rows.
    void execute(const QString &sql, const Json &args = Json::array());
    // Runs statements without arguments, one after the other.
    void executeScript(const QString &sql);
    SqlRows query(const QString &sql, const Json &args = Json::array());
    // The rows query() gives, handed to visit one at a time in one map that each row fills again
    // (its keys kept, its values overwritten): a long list is mapped to records without building
    // and freeing a map per row. visit must copy what it keeps.
    void forEachRow(const QString &sql, const Json &args, const std::function<void(const Json &)> &visit);
    // The first column of the first row, or null when there is none.
    Json queryValue(const QString &sql, const Json &args = Json::array());

    SqlRows select(const QString &table, const SelectQuery &query);
    // Returns the new row's rowid.
    qint64 insert(const QString &table, const Json &row, ConflictRule rule = ConflictRule::none);
    int update(const QString &table, const Json &values, const QString &where, const Json &whereArgs);
    int remove(const QString &table, const QString &where, const Json &whereArgs);

    qint64 lastInsertRowId() const;
    int changes() const;
    int userVersion();
    // PRAGMA synchronous, kept after the first read: each read of the pragma prepares it anew,
    // which a transaction that lowers it for its commit would pay every time.
    int synchronous();
    void setSynchronous(int level);
    QString path() const { return _path; }
    sqlite3 *raw() const { return _db; }

    // The cache kept under key (the address of a constant of its owner), or null.
    ConnectionCache *cache(const void *key) const;
    ConnectionCache &keepCache(const void *key, std::unique_ptr<ConnectionCache> cache);

    // A quoted identifier; names that are not plain SQL identifiers are refused, since table
    // and column names may come from data (the keys of a stored row).
    static QString quoteIdentifier(const QString &name);
    // "?,?,?" for count arguments.
    static QString placeholders(qsizetype count);

private:
    SqliteConnection(sqlite3 *db, QString path) : _db(db), _path(std::move(path)) {}
    static std::unique_ptr<SqliteConnection> openWith(const QString &name, int flags, const QString &path);
    sqlite3_stmt *prepare(const QString &sql);
    void bind(sqlite3_stmt *statement, const Json &args);
    [[noreturn]] void fail(int code, const QString &context);
    // One step of a statement: true for a row, false when it is done; any other answer raises.
    bool nextRow(sqlite3_stmt *statement, const QString &sql);

    sqlite3 *_db;
    QString _path;
    QHash<QString, sqlite3_stmt *> _statements; // prepared once, reset after each use
    std::optional<int> _synchronous;
    std::vector<std::pair<const void *, std::unique_ptr<ConnectionCache>>> _caches;
};

} // namespace quorvel
