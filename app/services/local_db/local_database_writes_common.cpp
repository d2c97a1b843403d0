// The steps that the local writes share, run inside their transaction on the worker thread.
#include "services/local_db/local_database_writes.h"

#include "services/local_db/local_database_detail.h"

#include "services/local_db/local_database_schema_part.h"
#include "services/local_db/local_db_mapper.h"

#include <map>

namespace quorvel::local_writes {

namespace {

// The helpers that take a table name get it from these two constants, while the SQL texts below
// spell the same names out. A renamed table has to change in both places.
const QString kOutbox = QStringLiteral("offline_outbox");
const QString kCache = QStringLiteral("offline_entity_cache");
// This goes into the SQL text as an expression and is not bound as a value. The delete and the id
// lookup below both use it, so they agree on which cached rows belong to a game.
const QString kWritesCommonCachedGame = QLatin1String(local_db_schema::kEntityCacheGameColumn);

using local_db_detail::text;

// The dumped array is bound as one parameter and unpacked by json_each, so the SQL text stays the
// same for one value or for hundreds. An empty set becomes "[]", which matches no row. The order
// is that of the hash set, so no query may depend on it.
Json textArray(const QSet<QString> &values) {
    Json array = Json::array();
    for (const QString &value : values) {
        array.push_back(text(value));
    }
    return array;
}

} // namespace

namespace {

// Every stored key must be one the descriptor declares: a payload struct queued under a type
// whose decoder reads another would send what the decoder never sees.
void checkDeclaredKeys(const outbox::QueuedPayload &payload) {
    const Json &stored = payload.stored();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        // Qt compiles this assertion out where QT_NO_DEBUG is defined, so an undeclared key stops
        // a debug build only.
        Q_ASSERT_X(outbox::declaresKey(payload.type(), it.key()), "recordOperation", it.key().c_str());
    }
}

} // namespace

// Files the payload under its own record id and hands over to the overload below, which checks the
// keys and builds the row.
OutboxRow recordOperation(const outbox::QueuedPayload &payload, const QString &id, const QString &viewerId,
                          const QString &organizationId, std::optional<qint64> baseRevision,
                          const QString &dependencyGameId) {
    const outbox::OperationDescriptor &operation = outbox::describe(payload.type());
    const std::string recordKey(operation.recordKey);
    const Json &stored = payload.stored();
    // A payload without the record key gets an empty aggregate id; at() alone would throw there.
    const QString recordId = stored.contains(recordKey) ? textOf(stored.at(recordKey)) : QString();
    // The record kind is passed with its length, because a view of characters need not end in a
    // null.
    return recordOperation(
        payload, id, viewerId, organizationId,
        RecordRef{QString::fromLatin1(operation.record.data(), qsizetype(operation.record.size())), recordId},
        baseRevision, dependencyGameId);
}

OutboxRow recordOperation(const outbox::QueuedPayload &payload, const QString &id, const QString &viewerId,
                          const QString &organizationId, const RecordRef &record, std::optional<qint64> baseRevision,
                          const QString &dependencyGameId) {
    // The overload above ends here too, so a row built by either of them has gone through the key
    // check before it can be queued.
    checkDeclaredKeys(payload);
    return OutboxRow{id, viewerId, organizationId, record.type, record.id, payload, baseRevision, dependencyGameId};
}

// All three times of the row are the same now, which makes it due at once and gives it its place
// in the queue by created_at. Under the default ignore rule a conflict with a stored row raises no
// error and leaves the stored row as it is.
void insertOutboxRow(SqliteConnection &c, const OutboxRow &row, const QString &now, ConflictRule rule) {
    // The payload and the dependencies are stored as JSON text, not as nested values. A dependency
    // on game "g1" becomes ["g1"] and none becomes []. The fold below relies on payload_json being
    // text when it reads it back.
    Json values{
        {"id", text(row.id)},
        {"viewer_id", text(row.viewerId)},
        {"organization_id", text(row.organizationId)},
        {"aggregate_type", text(row.aggregateType)},
        {"aggregate_id", text(row.aggregateId)},
        {"operation_type", text(row.payload.typeText())},
        {"payload_json", row.payload.stored().dump()},
        {"base_revision", row.baseRevision ? Json(*row.baseRevision) : Json(nullptr)},
        {"dependency_ids_json",
         row.dependencyGameId.isEmpty() ? std::string("[]") : Json::array({text(row.dependencyGameId)}).dump()},
        {"created_at", text(now)},
        {"updated_at", text(now)},
        {"next_attempt_at", text(now)},
        {"attempt_count", 0},
        {"status", "pending"},
        {"last_error", nullptr},
        {"dead_letter_at", nullptr},
    };
    c.insert(kOutbox, values, rule);
}

