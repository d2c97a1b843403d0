#pragma once

#include "services/accounts/session_mutation_scope.h"
#include "services/local_db/db_context.h"
#include "services/local_db/game_download_stamp.h"
#include "services/mirror/organization_mirror_tables.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"
#include "utils/timestamp.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class LocalDatabaseService;
class SupabaseService;
struct EntityPageOptions;

struct OrganizationMirrorProgress {
    QString table;
    int index = 0;
    int total = kMirroredTableCount;
    qint64 rows = 0;
    bool done = false;
};

// What the backend still shows of an organisation's games compared with the local copy.
struct GameVisibility {
    bool changed = false;
    QSet<QString> revokedIds;
    QSet<QString> visibleIds;
};

// The outbox operations a mirror run must not overwrite: the pending ones in insertion order,
// then the dead letters, as operation maps ("id", "type", "payload", "aggregateId", …).
class MirrorOutboxReader {
public:
    virtual ~MirrorOutboxReader() = default;
    virtual QCoro::Task<std::vector<Json>> unresolvedOperations(DbContext context) = 0;
};

// Reads the operations straight from the outbox table of the run's database.
class LocalOutboxReader final : public MirrorOutboxReader {
public:
    QCoro::Task<std::vector<Json>> unresolvedOperations(DbContext context) override;
};

// Copies what the signed-in user may read of one organisation's backend tables into the entity
// cache of the local database, table by table in a fixed order, resumable through one cursor per
// table; then bridges the core tables into the typed tables. Keeps no state between runs;
// callers serialise runs.
class OrganizationMirrorService {
public:
    using ProgressCallback = std::function<void(const OrganizationMirrorProgress &)>;

    OrganizationMirrorService(SupabaseService &gateway, LocalDatabaseService &localDb, Clock &clock,
                              std::shared_ptr<MirrorOutboxReader> outbox = {});

    // organizationId is the organisation's UUID; viewerId the signed-in backend user. Every
    // database call of the run goes to the database current at its start. Fails with the first
    // error that is not absorbed (a missing optional table is).
    QCoro::Task<void> mirrorOrganization(QString organizationId, QString viewerId, bool forceFullGameScope = false,
                                         ProgressCallback onProgress = {});
    QCoro::Task<GameVisibility> inspectGameVisibility(QString organizationId, QString viewerId);
    QCoro::Task<QStringList> readableOrganizationIds();

    static constexpr int kPageSize = 250;
    // A full copy stores its pages this many at a time, each batch with the position after it.
    static constexpr int kCopyBatchPages = 16;
    static constexpr int kChunkSize = 100;
    static constexpr int kCursorSchemaVersion = 2;

    // Distinct ids in first-seen order, in lists of at most 100.
    static std::vector<QStringList> chunkIds(const QStringList &ids);
    static bool isMissingRelation(std::exception_ptr error);
    static QSet<QString> pendingEntityIdsForTable(const QString &table, const std::vector<Json> &operations);
    // dependencyIds: none for tables of the organisation and global scopes.
    static bool hasPendingTableWideMutation(const QString &table, const std::optional<QStringList> &dependencyIds,
                                            const QString &organizationId, const std::vector<Json> &operations);

private:
    struct Run;
    // What a table's copy leaves behind: its live row count, and its ids when later tables are
    // scoped by them (unless they were left in the local copy).
    struct TableResult {
        qint64 rowCount = 0;
        QStringList ids;
        bool idsLeftInCopy = false;
    };
    // The rows of a table that scope later ones: their number, and their ids once read.
    struct ScopeIds {
        QString table;
        qint64 count = 0;
        std::optional<QStringList> ids;
    };
    QCoro::Task<void> mirrorBound(std::shared_ptr<Run> run);
    QCoro::Task<TableResult> mirrorTable(std::shared_ptr<Run> run, int index);
    // idsLater: a scoping table's ids stay in the local copy until a later table needs them.
    QCoro::Task<TableResult> cachedTableResult(std::shared_ptr<Run> run, QString table, bool idsLater = false);
    // The ids that scope a table's reads (none when no table gave them), read from the local copy
    // the first time one needs them.
    QCoro::Task<QStringList> scopeIds(std::shared_ptr<Run> run, OrganizationMirrorScope scope);
    QCoro::Task<std::vector<Json>> dropUnchanged(std::shared_ptr<Run> run, QString table, std::vector<Json> rows);
    QCoro::Task<Timestamp> serverStartTime(std::shared_ptr<Run> run);
    // Whether the club's watermarks show no row of table at or after from.
    QCoro::Task<bool> unchangedSince(std::shared_ptr<Run> run, QString table, Timestamp from);
    QCoro::Task<void> recordTableFailure(std::shared_ptr<Run> run, QString table, std::exception_ptr error);
    // Leaves table without rows of the club, complete, its next delta reading from watermark on.
    QCoro::Task<void> storeEmptyTable(std::shared_ptr<Run> run, QString table, EntityPageOptions options,
                                      Timestamp watermark);
    QCoro::Task<void> bridgeCoreTablesToTypedCache(std::shared_ptr<Run> run);
    QCoro::Task<QStringList> pagedIds(QString table, std::optional<QString> organizationId, SessionScopePtr scope);

    SupabaseService &_gateway;
    LocalDatabaseService &_localDb;
    Clock &_clock;
    std::shared_ptr<MirrorOutboxReader> _outbox;
    // Per database file, organisation and viewer: the cached rows' fingerprint at the last
    // rebuild of the typed tables.
    QHash<QString, QString> _bridgedFingerprints;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
