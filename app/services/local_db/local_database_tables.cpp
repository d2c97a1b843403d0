// The typed tables of LocalDatabaseService: games, a game's logs, to-dos, chat and unit
// assignments, the organisation's units, members and organisation row, and the offline counts.
#include "services/local_db/local_database_detail.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/outbox_operation_types.h"

#include <QSet>

namespace quorvel {

// See local_database_purge.cpp.
using local_writes::textOf;

namespace {

// Table names end up inside the SQL text, because SQLite cannot bind an identifier to a
// placeholder; only values are bound. Several SELECT statements below spell these names out again,
// so renaming a table means changing both places.
const QString kGames = QStringLiteral("offline_games");
const QString kLogs = QStringLiteral("offline_game_logs");
const QString kTodos = QStringLiteral("offline_game_todos");
const QString kChat = QStringLiteral("offline_game_chat_messages");
const QString kGameUnits = QStringLiteral("offline_game_units");
const QString kUnits = QStringLiteral("offline_units");
const QString kMembers = QStringLiteral("offline_members");
const QString kOrganizations = QStringLiteral("offline_organizations");
// Rowid keeps games of the same date (or without one) in the order they were stored.
const QString kGameOrder = QStringLiteral("game_date DESC, rowid ASC");
// Keeps every IN list far below SQLite's limit of bound values per statement.
constexpr qsizetype kIdsPerStatement = 500;

using local_db_detail::argsOf;
using local_db_detail::text;

// Keeps the order of the rows, so the ORDER BY of a query is also the order of the returned
// records.
template <typename T> std::vector<T> mapRows(const SqlRows &rows, T (*map)(const Json &)) {
    std::vector<T> records;
    records.reserve(rows.size());
    for (const Json &row : rows) {
        records.push_back(map(row));
    }
    return records;
}

// Collects the ids of games with anything queued in the outbox, whatever the status or kind of
// operation. The game writers call it inside their own transaction, so the queue and the table are
// seen in the same state, and leave such games untouched so that a download cannot overwrite a
// change that is still waiting.
QSet<QString> pendingGameIds(SqliteConnection &c) {
    QSet<QString> ids;
    for (const Json &row : c.query(QStringLiteral("SELECT aggregate_id FROM offline_outbox WHERE aggregate_type = "
                                                  "'game' AND aggregate_id IS NOT NULL"))) {
        ids.insert(textOf(row["aggregate_id"]));
    }
    return ids;
}

// The records of one aggregate type that queued operations (any status) still change: by the
// aggregate id of rows of that type, and by the payload's id keys of the named operations.
QSet<QString> pendingRecordIds(SqliteConnection &c, const QString &aggregateType, const QStringList &operationTypes,
                               std::initializer_list<const char *> payloadKeys) {
    // The order of the arguments follows the placeholders: the aggregate type first, then the
    // operation types of the IN list.
    Json args = Json::array({text(aggregateType)});
    for (const QString &type : operationTypes) {
        args.push_back(text(type));
    }
    QSet<QString> ids;
    const SqlRows rows = c.query(QStringLiteral("SELECT aggregate_type, aggregate_id, payload_json FROM offline_outbox "
                                                "WHERE aggregate_type = ? OR operation_type IN (") +
                                     SqliteConnection::placeholders(operationTypes.size()) + QLatin1Char(')'),
                                 args);
    for (const Json &row : rows) {
        // A row may have matched by its operation type alone. Its aggregate id then names a record
        // of another kind and must not be taken as an id of the wanted type.
        if (textOf(row["aggregate_type"]) == aggregateType && !row["aggregate_id"].is_null()) {
            ids.insert(textOf(row["aggregate_id"]));
        }
        // Parsing runs with exceptions switched off, so unreadable text gives a value that is not
        // an object. Such a row then contributes at most its aggregate id.
        const Json payload = row["payload_json"].is_string()
                                 ? Json::parse(row["payload_json"].get<std::string>(), nullptr, false)
                                 : Json(nullptr);
        if (!payload.is_object()) {
            continue;
        }
        // The first key with a value wins, so the order of payloadKeys matters. With the keys
        // unitId and id, a payload of unitId "u1" and id "x9" protects only "u1"; if unitId is
        // null or absent, "x9" is taken.
        for (const char *key : payloadKeys) {
            auto it = payload.find(key);
            if (it != payload.end() && !it->is_null()) {
                ids.insert(textOf(*it));
                break;
            }
        }
    }
    // An empty text identifies no record, so it must not count as a protected id.
    ids.remove(QString());
    return ids;
}

// Replaces the rows of an organisation except those of the protected ids.
void replaceOrganizationRows(SqliteConnection &c, const QString &table, const QString &organizationId,
                             const std::vector<Json> &rows, const QSet<QString> &protectedIds) {
    // Condition and arguments grow together and have to stay in step. For organisation "o1" with
    // "u1" protected, this becomes "organization_id = ? AND id NOT IN (?)" with the values "o1"
    // and "u1". Without protected ids the second part is left out and every row of the
    // organisation is removed.
    QString where = QStringLiteral("organization_id = ?");
    Json args = Json::array({text(organizationId)});
    if (!protectedIds.isEmpty()) {
        where +=
            QStringLiteral(" AND id NOT IN (") + SqliteConnection::placeholders(protectedIds.size()) + QLatin1Char(')');
        for (const QString &id : protectedIds) {
            args.push_back(text(id));
        }
    }
    c.remove(table, where, args);
    for (const Json &row : rows) {
        // Protected ids are skipped on insert as well as on removal. A record whose queued
        // deletion has already taken it out of the table therefore does not come back with the
        // download, and a locally edited one keeps its local values.
        if (!protectedIds.contains(textOf(row["id"]))) {
            c.insert(table, row, ConflictRule::replace);
        }
    }
}

// Serves as both the IN list and the arguments of the outbox scan in mergeGameLogs. It may hold
// types beyond create, update and delete of a single entry; the merge stops when it meets one of
// those for the game.
const QStringList kLogReplaceTypes = outbox::typesChanging(outbox::gameLogRows);

// The merge of downloaded log entries with the queued log operations of the game.
void mergeGameLogs(SqliteConnection &c, const QString &gameId, const std::vector<Json> &downloaded) {
    // An id in protectedIds keeps its stored row instead of the downloaded one; an id also in
    // deletedIds gets no row at all. Example: "a", "b" and "c" are stored, an update of "a" and a
    // deletion of "b" are queued, and "a", "b" and "d" are downloaded. The result is the stored
    // "a" and the downloaded "d"; "c" goes, since neither side holds on to it.
    QSet<QString> protectedIds;
    QSet<QString> deletedIds;
    // The scan covers the operations of all games, because the game may be named only inside the
    // payload, which is looked at row by row below.
    const SqlRows operations =
        c.query(QStringLiteral("SELECT id, aggregate_id, operation_type, payload_json FROM offline_outbox WHERE "
                               "operation_type IN (") +
                    SqliteConnection::placeholders(kLogReplaceTypes.size()) + QLatin1Char(')'),
                argsOf(kLogReplaceTypes));
    for (const Json &operation : operations) {
        const Json payload = operation["payload_json"].is_string()
                                 ? Json::parse(operation["payload_json"].get<std::string>(), nullptr, false)
                                 : Json(nullptr);
        // Either reference is enough to tie an operation to this game. A match by aggregate id can
        // still come with an unreadable payload, which is handled further down.
        const bool byAggregate = operation["aggregate_id"].is_string() && textOf(operation["aggregate_id"]) == gameId;
        const bool byPayload = payload.is_object() && payload.contains("gameId") && !payload["gameId"].is_null() &&
                               textOf(payload["gameId"]) == gameId;
        if (!byAggregate && !byPayload) {
            continue;
        }
        const QString type = textOf(operation["operation_type"]);
        const bool create = type == outbox::typeText(OperationType::createGameLog);
        if (!create && type != outbox::typeText(OperationType::updateGameLog) &&
            type != outbox::typeText(OperationType::deleteGameLog)) {
            return; // a game-level change of the entries is queued: leave them as they are
        }
        // The operation belongs to this game, but the entry it changes cannot be told. Every
        // return in this loop happens before the first removal, so the stored entries stay exactly
        // as they were.
        if (!payload.is_object()) {
            return;
        }
        // The entry's id is looked for in the payload's "id", then in its "logId". Only a creation
        // may fall back to the id of the outbox row itself, since a new entry can be queued
        // without an id of its own.
        QString logId;
        if (payload.contains("id") && !payload["id"].is_null()) {
            logId = textOf(payload["id"]);
        } else if (payload.contains("logId") && !payload["logId"].is_null()) {
            logId = textOf(payload["logId"]);
        } else if (create) {
            logId = textOf(operation["id"]);
        }
        // An update or deletion without an id could concern any entry, so the merge is given up
        // rather than risk overwriting the changed one.
        if (logId.isEmpty()) {
            return;
        }
        protectedIds.insert(logId);
        // The stored row of a queued creation may carry the prefixed form of the id. A creation
        // without a payload id in outbox row "42" protects both "42" and "local_42".
        if (create) {
            protectedIds.insert(QStringLiteral("local_") + logId);
        }
        if (type == outbox::typeText(OperationType::deleteGameLog)) {
            deletedIds.insert(logId);
        }
    }
    // The local rows have to be read before the removal below, which empties the game's entries,
    // protected ones included.
    std::vector<std::pair<QString, Json>> kept;
    if (!protectedIds.isEmpty()) {
        for (const Json &row : c.query(QStringLiteral("SELECT * FROM offline_game_logs WHERE game_id = ?"),
                                       Json::array({text(gameId)}))) {
            const QString id = textOf(row["id"]);
            if (protectedIds.contains(id) && !deletedIds.contains(id)) {
                kept.emplace_back(id, row);
            }
        }
    }
    // Clears the game completely and rebuilds it from the downloaded and the kept rows. This
    // relies on the transaction opened by replaceGameLogs: a failure halfway must not leave the
    // game with part of its entries.
    c.remove(kLogs, QStringLiteral("game_id = ?"), Json::array({text(gameId)}));
    for (const Json &entry : downloaded) {
        const QString id = textOf(entry["id"]);
        // The server still lists an entry whose deletion is queued here; storing it would make it
        // reappear until the deletion is sent.
        if (deletedIds.contains(id)) {
            continue;
        }
        // The local version takes the place of the downloaded one. It is then erased from kept, so
        // the last loop does not write it a second time.
        auto local = std::find_if(kept.begin(), kept.end(), [&id](const auto &k) { return k.first == id; });
        if (local != kept.end()) {
            c.insert(kLogs, local->second, ConflictRule::replace);
            kept.erase(local);
        } else {
            c.insert(kLogs, entry, ConflictRule::replace);
        }
    }
    // What remains are protected local entries that the download did not contain, such as new ones
    // that have not been uploaded yet.
    for (const auto &[id, row] : kept) {
        c.insert(kLogs, row, ConflictRule::replace);
    }
}

} // namespace

namespace local_db_detail {

// Removes games together with their chat, to-dos, logs and unit assignments. It opens no
// transaction of its own, so the caller has to hold one if the deletion must be complete or not
// happen at all. An empty list does nothing.
void deleteGamesByIds(SqliteConnection &c, const QStringList &ids) {
    // Works in blocks to respect the limit of bound values: 1200 ids are handled as 500, 500 and
    // 200, with mid() cutting the last block short.
    for (qsizetype start = 0; start < ids.size(); start += kIdsPerStatement) {
        const QStringList chunk = ids.mid(start, kIdsPerStatement);
        const Json args = argsOf(chunk);
        const QString in = QStringLiteral(" IN (") + SqliteConnection::placeholders(chunk.size()) + QLatin1Char(')');
        // Dependent rows go before the games, so that no step leaves rows pointing to a game that
        // is already gone.
        for (const QString &table : {kChat, kTodos, kLogs, kGameUnits}) {
            c.remove(table, QStringLiteral("game_id") + in, args);
        }
        c.remove(kGames, QStringLiteral("id") + in, args);
    }
}

} // namespace local_db_detail

// The common path of most reads here: resolve the context to a usable database, run the query, map
// each row. The parameters are taken by value because the coroutine may suspend, and references to
// a caller's temporaries could then dangle.
template <typename T>
QCoro::Task<std::vector<T>> LocalDatabaseService::readRecords(DbContext context, QString sql, Json args,
                                                              T (*map)(const Json &)) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto reading = db.query(sql, args);
    const SqlRows rows = co_await reading;
    co_return mapRows(rows, map);
}

