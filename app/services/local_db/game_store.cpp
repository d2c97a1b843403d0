// The games of the local database: reads, watches and the downloaded lists.
#include "services/local_db/game_store.h"

#include "services/local_db/local_database_detail.h"
#include "services/local_db/local_database_writes.h"
#include "services/local_db/local_db_mapper.h"

#include <QSet>

namespace quorvel {

// See purge_store.cpp.
using local_writes::textOf;

namespace {

using local_db_detail::kGamesTable;
using local_db_detail::text;

// Rowid keeps games of the same date (or without one) in the order they were stored.
const QString kGameOrder = QStringLiteral("game_date DESC, rowid ASC");

// Collects the ids of games that have an outbox row of type 'game', whatever state that row is in.
// Several operations for one game collapse into one id. It reads through the caller's connection,
// so inside a transaction it sees the same state as the writes that rely on it.
QSet<QString> pendingGameIds(SqliteConnection &c) {
    QSet<QString> ids;
    for (const Json &row : c.query(QStringLiteral("SELECT aggregate_id FROM offline_outbox WHERE aggregate_type = "
                                                  "'game' AND aggregate_id IS NOT NULL"))) {
        ids.insert(textOf(row["aggregate_id"]));
    }
    return ids;
}

} // namespace

// SQLite sorts NULL below every other value, so the descending date order puts games without a
// date at the end.
QCoro::Task<std::vector<Game>> GameStore::getAllGames(DbContext context) {
    auto reading = readRecords(context, QStringLiteral("SELECT * FROM offline_games ORDER BY ") + kGameOrder,
                               Json::array(), &LocalDbMapper::gameFromRow);
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> GameStore::getGamesByOrganization(QString organizationId, DbContext context) {
    auto reading = readRecords(
        context, QStringLiteral("SELECT * FROM offline_games WHERE organization_id = ? ORDER BY ") + kGameOrder,
        Json::array({text(organizationId)}), &LocalDbMapper::gameFromRow);
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> GameStore::getGamesBySeason(QString seasonId, DbContext context) {
    auto reading =
        readRecords(context, QStringLiteral("SELECT * FROM offline_games WHERE season_id = ? ORDER BY ") + kGameOrder,
                    Json::array({text(seasonId)}), &LocalDbMapper::gameFromRow);
    co_return co_await reading;
}

QCoro::Task<std::optional<Game>> GameStore::getGameById(QString gameId, DbContext context) {
    auto reading = readRecord(context, QStringLiteral("SELECT * FROM offline_games WHERE id = ?"),
                              Json::array({text(gameId)}), &LocalDbMapper::gameFromRow);
    co_return co_await reading;
}

// The key must match the "game:" keys that upsertGames and replaceGames send out. The reader
// captures this, so the store has to outlive the stream's reads.
WatchStream<std::optional<Game>> GameStore::watchGame(QString gameId) {
    return WatchStream<std::optional<Game>>(changes(), QStringLiteral("game:") + gameId,
                                            [this, gameId] { return getGameById(gameId); });
}

WatchStream<std::vector<Game>> GameStore::watchAllGames() {
    return WatchStream<std::vector<Game>>(changes(), QStringLiteral("games"), [this] { return getAllGames(); });
}

// Every list watch shares the key "games", so a change to another organisation's game is announced
// here too; only the query narrows the result to this organisation.
WatchStream<std::vector<Game>> GameStore::watchOrganizationGames(QString organizationId) {
    return WatchStream<std::vector<Game>>(changes(), QStringLiteral("games"),
                                          [this, organizationId] { return getGamesByOrganization(organizationId); });
}

// An empty list returns before the database is resolved, so nothing is written and no key goes
// out. It never removes a game; that is left to replaceGames.
QCoro::Task<void> GameStore::upsertGames(std::vector<Game> games, std::optional<GameDownloadBatchStamp> downloadStamp,
                                         DbContext context) {
    if (games.empty()) {
        co_return;
    }
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    const quint64 serial = db.database()->serial();
    std::vector<Json> rows;
    QStringList keys;
    for (const Game &game : games) {
        rows.push_back(LocalDbMapper::gameToRow(game));
        // Games a and b give "game:a", "games", "game:b", "games": one key for the single watch
        // and one for the lists.
        keys << QStringLiteral("game:") + game.id << QStringLiteral("games");
    }
    std::function<void(SqliteConnection &)> write = [serial, rows, downloadStamp](SqliteConnection &c) {
        // Checked in the transaction that writes the rows, so the answer and the writes belong to
        // the same state. Without a stamp the check is skipped and the rows are taken as they
        // come.
        if (downloadStamp && !game_write_generations::batchDownloadStillCurrent(serial, c, *downloadStamp)) {
            return;
        }
        const QSet<QString> pending = pendingGameIds(c);
        for (const Json &row : rows) {
            if (!pending.contains(textOf(row["id"]))) {
                c.insert(kGamesTable, row, ConflictRule::replace);
            }
        }
    };
    auto running = db.runInTransaction<void>(write);
    co_await running;
    // Reached only when the write did not throw, so a failed transaction announces nothing.
    emitAfterCommit(db, keys);
}

QCoro::Task<void> GameStore::replaceGamesForOrganization(QString organizationId, std::vector<Game> games,
                                                         std::optional<GameDownloadBatchStamp> downloadStamp,
                                                         DbContext context) {
    auto replacing = replaceGames(QStringLiteral("organization_id"), organizationId, std::move(games),
                                  std::move(downloadStamp), context);
    co_await replacing;
}

// The stamp is required here, unlike for an organisation, so a season's list always passes the
// staleness check.
QCoro::Task<void> GameStore::replaceGamesForSeason(QString seasonId, std::vector<Game> games,
                                                   GameDownloadBatchStamp downloadStamp, DbContext context) {
    auto replacing =
        replaceGames(QStringLiteral("season_id"), seasonId, std::move(games), std::move(downloadStamp), context);
    co_await replacing;
}

// With A, B and C stored and C pending, a download of B and D removes A, keeps C, replaces B and
// adds D. An empty download is not skipped: it removes every stored game matching the column
// except the pending ones.
QCoro::Task<void> GameStore::replaceGames(QString column, QString value, std::vector<Game> games,
                                          std::optional<GameDownloadBatchStamp> downloadStamp, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    const quint64 serial = db.database()->serial();
    std::vector<Json> rows = local_db_detail::toRows(games, &LocalDbMapper::gameToRow);
    std::function<QStringList(SqliteConnection &)> write = [serial, column, value, rows,
                                                            downloadStamp](SqliteConnection &c) {
        if (downloadStamp && !game_write_generations::batchDownloadStillCurrent(serial, c, *downloadStamp)) {
            // An empty result tells the code after the transaction that no game was removed.
            return QStringList();
        }
        const QSet<QString> pending = pendingGameIds(c);
        QSet<QString> incoming;
        for (const Json &row : rows) {
            incoming.insert(textOf(row["id"]));
        }
        QStringList removed;
        // A column name cannot be bound as a parameter, so it is quoted into the condition, while
        // the value is bound.
        for (const Json &row :
             c.select(kGamesTable, SelectQuery{{QStringLiteral("id")},
                                               SqliteConnection::quoteIdentifier(column) + QStringLiteral(" = ?"),
                                               Json::array({text(value)})})) {
            const QString id = textOf(row["id"]);
            if (!incoming.contains(id) && !pending.contains(id)) {
                removed << id;
            }
        }
        local_db_detail::deleteGamesByIds(c, removed);
        for (const Json &row : rows) {
            // A pending game may be in the download as well; its local row then stays, because the
            // queued change is not yet part of the downloaded one.
            if (!pending.contains(textOf(row["id"]))) {
                c.insert(kGamesTable, row, ConflictRule::replace);
            }
        }
        return removed;
    };
    auto running = db.runInTransaction<QStringList>(write);
    const QStringList removed = co_await running;
    QStringList keys;
    for (const Game &game : games) {
        keys << QStringLiteral("game:") + game.id << QStringLiteral("games");
    }
    for (const QString &id : removed) {
        keys << QStringLiteral("game:") + id << QStringLiteral("games") << QStringLiteral("game_logs:") + id
             << QStringLiteral("game_todos:") + id << QStringLiteral("game_units:") + id;
    }
    // Sent even when both loops added nothing, so list watchers also hear of an empty download
    // that removed no game.
    keys << QStringLiteral("games");
    emitAfterCommit(db, keys);
}

} // namespace quorvel
