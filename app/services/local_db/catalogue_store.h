#pragma once

#include "services/local_db/local_db_store.h"
#include "services/outbox/payloads/queued_payload.h"

namespace quorvel::outbox::payloads {
struct TogglePositionCheckin;
}

namespace quorvel {

// Local writes whose local row lives in the entity cache: competitions, seasons, stadium data,
// the match-day comment, media deletions, position check-ins and dashboard dismissals. Each stores
// its cached rows and its outbox operation in one transaction (see GameStore).
class CatalogueStore final : public LocalDbStore {
public:
    explicit CatalogueStore(LocalDatabaseService &service) : LocalDbStore(service) {}

    QCoro::Task<void> applyLocalEntityUpsert(Json data, QString entityId, QString operationId, QString organizationId,
                                             outbox::QueuedPayload payload, QString tableName, QString viewerId,
                                             std::optional<qint64> baseRevision = {});
    // Leaves a tombstone that keeps the data.
    QCoro::Task<void> applyLocalEntityDelete(Json data, QString entityId, QString operationId, QString organizationId,
                                             outbox::QueuedPayload payload, QString tableName, QString viewerId,
                                             std::optional<qint64> baseRevision = {});
    QCoro::Task<void> applyLocalEntityBatchUpsert(QString operationId, QString organizationId,
                                                  outbox::QueuedPayload payload, std::vector<Json> seasonRows,
                                                  QString viewerId);
    // The check-in's row and its log entry as stored, and the operation of the payload.
    QCoro::Task<void> applyLocalPositionCheckinToggle(outbox::payloads::TogglePositionCheckin payload, Json checkin,
                                                      Json log, QString viewerId);
    QCoro::Task<void> applyLocalClearPositionCheckinLogs(QString gameId, QString operationId, QString organizationId,
                                                         QString viewerId);
    QCoro::Task<void> applyLocalDashboardDismissal(QString gameId, QString operationId, QString organizationId,
                                                   QString userIdentifier, QString viewerId);

private:
    // The cached row (a tombstone when deleted) and the queued operation, in one transaction.
    QCoro::Task<void> applyLocalEntityWrite(Json data, QString entityId, QString operationId, QString organizationId,
                                            outbox::QueuedPayload payload, QString tableName, QString viewerId,
                                            std::optional<qint64> baseRevision, bool deleted);
};

} // namespace quorvel
