#pragma once

#include "services/local_db/sqlite_connection.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

// The outbox's reads and writes on the database worker thread. The due and causal walks read a
// narrow projection of every row from an index that holds the payload's game, so they never load
// or decode a payload; only the operations they pick are read in full.
namespace quorvel::outbox::queries {

// What the due and causal walks need of one row.
struct WalkRow {
    qint64 rowid = 0;
    std::string status;
    std::optional<std::string> aggregateType;
    std::string aggregateId; // empty when NULL
    std::string game;        // the payload's gameId as text; empty when none
    std::string type;
    std::optional<qint64> createdMicros;
    std::optional<qint64> nextAttemptMicros;
    std::string createdText;
};

// Every row in row order; dead letters only when includeDead.
std::vector<WalkRow> readWalkRows(SqliteConnection &db, bool includeDead);

// The positions in rows (row order) of the operations that may be sent now, in sending order,
// at most limit of them.
std::vector<std::size_t> selectDue(const std::vector<WalkRow> &rows, qint64 nowMicros, int limit);

// Whether an operation earlier in creation order of the same record or game, that is not a dead
// letter, holds back rows[target].
bool hasEarlierCausalOperation(const std::vector<WalkRow> &rows, std::size_t target);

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
