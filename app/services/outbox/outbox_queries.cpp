#include "services/outbox/outbox_queries.h"

#include "services/local_db/local_database_schema_part.h"
#include "services/outbox/outbox_operation.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>

namespace quorvel::outbox::queries {

namespace {

using local_db_schema::kOutboxAffectedCountColumn;
using local_db_schema::kOutboxGameColumn;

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
    void reset() { sqlite3_reset(_statement); }
    // Resets a kept statement when it goes, after a failed step too: a statement left part way
    // would hold its read snapshot open for the connection's later calls.
    struct Rewind {
        Statement &statement;
        ~Rewind() { statement.reset(); }
    };
    // The first column of the first row, 0 when there is none.
    qint64 single() {
        const Rewind rewind{*this};
        return step() ? integer(0) : 0;
    }
    // Runs the statement to its end.
    void run() {
        const Rewind rewind{*this};
        while (step()) {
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

// The entry of an upload, from the payloads of uploads only; null for every other operation.
const QString &mediaEntryExpression() {
    static const QString expression = [] {
        QStringList uploads;
        for (const OperationDescriptor &descriptor : operationDescriptors()) {
            if (descriptor.upload) {
                uploads << QStringLiteral("'%1'").arg(typeText(descriptor.type));
            }
        }
        return QStringLiteral("(CASE WHEN operation_type IN (%1) AND json_valid(payload_json) THEN "
                              "json_extract(payload_json, '$.gameLogId') END)")
            .arg(uploads.join(QStringLiteral(", ")));
    }();
    return expression;
}

const QString &walkColumns() {
    static const QString columns = QStringLiteral("rowid, status, %1, aggregate_type, aggregate_id, operation_type, "
                                                  "created_at, next_attempt_at, %2")
                                       .arg(QLatin1String(kOutboxGameColumn), mediaEntryExpression());
    return columns;
}

// A transcription retry has no game in the walks; one queued before it had a record of its own
// names the game as its record and has no record either.
bool keepsRecord(std::string_view type, std::string_view aggregateType) {
    return !isTranscriptionRetry(type) || aggregateType == describe(kTranscriptionRetry).record;
}

// Kept for the thread's next walk: fresh memory costs more than the walk itself.
WalkTable &freshWalkTable() {
    thread_local WalkTable table;
    table.rows.clear();
    table.text.clear();
    return table;
}

// Reads the walk columns of the statement's rows into table.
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
        const std::string_view type = statement.text(5);
        row.upload = isUploadType(type);
        const bool record = keepsRecord(type, statement.text(3));
        span(isTranscriptionRetry(type) ? std::string_view() : statement.text(2), row.game, row.gameLength);
        row.hasAggregateType = row.upload || (record && !statement.isNull(3));
        span(row.upload ? std::string_view(kMediaEntryRecord)
             : record   ? statement.text(3)
                        : std::string_view(),
             row.aggregateType, row.aggregateTypeLength);
        // Type, separator and id lie together, so that the record's key is one view of the text.
        table.text.push_back('\x1f');
        span(row.upload ? statement.text(8)
             : record   ? statement.text(4)
                        : std::string_view(),
             row.aggregateId, row.aggregateIdLength);
        row.priority = priorityForType(statement.text(5));
        readTime(statement.text(6), row.createdMicros, row.hasCreated);
        if (!statement.isNull(7)) {
            readTime(statement.text(7), row.nextAttemptMicros, row.hasNextAttempt);
        }
    }
}

void sortByRow(WalkTable &table) {
    std::sort(table.rows.begin(), table.rows.end(),
              [](const WalkRow &a, const WalkRow &b) { return a.rowid < b.rowid; });
}

} // namespace

std::optional<CausalNeighbours> readCausalNeighbours(SqliteConnection &db, qint64 rowid) {
    Statement own(db.raw(),
                  QStringLiteral("SELECT aggregate_type, aggregate_id, %1 FROM offline_outbox WHERE rowid = ?")
                      .arg(QLatin1String(kOutboxGameColumn))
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
    // The two lookups use the record index and that of the payload's game as text, the text the
    // causal test compares; nothing else is read.
    const QString sql =
        QStringLiteral("SELECT %1 FROM offline_outbox WHERE rowid = ?1 OR (aggregate_type = ?2 AND aggregate_id = ?3) "
                       "OR %2 = ?4")
            .arg(walkColumns(), local_db_schema::outboxPayloadKeyColumn("gameId"));
    Statement statement(db.raw(), sql.toUtf8());
    statement.bindInteger(1, rowid);
    statement.bindText(2, type);
    statement.bindText(3, idArg);
    statement.bindText(4, gameArg);
    WalkTable &table = freshWalkTable();
    fillWalkTable(statement, table);
    sortByRow(table);
    const auto self =
        std::find_if(table.rows.begin(), table.rows.end(), [rowid](const WalkRow &row) { return row.rowid == rowid; });
    if (self == table.rows.end()) {
        return std::nullopt;
    }
    return CausalNeighbours{&table, std::size_t(self - table.rows.begin())};
}

namespace {

// One operation as the due walk sees it: its record and game as numbers of the walk's key table
// (0 for none), so that a walk marks what it has seen in an array instead of hashing texts.
struct DueRow {
    qint64 rowid = 0;
    qint64 createdMicros = 0;
    qint64 nextAttemptMicros = 0;
    quint32 record = 0;
    quint32 game = 0;
    int priority = 2;
    bool hasCreated = false;
    bool hasNextAttempt = false;
    bool upload = false; // record: its entry's media; waits for its game but holds it not
};

// Creation order, undated operations after every dated one, ties in row order.
bool walksBefore(const DueRow &a, const DueRow &b) {
    if (a.hasCreated != b.hasCreated) {
        return a.hasCreated;
    }
    if (a.hasCreated && a.createdMicros != b.createdMicros) {
        return a.createdMicros < b.createdMicros;
    }
    return a.rowid < b.rowid;
}

// The due walk's columns after the rowid, from statement column first on.
const QString &dueColumns() {
    static const QString columns = QStringLiteral("status, %1, aggregate_type, aggregate_id, operation_type, "
                                                  "created_at, next_attempt_at, %2")
                                       .arg(QLatin1String(kOutboxGameColumn), mediaEntryExpression());
    return columns;
}

// Each trigger notes the rows a write of this connection touches, including a row that an
// INSERT or UPDATE OR REPLACE removes over its id (which fires no delete trigger). Temp
// objects never reach the file and roll back with the transaction that wrote them.
// The bodies never meet a conflict, since an outer statement's conflict rule would override theirs.
#define QV_NOTE(rows)                                                                                                  \
    "INSERT INTO quorvel_due_walk_changes SELECT changed FROM (" rows ") WHERE changed NOT IN (SELECT changed_row "    \
    "FROM quorvel_due_walk_changes);"
const char *const kWatchStatements[] = {
    "CREATE TEMP TABLE IF NOT EXISTS quorvel_due_walk_changes (changed_row INTEGER PRIMARY KEY)",
    "CREATE TEMP TRIGGER IF NOT EXISTS quorvel_due_walk_insert_over BEFORE INSERT ON offline_outbox BEGIN " QV_NOTE(
        "SELECT rowid AS changed FROM offline_outbox WHERE id = NEW.id") " END",
    "CREATE TEMP TRIGGER IF NOT EXISTS quorvel_due_walk_insert AFTER INSERT ON offline_outbox BEGIN " QV_NOTE(
        "SELECT NEW.rowid AS changed") " END",
    "CREATE TEMP TRIGGER IF NOT EXISTS quorvel_due_walk_update_over BEFORE UPDATE ON offline_outbox BEGIN " QV_NOTE(
        "SELECT rowid AS changed FROM offline_outbox WHERE id = NEW.id") " END",
    "CREATE TEMP TRIGGER IF NOT EXISTS quorvel_due_walk_update AFTER UPDATE ON offline_outbox BEGIN " QV_NOTE(
        "SELECT OLD.rowid AS changed UNION SELECT NEW.rowid") " END",
    "CREATE TEMP TRIGGER IF NOT EXISTS quorvel_due_walk_delete AFTER DELETE ON offline_outbox BEGIN " QV_NOTE(
        "SELECT OLD.rowid AS changed") " END",
};
#undef QV_NOTE

// Every operation that is not a dead letter, in walk order.
class DueWalk final : public ConnectionCache {
public:
    // Brings the rows up to date with the file: patched from the noted changes when nothing else
    // changed it, else read in full.
    void refresh(SqliteConnection &db) {
        bool watched = false;
        if (!_dataVersion) {
            watch(db);
            watched = true;
            _dataVersion = std::make_unique<Statement>(db.raw(), QByteArrayLiteral("PRAGMA main.data_version"));
            _schemaVersion = std::make_unique<Statement>(db.raw(), QByteArrayLiteral("PRAGMA main.schema_version"));
            _changed = std::make_unique<Statement>(
                db.raw(), QStringLiteral("SELECT c.changed_row, o.rowid, %1 FROM quorvel_due_walk_changes c LEFT JOIN "
                                         "offline_outbox o ON o.rowid = c.changed_row")
                              .arg(dueColumns())
                              .toUtf8());
            _forget = std::make_unique<Statement>(db.raw(), QByteArrayLiteral("DELETE FROM quorvel_due_walk_changes"));
            _changeCount = std::make_unique<Statement>(
                db.raw(), QByteArrayLiteral("SELECT count(*) FROM quorvel_due_walk_changes"));
            _firstChange = std::make_unique<Statement>(
                db.raw(), QByteArrayLiteral("SELECT min(changed_row) FROM quorvel_due_walk_changes"));
        }
        const qint64 dataVersion = _dataVersion->single();
        const qint64 schemaVersion = _schemaVersion->single();
        // Keys of removed operations stay numbered until the next full read.
        const bool fresh = _loaded && dataVersion == _dataVersionSeen && schemaVersion == _schemaVersionSeen &&
                           _keys.size() <= 4 * _rows.size() + 4096;
        // Not loaded until the end: a failure part way leaves a full read for the next call.
        _loaded = false;
        if (fresh) {
            patch();
        } else {
            // Again on every full read: dropping the table drops its triggers.
            if (!watched) {
                watch(db);
            }
            readAll(db);
        }
        _forget->run();
        _dataVersionSeen = dataVersion;
        _schemaVersionSeen = schemaVersion;
        _loaded = true;
    }

    void readAll(SqliteConnection &db) {
        _rows.clear();
        _keys.clear();
        _seen.clear();
        // INDEXED BY: the walk's columns come from the index; the planner of this SQLite would
        // otherwise read the whole table.
        Statement statement(db.raw(), QStringLiteral("SELECT rowid, %1 FROM offline_outbox INDEXED BY "
                                                     "idx_offline_outbox_order WHERE status <> 'dead'")
                                          .arg(dueColumns())
                                          .toUtf8());
        while (statement.step()) {
            _rows.push_back(rowAt(statement, 1, statement.integer(0)));
        }
        std::sort(_rows.begin(), _rows.end(), walksBefore);
    }

    // The rowids of the due operations, in sending order, at most limit.
    // removed: a row the caller has just deleted, which the walk still holds.
    std::vector<qint64> select(qint64 nowMicros, int limit, std::optional<qint64> removed = std::nullopt) {
        _seen.resize(_keys.size() + 1, 0);
        if (++_pass == 0) {
            std::fill(_seen.begin(), _seen.end(), 0);
            _pass = 1;
        }
        auto firstOf = [this](quint32 key) {
            if (key == 0) {
                return true;
            }
            if (_seen[key] == _pass) {
                return false;
            }
            _seen[key] = _pass;
            return true;
        };
        auto heldBack = [this](quint32 key) { return key != 0 && _seen[key] == _pass; };
        // The first operation of each record and of each game holds its place whether it is due
        // or not: a later one never overtakes it. An upload only waits for its game.
        std::vector<std::size_t> selected;
        for (std::size_t index = 0; index < _rows.size(); ++index) {
            const DueRow &row = _rows[index];
            if (row.rowid == removed) {
                continue;
            }
            if (!firstOf(row.record) || (row.upload ? heldBack(row.game) : !firstOf(row.game))) {
                continue;
            }
            if (!row.hasNextAttempt || row.nextAttemptMicros <= nowMicros) {
                selected.push_back(index);
            }
        }
        // By priority, then by the next attempt, then by creation, then in walk order. Where a
        // time does not parse the order is not prescribed; a dated one goes first, so that the
        // order stays total.
        auto sortKey = [this](std::size_t index) {
            const DueRow &row = _rows[index];
            return std::make_tuple(row.priority, row.hasNextAttempt ? 0 : 1, row.nextAttemptMicros,
                                   row.hasCreated ? 0 : 1, row.createdMicros, index);
        };
        const std::size_t count = limit >= 0 ? std::min(selected.size(), std::size_t(limit)) : selected.size();
        std::partial_sort(selected.begin(), selected.begin() + std::ptrdiff_t(count), selected.end(),
                          [&](std::size_t a, std::size_t b) { return sortKey(a) < sortKey(b); });
        std::vector<qint64> rowids;
        rowids.reserve(count);
        for (std::size_t position = 0; position < count; ++position) {
            rowids.push_back(_rows[selected[position]].rowid);
        }
        return rowids;
    }

    // Whether the rows are the file's as it stands: nothing changed since the last refresh, or,
    // with removed, only that row, which is gone.
    bool isCurrent(SqliteConnection &db, std::optional<qint64> removed = std::nullopt) const {
        if (!_loaded || _dataVersion->single() != _dataVersionSeen || _schemaVersion->single() != _schemaVersionSeen) {
            return false;
        }
        const qint64 changes = _changeCount->single();
        if (changes == 0) {
            return true;
        }
        if (!removed || changes != 1 || _firstChange->single() != *removed) {
            return false;
        }
        Statement exists(db.raw(), QByteArrayLiteral("SELECT count(*) FROM offline_outbox WHERE rowid = ?"));
        exists.bindInteger(1, *removed);
        return exists.single() == 0;
    }

    // False when no operation before the one at rowid in walk order shares its record or its
    // game. The walk's matching is the wider one (a missing record type is an empty one here),
    // so false is also the causal test's answer; true may be an overcautious one.
    bool mayHaveEarlier(qint64 rowid, std::optional<qint64> removed = std::nullopt) const {
        const auto self =
            std::find_if(_rows.begin(), _rows.end(), [rowid](const DueRow &row) { return row.rowid == rowid; });
        if (self == _rows.end() || rowid == removed) {
            return true;
        }
        return std::any_of(_rows.begin(), self, [&self, removed](const DueRow &row) {
            return row.rowid != removed && ((self->record != 0 && row.record == self->record) ||
                                            (self->game != 0 && row.game == self->game && !row.upload));
        });
    }

private:
    static void watch(SqliteConnection &db) {
        for (const char *sql : kWatchStatements) {
            Statement(db.raw(), QByteArray(sql)).run();
        }
    }

    // The row of statement whose walk columns start at column first.
    DueRow rowAt(Statement &statement, int first, qint64 rowid) {
        DueRow row;
        row.rowid = rowid;
        const std::string_view operationType = statement.text(first + 4);
        const std::string_view game =
            isTranscriptionRetry(operationType) ? std::string_view() : statement.text(first + 1);
        row.upload = isUploadType(operationType);
        const std::string_view type = row.upload ? std::string_view(kMediaEntryRecord) : statement.text(first + 2);
        const std::string_view id = row.upload                         ? statement.text(first + 7)
                                    : keepsRecord(operationType, type) ? statement.text(first + 3)
                                                                       : std::string_view();
        // A missing type and an empty one name the same record here.
        if (!id.empty()) {
            // clear + push_back: GCC 12 misreads assign() of a literal here as an overflow.
            _keyText.clear();
            _keyText.push_back('r');
            _keyText.append(type).append("\x1f").append(id);
            row.record = keyOf();
        }
        if (!game.empty()) {
            _keyText.clear();
            _keyText.push_back('g');
            _keyText.append(game);
            row.game = keyOf();
        }
        row.priority = priorityForType(operationType);
        readTime(statement.text(first + 5), row.createdMicros, row.hasCreated);
        if (!statement.isNull(first + 6)) {
            readTime(statement.text(first + 6), row.nextAttemptMicros, row.hasNextAttempt);
        }
        return row;
    }

    quint32 keyOf() { return _keys.try_emplace(_keyText, quint32(_keys.size() + 1)).first->second; }

    // Takes out every noted row and puts back those that still exist and are not dead letters.
    void patch() {
        std::vector<qint64> changed;
        std::vector<DueRow> current;
        {
            const Statement::Rewind rewind{*_changed};
            while (_changed->step()) {
                changed.push_back(_changed->integer(0));
                if (!_changed->isNull(1) && _changed->text(2) != kStatusDead) {
                    current.push_back(rowAt(*_changed, 2, _changed->integer(1)));
                }
            }
        }
        if (changed.empty()) {
            return;
        }
        std::sort(changed.begin(), changed.end());
        std::erase_if(_rows, [&changed](const DueRow &row) {
            return std::binary_search(changed.begin(), changed.end(), row.rowid);
        });
        // New operations nearly always come last; many at once are cheaper sorted in.
        if (current.size() > 64) {
            _rows.insert(_rows.end(), current.begin(), current.end());
            std::sort(_rows.begin(), _rows.end(), walksBefore);
            return;
        }
        for (const DueRow &row : current) {
            _rows.insert(std::upper_bound(_rows.begin(), _rows.end(), row, walksBefore), row);
        }
    }

    bool _loaded = false;
    qint64 _dataVersionSeen = 0;
    qint64 _schemaVersionSeen = 0;
    std::unique_ptr<Statement> _dataVersion, _schemaVersion, _changed, _forget, _changeCount, _firstChange;
    std::vector<DueRow> _rows;
    std::unordered_map<std::string, quint32> _keys; // "r" type, separator, id; "g" game
    std::string _keyText;
    std::vector<quint32> _seen; // per key: the last pass that met it
    quint32 _pass = 0;
};

// The address of this constant names the walk among a connection's caches.
const char kDueWalkCache = 0;

DueWalk &keptWalk(SqliteConnection &db) {
    auto *walk = static_cast<DueWalk *>(db.cache(&kDueWalkCache));
    if (!walk) {
        walk = static_cast<DueWalk *>(&db.keepCache(&kDueWalkCache, std::make_unique<DueWalk>()));
    }
    walk->refresh(db);
    return *walk;
}

// Inside a transaction: the kept walk when it is the file's state as it stands (see isCurrent),
// else null. Never patched there.
DueWalk *currentWalk(SqliteConnection &db, std::optional<qint64> removed) {
    auto *walk = static_cast<DueWalk *>(db.cache(&kDueWalkCache));
    return walk && walk->isCurrent(db, removed) ? walk : nullptr;
}

} // namespace

std::vector<qint64> dueRowids(SqliteConnection &db, qint64 nowMicros, int limit, std::optional<qint64> removed) {
    if (sqlite3_get_autocommit(db.raw()) != 0) {
        return keptWalk(db).select(nowMicros, limit);
    }
    // An open transaction could still roll back what a patch would take in; the walk serves
    // only as it stands.
    if (DueWalk *walk = currentWalk(db, removed)) {
        return walk->select(nowMicros, limit, removed);
    }
    return dueRowidsFromFullRead(db, nowMicros, limit);
}

void keepDueWalkCurrent(SqliteConnection &db) {
    if (sqlite3_get_autocommit(db.raw()) != 0) {
        keptWalk(db);
    }
}

bool hasEarlierCausalOperation(SqliteConnection &db, qint64 rowid, std::optional<qint64> removed) {
    const DueWalk *walk = sqlite3_get_autocommit(db.raw()) != 0 ? &keptWalk(db) : currentWalk(db, removed);
    if (walk && !walk->mayHaveEarlier(rowid, removed)) {
        return false;
    }
    const std::optional<CausalNeighbours> neighbours = readCausalNeighbours(db, rowid);
    return !neighbours || hasEarlierCausalOperation(*neighbours->table, neighbours->self);
}

std::vector<qint64> dueRowidsFromFullRead(SqliteConnection &db, qint64 nowMicros, int limit) {
    DueWalk walk;
    walk.readAll(db);
    return walk.select(nowMicros, limit);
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
        if (!ownGame.empty() && !other.upload && table.view(other.game, other.gameLength) == ownGame) {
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
                                         .arg(QLatin1String(kOutboxAffectedCountColumn)));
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