// Builds on readRecords and appends the limit to the text, so the statement passed in must not
// have a LIMIT or a closing semicolon of its own. No matching row gives nullopt, not an error.
template <typename T>
QCoro::Task<std::optional<T>> LocalDatabaseService::readRecord(DbContext context, QString sql, Json args,
                                                               T (*map)(const Json &)) {
    auto reading = readRecords<T>(context, sql + QStringLiteral(" LIMIT 1"), args, map);
    std::vector<T> records = co_await reading;
    if (records.empty()) {
        co_return std::nullopt;
    }
    co_return std::optional<T>(std::move(records.front()));
}

// --- games

QCoro::Task<std::vector<Game>> LocalDatabaseService::getAllGames(DbContext context) {
    // SQLite sorts NULL as the smallest value, so with a descending date the games without a date
    // come last.
    auto reading = readRecords(context, QStringLiteral("SELECT * FROM offline_games ORDER BY ") + kGameOrder,
                               Json::array(), &LocalDbMapper::gameFromRow);
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> LocalDatabaseService::getGamesByOrganization(QString organizationId, DbContext context) {
    auto reading = readRecords(
        context, QStringLiteral("SELECT * FROM offline_games WHERE organization_id = ? ORDER BY ") + kGameOrder,
        Json::array({text(organizationId)}), &LocalDbMapper::gameFromRow);
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> LocalDatabaseService::getGamesBySeason(QString seasonId, DbContext context) {
    auto reading =
        readRecords(context, QStringLiteral("SELECT * FROM offline_games WHERE season_id = ? ORDER BY ") + kGameOrder,
                    Json::array({text(seasonId)}), &LocalDbMapper::gameFromRow);
    co_return co_await reading;
}

QCoro::Task<std::optional<Game>> LocalDatabaseService::getGameById(QString gameId, DbContext context) {
    auto reading = readRecord(context, QStringLiteral("SELECT * FROM offline_games WHERE id = ?"),
                              Json::array({text(gameId)}), &LocalDbMapper::gameFromRow);
    co_return co_await reading;
}

// The key has to be spelled exactly as upsertGames and replaceGames emit it, or the stream never
// hears of a write. The loader captures this, so the service must outlive the stream.
WatchStream<std::optional<Game>> LocalDatabaseService::watchGame(QString gameId) {
    return WatchStream<std::optional<Game>>(_changes, QStringLiteral("game:") + gameId,
                                            [this, gameId] { return getGameById(gameId); });
}

WatchStream<std::vector<Game>> LocalDatabaseService::watchAllGames() {
    return WatchStream<std::vector<Game>>(_changes, QStringLiteral("games"), [this] { return getAllGames(); });
}

// Listens to the same "games" key as watchAllGames, so it is also signalled when games of another
// organisation are written. Only the loader narrows the result to the one organisation.
WatchStream<std::vector<Game>> LocalDatabaseService::watchOrganizationGames(QString organizationId) {
    return WatchStream<std::vector<Game>>(_changes, QStringLiteral("games"),
                                          [this, organizationId] { return getGamesByOrganization(organizationId); });
}

// Adds or overwrites the given games and never removes others, unlike replaceGames. An empty list
// ends at once, without touching the database or signalling anyone.
QCoro::Task<void> LocalDatabaseService::upsertGames(std::vector<Game> games,
                                                    std::optional<GameDownloadBatchStamp> downloadStamp,
                                                    DbContext context) {
    if (games.empty()) {
        co_return;
    }
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    // The serial of the open database goes into the write along with the download stamp, as the
    // check for outdated downloads needs both.
    const quint64 serial = db.database()->serial();
    std::vector<Json> rows;
    QStringList keys;
    for (const Game &game : games) {
        rows.push_back(LocalDbMapper::gameToRow(game));
        keys << QStringLiteral("game:") + game.id << QStringLiteral("games");
    }
    std::function<void(SqliteConnection &)> write = [serial, rows, downloadStamp](SqliteConnection &c) {
        // The check sits inside the transaction, so no other write can slip in between it and the
        // inserts. An outdated download changes nothing; without a stamp there is no check.
        if (downloadStamp && !game_write_generations::batchDownloadStillCurrent(serial, c, *downloadStamp)) {
            return;
        }
        const QSet<QString> pending = pendingGameIds(c);
        for (const Json &row : rows) {
            // A game with queued operations keeps its local row; the download may not yet contain
            // the user's change.
            if (!pending.contains(textOf(row["id"]))) {
                c.insert(kGames, row, ConflictRule::replace);
            }
        }
    };
    auto running = db.runInTransaction<void>(write);
    co_await running;
    // Signalled only once the transaction is through, so that watchers reload the new state. The
    // keys cover all given games, including those skipped as pending or outdated; for these a
    // reload simply finds the old row.
    emitAfterCommit(db, keys);
}

QCoro::Task<void> LocalDatabaseService::replaceGamesForOrganization(QString organizationId, std::vector<Game> games,
                                                                    std::optional<GameDownloadBatchStamp> downloadStamp,
                                                                    DbContext context) {
    // The column name passed here is fixed in the code; only the value comes from the caller. Here
    // the stamp may be left out, whereas replaceGamesForSeason demands one.
    auto replacing = replaceGames(QStringLiteral("organization_id"), organizationId, std::move(games),
                                  std::move(downloadStamp), context);
    co_await replacing;
}

QCoro::Task<void> LocalDatabaseService::replaceGamesForSeason(QString seasonId, std::vector<Game> games,
                                                              GameDownloadBatchStamp downloadStamp, DbContext context) {
    auto replacing =
        replaceGames(QStringLiteral("season_id"), seasonId, std::move(games), std::move(downloadStamp), context);
    co_await replacing;
}

// Makes the stored games with the given column value match the download, apart from games with
// queued operations. Example: "g1", "g2" and "g3" are stored, "g3" is pending, and "g1" and "g4"
// arrive. "g2" is deleted with its dependent rows, "g1" is overwritten, "g4" is added and "g3"
// stays as it is.
QCoro::Task<void> LocalDatabaseService::replaceGames(QString column, QString value, std::vector<Game> games,
                                                     std::optional<GameDownloadBatchStamp> downloadStamp,
                                                     DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    const quint64 serial = db.database()->serial();
    std::vector<Json> rows;
    for (const Game &game : games) {
        rows.push_back(LocalDbMapper::gameToRow(game));
    }
    std::function<QStringList(SqliteConnection &)> write = [serial, column, value, rows,
                                                            downloadStamp](SqliteConnection &c) {
        // An outdated download returns an empty list, so nothing is later reported as removed.
        if (downloadStamp && !game_write_generations::batchDownloadStillCurrent(serial, c, *downloadStamp)) {
            return QStringList();
        }
        const QSet<QString> pending = pendingGameIds(c);
        // All incoming ids are gathered before anything is deleted, since a game still in the
        // download must keep its logs, to-dos, chat and units.
        QSet<QString> incoming;
        for (const Json &row : rows) {
            incoming.insert(textOf(row["id"]));
        }
        QStringList removed;
        // The column is an identifier and cannot be bound, so it is quoted into the condition,
        // while the value is bound as usual.
        for (const Json &row :
             c.select(kGames, SelectQuery{{QStringLiteral("id")},
                                          SqliteConnection::quoteIdentifier(column) + QStringLiteral(" = ?"),
                                          Json::array({text(value)})})) {
            const QString id = textOf(row["id"]);
            // A game missing from the download is kept while it has queued operations; it may have
            // been created here and not be known to the server yet.
            if (!incoming.contains(id) && !pending.contains(id)) {
                removed << id;
            }
        }
        local_db_detail::deleteGamesByIds(c, removed);
        for (const Json &row : rows) {
            if (!pending.contains(textOf(row["id"]))) {
                c.insert(kGames, row, ConflictRule::replace);
            }
        }
        return removed;
    };
    // The transaction hands back the removed ids because only it knows them, and the signals below
    // depend on them.
    auto running = db.runInTransaction<QStringList>(write);
    const QStringList removed = co_await running;
    QStringList keys;
    for (const Game &game : games) {
        keys << QStringLiteral("game:") + game.id << QStringLiteral("games");
    }
    // Removing a game also took away its dependent rows, so views of its logs, to-dos and units
    // need a signal of their own besides the game itself.
    for (const QString &id : removed) {
        keys << QStringLiteral("game:") + id << QStringLiteral("games") << QStringLiteral("game_logs:") + id
             << QStringLiteral("game_todos:") + id << QStringLiteral("game_units:") + id;
    }
    // Added unconditionally, so the game lists are signalled even when the download was empty and
    // nothing was removed.
    keys << QStringLiteral("games");
    emitAfterCommit(db, keys);
}

// --- per-game and organisation tables

QCoro::Task<std::vector<GameLog>> LocalDatabaseService::getGameLogs(QString gameId, DbContext context) {
    auto reading = readRecords(
        context, QStringLiteral("SELECT * FROM offline_game_logs WHERE game_id = ? ORDER BY occurred_at ASC"),
        Json::array({text(gameId)}), &LocalDbMapper::gameLogFromRow);
    co_return co_await reading;
}

QCoro::Task<std::vector<GameTodo>> LocalDatabaseService::getGameTodos(QString gameId, DbContext context) {
    auto reading = readRecords(
        context, QStringLiteral("SELECT * FROM offline_game_todos WHERE game_id = ? ORDER BY done ASC, text ASC"),
        Json::array({text(gameId)}), &LocalDbMapper::gameTodoFromRow);
    co_return co_await reading;
}

QCoro::Task<std::vector<GameChatMessage>> LocalDatabaseService::getChatMessages(QString gameId, DbContext context) {
    auto reading = readRecords(
        context, QStringLiteral("SELECT * FROM offline_game_chat_messages WHERE game_id = ? ORDER BY created_at ASC"),
        Json::array({text(gameId)}), &LocalDbMapper::chatMessageFromRow);
    co_return co_await reading;
}

// Reads the assignments in their stored position and then fills in units that the rows did not
// bring along. The second query runs only if at least one is missing.
QCoro::Task<std::vector<GameUnit>> LocalDatabaseService::getGameUnits(QString gameId, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto reading = db.query(QStringLiteral("SELECT * FROM offline_game_units WHERE game_id = ? ORDER BY position ASC"),
                            Json::array({text(gameId)}));
    const SqlRows rows = co_await reading;
    std::vector<GameUnit> gameUnits = mapRows(rows, &LocalDbMapper::gameUnitFromRow);
    QStringList missing;
    for (const GameUnit &gameUnit : gameUnits) {
        // Each unit id is noted once, however many assignments share it, which keeps the IN list
        // short.
        if (!gameUnit.unit && !missing.contains(gameUnit.unitId)) {
            missing << gameUnit.unitId;
        }
    }
    if (missing.isEmpty()) {
        co_return gameUnits;
    }
    auto readingUnits = db.query(QStringLiteral("SELECT * FROM offline_units WHERE id IN (") +
                                     SqliteConnection::placeholders(missing.size()) + QLatin1Char(')'),
                                 argsOf(missing));
    const SqlRows unitRows = co_await readingUnits;
    QHash<QString, Unit> units;
    for (const Json &row : unitRows) {
        Unit unit = LocalDbMapper::unitFromRow(row);
        units.insert(unit.id, unit);
    }
    // Only gaps are filled; a unit that came with the row is not replaced by the one from the
    // units table. If the table does not know the unit either, the field stays empty, so callers
    // have to expect that.
    for (GameUnit &gameUnit : gameUnits) {
        if (!gameUnit.unit) {
            if (auto it = units.constFind(gameUnit.unitId); it != units.constEnd()) {
                gameUnit.unit = it.value();
            }
        }
    }
    co_return gameUnits;
}

QCoro::Task<std::vector<Unit>> LocalDatabaseService::getUnitsByOrganization(QString organizationId, DbContext context) {
    auto reading =
        readRecords(context, QStringLiteral("SELECT * FROM offline_units WHERE organization_id = ? ORDER BY name ASC"),
                    Json::array({text(organizationId)}), &LocalDbMapper::unitFromRow);
    co_return co_await reading;
}

QCoro::Task<std::vector<Member>> LocalDatabaseService::getMembersByOrganization(QString organizationId,
                                                                                DbContext context) {
    auto reading = readRecords(
        context, QStringLiteral("SELECT * FROM offline_members WHERE organization_id = ? ORDER BY member_number ASC"),
        Json::array({text(organizationId)}), &LocalDbMapper::memberFromRow);
    co_return co_await reading;
}

QCoro::Task<std::optional<Member>> LocalDatabaseService::getMemberById(QString memberId, DbContext context) {
    auto reading = readRecord(context, QStringLiteral("SELECT * FROM offline_members WHERE id = ?"),
                              Json::array({text(memberId)}), &LocalDbMapper::memberFromRow);
    co_return co_await reading;
}

// Looks in the id column, while getOrganizationByTextId looks in organization_id. The two
// identifiers are not interchangeable, and the offline counts below search for both.
QCoro::Task<std::optional<Organization>> LocalDatabaseService::getOrganizationByUuid(QString uuid, DbContext context) {
    auto reading = readRecord(context, QStringLiteral("SELECT * FROM offline_organizations WHERE id = ?"),
                              Json::array({text(uuid)}), &LocalDbMapper::organizationFromRow);
    co_return co_await reading;
}

QCoro::Task<std::optional<Organization>> LocalDatabaseService::getOrganizationByTextId(QString organizationId,
                                                                                       DbContext context) {
    auto reading = readRecord(context, QStringLiteral("SELECT * FROM offline_organizations WHERE organization_id = ?"),
                              Json::array({text(organizationId)}), &LocalDbMapper::organizationFromRow);
    co_return co_await reading;
}

// As with the game streams, the prefix of the key must match the one the writer emits:
// "game_logs:" comes from replaceGameLogs, deleteGameLogById and the removal of a game.
WatchStream<std::vector<GameLog>> LocalDatabaseService::watchGameLogs(QString gameId) {
    return WatchStream<std::vector<GameLog>>(_changes, QStringLiteral("game_logs:") + gameId,
                                             [this, gameId] { return getGameLogs(gameId); });
}

WatchStream<std::vector<GameTodo>> LocalDatabaseService::watchGameTodos(QString gameId) {
    return WatchStream<std::vector<GameTodo>>(_changes, QStringLiteral("game_todos:") + gameId,
                                              [this, gameId] { return getGameTodos(gameId); });
}

WatchStream<std::vector<GameChatMessage>> LocalDatabaseService::watchGameChat(QString gameId) {
    return WatchStream<std::vector<GameChatMessage>>(_changes, QStringLiteral("game_chat:") + gameId,
                                                     [this, gameId] { return getChatMessages(gameId); });
}

// The key contains the organisation id just as it was passed, so the stream only hears of writes
// by replaceUnitsForOrganization that use the same form of the id.
WatchStream<std::vector<Unit>> LocalDatabaseService::watchUnits(QString organizationId) {
    return WatchStream<std::vector<Unit>>(_changes, QStringLiteral("units:") + organizationId,
                                          [this, organizationId] { return getUnitsByOrganization(organizationId); });
}

// Logs are merged entry by entry with the queued changes, whereas replaceGameRows leaves the whole
// table part alone as soon as one relevant change is queued.
QCoro::Task<void> LocalDatabaseService::replaceGameLogs(QString gameId, std::vector<GameLog> logs,
                                                        std::optional<GameDownloadStamp> downloadStamp,
                                                        DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    const quint64 serial = db.database()->serial();
    std::vector<Json> rows;
    for (const GameLog &log : logs) {
        rows.push_back(LocalDbMapper::gameLogToRow(log));
    }
    std::function<void(SqliteConnection &)> write = [serial, gameId, rows, downloadStamp](SqliteConnection &c) {
        // Checked in the same transaction as the merge, so a local write cannot come between them.
        // The key below is emitted even if the download was outdated or the merge gave up.
        if (game_write_generations::downloadStillCurrent(serial, c, gameId, downloadStamp)) {
            mergeGameLogs(c, gameId, rows);
        }
    };
    auto running = db.runInTransaction<void>(write);
    co_await running;
    emitAfterCommit(db, {QStringLiteral("game_logs:") + gameId});
}

// Shared by to-dos, chat and unit assignments. The new rows replace all rows of the game, so an
// empty list clears them. The key parameter is a prefix including its colon, to which the game id
// is added, for example "game_todos:" and "g1".
QCoro::Task<void> LocalDatabaseService::replaceGameRows(QString table, QString gameId, std::vector<Json> rows,
                                                        QStringList guardTypes,
                                                        std::optional<GameDownloadStamp> downloadStamp, QString key,
                                                        DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    const quint64 serial = db.database()->serial();
    std::function<void(SqliteConnection &)> write = [serial, table, gameId, rows, guardTypes,
                                                     downloadStamp](SqliteConnection &c) {
        // Either reason drops the entire download: it is outdated, or a local change of one of the
        // guard types is still unacknowledged. Replacing the rows in the second case would wipe
        // out that change on screen.
        if (!game_write_generations::downloadStillCurrent(serial, c, gameId, downloadStamp) ||
            game_write_generations::hasUnacknowledgedGameWrite(c, gameId, guardTypes)) {
            return;
        }
        c.remove(table, QStringLiteral("game_id = ?"), Json::array({text(gameId)}));
        for (const Json &row : rows) {
            c.insert(table, row, ConflictRule::replace);
        }
    };
    auto running = db.runInTransaction<void>(write);
    co_await running;
    emitAfterCommit(db, {key + gameId});
}

QCoro::Task<void> LocalDatabaseService::replaceGameTodos(QString gameId, std::vector<GameTodo> todos,
                                                         std::optional<GameDownloadStamp> downloadStamp,
                                                         DbContext context) {
    std::vector<Json> rows;
    for (const GameTodo &todo : todos) {
        rows.push_back(LocalDbMapper::gameTodoToRow(todo));
    }
    // The guard types are those operations that change to-do rows. Queued changes to other parts
    // of the game, such as its chat, do not hold up this table unless their type is among them.
    auto replacing = replaceGameRows(kTodos, gameId, std::move(rows), outbox::typesChanging(outbox::gameTodoRows),
                                     std::move(downloadStamp), QStringLiteral("game_todos:"), context);
    co_await replacing;
}

QCoro::Task<void> LocalDatabaseService::replaceChatMessages(QString gameId, std::vector<GameChatMessage> messages,
                                                            std::optional<GameDownloadStamp> downloadStamp,
                                                            DbContext context) {
    std::vector<Json> rows;
    for (const GameChatMessage &message : messages) {
        rows.push_back(LocalDbMapper::chatMessageToRow(message));
    }
    auto replacing = replaceGameRows(kChat, gameId, std::move(rows), outbox::typesChanging(outbox::gameChatRows),
                                     std::move(downloadStamp), QStringLiteral("game_chat:"), context);
    co_await replacing;
}

QCoro::Task<void> LocalDatabaseService::replaceGameUnits(QString gameId, std::vector<GameUnit> gameUnits,
                                                         std::optional<GameDownloadStamp> downloadStamp,
                                                         DbContext context) {
    std::vector<Json> rows;
    for (const GameUnit &gameUnit : gameUnits) {
        rows.push_back(LocalDbMapper::gameUnitToRow(gameUnit));
    }
    auto replacing = replaceGameRows(kGameUnits, gameId, std::move(rows), outbox::typesChanging(outbox::gameUnitRows),
                                     std::move(downloadStamp), QStringLiteral("game_units:"), context);
    co_await replacing;
}

QCoro::Task<void> LocalDatabaseService::replaceUnitsForOrganization(QString organizationId, std::vector<Unit> units,
                                                                    DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    std::vector<Json> rows;
    for (const Unit &unit : units) {
        rows.push_back(LocalDbMapper::unitToRow(unit));
    }
    std::function<void(SqliteConnection &)> write = [organizationId, rows](SqliteConnection &c) {
        // The pending ids are read in the same transaction as the replacement, so a change queued
        // in between cannot be missed. Key order matters here: unitId names the unit when both
        // keys are present.
        const QSet<QString> pending =
            pendingRecordIds(c, QStringLiteral("unit"), outbox::typesChanging(outbox::unitRows), {"unitId", "id"});
        replaceOrganizationRows(c, kUnits, organizationId, rows, pending);
    };
    auto running = db.runInTransaction<void>(write);
    co_await running;
    emitAfterCommit(db, {QStringLiteral("units:") + organizationId});
}

QCoro::Task<void> LocalDatabaseService::replaceMembersForOrganization(QString organizationId,
                                                                      std::vector<Member> members, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    std::vector<Json> rows;
    for (const Member &member : members) {
        rows.push_back(LocalDbMapper::memberToRow(member));
    }
    std::function<void(SqliteConnection &)> write = [organizationId, rows](SqliteConnection &c) {
        // Queued updates and deletions are found by their memberId. Other operations protect a
        // member only if their outbox row has the aggregate type "member" and carries its id.
        const QSet<QString> pending = pendingRecordIds(
            c, QStringLiteral("member"),
            {outbox::typeText(OperationType::updateMember), outbox::typeText(OperationType::deleteMember)},
            {"memberId"});
        replaceOrganizationRows(c, kMembers, organizationId, rows, pending);
    };
    // No change key follows this write, so a caller that wants the new members has to read them
    // again.
    auto running = db.runInTransaction<void>(write);
    co_await running;
}

// Writes the row as given, without looking for queued changes first. A single statement needs no
// transaction around it, and no change key is emitted.
QCoro::Task<void> LocalDatabaseService::upsertOrganization(Organization organization, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto writing = db.insert(kOrganizations, LocalDbMapper::organizationToRow(organization), ConflictRule::replace);
    co_await writing;
}

QCoro::Task<void> LocalDatabaseService::deleteGameLogById(QString logId, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    // The game has to be looked up before the deletion, because afterwards nothing tells which
    // game's log list to signal. An unknown entry or one without a game causes no signal.
    auto reading = db.query(QStringLiteral("SELECT game_id FROM offline_game_logs WHERE id = ? LIMIT 1"),
                            Json::array({text(logId)}));
    const SqlRows rows = co_await reading;
    auto removing = db.remove(kLogs, QStringLiteral("id = ?"), Json::array({text(logId)}));
    co_await removing;
    if (!rows.empty() && !rows.front()["game_id"].is_null()) {
        emitAfterCommit(db, {QStringLiteral("game_logs:") + textOf(rows.front()["game_id"])});
    }
}

// --- offline counts

QCoro::Task<Json> LocalDatabaseService::getOfflineCountsForOrganization(QString organizationId, QString secondKey,
                                                                        DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    // Awaited before the first count, since the statements below name tables and columns that must
    // exist by then.
    auto ensuring = ensureCompatibilitySchema(db);
    co_await ensuring;
    // Rows may refer to the organisation by either of two identifiers, so both are searched. An
    // empty or equal second key is left out.
    QStringList keys{organizationId};
    if (!secondKey.isEmpty() && secondKey != organizationId) {
        keys << secondKey;
    }
    std::function<Json(SqliteConnection &)> count = [keys](SqliteConnection &c) {
        const QString in = QStringLiteral(" IN (") + SqliteConnection::placeholders(keys.size()) + QLatin1Char(')');
        const Json args = argsOf(keys);
        // The organisation condition contains the IN list twice, so its values are needed twice:
        // the keys "k1" and "k2" give four placeholders and the values k1, k2, k1, k2.
        Json twice = args;
        for (const Json &key : args) {
            twice.push_back(key);
        }
        auto countOf = [&c](const QString &table, const QString &condition, const Json &values) -> qint64 {
            const Json n = c.queryValue(
                QStringLiteral("SELECT COUNT(*) AS c FROM ") + table + QStringLiteral(" WHERE ") + condition, values);
            // A result that is not an integer counts as zero.
            return n.is_number_integer() ? n.get<qint64>() : 0;
        };
        // The OR stands without parentheses. That is fine as the whole WHERE clause, but any
        // further AND would need them around this condition.
        const QString organizationCondition = QStringLiteral("organization_id") + in + QStringLiteral(" OR id") + in;

        // Counts the filled-in fields of one organisation row, from 0 to 9, not rows. With a name
        // set, an email of blanks only and everything else null, the result is 1.
        qint64 settings = 0;
        const SqlRows organization = c.query(QStringLiteral("SELECT * FROM offline_organizations WHERE ") +
                                                 organizationCondition + QStringLiteral(" LIMIT 1"),
                                             twice);
        if (!organization.empty()) {
            for (const char *field : {"name", "abbreviation", "primary_color", "secondary_color", "stadium_name",
                                      "responsible_person", "email", "logo_url", "dashboard_code"}) {
                const Json &value = organization.front()[field];
                if (!value.is_null() && !textOf(value).trimmed().isEmpty()) {
                    ++settings;
                }
            }
        }
        // The ids are needed twice: their number is the count of games, and they select the
        // dependent rows, which are found by game and not by organisation. Games with a blank id
        // are left out of both.
        QStringList gameIds;
        for (const Json &row :
             c.query(QStringLiteral("SELECT id FROM offline_games WHERE organization_id") + in, args)) {
            const QString id = textOf(row["id"]).trimmed();
            if (!id.isEmpty()) {
                gameIds << id;
            }
        }
        // The positions of the two arrays belong together and are read by index at the end: units,
        // logs, to-dos, chat. Reordering one means changing the other and the assignments below.
        qint64 perGame[4] = {0, 0, 0, 0};
        const QString perGameTables[4] = {kGameUnits, kLogs, kTodos, kChat};
        // The counts are summed over the blocks: 1200 games take three rounds with four statements
        // each. Without games the loop does not run and all four stay zero.
        for (qsizetype start = 0; start < gameIds.size(); start += kIdsPerStatement) {
            const QStringList chunk = gameIds.mid(start, kIdsPerStatement);
            const QString gameIn =
                QStringLiteral("game_id IN (") + SqliteConnection::placeholders(chunk.size()) + QLatin1Char(')');
            for (int i = 0; i < 4; ++i) {
                perGame[i] += countOf(perGameTables[i], gameIn, argsOf(chunk));
            }
        }
        Json counts = Json::object();
        counts["settings"] = settings;
        // Counts every row that matches either identifier, so it can exceed one, while the
        // settings above come from a single row.
        counts["organizations"] = countOf(kOrganizations, organizationCondition, twice);
        counts["members"] = countOf(kMembers, QStringLiteral("organization_id") + in, args);
        counts["units"] = countOf(kUnits, QStringLiteral("organization_id") + in, args);
        counts["games"] = gameIds.size();
        counts["game_units"] = perGame[0];
        counts["logs"] = perGame[1];
        counts["todos"] = perGame[2];
        counts["chat"] = perGame[3];
        return counts;
    };
    auto counting = db.run<Json>(count);
    co_return co_await counting;
}

} // namespace quorvel