// Keeps one operation where a create and a later edit would make two: an entry written offline and
// then corrected is sent once, with the corrected content. On false nothing has been written, and
// the caller has to queue the edit as an operation of its own.
bool foldIntoQueuedCreate(SqliteConnection &c, const QString &aggregateId, OperationType createType, const QString &now,
                          const std::function<std::optional<outbox::QueuedPayload>(const Json &stored)> &fold) {
    // A create that was claimed or tried may already have reached the server, so changing its
    // payload could lose the edit. The conditions on status and attempt_count leave such a row
    // out.
    const SqlRows rows =
        c.query(QStringLiteral("SELECT id, payload_json FROM offline_outbox WHERE aggregate_id = ? AND "
                               "operation_type = ? AND status = ? AND attempt_count = 0 ORDER BY "
                               "created_at ASC LIMIT 1"),
                Json::array({text(aggregateId), text(outbox::typeText(createType)), "pending"}));
    if (rows.empty()) {
        return false;
    }
    // A stored payload that is not text ends the write with an exception. Returning false here
    // would make the caller queue an edit behind a create that cannot be read.
    const Json &stored = rows.front()["payload_json"];
    if (!stored.is_string()) {
        throw JsonTypeError(QStringLiteral("Queued payload is not text"));
    }
    // Parsing with exceptions off turns broken JSON into a discarded value, which is neither an
    // object nor null. Each fold function therefore has to check what it gets before it reads keys
    // from it.
    const std::optional<outbox::QueuedPayload> folded = fold(Json::parse(stored.get<std::string>(), nullptr, false));
    if (!folded) {
        return false;
    }
    // The update below leaves operation_type alone, so a payload of another type would be stored
    // under a type that does not describe it.
    if (folded->type() != createType) {
        throw ArgumentError(QStringLiteral("A folded payload must be of its create's type"));
    }
    // Neither id nor created_at is among the values, so the create keeps its identity and its
    // place before operations queued later. Its base revision and dependencies stay as well. Only
    // the content changes, and the row is due at once.
    c.update(kOutbox,
             Json{{"payload_json", folded->stored().dump()},
                  {"updated_at", text(now)},
                  {"status", "pending"},
                  {"attempt_count", 0},
                  {"next_attempt_at", text(now)},
                  {"last_error", nullptr},
                  {"dead_letter_at", nullptr}},
             QStringLiteral("id = ?"), Json::array({rows.front()["id"]}));
    return true;
}

