#pragma once

#include "services/local_db/sqlite_connection.h"
#include "utils/timestamp.h"

#include <QString>

#include <memory>

namespace quorvel::local_db_io {

inline constexpr auto kLegacyDatabaseFileName = "quorvel_local_v1.db";

// "quorvel_local_v1_" + scope + ".db"
QString scopedDatabaseFileName(const QString &scope);
// The per-user application support folder of this application.
QString defaultDatabaseFolder();
QString getDatabasePath(const QString &folder, const QString &fileName);

// The functions below touch files and run on the database worker thread.

// Copies source to target (creating target's folder) when target is missing and source exists.
void copyDatabaseIfMissing(const QString &source, const QString &target);

// Checks that the linked SQLite has the JSON functions and the upsert clause the schema needs.
void checkSqliteLibrary();

// Opens the file at path (creating it), in write-ahead-log mode with synchronous FULL, so that a
// committed write survives a crash or a power loss. Brings the schema to the current version in
// one exclusive transaction and runs the compatibility steps after it. A file written by a newer
// version is refused untouched; a file that is not a database or is damaged is moved aside and
// reported (LocalDatabaseException), never silently replaced; now stamps the name it is moved to.
// Password hashes that older versions stored are scrubbed from the file.
std::unique_ptr<SqliteConnection> openDatabaseFile(const QString &path, const Timestamp &now);

} // namespace quorvel::local_db_io
