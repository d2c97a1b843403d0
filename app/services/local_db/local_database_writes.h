#pragma once

// The shared steps of the local writes of LocalDatabaseService: each write stores its local rows
// and its outbox operation in one transaction on the database worker thread. These helpers run
// there, inside that transaction, on the open connection.

#include "models/game.h"
#include "services/local_db/local_database_detail.h"
#include "services/local_db/sqlite_connection.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/queued_payload.h"
#include "utils/errors.h"
#include "utils/json_utils.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// A value outside the range the write accepts (a score above 99, say).
class RangeError : public AppException {
public:
    using AppException::AppException;
};

// A correction of a game's score: the goal entries it removes and those it adds. Each addition
// holds "client_id", "team_side" ("home" or "guest"), "occurred_at" and optionally "message".
// The code of the refusal when the stored score is no longer the one a correction started from.
inline const QString kGameScoreChangedCode = QStringLiteral("game_score_changed");

struct ScoreCorrectionRequest {
    QString gameId;
    QString memberId;
    QString mutationId;
    QString viewerId;
    qint64 expectedHome = 0;
    qint64 expectedGuest = 0;
    qint64 targetHome = 0;
    qint64 targetGuest = 0;
    QStringList removeLogIds;
    std::vector<Json> additions;
};

namespace local_writes {

// One outbox row as a local write queues it: pending, never attempted, due at once. Its type and
// payload come from a typed payload only, so every row's keys follow its struct's field list.
struct OutboxRow {
    QString id;
    QString viewerId;
    QString organizationId;
    QString aggregateType;
    QString aggregateId;
    outbox::QueuedPayload payload;
    std::optional<qint64> baseRevision = std::nullopt;
    // The game the operation waits behind; empty for "[]".
    QString dependencyGameId = {};
};

// The record an operation is filed under where the writer names it (a game, a cached entity).
struct RecordRef {
    QString type;
    QString id;
};

// The row of a record's operation: its record kind comes from the type's descriptor and its
// record id from the payload, under the descriptor's record key, so that the causal order and the
// payload agree.
OutboxRow recordOperation(const outbox::QueuedPayload &payload, const QString &id, const QString &viewerId,
                          const QString &organizationId, std::optional<qint64> baseRevision = std::nullopt,
                          const QString &dependencyGameId = {});
// The row of an operation filed under the record the writer names.
OutboxRow recordOperation(const outbox::QueuedPayload &payload, const QString &id, const QString &viewerId,
                          const QString &organizationId, const RecordRef &record,
                          std::optional<qint64> baseRevision = std::nullopt, const QString &dependencyGameId = {});

// A JSON value as text: a string as it is, null as empty, anything else in its JSON form. The
// same function as the row helpers', so that files using both names still compile as one unit.
using local_db_detail::textOf;

void insertOutboxRow(SqliteConnection &c, const OutboxRow &row, const QString &now,
                     ConflictRule rule = ConflictRule::ignore);

// Folds an edit into the oldest queued create of the record that was never attempted: that row
// takes the payload fold gives for what it stores and stays where it is in the queue. Returns
// false when none qualifies or fold declines (none). fold's payload must be of createType.
bool foldIntoQueuedCreate(SqliteConnection &c, const QString &aggregateId, OperationType createType, const QString &now,
                          const std::function<std::optional<outbox::QueuedPayload>(const Json &stored)> &fold);

// The edit as the create that replaces the queued one: create, a payload of the create's type.
inline bool foldIntoQueuedCreate(SqliteConnection &c, const QString &aggregateId, const outbox::QueuedPayload &create,
                                 const QString &now) {
    return foldIntoQueuedCreate(c, aggregateId, create.type(), now,
                                [&create](const Json &) { return std::optional<outbox::QueuedPayload>(create); });
}

// The edit merged into the queued create: merge gets the queued create and returns the one that
// replaces it, or none to decline. A queued row that does not read as P declines.
template <outbox::payloads::SingleTypePayload P>
bool foldIntoQueuedCreate(SqliteConnection &c, const QString &aggregateId, const QString &now,
                          const std::function<std::optional<P>(const P &queued)> &merge) {
    return foldIntoQueuedCreate(c, aggregateId, P::kType, now,
                                [&merge](const Json &stored) -> std::optional<outbox::QueuedPayload> {
                                    std::optional<P> queued;
                                    try {
                                        queued = P::fromPayload(stored);
                                    } catch (const JsonTypeError &) {
                                        return std::nullopt;
                                    }
                                    std::optional<P> merged = merge(*queued);
                                    if (!merged) {
                                        return std::nullopt;
                                    }
                                    return outbox::QueuedPayload(*merged);
                                });
}

// Removes queued operations of these types (with their media rows), whatever their status, that
// belong to the game (by aggregate id or payload "gameId") or name one of the related entries (by
// payload "id", "logId" or "gameLogId"). With matchGame false only the entries count. Payloads
// that are not JSON objects stay.
void removeSupersededOperations(SqliteConnection &c, const QString &gameId, const QStringList &types,
                                const QSet<QString> &relatedLogIds, bool matchGame = true);

// Deletes the viewer's cached rows of one table whose data names the game in "game_id" (data that
// is no JSON object names none), found through the cache's stored game.
void deleteCachedGameRows(SqliteConnection &c, const QString &gameId, const QString &organizationId,
                          const QString &tableName, const QString &viewerId);

// The ids of the game's entries: typed rows first, then cached "game_logs" rows of the game.
QSet<QString> collectGameLogIds(SqliteConnection &c, const QString &gameId, const QString &organizationId,
                                const QString &viewerId);

// Deletes the cached audio rows of the given entries.
void deleteCachedAudioRows(SqliteConnection &c, const QSet<QString> &logIds, const QString &organizationId,
                           const QString &viewerId);

struct CacheRow {
    QString viewerId;
    QString organizationId;
    QString tableName;
    QString entityId;
    Json data;
    std::optional<qint64> revision = std::nullopt;
    Json serverUpdatedAt = nullptr; // text or null
    bool deleted = false;
};
void writeCacheRow(SqliteConnection &c, const CacheRow &row, const QString &now);
void deleteCacheRow(SqliteConnection &c, const QString &viewerId, const QString &organizationId,
                    const QString &tableName, const QString &entityId);

// The cached data of a game written on this device: its JSON form, the overrides, the next
// revision when there is a base revision, and the write time.
Json optimisticGameData(const Game &game, const Json &overrides, std::optional<qint64> baseRevision,
                        const QString &now);
// The optimistic cached row of a game-level write; the base revision comes from the payload's
// "baseRevision" (a number, or absent).
void upsertOptimisticGameEntity(SqliteConnection &c, const Game &game, const QString &now, const Json &payload,
                                const QString &viewerId);
std::optional<qint64> payloadBaseRevision(const Json &payload);

} // namespace local_writes
} // namespace quorvel