// Works in two steps: it first gathers the rows to remove, by one of two lookup strategies that
// find the same rows, then deletes them together with their media rows. A caller that queues a new
// operation of one of these types has to do so afterwards, or the new row would be removed too.
void removeSupersededOperations(SqliteConnection &c, const QString &gameId, const QStringList &types,
                                const QSet<QString> &relatedLogIds, bool matchGame) {
    // Each lookup goes through the index on exactly its expression. A few values are looked up
    // one by one, each a plain equality: an IN list builds a temporary table per statement, which
    // costs more than a few lookups. A clear of a busy game names hundreds of entries, and there
    // one lookup per key over the list of all of them costs a fraction of one per value. A payload
    // key is non-NULL only for a JSON object; the aggregate needs valid JSON only.
    constexpr qsizetype kLookupsOneByOne = 8;
    const QSet<QString> removable(types.cbegin(), types.cend());
    std::map<qint64, Json> superseded; // by row, so each goes once and in queue-table order
    // The type is tested here and not in the SQL, so each lookup keeps its single indexed
    // comparison.
    const auto collect = [&](const QString &sql, const Json &args) {
        for (const Json &row : c.query(sql, args)) {
            if (removable.contains(textOf(row["operation_type"]))) {
                superseded.emplace(row["rowid"].get<qint64>(), row["id"]);
            }
        }
    };
    // Key and match become part of the SQL text, so they may only be fixed strings such as the
    // literals used below. Ids and other values are bound.
    const auto byPayloadKey = [](const char *key, const QString &match) {
        return QStringLiteral("SELECT rowid, id, operation_type FROM offline_outbox WHERE ") +
               local_db_schema::outboxPayloadKeyColumn(key) + match;
    };
    // ?1 stands twice but is one parameter, so a single bound game id serves both comparisons.
    const QString aggregateLookup =
        QStringLiteral("SELECT rowid, id, operation_type FROM offline_outbox WHERE aggregate_id = ?1 AND "
                       "CAST(aggregate_id AS TEXT) = ?1 AND json_valid(payload_json)");
    // With eight entries and the game the other branch runs 2 + 3 * 8 = 26 small lookups. From
    // nine entries on, one statement with five parts replaces them.
    if (relatedLogIds.size() > kLookupsOneByOne) {
        // One statement for every lookup, the types kept in it too: a busy game's hundreds of
        // operations come back once each, and only those that go.
        QStringList lookups;
        // The parameters are numbered because this part can be missing: without it ?1 is unused,
        // yet ?2 remains the entry ids and ?3 the types.
        if (matchGame) {
            lookups << aggregateLookup << byPayloadKey("gameId", QStringLiteral(" = ?1"));
        }
        for (const char *key : {"id", "logId", "gameLogId"}) {
            lookups << byPayloadKey(key, QStringLiteral(" IN (SELECT value FROM json_each(?2))"));
        }
        for (const Json &row :
             c.query(QStringLiteral("SELECT rowid, id FROM (") + lookups.join(QStringLiteral(" UNION ALL ")) +
                         QStringLiteral(") WHERE operation_type IN (SELECT value FROM json_each(?3))"),
                     Json::array({text(gameId), textArray(relatedLogIds).dump(), textArray(removable).dump()}))) {
            // An operation that matches by its game and by its entry comes out of UNION ALL twice;
            // emplace keeps the first and ignores the other.
            superseded.emplace(row["rowid"].get<qint64>(), row["id"]);
        }
    } else {
        if (matchGame) {
            // The aggregate lookup compares the column as stored, which is always text.
            collect(aggregateLookup, Json::array({text(gameId)}));
            collect(byPayloadKey("gameId", QStringLiteral(" = ?")), Json::array({text(gameId)}));
        }
        for (const char *key : {"id", "logId", "gameLogId"}) {
            const QString sql = byPayloadKey(key, QStringLiteral(" = ?"));
            for (const QString &logId : relatedLogIds) {
                collect(sql, Json::array({text(logId)}));
            }
        }
    }
    if (superseded.empty()) {
        return;
    }
    // One statement per table: a statement per row paid its own start and end for each of
    // hundreds of queued operations.
    Json rows = Json::array();
    // The two arrays are filled side by side because the tables are cleared by different keys: the
    // queue by rowid, the media by operation id.
    Json ids = Json::array();
    for (const auto &[row, id] : superseded) {
        rows.push_back(row);
        ids.push_back(id);
    }
    // A media row carries the id of its operation. Operations without media match nothing here, so
    // the list needs no sorting out first.
    c.execute(QStringLiteral("DELETE FROM offline_media_uploads WHERE id IN (SELECT value FROM json_each(?))"),
              Json::array({ids.dump()}));
    c.execute(QStringLiteral("DELETE FROM offline_outbox WHERE rowid IN (SELECT value FROM json_each(?))"),
              Json::array({rows.dump()}));
}

// The table name is a value in the cache's table_name column, not an SQL table. Rows that other
// viewers or organisations have cached for the same game stay.
void deleteCachedGameRows(SqliteConnection &c, const QString &gameId, const QString &organizationId,
                          const QString &tableName, const QString &viewerId) {
    // Through the index on the data's game: only the rows that go are decoded.
    c.execute(QStringLiteral("DELETE FROM offline_entity_cache WHERE viewer_id = ? AND organization_id = ? AND "
                             "table_name = ? AND ") +
                  kWritesCommonCachedGame + QStringLiteral(" = ?"),
              Json::array({text(viewerId), text(organizationId), text(tableName), text(gameId)}));
}

// Callers have to collect before they delete, since the ids come from the very rows a clear
// removes. An entry found both as a typed row and in the cache counts once. The typed rows are
// looked up by game alone, the cached ones also by viewer and organisation.
QSet<QString> collectGameLogIds(SqliteConnection &c, const QString &gameId, const QString &organizationId,
                                const QString &viewerId) {
    QSet<QString> ids;
    for (const Json &row :
         c.query(QStringLiteral("SELECT id FROM offline_game_logs WHERE game_id = ?"), Json::array({text(gameId)}))) {
        ids.insert(textOf(row["id"]));
    }
    for (const Json &row :
         c.query(QStringLiteral("SELECT entity_id FROM offline_entity_cache WHERE viewer_id = ? AND organization_id = "
                                "? AND table_name = 'game_logs' AND ") +
                     kWritesCommonCachedGame + QStringLiteral(" = ?"),
                 Json::array({text(viewerId), text(organizationId), text(gameId)}))) {
        ids.insert(textOf(row["entity_id"]));
    }
    return ids;
}

