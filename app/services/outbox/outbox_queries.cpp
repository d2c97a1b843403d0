#include "services/outbox/outbox_queries.h"

#include "services/local_db/local_database_schema_part.h"
#include "services/outbox/outbox_operation.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_set>

namespace quorvel::outbox::queries {

namespace {

using local_db_schema::kOutboxAffectedCountExpression;
using local_db_schema::kOutboxGameExpression;

// A statement of its own, prepared for one walk and finalised with it.
class Statement {
public:
    Statement(sqlite3 *db, const QByteArray &sql) : _db(db) {
        const int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &_statement, nullptr);
        if (rc != SQLITE_OK) {
            fail(rc, sql);
        }
    }
    ~Statement() { sqlite3_finalize(_statement); }
    // Binds text, or NULL for none.
    void bindText(int index, const std::optional<std::string> &value) {
        const int rc = value ? sqlite3_bind_text(_statement, index, value->data(), int(value->size()), SQLITE_TRANSIENT)
                             : sqlite3_bind_null(_statement, index);
        if (rc != SQLITE_OK) {
            fail(rc, QByteArray(sqlite3_sql(_statement)));
        }
    }
    void bindInteger(int index, qint64 value) {
        const int rc = sqlite3_bind_int64(_statement, index, value);
        if (rc != SQLITE_OK) {
            fail(rc, QByteArray(sqlite3_sql(_statement)));
        }
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // False at the end of the rows.
    bool step() {
        const int rc = sqlite3_step(_statement);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            fail(rc, QByteArray(sqlite3_sql(_statement)));
        }
        return false;
    }
    bool isNull(int column) const { return sqlite3_column_type(_statement, column) == SQLITE_NULL; }
    qint64 integer(int column) const { return sqlite3_column_int64(_statement, column); }
    std::string_view text(int column) const {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_statement, column));
        return data ? std::string_view(data, std::size_t(sqlite3_column_bytes(_statement, column)))
                    : std::string_view();
    }

private:
    [[noreturn]] void fail(int rc, const QByteArray &sql) {
        throw SqliteException(
            rc & 0xff, sqlite3_extended_errcode(_db),
            QStringLiteral("%1: %2").arg(QString::fromUtf8(sqlite3_errmsg(_db)), QString::fromUtf8(sql)));
    }

    sqlite3 *_db;
    sqlite3_stmt *_statement = nullptr;
};

// -1, 0 or 1: creation order of a against b; an operation without a time comes after every
// dated one. Equal operations are ordered by their position by the callers.
int compareCreation(const WalkRow &a, const WalkRow &b) {
    if (!a.hasCreated || !b.hasCreated) {
        return a.hasCreated ? -1 : (b.hasCreated ? 1 : 0);
    }
    return a.createdMicros < b.createdMicros ? -1 : (a.createdMicros > b.createdMicros ? 1 : 0);
}

void readTime(std::string_view text, qint64 &micros, bool &has) {
    const std::optional<Timestamp> time = parseTime(text);
    has = time.has_value();
    micros = time ? time->microsSinceEpoch() : 0;
}

void insertMediaRow(SqliteConnection &db, const Json &operation, ConflictRule rule) {
    if (isUploadType(textOf(operation, "type").value_or(QString()))) {
        db.insert(QLatin1String(kMediaTable), mediaOperationToRow(operation), rule);
    }
}

} // namespace

namespace {

const QString kWalkColumns = QStringLiteral("rowid, status, %1, aggregate_type, aggregate_id, operation_type, "
                                            "created_at, next_attempt_at")
                                 .arg(QLatin1String(kOutboxGameExpression));

// Kept for the thread's next walk: fresh memory costs more than the walk itself.
WalkTable &freshWalkTable() {
    thread_local WalkTable table;
    table.rows.clear();
    table.text.clear();
    return table;
}

// Reads the walk columns of the statement's rows into table, in row order.
void fillWalkTable(Statement &statement, WalkTable &table) {
    auto span = [&table](std::string_view text, quint32 &offset, quint32 &length) {
        offset = quint32(table.text.size());
        length = quint32(text.size());
        table.text.append(text);
    };
    while (statement.step()) {
        WalkRow &row = table.rows.emplace_back();
        row.rowid = statement.integer(0);
        row.dead = statement.text(1) == kStatusDead;
        span(statement.text(2), row.game, row.gameLength);
        row.hasAggregateType = !statement.isNull(3);
        span(statement.text(3), row.aggregateType, row.aggregateTypeLength);
        span(statement.text(4), row.aggregateId, row.aggregateIdLength);
        row.priority = priorityForType(statement.text(5));
        readTime(statement.text(6), row.createdMicros, row.hasCreated);
        if (!statement.isNull(7)) {
            readTime(statement.text(7), row.nextAttemptMicros, row.hasNextAttempt);
        }
    }
    // An index is in its own order; the walks go by row order.
    std::sort(table.rows.begin(), table.rows.end(),
              [](const WalkRow &a, const WalkRow &b) { return a.rowid < b.rowid; });
}

} // namespace

