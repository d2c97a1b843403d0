// The steps that the local writes share, run inside their transaction on the worker thread.
#include "services/local_db/local_database_writes.h"

#include "services/local_db/local_database_detail.h"

#include "services/local_db/local_db_mapper.h"

namespace quorvel::local_writes {

namespace {

const QString kOutbox = QStringLiteral("offline_outbox");
const QString kCache = QStringLiteral("offline_entity_cache");

using local_db_detail::text;

Json textArray(const QSet<QString> &values) {
    Json array = Json::array();
    for (const QString &value : values) {
        array.push_back(text(value));
    }
    return array;
}

// A JSON field of a column compared as text; rows whose column is not valid JSON yield NULL.
QString payloadField(const char *column, const char *key) {
    return QStringLiteral("(CASE WHEN json_valid(%1) AND json_type(%1) = 'object' THEN CAST(json_extract(%1, '$.%2') "
                          "AS TEXT) END)")
        .arg(QLatin1String(column), QLatin1String(key));
}

} // namespace

QString textOf(const Json &value) {
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    return value.is_null() ? QString() : QString::fromStdString(value.dump());
}

void insertOutboxRow(SqliteConnection &c, const OutboxRow &row, const QString &now, ConflictRule rule) {
    Json values{
        {"id", text(row.id)},
        {"viewer_id", text(row.viewerId)},
        {"organization_id", text(row.organizationId)},
        {"aggregate_type", text(row.aggregateType)},
        {"aggregate_id", text(row.aggregateId)},
        {"operation_type", text(row.operationType)},
        {"payload_json", row.payload.dump()},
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

bool foldIntoQueuedCreate(SqliteConnection &c, const QString &aggregateId, const QString &createType,
                          const Json &payload, const QString &now,
                          const std::function<std::optional<Json>(const Json &)> &merge) {
    const SqlRows rows =
        c.query(QStringLiteral("SELECT id, payload_json FROM offline_outbox WHERE aggregate_id = ? AND "
                               "operation_type = ? AND status = ? AND attempt_count = 0 ORDER BY "
                               "created_at ASC LIMIT 1"),
                Json::array({text(aggregateId), text(createType), "pending"}));
    if (rows.empty()) {
        return false;
    }
    Json folded = payload;
    if (merge) {
        const Json &stored = rows.front()["payload_json"];
        if (!stored.is_string()) {
            throw JsonTypeError(QStringLiteral("Queued payload is not text"));
        }
        std::optional<Json> merged = merge(json::parse(QByteArray::fromStdString(stored.get<std::string>())));
        if (!merged) {
            return false;
        }
        folded = std::move(*merged);
    }
    c.update(kOutbox,
             Json{{"payload_json", folded.dump()},
                  {"updated_at", text(now)},
                  {"status", "pending"},
                  {"attempt_count", 0},
                  {"next_attempt_at", text(now)},
                  {"last_error", nullptr},
                  {"dead_letter_at", nullptr}},
             QStringLiteral("id = ?"), Json::array({rows.front()["id"]}));
    return true;
}

void removeSupersededOperations(SqliteConnection &c, const QString &gameId, const QStringList &types,
                                const QSet<QString> &relatedLogIds, bool matchGame) {
    Json args = Json::array();
    for (const QString &type : types) {
        args.push_back(text(type));
    }
    // A payload can name the game or an entry only if their text appears in it. That test needs
    // no JSON parse, so it runs first and keeps the exact test to the few rows that pass it; with
    // many entries it would cost more than it saves.
    constexpr qsizetype kPrefilterIds = 32;
    QStringList prefilter;
    Json prefilterArgs = Json::array();
    const bool usePrefilter = relatedLogIds.size() <= kPrefilterIds;
    QStringList matches;
    Json matchArgs = Json::array();
    if (matchGame) {
        matches << QStringLiteral("CAST(aggregate_id AS TEXT) = ?")
                << payloadField("payload_json", "gameId") + QStringLiteral(" = ?");
        matchArgs.push_back(text(gameId));
        matchArgs.push_back(text(gameId));
        prefilter << QStringLiteral("CAST(aggregate_id AS TEXT) = ?") << QStringLiteral("instr(payload_json, ?) > 0");
        prefilterArgs.push_back(text(gameId));
        prefilterArgs.push_back(text(gameId));
    }
    if (!relatedLogIds.isEmpty()) {
        const std::string related = textArray(relatedLogIds).dump();
        for (const char *key : {"id", "logId", "gameLogId"}) {
            matches << payloadField("payload_json", key) + QStringLiteral(" IN (SELECT value FROM json_each(?))");
            matchArgs.push_back(related);
        }
        for (const QString &id : relatedLogIds) {
            prefilter << QStringLiteral("instr(payload_json, ?) > 0");
            prefilterArgs.push_back(text(id));
        }
    }
    if (matches.isEmpty()) {
        return;
    }
    // Only payloads that are JSON objects can match; the others stay queued.
    QString exact =
        QStringLiteral("json_valid(payload_json) AND (") + matches.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    QString where =
        QStringLiteral("operation_type IN (") + SqliteConnection::placeholders(types.size()) + QStringLiteral(") AND ");
    if (usePrefilter) {
        where += QStringLiteral("CASE WHEN ") + prefilter.join(QStringLiteral(" OR ")) + QStringLiteral(" THEN ") +
                 exact + QStringLiteral(" ELSE 0 END");
        for (const Json &arg : prefilterArgs) {
            args.push_back(arg);
        }
    } else {
        where += exact;
    }
    for (const Json &arg : matchArgs) {
        args.push_back(arg);
    }
    const SqlRows rows = c.query(QStringLiteral("SELECT id FROM offline_outbox WHERE ") + where, args);
    for (const Json &row : rows) {
        c.remove(QStringLiteral("offline_media_uploads"), QStringLiteral("id = ?"), Json::array({row["id"]}));
        c.remove(kOutbox, QStringLiteral("id = ?"), Json::array({row["id"]}));
    }
}

void deleteCachedGameRows(SqliteConnection &c, const QString &gameId, const QString &organizationId,
                          const QString &tableName, const QString &viewerId) {
    // json_type fails on text that is not JSON, which aborts the write as it must.
    c.execute(QStringLiteral("DELETE FROM offline_entity_cache WHERE viewer_id = ? AND organization_id = ? AND "
                             "table_name = ? AND json_type(data_json) = 'object' AND CAST(json_extract(data_json, "
                             "'$.game_id') AS TEXT) = ?"),
              Json::array({text(viewerId), text(organizationId), text(tableName), text(gameId)}));
}

QSet<QString> collectGameLogIds(SqliteConnection &c, const QString &gameId, const QString &organizationId,
                                const QString &viewerId) {
    QSet<QString> ids;
    for (const Json &row :
         c.query(QStringLiteral("SELECT id FROM offline_game_logs WHERE game_id = ?"), Json::array({text(gameId)}))) {
        ids.insert(textOf(row["id"]));
    }
    for (const Json &row :
         c.query(QStringLiteral("SELECT entity_id FROM offline_entity_cache WHERE viewer_id = ? AND organization_id = "
                                "? AND table_name = 'game_logs' AND json_type(data_json) = 'object' AND "
                                "CAST(json_extract(data_json, '$.game_id') AS TEXT) = ?"),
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
    c.execute(QStringLiteral("DELETE FROM offline_entity_cache WHERE viewer_id = ? AND organization_id = ? AND "
                             "table_name = 'game_log_audio' AND json_type(data_json) = 'object' AND "
                             "CAST(json_extract(data_json, '$.game_log_id') AS TEXT) IN (SELECT value FROM "
                             "json_each(?))"),
              Json::array({text(viewerId), text(organizationId), textArray(logIds).dump()}));
}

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

void deleteCacheRow(SqliteConnection &c, const QString &viewerId, const QString &organizationId,
                    const QString &tableName, const QString &entityId) {
    c.remove(kCache, QStringLiteral("viewer_id = ? AND organization_id = ? AND table_name = ? AND entity_id = ?"),
             Json::array({text(viewerId), text(organizationId), text(tableName), text(entityId)}));
}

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
    const std::optional<qint64> base = payloadBaseRevision(payload);
    writeCacheRow(c,
                  CacheRow{viewerId, game.organizationId, QStringLiteral("games"), game.id,
                           optimisticGameData(game, Json::object(), base, now),
                           base ? std::optional<qint64>(*base + 1) : std::nullopt, Json(text(now))},
                  now);
}

} // namespace quorvel::local_writes
