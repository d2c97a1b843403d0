/*
 * Runs SQL on one SQLite handle, with arguments as JSON lists and rows as JSON objects whose
 * members follow the column order. query, forEachRow and execute take a statement from a cache
 * keyed by its text, guard it with a reset, bind the arguments and step it until it is done.
 * select, update and remove build their text from quoted names and pass it to query or execute,
 * while insert does those steps itself. Failed calls surface as SqliteException. The destructor
 * drops reader caches and statements before it closes the handle.
 */
#include "services/local_db/sqlite_connection.h"

#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <set>

namespace quorvel {

namespace {

// Statements built from data (per-row inserts with other key sets) would otherwise fill the
// cache without bound.
constexpr qsizetype kStatementCacheLimit = 128;

// Returns a cached statement to a reusable state on every way out, exceptions included. Without
// the reset a half-read statement would keep its read transaction open and refuse new bindings;
// clearing the bindings also frees the copies SQLite holds of bound text.
class StatementReset {
public:
    explicit StatementReset(sqlite3_stmt *statement) : _statement(statement) {}
    ~StatementReset() {
        sqlite3_reset(_statement);
        sqlite3_clear_bindings(_statement);
    }

private:
    sqlite3_stmt *_statement;
};

Json columnValue(sqlite3_stmt *statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return static_cast<qint64>(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, index);
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        // Text and blobs are both read as raw bytes with an explicit length, so embedded zero
        // bytes survive. SQLite answers a null pointer for an empty blob, hence the fallback to ""
        // with size 0.
        const auto *data = static_cast<const char *>(sqlite3_column_blob(statement, index));
        const int size = sqlite3_column_bytes(statement, index);
        return std::string(data ? data : "", static_cast<std::size_t>(size));
    }
    default:
        return nullptr;
    }
}

// replace deletes the rows that collide on a unique key before inserting, ignore skips the new
// row, and none lets the collision raise.
const char *conflictClause(ConflictRule rule) {
    switch (rule) {
    case ConflictRule::replace:
        return "INSERT OR REPLACE INTO ";
    case ConflictRule::ignore:
        return "INSERT OR IGNORE INTO ";
    case ConflictRule::none:
        break;
    }
    return "INSERT INTO ";
}

} // namespace

bool SqliteException::isCorruption() const {
    // The throwing code masks result codes to their low byte, so extended variants match here too:
    // SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff is 11, SQLITE_CORRUPT.
    return _code == SQLITE_NOTADB || _code == SQLITE_CORRUPT;
}

// SQLite does not read the content while opening, so a file that is no database usually opens
// without error and raises at the first statement that touches it.
std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString &path) {
    // No per-call mutex: a connection is only ever used by one thread at a time (the database
    // worker's), and the lock around every column read was a fifth of a large read's time.
    return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, path);
}

std::unique_ptr<SqliteConnection> SqliteConnection::openReadOnly(const QString &path, bool immutable) {
    // The read-only options travel as URI parameters, so the path must be absolute and fully
    // encoded: a "?" or "#" in a file name would otherwise end the path early.
    QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                  QStringLiteral("?mode=ro");
    if (immutable) {
        uri += QStringLiteral("&immutable=1");
    }
    return openWith(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, path);
}

std::unique_ptr<SqliteConnection> SqliteConnection::openWith(const QString &name, int flags, const QString &path) {
    sqlite3 *db = nullptr;
    const QByteArray utf8 = name.toUtf8();
    const int rc = sqlite3_open_v2(utf8.constData(), &db, flags, nullptr);
    // A failed open usually still yields a handle, which carries the message and must be closed.
    // It is null when SQLite could not allocate it; then the text comes from the code alone, and
    // closing null does nothing. Both details are read before the close.
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int extended = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw SqliteException(rc & 0xff, extended, QStringLiteral("Cannot open %1: %2").arg(path, message));
    }
    // From here on calls return extended codes, which is why fail() masks its code to get the
    // primary one.
    sqlite3_extended_result_codes(db, 1);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(db, path));
}

