/*
 * Gives the stores their common way to the database: resolve a DbContext, run the work on it, then
 * announce what changed. The context, the clock and the broadcaster of change keys all come from
 * the service. Writes check and change rows inside one transaction, and keys go out only
 * afterwards, so a listener that reads again on a key finds the new rows.
 */
#include "services/local_db/local_db_store.h"

#include "services/local_db/local_database_service.h"

namespace quorvel {

// Viewer v1, organisation o1 and table games give entity:v1:o1:games.
QString LocalDbStore::entityTableKey(const QString &viewerId, const QString &organizationId, const QString &tableName) {
    return QStringLiteral("entity:") + viewerId + QLatin1Char(':') + organizationId + QLatin1Char(':') + tableName;
}

QCoro::Task<DbContext> LocalDbStore::resolve(DbContext context) {
    return _service.resolve(std::move(context));
}

QCoro::Task<SqlRows> LocalDbStore::queryRows(DbContext context, QString sql, Json args) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto reading = db.query(sql, args);
    co_return co_await reading;
}

QCoro::Task<void> LocalDbStore::ensureCompatibilitySchema(DbContext context) {
    return _service.ensureCompatibilitySchema(std::move(context));
}

ChangeKeyBroadcaster &LocalDbStore::changes() {
    return _service.changeEvents();
}

Clock &LocalDbStore::clock() const {
    return _service.clock();
}

QString LocalDbStore::nowText() const {
    return clock().now().toUtc().toIso8601();
}

void LocalDbStore::emitKeys(const QStringList &keys) {
    for (const QString &key : keys) {
        changes().emitKey(key);
    }
}

void LocalDbStore::emitAfterCommit(const DbContext &context, QStringList keys) {
    // The callback takes its own copy of keys but a bare this, so the store must live until the
    // commit.
    context.afterCommit([this, keys] { emitKeys(keys); });
}

QCoro::Task<void> LocalDbStore::runLocalWrite(std::function<QStringList(SqliteConnection &)> write, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto running = db.runInTransaction<QStringList>(std::move(write));
    const QStringList keys = co_await running;
    // Reached only when the transaction succeeded; if write throws, co_await rethrows and no key
    // goes out.
    emitKeys(keys);
}

QCoro::Task<void> LocalDbStore::replaceGameRows(QString table, QString gameId, std::vector<Json> rows,
                                                QStringList guardTypes, std::optional<GameDownloadStamp> downloadStamp,
                                                QString key, DbContext context,
                                                std::function<void(SqliteConnection &)> afterRows) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    const quint64 serial = db.database()->serial();
    std::function<void(SqliteConnection &)> write = [serial, table, gameId, rows, guardTypes, downloadStamp,
                                                     afterRows](SqliteConnection &c) {
        // Both checks run inside the transaction, so no local write can slip in between them and
        // the delete.
        if (!game_write_generations::downloadStillCurrent(serial, c, gameId, downloadStamp) ||
            game_write_generations::hasUnacknowledgedGameWrite(c, gameId, guardTypes)) {
            return;
        }
        // Deleting first drops rows the download no longer lists; an empty rows just clears the
        // game from table.
        c.remove(table, QStringLiteral("game_id = ?"), Json::array({local_db_detail::text(gameId)}));
        for (const Json &row : rows) {
            c.insert(table, row, ConflictRule::replace);
        }
        if (afterRows) {
            afterRows(c);
        }
    };
    auto running = db.runInTransaction<void>(write);
    co_await running;
    emitAfterCommit(db, {key + gameId});
}

} // namespace quorvel