void deleteCachedAudioRows(SqliteConnection &c, const QSet<QString> &logIds, const QString &organizationId,
                           const QString &viewerId) {
    if (logIds.isEmpty()) {
        return;
    }
    // json_each yields the ids as text, and SQLite does not treat the number 42 and the text "42"
    // as equal. The cast makes an id stored as a number match as well.
    c.execute(QStringLiteral("DELETE FROM offline_entity_cache WHERE viewer_id = ? AND organization_id = ? AND "
                             "table_name = 'game_log_audio' AND json_type(data_json) = 'object' AND "
                             "CAST(json_extract(data_json, '$.game_log_id') AS TEXT) IN (SELECT value FROM "
                             "json_each(?))"),
              Json::array({text(viewerId), text(organizationId), textArray(logIds).dump()}));
}

// Replaces the whole row, so a field the caller leaves at its default is written too: without a
// revision the stored one becomes null, and a row marked deleted becomes live again.
void writeCacheRow(SqliteConnection &c, const CacheRow &row, const QString &now) {
    c.insert(kCache,
             Json{{"viewer_id", text(row.viewerId)},
                  {"organization_id", text(row.organizationId)},
                  {"table_name", text(row.tableName)},
                  {"entity_id", text(row.entityId)},
                  {"data_json", row.data.dump()},
                  {"revision", row.revision ? Json(*row.revision) : Json(nullptr)},
                  {"server_updated_at", row.serverUpdatedAt},
                  {"deleted", row.deleted ? 1 : 0},
                  {"cached_at", text(now)}},
             ConflictRule::replace);
}

// Removes the row itself and does not set its deleted flag. A missing row is no error.
void deleteCacheRow(SqliteConnection &c, const QString &viewerId, const QString &organizationId,
                    const QString &tableName, const QString &entityId) {
    c.remove(kCache, QStringLiteral("viewer_id = ? AND organization_id = ? AND table_name = ? AND entity_id = ?"),
             Json::array({text(viewerId), text(organizationId), text(tableName), text(entityId)}));
}

// The order decides who wins: overrides replace the game's own values, and the two sync fields
// come last, so an override cannot set sync_updated_at, nor sync_revision when there is a base
// revision. Base revision 4 gives 5. Without one, sync_revision stays as the game or the overrides
// left it.
Json optimisticGameData(const Game &game, const Json &overrides, std::optional<qint64> baseRevision,
                        const QString &now) {
    Json data = game.toJson();
    if (overrides.is_object()) {
        for (auto it = overrides.begin(); it != overrides.end(); ++it) {
            data[it.key()] = it.value();
        }
    }
    if (baseRevision) {
        data["sync_revision"] = *baseRevision + 1;
    }
    data["sync_updated_at"] = text(now);
    return data;
}

// Only a missing key, or a payload that is no object, means no revision. A key that is present but
// null throws, because null is not a number. The value passes through a double, so a fraction is
// cut off: 3.9 gives 3.
std::optional<qint64> payloadBaseRevision(const Json &payload) {
    if (!payload.is_object() || !payload.contains("baseRevision")) {
        return std::nullopt;
    }
    const Json &value = payload["baseRevision"];
    if (!value.is_number()) {
        throw JsonTypeError(QStringLiteral("baseRevision is not a number"));
    }
    return static_cast<qint64>(value.get<double>());
}

void upsertOptimisticGameEntity(SqliteConnection &c, const Game &game, const QString &now, const Json &payload,
                                const QString &viewerId) {
    // Read before anything is written, so a malformed baseRevision ends the call with the cache
    // untouched.
    const std::optional<qint64> base = payloadBaseRevision(payload);
    // The revision column and sync_revision in the data get the same number: base 7 stores 8 in
    // both. Without a base the column is null.
    writeCacheRow(c,
                  CacheRow{viewerId, game.organizationId, QStringLiteral("games"), game.id,
                           optimisticGameData(game, Json::object(), base, now),
                           base ? std::optional<qint64>(*base + 1) : std::nullopt, Json(text(now))},
                  now);
}

} // namespace quorvel::local_writes