SqliteConnection::~SqliteConnection() {
    // A cache may hold statements of its own.
    _caches.clear();
    for (sqlite3_stmt *statement : std::as_const(_statements)) {
        sqlite3_finalize(statement);
    }
    // Statements have to be finalized by now: sqlite3_close_v2 would otherwise keep the handle
    // alive until the last of them is gone.
    sqlite3_close_v2(_db);
}

// Message and extended code come from the handle's most recent failure, so this must run before
// any other call on the connection. The statement guards reset only while the exception unwinds,
// after both are read.
void SqliteConnection::fail(int code, const QString &context) {
    const int extended = sqlite3_extended_errcode(_db);
    throw SqliteException(
        code & 0xff, extended,
        QStringLiteral("%1 (code %2): %3").arg(QString::fromUtf8(sqlite3_errmsg(_db))).arg(extended).arg(context));
}

// The key is the exact text, so texts that differ by a space or by the number of placeholders take
// separate entries. The cache owns the statement; callers reset it and never finalize it.
sqlite3_stmt *SqliteConnection::prepare(const QString &sql) {
    if (auto it = _statements.constFind(sql); it != _statements.constEnd()) {
        return it.value();
    }
    // A full cache is emptied as a whole: with 128 entries, the next new text finalizes them all
    // and starts again at one. Pointers handed out earlier are dead after that, so a statement
    // must not be kept across a prepare() of other text.
    if (_statements.size() >= kStatementCacheLimit) {
        for (sqlite3_stmt *statement : std::as_const(_statements)) {
            sqlite3_finalize(statement);
        }
        _statements.clear();
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v3(_db, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                      &statement, &tail);
    if (rc != SQLITE_OK) {
        fail(rc, sql);
    }
    // Blank text or a lone comment compiles without error but yields no statement.
    if (!statement) {
        throw SqliteException(SQLITE_MISUSE, SQLITE_MISUSE, QStringLiteral("Empty statement: ") + sql);
    }
    _statements.insert(sql, statement);
    return statement;
}

namespace {

// SQLite treats an unbound parameter as NULL, so a list that is too short would run and quietly
// match or store the wrong thing. "a = ? AND b = ?" with one argument raises here instead.
void sqliteCheckArgumentCount(sqlite3_stmt *statement, std::size_t given) {
    const int expected = sqlite3_bind_parameter_count(statement);
    if (static_cast<int>(given) != expected) {
        throw SqliteException(SQLITE_RANGE, SQLITE_RANGE,
                              QStringLiteral("Statement takes %1 arguments, %2 given: %3")
                                  .arg(expected)
                                  .arg(given)
                                  .arg(QString::fromUtf8(sqlite3_sql(statement))));
    }
}

// SQLITE_OK, or the error the value's binding gave.
int sqliteBindValue(sqlite3_stmt *statement, int index, const Json &value) {
    // Booleans are stored as 1 or 0 and therefore read back as integers, not as booleans.
    if (value.is_null()) {
        return sqlite3_bind_null(statement, index);
    }
    if (value.is_boolean()) {
        return sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
    }
    if (value.is_number_integer()) {
        return sqlite3_bind_int64(statement, index, value.get<qint64>());
    }
    if (value.is_number_float()) {
        return sqlite3_bind_double(statement, index, value.get<double>());
    }
    if (value.is_string()) {
        const auto &text = value.get_ref<const std::string &>();
        return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    // Maps and lists are stored as their JSON text.
    const std::string text = value.dump();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; this string is gone when the function
    // returns, before the statement is stepped.
    return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

void SqliteConnection::bind(sqlite3_stmt *statement, const Json &args) {
    if (!args.is_array()) {
        throw SqliteException(SQLITE_MISUSE, SQLITE_MISUSE, QStringLiteral("Statement arguments must be a list"));
    }
    sqliteCheckArgumentCount(statement, args.size());
    // SQLite numbers its parameters from 1, while column indexes start at 0.
    int index = 1;
    for (const Json &value : args) {
        if (const int rc = sqliteBindValue(statement, index++, value); rc != SQLITE_OK) {
            fail(rc, QString::fromUtf8(sqlite3_sql(statement)));
        }
    }
}

namespace {

std::vector<std::string> columnNames(sqlite3_stmt *statement) {
    const int columns = sqlite3_column_count(statement);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        names.emplace_back(sqlite3_column_name(statement, i));
    }
    return names;
}

// Joins can repeat a name, as "SELECT a.id, b.id" does; a JSON object can hold such a name just
// once.
bool distinctNames(const std::vector<std::string> &names) {
    return std::set<std::string>(names.begin(), names.end()).size() == names.size();
}

// The column's value written into the slot a row kept from the row before: a text over a text
// keeps its buffer, so a long list of rows of one shape allocates about nothing per value.
void assignColumnValue(Json &slot, sqlite3_stmt *statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        slot = static_cast<qint64>(sqlite3_column_int64(statement, index));
        return;
    case SQLITE_FLOAT:
        slot = sqlite3_column_double(statement, index);
        return;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(statement, index));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, index));
        if (slot.is_string()) {
            slot.get_ref<std::string &>().assign(data ? data : "", size);
        } else {
            slot = std::string(data ? data : "", size);
        }
        return;
    }
    default:
        slot = nullptr;
        return;
    }
}

} // namespace

