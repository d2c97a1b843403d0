#include "services/outbox/outbox_queries.h"

#include "services/local_db/local_database_schema_part.h"
#include "services/outbox/outbox_operation.h"

#include <sqlite3.h>

#include <algorithm>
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
        throw SqliteException(rc & 0xff, sqlite3_extended_errcode(_db),
                              QStringLiteral("%1: %2").arg(QString::fromUtf8(sqlite3_errmsg(_db)),
                                                           QString::fromUtf8(sql)));
    }

    sqlite3 *_db;
    sqlite3_stmt *_statement = nullptr;
};

std::optional<qint64> microsOf(std::string_view text) {
    const std::optional<Timestamp> time = parseTime(text);
    return time ? std::optional<qint64>(time->microsSinceEpoch()) : std::nullopt;
}

// -1, 0 or 1: creation order of a against b; an operation without a time comes after every
// dated one. Equal operations are ordered by their position by the callers.
int compareCreation(const WalkRow &a, const WalkRow &b) {
    if (!a.createdMicros || !b.createdMicros) {
        return a.createdMicros ? -1 : (b.createdMicros ? 1 : 0);
    }
    return *a.createdMicros < *b.createdMicros ? -1 : (*a.createdMicros > *b.createdMicros ? 1 : 0);
}

void insertMediaRow(SqliteConnection &db, const Json &operation, ConflictRule rule) {
    if (isUploadType(textOf(operation, "type").value_or(QString()))) {
        db.insert(QLatin1String(kMediaTable), mediaOperationToRow(operation), rule);
    }
}

} // namespace

std::vector<WalkRow> readWalkRows(SqliteConnection &db, bool includeDead) {
    // INDEXED BY: the planner of this SQLite does not see that the index covers the game
    // expression and would otherwise decode every payload.
    const QString sql = QStringLiteral("SELECT rowid, status, %1, aggregate_type, aggregate_id, operation_type, "
                                       "created_at, next_attempt_at FROM offline_outbox INDEXED BY "
                                       "idx_offline_outbox_order%2 ORDER BY rowid")
                            .arg(QLatin1String(kOutboxGameExpression),
                                 includeDead ? QString() : QStringLiteral(" WHERE status <> 'dead'"));
    Statement statement(db.raw(), sql.toUtf8());
    std::vector<WalkRow> rows;
    while (statement.step()) {
        WalkRow row;
        row.rowid = statement.integer(0);
        row.status = statement.text(1);
        row.game = statement.text(2);
        if (!statement.isNull(3)) {
            row.aggregateType = std::string(statement.text(3));
        }
        row.aggregateId = statement.text(4);
        row.type = statement.text(5);
        row.createdText = statement.text(6);
        row.createdMicros = microsOf(row.createdText);
        if (!statement.isNull(7)) {
            row.nextAttemptMicros = microsOf(statement.text(7));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::size_t> selectDue(const std::vector<WalkRow> &rows, qint64 nowMicros, int limit) {
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&rows](std::size_t a, std::size_t b) { return compareCreation(rows[a], rows[b]) < 0; });

    // The first operation of each record and of each game holds its place whether it is due or
    // not: a later one never overtakes it.
    std::unordered_set<std::string> seenAggregates;
    std::unordered_set<std::string> seenGames;
    std::vector<std::size_t> selected;
    for (std::size_t index : order) {
        const WalkRow &row = rows[index];
        if (row.status == kStatusDead) {
            continue;
        }
        if (!row.aggregateId.empty()) {
            const std::string key = row.aggregateType.value_or(std::string()) + ':' + row.aggregateId;
            if (!seenAggregates.insert(key).second) {
                continue;
            }
        }
        if (!row.game.empty() && !seenGames.insert(row.game).second) {
            continue;
        }
        if (!row.nextAttemptMicros || *row.nextAttemptMicros <= nowMicros) {
            selected.push_back(index);
        }
    }

    // By priority, then by the next attempt, then by creation. Where a time does not parse the
    // order is not prescribed; a dated one goes first, so that the order stays total.
    std::vector<int> priorities(rows.size(), 2);
    for (std::size_t index : selected) {
        priorities[index] = priorityForType(QString::fromStdString(rows[index].type));
    }
    auto key = [&](std::size_t index) {
        const WalkRow &row = rows[index];
        return std::make_tuple(priorities[index], row.nextAttemptMicros ? 0 : 1, row.nextAttemptMicros.value_or(0),
                               row.createdMicros ? 0 : 1, row.createdMicros.value_or(0));
    };
    std::stable_sort(selected.begin(), selected.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    if (limit >= 0 && selected.size() > std::size_t(limit)) {
        selected.resize(std::size_t(limit));
    }
    return selected;
}

bool hasEarlierCausalOperation(const std::vector<WalkRow> &rows, std::size_t target) {
    const WalkRow &self = rows[target];
    const std::string ownType = self.aggregateType.value_or(std::string());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const WalkRow &other = rows[index];
        if (index == target || other.status == kStatusDead) {
            continue;
        }
        const int order = compareCreation(other, self);
        if (order > 0 || (order == 0 && index >= target)) {
            continue;
        }
        if (!self.aggregateId.empty() && other.aggregateType && *other.aggregateType == ownType &&
            other.aggregateId == self.aggregateId) {
            return true;
        }
        if (!self.game.empty() && other.game == self.game) {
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
    const SqlRows found = db.query(QStringLiteral("SELECT rowid AS outbox_rowid, * FROM offline_outbox WHERE rowid IN (") +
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
