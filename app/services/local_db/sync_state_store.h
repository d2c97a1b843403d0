#pragma once

#include "services/local_db/local_db_store.h"
#include "utils/timestamp.h"

namespace quorvel {

// The optional columns of a sync cursor.
struct SyncCursorDetails {
    std::optional<Timestamp> lastFullSyncAt;
    std::optional<Timestamp> lastDeltaSyncAt;
    std::optional<QString> lastError;
    int schemaVersion = 1;
};

// The sync bookkeeping: cursors per mirrored table, the last sync per organisation, and the stamps
// a download takes before it reads.
class SyncStateStore final : public LocalDbStore {
public:
    explicit SyncStateStore(LocalDatabaseService &service) : LocalDbStore(service) {}

    QCoro::Task<std::optional<Json>> readSyncCursor(QString organizationId, QString tableName, QString viewerId,
                                                    DbContext context = {});
    // Writes every column, so what details leave out becomes null.
    QCoro::Task<void> writeSyncCursor(bool completed, QString cursorValue, QString organizationId, qint64 rowCount,
                                      QString tableName, QString viewerId, SyncCursorDetails details = {},
                                      DbContext context = {});
    // The same write on the worker's connection, inside a transaction its caller holds.
    static void writeSyncCursor(SqliteConnection &connection, bool completed, const QString &cursorValue,
                                const QString &organizationId, qint64 rowCount, const QString &tableName,
                                const QString &viewerId, const SyncCursorDetails &details);
    QCoro::Task<bool> isEntityTableComplete(QString organizationId, QString tableName, QString viewerId,
                                            DbContext context = {});
    QCoro::Task<bool> hasCompletedEntityTableForViewer(QString tableName, QString viewerId, DbContext context = {});
    QCoro::Task<void> setLastSyncForOrg(QString organizationKey, Timestamp time, DbContext context = {});
    QCoro::Task<std::optional<Timestamp>> getLastSyncForOrg(QString organizationKey, DbContext context = {});

    // Download stamps, read outside any transaction.
    QCoro::Task<GameDownloadStamp> captureGameDownloadStamp(QString gameId, DbContext context = {});
    QCoro::Task<GameDownloadBatchStamp> captureGameDownloadBatchStamp(DbContext context = {});
};

} // namespace quorvel
