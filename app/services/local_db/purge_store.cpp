// Removal of local data that the signed-in account may no longer see, or that the user asked to
// delete, and the list of games whose creation has not reached the backend yet.
#include "services/local_db/purge_store.h"
#include "services/local_db/local_database_detail.h"
#include "services/local_db/local_database_writes.h"
#include "services/outbox/outbox_operation_types.h"

#include <QSet>

#include <tuple>

namespace quorvel {

// The local writes' own text form (the same), outside the anonymous namespace: there it would
// hide the other textOf overloads from the files compiled together with this one.
using local_writes::textOf;

namespace {

const QString kEntityTable = QStringLiteral("offline_entity_cache");
// Not an SQL table: a table_name value inside offline_entity_cache, whose rows purgeRevokedRows
// removes.
const QString kManifestTable = QStringLiteral("__sync_manifest");

using local_db_detail::argsOf;
using local_db_detail::text;

// Callers pass at least 1: ids always holds the first organisation key, and the chunk loop stops
// before an empty chunk.
QString inList(qsizetype count) {
    return QStringLiteral(" IN (") + SqliteConnection::placeholders(count) + QLatin1Char(')');
}

// The cached row's data as an object; data that is not text or does not decode gives none.
std::optional<Json> decodedData(const Json &row) {
    const Json &data = row["data_json"];
    if (!data.is_string()) {
        return std::nullopt;
    }
    // With exceptions turned off, broken JSON gives a discarded value, which is_object turns down
    // just like an array or a number.
    Json decoded = Json::parse(data.get<std::string>(), nullptr, false);
    if (!decoded.is_object()) {
        return std::nullopt;
    }
    return decoded;
}

QString fieldText(const Json &object, const char *key) {
    auto it = object.find(key);
    return it == object.end() ? QString() : textOf(*it);
}

// The change keys of one purged game: its own five and the shared games list, which is repeated
// for each game of a purge.
QStringList purgedGameKeys(const QString &gameId) {
    return {QStringLiteral("game:") + gameId,       QStringLiteral("games"),
            QStringLiteral("game_logs:") + gameId,  QStringLiteral("game_todos:") + gameId,
            QStringLiteral("game_units:") + gameId, QStringLiteral("game_chat:") + gameId};
}

// What the deletes took away, carried out of the transaction so that clearOrganizationData can
// build change keys from it.
struct ClearResult {
    QStringList games;
    QStringList entityKeys;
};

// Clears the rows of the organisation in two stages: first it gathers game ids and entity keys,
// then it deletes. The reads must come first, because the deletes remove the rows that they rely
// on.
ClearResult clearOrganizationRows(SqliteConnection &c, const QStringList &ids, bool preserveOfflineOperations) {
    const QString organizationIn = QStringLiteral("organization_id") + inList(ids.size());
    const Json idArgs = argsOf(ids);
    ClearResult result;
    QSet<QString> seen;
    // Keeps each id once, trimmed and in the order found, since the games table and the cache may
    // name the same game.
    const auto addGame = [&](const QString &raw) {
        const QString id = raw.trimmed();
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            result.games << id;
        }
    };
    for (const Json &row : c.query(QStringLiteral("SELECT id FROM offline_games WHERE ") + organizationIn, idArgs)) {
        addGame(textOf(row["id"]));
    }
    // The cache can know games that offline_games does not. Ids A and U give the values A, U,
    // games, game_logs, matching the placeholders of the two IN lists in order.
    Json cacheArgs = idArgs;
    cacheArgs.push_back("games");
    cacheArgs.push_back("game_logs");
    for (const Json &row :
         c.query(QStringLiteral("SELECT table_name, entity_id, data_json FROM offline_entity_cache "
                                "WHERE organization_id IN (") +
                     SqliteConnection::placeholders(ids.size()) + QStringLiteral(") AND table_name IN (?, ?)"),
                 cacheArgs)) {
        // A cached game names itself by entity_id; a cached log names its game only inside its
        // data.
        if (textOf(row["table_name"]) == QLatin1String("games")) {
            addGame(textOf(row["entity_id"]));
        } else if (const auto data = decodedData(row)) {
            addGame(fieldText(*data, "game_id"));
        }
    }
    // One key for each viewer, organisation and table affected, as the cache may keep the rows of
    // several viewers.
    for (const Json &row : c.query(
             QStringLiteral("SELECT DISTINCT viewer_id, organization_id, table_name FROM offline_entity_cache WHERE ") +
                 organizationIn,
             idArgs)) {
        result.entityKeys << PurgeStore::entityTableKey(textOf(row["viewer_id"]), textOf(row["organization_id"]),
                                                        textOf(row["table_name"]));
    }
    // These four tables are found by game_id, so they depend on the list gathered above and not on
    // offline_games still having its rows. Chunks keep the number of bound values limited.
    for (qsizetype start = 0; start < result.games.size(); start += PurgeStore::kPurgeIdsPerStatement) {
        const QStringList chunk = result.games.mid(start, PurgeStore::kPurgeIdsPerStatement);
        const QString gameIn = QStringLiteral("game_id") + inList(chunk.size());
        const Json args = argsOf(chunk);
        for (const char *table :
             {"offline_game_chat_messages", "offline_game_todos", "offline_game_logs", "offline_game_units"}) {
            c.remove(QLatin1String(table), gameIn, args);
        }
    }
    // Also removes the organisation's units from games that are not in the list, such as those
    // held by another organisation.
    c.remove(QStringLiteral("offline_game_units"), QStringLiteral("unit_organization_id") + inList(ids.size()), idArgs);
    for (const char *table : {"offline_games", "offline_units", "offline_members"}) {
        c.remove(QLatin1String(table), organizationIn, idArgs);
    }
    Json twice = idArgs;
    for (const Json &id : idArgs) {
        twice.push_back(id);
    }
    c.remove(QStringLiteral("offline_organizations"),
             QStringLiteral("organization_id IN (") + SqliteConnection::placeholders(ids.size()) +
                 QStringLiteral(") OR id IN (") + SqliteConnection::placeholders(ids.size()) + QLatin1Char(')'),
             twice);
    c.remove(QStringLiteral("offline_sync_meta"), QStringLiteral("org_key") + inList(ids.size()), idArgs);
    QStringList tables;
    // Preserving keeps the outbox, conflicts and media uploads; the cache, cursors and permission
    // snapshots go in either case.
    if (!preserveOfflineOperations) {
        tables << QStringLiteral("offline_outbox") << QStringLiteral("offline_conflicts");
    }
    tables << kEntityTable << QStringLiteral("offline_sync_cursors");
    if (!preserveOfflineOperations) {
        tables << QStringLiteral("offline_media_uploads");
    }
    tables << QStringLiteral("offline_permission_snapshots");
    for (const QString &table : tables) {
        c.remove(table, organizationIn, idArgs);
    }
    return result;
}

struct PurgeResult {
    QStringList tables;
};

// Works in two passes over the cached rows of one viewer and organisation. The first marks rows
// that name a revoked game and collects the ids of their logs, messages and maps; the second
// deletes the marked rows and those that refer to the collected ids. Two passes make row order
// irrelevant: an audio row may come before its log.
PurgeResult purgeRevokedRows(SqliteConnection &c, const QSet<QString> &revoked, const QString &organizationId,
                             const QString &viewerId) {
    const Json scopeArgs = Json::array({text(viewerId), text(organizationId)});
    const SqlRows entities = c.query(QStringLiteral("SELECT table_name, entity_id, data_json FROM offline_entity_cache "
                                                    "WHERE viewer_id = ? AND organization_id = ?"),
                                     scopeArgs);
    QSet<QString> logIds;
    QSet<QString> messageIds;
    QSet<QString> mapIds;
    // Read without a scope: the table is walked in full and filtered in memory, so the size of
    // revoked does not matter to the statement.
    for (const Json &row : c.query(QStringLiteral("SELECT id, game_id FROM offline_game_logs"))) {
        if (revoked.contains(textOf(row["game_id"]))) {
            logIds.insert(textOf(row["id"]));
        }
    }
    for (const Json &row : c.query(QStringLiteral("SELECT id, game_id FROM offline_game_chat_messages"))) {
        if (revoked.contains(textOf(row["game_id"]))) {
            messageIds.insert(textOf(row["id"]));
        }
    }

    // Decoded once per row; the second pass reuses it.
    std::vector<std::optional<Json>> decoded;
    // direct[i] and decoded[i] describe entities[i], so each row must push to both before the loop
    // moves on.
    std::vector<bool> direct;
    decoded.reserve(entities.size());
    direct.reserve(entities.size());
    for (const Json &row : entities) {
        decoded.push_back(decodedData(row));
        bool belongs =
            textOf(row["table_name"]) == QLatin1String("games") && revoked.contains(textOf(row["entity_id"]));
        if (!belongs && decoded.back()) {
            const Json &data = *decoded.back();
            auto game = data.find("game_id");
            // Data may use either spelling. In {"game_id": null, "gameId": "g1"} the null is
            // passed over and g1 is tested.
            if (game == data.end() || game->is_null()) {
                game = data.find("gameId");
            }
            belongs = game != data.end() && !game->is_null() && revoked.contains(textOf(*game));
        }
        direct.push_back(belongs);
        if (!belongs) {
            continue;
        }
        const QString table = textOf(row["table_name"]);
        const QString entityId = textOf(row["entity_id"]);
        if (table == QLatin1String("game_logs")) {
            logIds.insert(entityId);
        } else if (table == QLatin1String("game_chat_messages")) {
            messageIds.insert(entityId);
        } else if (table == QLatin1String("game_stadium_maps")) {
            mapIds.insert(entityId);
        }
    }
    static const QSet<QString> dependentTables{QStringLiteral("game_log_audio"),
                                               QStringLiteral("game_chat_read_status"),
                                               QStringLiteral("game_stadium_map_positions")};
    PurgeResult result;
    QSet<QString> seenTables;
    for (size_t i = 0; i < entities.size(); ++i) {
        const Json &row = entities[i];
        const QString table = textOf(row["table_name"]);
        bool remove = direct[i];
        // Rows whose data names no revoked game are judged by what they refer to. A game_log_audio
        // row with game_log_id l1 goes when l1 is in logIds.
        if (!remove && decoded[i] && dependentTables.contains(table)) {
            const Json &data = *decoded[i];
            const auto refers = [&data](const char *key, const QSet<QString> &ids) {
                auto it = data.find(key);
                return it != data.end() && !it->is_null() && ids.contains(textOf(*it));
            };
            remove = refers("game_log_id", logIds) || refers("message_id", messageIds) ||
                     refers("game_stadium_map_id", mapIds);
        }
        if (!remove) {
            continue;
        }
        // Viewer and organisation are part of the condition, so another viewer's copy of the same
        // entity stays.
        c.remove(kEntityTable,
                 QStringLiteral("viewer_id = ? AND organization_id = ? AND table_name = ? AND entity_id = ?"),
                 Json::array({text(viewerId), text(organizationId), text(table), row["entity_id"]}));
        if (!seenTables.contains(table)) {
            seenTables.insert(table);
            result.tables << table;
        }
    }
    // Comes after the reads of logs and chat messages at the top, which need the games' rows still
    // in place.
    local_db_detail::deleteGamesByIds(c, QStringList(revoked.begin(), revoked.end()));
    // The manifest and cursors go even when no cached row matched, so that no stored sync state
    // describes the data from before the purge.
    c.remove(kEntityTable, QStringLiteral("viewer_id = ? AND organization_id = ? AND table_name = ?"),
             Json::array({text(viewerId), text(organizationId), text(kManifestTable)}));
    c.remove(QStringLiteral("offline_sync_cursors"), QStringLiteral("viewer_id = ? AND organization_id = ?"),
             scopeArgs);
    return result;
}

} // namespace

