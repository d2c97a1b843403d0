#pragma once

#include "services/local_db/sqlite_connection.h"

#include <QStringList>

// Row helpers that several source files of LocalDatabaseService share; they run on the database
// worker inside the caller's transaction.
namespace quorvel::local_db_detail {

// Removes the games with their chat messages, to-dos, logs and unit assignments.
void deleteGamesByIds(SqliteConnection &c, const QStringList &ids);

} // namespace quorvel::local_db_detail
