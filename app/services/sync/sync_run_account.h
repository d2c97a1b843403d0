#pragma once

#include "services/local_db/db_context.h"

#include <QString>

namespace quorvel {

// The account a replayed operation belongs to: the database file of the run that sends it and that
// run's user. What the operation changes on the device afterwards goes there, whoever is signed
// in by the time it is written.
struct SyncRunAccount {
    DbContext context;
    QString userId;
};

} // namespace quorvel