QCoro::Task<void> PurgeStore::clearOrganizationData(QString organizationId, std::optional<QString> secondId,
                                                    bool preserveOfflineOperations, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto ensuring = ensureCompatibilitySchema(db);
    co_await ensuring;
    QStringList ids{organizationId};
    // The second id is left out when absent, empty or equal to the first, so ids holds one or two
    // different values.
    if (secondId && !secondId->isEmpty() && *secondId != organizationId) {
        ids << *secondId;
    }
    std::function<ClearResult(SqliteConnection &)> clear = [ids, preserveOfflineOperations](SqliteConnection &c) {
        return clearOrganizationRows(c, ids, preserveOfflineOperations);
    };
    auto running = db.runInTransaction<ClearResult>(clear);
    const ClearResult result = co_await running;
    // Two games, three entity keys and two ids give 12 + 3 + 4 = 19 keys.
    QStringList keys;
    for (const QString &game : result.games) {
        keys << purgedGameKeys(game);
    }
    keys << result.entityKeys;
    for (const QString &id : ids) {
        keys << QStringLiteral("units:") + id << QStringLiteral("organization:") + id;
    }
    emitAfterCommit(db, keys);
}

QCoro::Task<qint64> PurgeStore::countUnsentOperations(QString organizationId, std::optional<QString> secondId,
                                                      DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    Json args = Json::array({text(organizationId)});
    QString ids = QStringLiteral("?");
    if (secondId && !secondId->isEmpty() && *secondId != organizationId) {
        args.push_back(text(*secondId));
        ids += QStringLiteral(", ?");
    }
    // Operations with the status dead are left out; a row without a status is as well, since NULL
    // <> 'dead' is not true in SQL.
    auto reading = db.query(QStringLiteral("SELECT count(*) AS unsent FROM offline_outbox WHERE organization_id IN (") +
                                ids + QStringLiteral(") AND status <> 'dead'"),
                            args);
    const SqlRows rows = co_await reading;
    // count(*) without GROUP BY yields one row even when nothing matches; the empty check just
    // guards front().
    co_return rows.empty() ? 0 : rows.front()["unsent"].get<qint64>();
}

