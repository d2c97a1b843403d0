#pragma once

#include "models/unit.h"
#include "services/local_db/local_db_store.h"
#include "services/local_db/watch_stream.h"

namespace quorvel {

// The organisation's units and their deployment in a game.
class UnitStore final : public LocalDbStore {
public:
    explicit UnitStore(LocalDatabaseService &service) : LocalDbStore(service) {}

    // Assignments without a unit copy get the cached unit of their unit id.
    QCoro::Task<std::vector<GameUnit>> getGameUnits(QString gameId, DbContext context = {});
    QCoro::Task<std::vector<Unit>> getUnitsByOrganization(QString organizationId, DbContext context = {});
    WatchStream<std::vector<Unit>> watchUnits(QString organizationId);
    // Skipped (keys still sent) while the game has a queued unit assignment.
    QCoro::Task<void> replaceGameUnits(QString gameId, std::vector<GameUnit> gameUnits,
                                       std::optional<GameDownloadStamp> downloadStamp, DbContext context = {});
    // Units with queued operations keep their local rows.
    QCoro::Task<void> replaceUnitsForOrganization(QString organizationId, std::vector<Unit> units,
                                                  DbContext context = {});

    // Local writes: the local rows and the outbox operation in one transaction (see GameStore).
    QCoro::Task<void> applyLocalUnitUpsert(bool create, QString mutationId, Unit unit, QString viewerId);
    QCoro::Task<void> applyLocalUnitDelete(QString mutationId, Unit unit, QString viewerId);
    // Replaces the game's deployed units; each unit takes the slot of its layout row.
    QCoro::Task<void> applyLocalGameUnitAssignments(QString gameId, std::vector<GameUnit> gameUnits,
                                                    std::vector<Json> layoutRows, QString mutationId,
                                                    QString organizationId, QString viewerId);
    QCoro::Task<void> applyLocalGameUnitLayout(QString gameId, std::vector<Json> layoutRows, QString mutationId,
                                               QString organizationId, QString viewerId);
};

} // namespace quorvel
