#pragma once

#include "services/local_db/sqlite_connection.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The outbox's reads and writes on the database worker thread. The due and causal walks read a
// narrow projection of the rows from an index that holds the payload's game, so they decode no
// payload but an upload's (for its entry); only the operations they pick are read in full.
namespace quorvel::outbox::queries {

// What the due and causal walks need of one row. Texts are spans of the table's arena, so that a
// walk over 10,000 rows makes no allocation per row.
struct WalkRow {
    qint64 rowid = 0;
    qint64 createdMicros = 0;
    qint64 nextAttemptMicros = 0;
    bool hasCreated = false;
    bool hasNextAttempt = false; // false: null, empty or unreadable, so due at once
    bool dead = false;
    bool hasAggregateType = false;
    bool upload = false; // holds back only its entry's later media, not its game
    int priority = 2;
    quint32 aggregateType = 0, aggregateTypeLength = 0;
    quint32 aggregateId = 0, aggregateIdLength = 0; // empty when NULL; follows the type and a separator
    quint32 game = 0, gameLength = 0;               // the payload's gameId as text; empty when none
};

struct WalkTable {
    std::vector<WalkRow> rows;
    std::string text;
    std::string_view view(quint32 offset, quint32 length) const {
        return std::string_view(text).substr(offset, length);
    }
};

// The operation at rowid and those that share its record or its game: all the causal test of
// that operation looks at. The table is valid until the thread's next walk.
struct CausalNeighbours {
    const WalkTable *table;
    std::size_t self;
};
std::optional<CausalNeighbours> readCausalNeighbours(SqliteConnection &db, qint64 rowid);

// The rowids of the operations that may be sent now, in sending order, at most limit of them.
// The walk behind them is kept with the connection and patched from the rows this connection
// changed since its last call; a commit by another connection or a change of the schema means a
// full reread. Inside a transaction nothing is kept or patched: the walk serves when nothing
// changed since it was last brought up to date (or, with removed, only that row, which the
// transaction deleted), else the outbox is read in full.
std::vector<qint64> dueRowids(SqliteConnection &db, qint64 nowMicros, int limit,
                              std::optional<qint64> removed = std::nullopt);
// Brings the kept walk up to date, outside a transaction (inside one it does nothing), so that
// the transaction that follows can use it.
void keepDueWalkCurrent(SqliteConnection &db);
// The same from a full read of the outbox that keeps nothing.
std::vector<qint64> dueRowidsFromFullRead(SqliteConnection &db, qint64 nowMicros, int limit);

// Whether an operation earlier in creation order of the same record or game, that is not a dead
// letter, holds back rows[target]. An upload's record is its entry's media; it holds no game. rows must be in row
// order.
bool hasEarlierCausalOperation(const WalkTable &table, std::size_t target);

// The causal test of the operation at rowid, true also when it is missing or a dead letter.
// Answered from the kept due walk where that clears the operation, else from its neighbours.
// In a transaction the walk serves as for dueRowids.
bool hasEarlierCausalOperation(SqliteConnection &db, qint64 rowid, std::optional<qint64> removed = std::nullopt);

// Operation maps of the rows with these rowids, in the given order.
std::vector<Json> readOperationsByRowid(SqliteConnection &db, const std::vector<qint64> &rowids);
// Operation maps of the rows matching where (with args), in row order.
std::vector<Json> readOperations(SqliteConnection &db, const QString &where, const Json &args);
std::optional<Json> readOperationById(SqliteConnection &db, const QString &id);

// The pending count: every operation that is not dead counts 1, or its payload's numeric
// "affectedCount" cut to an integer when that is larger.
qint64 pendingCount(SqliteConnection &db);

// Inserts the outbox row (and the media row of an upload) of operation, keeping existing rows
// with that id.
void insertOperationIgnoringExisting(SqliteConnection &db, const Json &operation);
// Writes every column of operation's row (inserting it when gone) and rewrites its media row.
void writeOperation(SqliteConnection &db, const Json &operation);
// Deletes the operation and its media row and closes its open conflicts.
void removeOperation(SqliteConnection &db, const QString &id, const QString &now);

} // namespace quorvel::outbox::queries