bool SqliteConnection::nextRow(sqlite3_stmt *statement, const QString &sql) {
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        fail(rc, sql);
    }
    return rc == SQLITE_ROW;
}

void SqliteConnection::forEachRow(const QString &sql, const Json &args,
                                  const std::function<void(const Json &)> &visit) {
    sqlite3_stmt *statement = prepare(sql);
    const std::vector<std::string> names = columnNames(statement);
    // This branch comes before the guard and the binding because query() fetches the same cached
    // statement and does both itself.
    if (!distinctNames(names)) {
        // Repeated names: each row as query() merges it.
        for (const Json &row : query(sql, args)) {
            visit(row);
        }
        return;
    }
    StatementReset reset(statement);
    bind(statement, args);
    Json row = Json::object();
    // The members are created once in column order, so member i belongs to column i and later rows
    // need no lookup by name.
    auto &members = row.get_ref<Json::object_t &>();
    members.reserve(names.size());
    for (const std::string &name : names) {
        members.emplace_back(name, nullptr);
    }
    const int columns = static_cast<int>(names.size());
    while (nextRow(statement, sql)) {
        for (int i = 0; i < columns; ++i) {
            assignColumnValue((members.begin() + i)->second, statement, i);
        }
        // The statement is still mid-way while visit runs. visit must not run the same SQL on this
        // connection, since it would be handed this very statement.
        visit(row);
    }
}