QCoro::Task<void> PurgeStore::purgeRevokedGameScope(QSet<QString> revokedGameIds, QString organizationId,
                                                    QString viewerId, DbContext context) {
    // Without this return an empty set would still delete the manifest and the cursors of the
    // scope.
    if (revokedGameIds.isEmpty()) {
        co_return;
    }
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    std::function<PurgeResult(SqliteConnection &)> purge = [revokedGameIds, organizationId,
                                                            viewerId](SqliteConnection &c) {
        return purgeRevokedRows(c, revokedGameIds, organizationId, viewerId);
    };
    auto running = db.runInTransaction<PurgeResult>(purge);
    const PurgeResult result = co_await running;
    QStringList keys;
    // Each revoked game gets its keys, held on the device or not; entity keys follow only for
    // tables that lost rows.
    for (const QString &game : revokedGameIds) {
        keys << purgedGameKeys(game);
    }
    for (const QString &table : result.tables) {
        keys << entityTableKey(viewerId, organizationId, table);
    }
    emitAfterCommit(db, keys);
}

// Reads the queued createGame operations of one viewer and organisation, whatever their status,
// dead ones included. The set merges repeated ids.
QCoro::Task<QSet<QString>> PurgeStore::getPendingGameCreationIds(QString organizationId, QString viewerId,
                                                                 DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto reading =
        db.query(QStringLiteral("SELECT aggregate_id FROM offline_outbox WHERE viewer_id = ? AND "
                                "organization_id = ? AND operation_type = ?"),
                 Json::array({text(viewerId), text(organizationId), outbox::typeText(OperationType::createGame)}));
    const SqlRows rows = co_await reading;
    QSet<QString> ids;
    for (const Json &row : rows) {
        const QString id = textOf(row["aggregate_id"]);
        if (!id.isEmpty()) {
            ids.insert(id);
        }
    }
    co_return ids;
}

} // namespace quorvel