const WalkTable &readWalkRows(SqliteConnection &db, bool includeDead) {
    // INDEXED BY: the planner of this SQLite does not see that the index covers the game
    // expression and would otherwise decode every payload.
    const QString sql = QStringLiteral("SELECT %1 FROM offline_outbox INDEXED BY idx_offline_outbox_order%2")
                            .arg(kWalkColumns, includeDead ? QString() : QStringLiteral(" WHERE status <> 'dead'"));
    WalkTable &table = freshWalkTable();
    Statement statement(db.raw(), sql.toUtf8());
    fillWalkTable(statement, table);
    return table;
}

std::optional<CausalNeighbours> readCausalNeighbours(SqliteConnection &db, qint64 rowid) {
    Statement own(db.raw(),
                  QStringLiteral("SELECT aggregate_type, aggregate_id, %1 FROM offline_outbox WHERE rowid = ?")
                      .arg(QLatin1String(kOutboxGameExpression))
                      .toUtf8());
    own.bindInteger(1, rowid);
    if (!own.step()) {
        return std::nullopt;
    }
    // The same matches as the causal test: a record's operations by type and id (a missing type
    // matching only an empty one, as there), a game's by its id; empty ids match nothing.
    const std::optional<std::string> type = std::string(own.text(0));
    const std::string_view id = own.text(1);
    const std::string_view game = own.text(2);
    const std::optional<std::string> idArg = id.empty() ? std::nullopt : std::optional<std::string>(id);
    const std::optional<std::string> gameArg = game.empty() ? std::nullopt : std::optional<std::string>(game);
    // The two lookups use the record and game indexes; nothing else is read.
    const QString sql =
        QStringLiteral("SELECT %1 FROM offline_outbox WHERE rowid = ?1 OR (aggregate_type = ?2 AND aggregate_id = ?3) "
                       "OR %2 = ?4")
            .arg(kWalkColumns, QLatin1String(kOutboxGameExpression));
    Statement statement(db.raw(), sql.toUtf8());
    statement.bindInteger(1, rowid);
    statement.bindText(2, type);
    statement.bindText(3, idArg);
    statement.bindText(4, gameArg);
    WalkTable &table = freshWalkTable();
    fillWalkTable(statement, table);
    const auto self =
        std::find_if(table.rows.begin(), table.rows.end(), [rowid](const WalkRow &row) { return row.rowid == rowid; });
    if (self == table.rows.end()) {
        return std::nullopt;
    }
    return CausalNeighbours{&table, std::size_t(self - table.rows.begin())};
}

std::vector<std::size_t> selectDue(const WalkTable &table, qint64 nowMicros, int limit) {
    const std::vector<WalkRow> &rows = table.rows;
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&rows](std::size_t a, std::size_t b) { return compareCreation(rows[a], rows[b]) < 0; });

    // The first operation of each record and of each game holds its place whether it is due or
    // not: a later one never overtakes it.
    std::unordered_set<std::string> seenAggregates;
    std::unordered_set<std::string_view> seenGames;
    seenAggregates.reserve(rows.size());
    seenGames.reserve(rows.size());
    std::string key;
    std::vector<std::size_t> selected;
    for (std::size_t index : order) {
        const WalkRow &row = rows[index];
        if (row.dead) {
            continue;
        }
        if (row.aggregateIdLength > 0) {
            key.assign(table.view(row.aggregateType, row.aggregateTypeLength));
            key += ':';
            key += table.view(row.aggregateId, row.aggregateIdLength);
            if (!seenAggregates.insert(key).second) {
                continue;
            }
        }
        if (row.gameLength > 0 && !seenGames.insert(table.view(row.game, row.gameLength)).second) {
            continue;
        }
        if (!row.hasNextAttempt || row.nextAttemptMicros <= nowMicros) {
            selected.push_back(index);
        }
    }

    // By priority, then by the next attempt, then by creation. Where a time does not parse the
    // order is not prescribed; a dated one goes first, so that the order stays total.
    auto sortKey = [&rows](std::size_t index) {
        const WalkRow &row = rows[index];
        return std::make_tuple(row.priority, row.hasNextAttempt ? 0 : 1, row.nextAttemptMicros, row.hasCreated ? 0 : 1,
                               row.createdMicros);
    };
    std::stable_sort(selected.begin(), selected.end(),
                     [&](std::size_t a, std::size_t b) { return sortKey(a) < sortKey(b); });
    if (limit >= 0 && selected.size() > std::size_t(limit)) {
        selected.resize(std::size_t(limit));
    }
    return selected;
}

