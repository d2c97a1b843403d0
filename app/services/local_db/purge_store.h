#pragma once

#include "services/local_db/local_db_store.h"

#include <QSet>

namespace quorvel {

// Removal of data the account may no longer see, or that the user asked to delete.
class PurgeStore final : public LocalDbStore {
public:
    explicit PurgeStore(LocalDatabaseService &service) : LocalDbStore(service) {}

    // Every local row of the organisation (its text id and, when given, its UUID): games with
    // their rows, units, members, organisation rows, sync bookkeeping, cached entities and
    // permission snapshots; its queued operations, conflicts and media uploads too unless
    // preserveOfflineOperations is set.
    QCoro::Task<void> clearOrganizationData(QString organizationId, std::optional<QString> secondId = {},
                                            bool preserveOfflineOperations = false, DbContext context = {});
    // The organisation's queued operations that clearOrganizationData drops unsent (refused ones,
    // which never go out, aside).
    QCoro::Task<qint64> countUnsentOperations(QString organizationId, std::optional<QString> secondId = {},
                                              DbContext context = {});
    // Games the viewer may no longer read, what hangs on them in the typed tables and the entity
    // cache, and the viewer's manifest and cursors of the organisation, so that its next refresh
    // mirrors it from the start. An empty set changes nothing.
    QCoro::Task<void> purgeRevokedGameScope(QSet<QString> revokedGameIds, QString organizationId, QString viewerId,
                                            DbContext context = {});
    // Games whose "createGame" is still in the outbox (any status, dead letters included).
    QCoro::Task<QSet<QString>> getPendingGameCreationIds(QString organizationId, QString viewerId,
                                                         DbContext context = {});
    // Ids per game-scoped delete statement of clearOrganizationData.
    static constexpr qsizetype kPurgeIdsPerStatement = 400;
};

} // namespace quorvel
