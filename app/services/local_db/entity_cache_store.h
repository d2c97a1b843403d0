#pragma once

#include "services/local_db/local_database.h"
#include "services/local_db/local_db_store.h"
#include "services/local_db/watch_stream.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// A page of mirrored rows: the stamp its download took, and the ids with local changes the
// server does not know yet.
struct EntityPageOptions {
    std::optional<GameDownloadBatchStamp> downloadStamp;
    QSet<QString> protectedEntityIds;
    // Runs in the transaction of the page's last slice, so what it writes (a copy's position) is
    // stored with the page or not at all.
    std::function<void(SqliteConnection &)> alongside;
    // A copy's pages before its last need not wait for the disk: the synced commit of a later page
    // takes them along, and a page lost with its position is read again.
    CommitDurability durability = CommitDurability::synced;
    // Off for a copy that announces its table once when it ends (see announceEntityTable), rather
    // than having every reader read the growing table again after each page.
    bool announce = true;
    // Rows per transaction: a page of the mirror, a few milliseconds of the worker, unless told. A
    // copy's batch of several pages goes in one: every part of the key index its rows touch is then
    // written to the log once per batch, not about once per row.
    qsizetype rowsPerTransaction = 250;
};

// The entity cache: the mirrored rows of the server's tables, per viewer, organisation and table.
class EntityCacheStore final : public LocalDbStore, public LocalDatabase {
public:
    explicit EntityCacheStore(LocalDatabaseService &service) : LocalDbStore(service) {}

    // Writes one page of server rows up to rowsPerTransaction per transaction, yielding to the event loop between
    // transactions; a background context's transaction ends after the row it is at when foreground
    // work waits for the file. With replace set, the first transaction removes the table's other rows of
    // viewer and organisation (protected ids excepted). Throws GameDownloadInvalidated when the
    // stamp went stale; the slices before stay written. Answers how many rows it wrote or removed.
    QCoro::Task<qint64> replaceEntityPage(QString organizationId, bool replace, std::vector<Json> rows,
                                          QString tableName, QString viewerId, EntityPageOptions options = {},
                                          DbContext context = {});
    // Tells the readers of one table's entities that they changed (once context commits).
    void announceEntityTable(const QString &organizationId, const QString &tableName, const QString &viewerId,
                             const DbContext &context);
    QCoro::Task<void> cacheEntity(Json data, QString entityId, QString organizationId, QString tableName,
                                  QString viewerId) override;
    QCoro::Task<void> cacheEntity(Json data, QString entityId, QString organizationId, QString tableName,
                                  QString viewerId, DbContext context);
    QCoro::Task<void> deleteCachedEntity(QString entityId, QString organizationId, QString tableName, QString viewerId,
                                         DbContext context = {});
    QCoro::Task<std::vector<Json>> readCachedEntities(QString organizationId, QString tableName, QString viewerId,
                                                      DbContext context = {});
    // The live entities' ids and their number, without decoding the rows.
    QCoro::Task<QStringList> readCachedEntityIds(QString organizationId, QString tableName, QString viewerId,
                                                 DbContext context = {});
    QCoro::Task<qint64> countCachedEntities(QString organizationId, QString tableName, QString viewerId,
                                            DbContext context = {});
    // Changes whenever a row of these tables is written or removed for viewer and organisation:
    // their row count with the latest write time, as one text.
    QCoro::Task<QString> entityCacheFingerprint(QString organizationId, QStringList tableNames, QString viewerId,
                                                DbContext context = {});
    // The stored texts of the given entities (tombstones included), by entity id.
    QCoro::Task<std::map<QString, std::string>> readCachedEntityTexts(QString organizationId, QString tableName,
                                                                      QString viewerId, QStringList entityIds,
                                                                      DbContext context = {});
    QCoro::Task<std::vector<Json>> readCachedEntitiesForViewer(QString tableName, QString viewerId,
                                                               DbContext context = {});
    QCoro::Task<std::optional<Json>> readCachedEntityForViewer(QString entityId, QString tableName, QString viewerId,
                                                               DbContext context = {});
    WatchStream<std::vector<Json>> watchCachedEntities(QString organizationId, QString tableName, QString viewerId);
    // A row without "id": its keys sorted, each "key=value", joined by "|".
    static QString syntheticEntityId(const Json &row);
};

} // namespace quorvel