bool hasEarlierCausalOperation(const WalkTable &table, std::size_t target) {
    const std::vector<WalkRow> &rows = table.rows;
    const WalkRow &self = rows[target];
    const std::string_view ownType = table.view(self.aggregateType, self.aggregateTypeLength);
    const std::string_view ownId = table.view(self.aggregateId, self.aggregateIdLength);
    const std::string_view ownGame = table.view(self.game, self.gameLength);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const WalkRow &other = rows[index];
        if (index == target || other.dead) {
            continue;
        }
        const int order = compareCreation(other, self);
        if (order > 0 || (order == 0 && index >= target)) {
            continue;
        }
        if (!ownId.empty() && other.hasAggregateType &&
            table.view(other.aggregateType, other.aggregateTypeLength) == ownType &&
            table.view(other.aggregateId, other.aggregateIdLength) == ownId) {
            return true;
        }
        if (!ownGame.empty() && table.view(other.game, other.gameLength) == ownGame) {
            return true;
        }
    }
    return false;
}

std::vector<Json> readOperationsByRowid(SqliteConnection &db, const std::vector<qint64> &rowids) {
    if (rowids.empty()) {
        return {};
    }
    Json args = Json::array();
    for (qint64 rowid : rowids) {
        args.push_back(rowid);
    }
    const SqlRows found =
        db.query(QStringLiteral("SELECT rowid AS outbox_rowid, * FROM offline_outbox WHERE rowid IN (") +
                     SqliteConnection::placeholders(qsizetype(rowids.size())) + QLatin1Char(')'),
                 args);
    std::vector<Json> operations;
    operations.reserve(rowids.size());
    for (qint64 rowid : rowids) {
        for (const Json &row : found) {
            if (row["outbox_rowid"].get<qint64>() == rowid) {
                operations.push_back(rowToOperation(row));
                break;
            }
        }
    }
    return operations;
}

std::vector<Json> readOperations(SqliteConnection &db, const QString &where, const Json &args) {
    std::vector<Json> operations;
    for (const Json &row : db.query(QStringLiteral("SELECT * FROM offline_outbox") +
                                        (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where) +
                                        QStringLiteral(" ORDER BY rowid"),
                                    args)) {
        operations.push_back(rowToOperation(row));
    }
    return operations;
}

std::optional<Json> readOperationById(SqliteConnection &db, const QString &id) {
    std::vector<Json> found = readOperations(db, QStringLiteral("id = ?"), Json::array({id.toStdString()}));
    if (found.empty()) {
        return std::nullopt;
    }
    return std::move(found.front());
}

qint64 pendingCount(SqliteConnection &db) {
    const Json queued = db.queryValue(QStringLiteral("SELECT count(*) FROM offline_outbox WHERE status <> 'dead'"));
    const Json extra = db.queryValue(QStringLiteral("SELECT total(CAST(%1 AS INTEGER) - 1) FROM offline_outbox "
                                                    "WHERE %1 > 1 AND status <> 'dead'")
                                         .arg(QLatin1String(kOutboxAffectedCountExpression)));
    const double total = double(queued.get<qint64>()) + (extra.is_number() ? extra.get<double>() : 0.0);
    return total >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(total);
}

void insertOperationIgnoringExisting(SqliteConnection &db, const Json &operation) {
    db.insert(QLatin1String(kOutboxTable), operationToRow(operation), ConflictRule::ignore);
    insertMediaRow(db, operation, ConflictRule::ignore);
}

void writeOperation(SqliteConnection &db, const Json &operation) {
    const Json row = operationToRow(operation);
    Json values = row;
    values.erase("id");
    const Json id = Json::array({row["id"]});
    if (db.update(QLatin1String(kOutboxTable), values, QStringLiteral("id = ?"), id) == 0) {
        db.insert(QLatin1String(kOutboxTable), row);
    }
    db.remove(QLatin1String(kMediaTable), QStringLiteral("id = ?"), id);
    insertMediaRow(db, operation, ConflictRule::replace);
}

void removeOperation(SqliteConnection &db, const QString &id, const QString &now) {
    const Json args = Json::array({id.toStdString()});
    db.remove(QLatin1String(kOutboxTable), QStringLiteral("id = ?"), args);
    db.remove(QLatin1String(kMediaTable), QStringLiteral("id = ?"), args);
    db.execute(QStringLiteral("UPDATE offline_conflicts SET status = 'resolved_outbox', resolved_at = ? WHERE "
                              "mutation_id = ? AND status IN ('open', 'permission_denied')"),
               Json::array({now.toStdString(), id.toStdString()}));
}

} // namespace quorvel::outbox::queries