SqlRows SqliteConnection::query(const QString &sql, const Json &args) {
    sqlite3_stmt *statement = prepare(sql);
    StatementReset reset(statement);
    bind(statement, args);
    SqlRows rows;
    const int columns = sqlite3_column_count(statement);
    const std::vector<std::string> names = columnNames(statement);
    // With distinct column names a row's members are appended in order; a key lookup per column
    // made wide rows cost the square of their width. Repeated names keep the first place and the
    // last value, as the lookup gives them.
    const bool distinct = distinctNames(names);
    while (nextRow(statement, sql)) {
        Json row = Json::object();
        if (distinct) {
            auto &members = row.get_ref<Json::object_t &>();
            members.reserve(static_cast<std::size_t>(columns));
            for (int i = 0; i < columns; ++i) {
                members.emplace_back(names[static_cast<std::size_t>(i)], columnValue(statement, i));
            }
        } else {
            for (int i = 0; i < columns; ++i) {
                // For columns id, name, id with the values 1, "a", 2 the row becomes {id: 2, name:
                // "a"}.
                row[names[static_cast<std::size_t>(i)]] = columnValue(statement, i);
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void SqliteConnection::execute(const QString &sql, const Json &args) {
    sqlite3_stmt *statement = prepare(sql);
    StatementReset reset(statement);
    bind(statement, args);
    // Stepping to the end matters for writes as well: outside a transaction the commit happens as
    // the statement finishes, and its failure is reported by that step.
    while (nextRow(statement, sql)) {
        // rows the statement answers are passed over
    }
}

// Bypasses the statement cache. SQLite stops at the first statement that fails, and the ones
// before it stay in effect unless the script or the caller opened a transaction.
void SqliteConnection::executeScript(const QString &sql) {
    char *error = nullptr;
    const int rc = sqlite3_exec(_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        // SQLite allocated this text, so it is released with SQLite's own function, after the copy
        // into message and before the throw.
        sqlite3_free(error);
        throw SqliteException(rc & 0xff, sqlite3_extended_errcode(_db), message + QStringLiteral(": ") + sql);
    }
}

// Reads the entire result before taking one value, so the SQL should yield few rows. A stored NULL
// and an empty result both come back as null.
Json SqliteConnection::queryValue(const QString &sql, const Json &args) {
    const SqlRows rows = query(sql, args);
    if (rows.empty() || rows.front().empty()) {
        return nullptr;
    }
    return rows.front().begin().value();
}

// Accepts ASCII letters, digits and underscores, with no digit in front: "user_id" becomes
// "\"user_id\"", while "1st", "a b" and an empty name raise.
QString SqliteConnection::quoteIdentifier(const QString &name) {
    // By hand rather than by pattern: every insert and update quotes each of its columns.
    const auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
    bool plain = !name.isEmpty() && letter(name.front().unicode());
    for (qsizetype i = 1; plain && i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        plain = letter(c) || (c >= u'0' && c <= u'9');
    }
    if (!plain) {
        throw SqliteException(SQLITE_MISUSE, SQLITE_MISUSE, QStringLiteral("Not a plain SQL identifier: ") + name);
    }
    return QLatin1Char('"') + name + QLatin1Char('"');
}

ConnectionCache *SqliteConnection::cache(const void *key) const {
    for (const auto &[owner, cache] : _caches) {
        if (owner == key) {
            return cache.get();
        }
    }
    return nullptr;
}

// Replacing a cache destroys the former one, so references to it end here. Caches under other keys
// stay where they are even when the list grows, because it holds pointers to them.
ConnectionCache &SqliteConnection::keepCache(const void *key, std::unique_ptr<ConnectionCache> cache) {
    for (auto &[owner, kept] : _caches) {
        if (owner == key) {
            kept = std::move(cache);
            return *kept;
        }
    }
    return *_caches.emplace_back(key, std::move(cache)).second;
}

// A count of 0 gives empty text; "IN ()" is valid in SQLite and matches nothing.
QString SqliteConnection::placeholders(qsizetype count) {
    QString text;
    text.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i) {
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    }
    return text;
}

// Table and column names are quoted, but where and orderBy enter the SQL as written, so values
// belong in whereArgs. Columns id and name, where "kind = ?" and limit 10 on games give SELECT
// "id","name" FROM "games" WHERE kind = ? LIMIT 10.
SqlRows SqliteConnection::select(const QString &table, const SelectQuery &query) {
    QString sql = QStringLiteral("SELECT ");
    if (query.columns.isEmpty()) {
        sql += QLatin1Char('*');
    } else {
        QStringList quoted;
        for (const QString &column : query.columns) {
            quoted.push_back(quoteIdentifier(column));
        }
        sql += quoted.join(QLatin1Char(','));
    }
    sql += QStringLiteral(" FROM ") + quoteIdentifier(table);
    if (!query.where.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + query.where;
    }
    if (!query.orderBy.isEmpty()) {
        sql += QStringLiteral(" ORDER BY ") + query.orderBy;
    }
    // A limit of 0 is a real limit and returns no rows; a negative one leaves the clause out.
    if (query.limit >= 0) {
        sql += QStringLiteral(" LIMIT ") + QString::number(query.limit);
    }
    return this->query(sql, query.whereArgs);
}

qint64 SqliteConnection::insert(const QString &table, const Json &row, ConflictRule rule) {
    if (!row.is_object() || row.empty()) {
        throw SqliteException(SQLITE_MISUSE, SQLITE_MISUSE,
                              QStringLiteral("Insert into %1 needs a map of columns").arg(table));
    }
    // The values are bound straight from the row: every write of the app goes through here, and a
    // copy of each value (a cached row's whole JSON text among them) was a tenth of a goal's write.
    QString sql = QLatin1String(conflictClause(rule)) + quoteIdentifier(table) + QStringLiteral(" (");
    sql.reserve(sql.size() + qsizetype(row.size()) * 24 + 16);
    bool first = true;
    // The names written here and the values bound below come from two walks over the same row, so
    // their order agrees. Rows with other keys, or another key order, produce another text and
    // another cached statement.
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (!first) {
            sql += QLatin1Char(',');
        }
        first = false;
        sql += quoteIdentifier(QString::fromStdString(it.key()));
    }
    sql += QStringLiteral(") VALUES (") + placeholders(qsizetype(row.size())) + QLatin1Char(')');
    sqlite3_stmt *statement = prepare(sql);
    StatementReset reset(statement);
    sqliteCheckArgumentCount(statement, row.size());
    int index = 1;
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (const int rc = sqliteBindValue(statement, index++, it.value()); rc != SQLITE_OK) {
            fail(rc, sql);
        }
    }
    while (nextRow(statement, sql)) {
        // rows the statement answers are passed over
    }
    // When ignore skips the row, SQLite leaves this number unchanged, so the result is then the
    // rowid of an earlier insert on this connection.
    return lastInsertRowId();
}

int SqliteConnection::update(const QString &table, const Json &values, const QString &where, const Json &whereArgs) {
    QStringList sets;
    Json args = Json::array();
    for (auto it = values.begin(); it != values.end(); ++it) {
        sets.push_back(quoteIdentifier(QString::fromStdString(it.key())) + QStringLiteral(" = ?"));
        args.push_back(it.value());
    }
    // Arguments follow the placeholders from left to right: new values first, then those of the
    // condition. Values {name: "A", score: 3} with where "id = ?" and [7] bind "A", 3, 7.
    for (const Json &arg : whereArgs) {
        args.push_back(arg);
    }
    QString sql =
        QStringLiteral("UPDATE ") + quoteIdentifier(table) + QStringLiteral(" SET ") + sets.join(QLatin1Char(','));
    // An empty condition updates the whole table.
    if (!where.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + where;
    }
    execute(sql, args);
    return changes();
}

int SqliteConnection::remove(const QString &table, const QString &where, const Json &whereArgs) {
    QString sql = QStringLiteral("DELETE FROM ") + quoteIdentifier(table);
    // An empty condition deletes all rows of the table.
    if (!where.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + where;
    }
    execute(sql, whereArgs);
    return changes();
}

qint64 SqliteConnection::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(_db);
}

int SqliteConnection::changes() const {
    // Counts the rows of the latest finished insert, update or delete, without those changed by
    // triggers or foreign key actions. Read it before the next write replaces it.
    return sqlite3_changes(_db);
}

int SqliteConnection::synchronous() {
    if (!_synchronous) {
        const Json value = queryValue(QStringLiteral("PRAGMA synchronous"));
        _synchronous = value.is_number_integer() ? static_cast<int>(value.get<qint64>()) : 2;
    }
    return *_synchronous;
}

void SqliteConnection::setSynchronous(int level) {
    if (_synchronous == level) {
        return;
    }
    _synchronous.reset();
    execute(QStringLiteral("PRAGMA synchronous = %1").arg(level));
    _synchronous = level;
}

int SqliteConnection::userVersion() {
    const Json value = queryValue(QStringLiteral("PRAGMA user_version"));
    // A new database also reports 0, so callers cannot tell it from a missing answer.
    return value.is_number_integer() ? static_cast<int>(value.get<qint64>()) : 0;
}

} // namespace quorvel
