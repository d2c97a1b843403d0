#pragma once

#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

namespace quorvel {

// What the gateway's operation groups need of the per-account local database. The local database
// subsystem provides the implementation.
class LocalDatabase {
public:
    virtual ~LocalDatabase() = default;
    // Inserts or replaces the "offline_entity_cache" row of that viewer, organisation, table and
    // entity and publishes the change key; throws when the database cannot be written.
    virtual QCoro::Task<void> cacheEntity(Json row, QString entityId, QString organizationId, QString tableName,
                                          QString viewerId) = 0;
};

} // namespace quorvel
