// The sync bookkeeping: cursors per mirrored table, the last sync per organisation, and the stamps
// a download takes before it reads.
#include "services/local_db/sync_state_store.h"

#include "services/local_db/local_database_detail.h"

namespace quorvel {

namespace {

using local_db_detail::text;

// Converts to UTC before formatting, so the stored sync times share one offset whatever zone the
// caller used. A missing time becomes JSON null, not an empty text.
Json optionalTime(const std::optional<Timestamp> &time) {
    return time ? Json(text(time->toUtc().toIso8601())) : Json(nullptr);
}

} // namespace

// The cursor is found by viewer, organisation and table together. The row comes back as JSON under
// its column names, and nullopt means that no cursor has been written for this combination.
QCoro::Task<std::optional<Json>> SyncStateStore::readSyncCursor(QString organizationId, QString tableName,
                                                                QString viewerId, DbContext context) {
    auto reading = queryRows(context,
                             QStringLiteral("SELECT * FROM offline_sync_cursors WHERE viewer_id = ? AND "
                                            "organization_id = ? AND table_name = ? LIMIT 1"),
                             Json::array({text(viewerId), text(organizationId), text(tableName)}));
    const SqlRows rows = co_await reading;
    if (rows.empty()) {
        co_return std::nullopt;
    }
    co_return std::optional<Json>(rows.front());
}

// Resolves the context first, then runs the static overload below as one job on it. The lambda
// copies every argument, so the write does not depend on this coroutine's parameters when it runs.
QCoro::Task<void> SyncStateStore::writeSyncCursor(bool completed, QString cursorValue, QString organizationId,
                                                  qint64 rowCount, QString tableName, QString viewerId,
                                                  SyncCursorDetails details, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    std::function<void(SqliteConnection &)> write = [=](SqliteConnection &c) {
        writeSyncCursor(c, completed, cursorValue, organizationId, rowCount, tableName, viewerId, details);
    };
    auto writing = db.run<void>(std::move(write));
    co_await writing;
}

// INSERT OR REPLACE drops a conflicting row instead of merging with it. A write that passes only
// lastDeltaSyncAt therefore clears an earlier last_full_sync_at and last_error; a caller that
// wants to keep them has to read the cursor and pass them again. completed is stored as 1 or 0,
// which both completeness checks below compare with 1.
void SyncStateStore::writeSyncCursor(SqliteConnection &connection, bool completed, const QString &cursorValue,
                                     const QString &organizationId, qint64 rowCount, const QString &tableName,
                                     const QString &viewerId, const SyncCursorDetails &details) {
    connection.execute(
        QStringLiteral("INSERT OR REPLACE INTO offline_sync_cursors (viewer_id, organization_id, table_name, "
                       "cursor_value, completed, row_count, last_full_sync_at, last_delta_sync_at, last_error, "
                       "schema_version) VALUES (?,?,?,?,?,?,?,?,?,?)"),
        Json::array({text(viewerId), text(organizationId), text(tableName), text(cursorValue), completed ? 1 : 0,
                     rowCount, optionalTime(details.lastFullSyncAt), optionalTime(details.lastDeltaSyncAt),
                     details.lastError ? Json(text(*details.lastError)) : Json(nullptr), details.schemaVersion}));
}

QCoro::Task<bool> SyncStateStore::isEntityTableComplete(QString organizationId, QString tableName, QString viewerId,
                                                        DbContext context) {
    auto reading = readSyncCursor(organizationId, tableName, viewerId, context);
    const std::optional<Json> cursor = co_await reading;
    // A missing cursor counts as incomplete. The lookup on a const Json needs the key to be
    // present, which SELECT * in readSyncCursor provides; a narrower column list there would have
    // to keep completed.
    co_return cursor && (*cursor)["completed"] == Json(1);
}

// Leaves the organisation out of the filter, so one completed cursor is enough. If the table is
// complete for organisation A and incomplete for B, this returns true, while isEntityTableComplete
// for B returns false.
QCoro::Task<bool> SyncStateStore::hasCompletedEntityTableForViewer(QString tableName, QString viewerId,
                                                                   DbContext context) {
    auto reading = queryRows(context,
                             QStringLiteral("SELECT 1 AS found FROM offline_sync_cursors WHERE viewer_id = ? AND "
                                            "table_name = ? AND completed = 1 LIMIT 1"),
                             Json::array({text(viewerId), text(tableName)}));
    const SqlRows rows = co_await reading;
    co_return !rows.empty();
}

// The schema step and the insert use the same resolved context, and the schema step is awaited
// first. A second call for the same key replaces the earlier time, even with an older one, since
// the two are not compared.
QCoro::Task<void> SyncStateStore::setLastSyncForOrg(QString organizationKey, Timestamp time, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto ensuring = ensureCompatibilitySchema(db);
    co_await ensuring;
    auto writing = db.execute(QStringLiteral("INSERT OR REPLACE INTO offline_sync_meta (org_key, last_sync_at) "
                                             "VALUES (?, ?)"),
                              Json::array({text(organizationKey), text(time.toUtc().toIso8601())}));
    co_await writing;
}

// No row, a value that is not text, an empty text and a text that does not parse all give nullopt.
// The caller sees either a valid UTC time or no time, and a bad stored value raises no error here.
QCoro::Task<std::optional<Timestamp>> SyncStateStore::getLastSyncForOrg(QString organizationKey, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto ensuring = ensureCompatibilitySchema(db);
    co_await ensuring;
    auto reading = db.query(QStringLiteral("SELECT last_sync_at FROM offline_sync_meta WHERE org_key = ? LIMIT 1"),
                            Json::array({text(organizationKey)}));
    const SqlRows rows = co_await reading;
    // The type check has to come before get<std::string>(), which throws on a null column.
    if (rows.empty() || !rows.front()["last_sync_at"].is_string()) {
        co_return std::nullopt;
    }
    const QString stored = QString::fromStdString(rows.front()["last_sync_at"].get<std::string>());
    if (stored.isEmpty()) {
        co_return std::nullopt;
    }
    const std::optional<Timestamp> parsed = Timestamp::tryParse(stored);
    if (!parsed) {
        co_return std::nullopt;
    }
    co_return parsed->toUtc();
}

// Joins the game's generation with the serial of the database it was read from. Both come from the
// same resolved context, so the number stays tied to the database it belongs to.
QCoro::Task<GameDownloadStamp> SyncStateStore::captureGameDownloadStamp(QString gameId, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    std::function<qint64(SqliteConnection &)> read = [gameId](SqliteConnection &c) {
        return game_write_generations::generationOf(c, gameId);
    };
    auto reading = db.run<qint64>(std::move(read));
    const qint64 generation = co_await reading;
    co_return GameDownloadStamp{db.database()->serial(), gameId, generation};
}

// The batch form for downloads that cover several games: the generations are read together in one
// job, not game by game, and carry a single database serial.
QCoro::Task<GameDownloadBatchStamp> SyncStateStore::captureGameDownloadBatchStamp(DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    std::function<QMap<QString, qint64>(SqliteConnection &)> read = [](SqliteConnection &c) {
        return game_write_generations::all(c);
    };
    auto reading = db.run<QMap<QString, qint64>>(std::move(read));
    QMap<QString, qint64> generations = co_await reading;
    co_return GameDownloadBatchStamp{db.database()->serial(), std::move(generations)};
}

} // namespace quorvel
