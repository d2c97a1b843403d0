/*
 * Declares a store that writes, reads and clears permission snapshots in the database file its
 * DbContext names, or in the current account's file when none is bound.
 */
#pragma once

#include "services/local_db/local_db_store.h"
#include "utils/timestamp.h"

namespace quorvel {

// The permission snapshots kept for reading rights without a connection.
class PermissionSnapshotStore final : public LocalDbStore {
public:
    explicit PermissionSnapshotStore(LocalDatabaseService &service) : LocalDbStore(service) {}

    // The two times and the four strings follow each other with the same types, so the compiler
    // won't notice swapped arguments.
    QCoro::Task<void> upsertPermissionSnapshot(Timestamp capturedAt, Timestamp expiresAt, QString memberId,
                                               QString organizationId, QString snapshotJson, QString viewerId,
                                               DbContext context = {});
    // Newest first.
    QCoro::Task<std::vector<Json>> readPermissionSnapshots(QString memberId, std::optional<QString> organizationId,
                                                           std::optional<QString> viewerId, DbContext context = {});
    QCoro::Task<void> deletePermissionSnapshots(DbContext context = {});
};

} // namespace quorvel
