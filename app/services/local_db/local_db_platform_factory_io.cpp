/*
 * Prepares, checks and opens the SQLite files that hold the local data. copyDatabaseIfMissing can
 * seed a target file before it is opened, and checkSqliteLibrary tries the needed SQL features in
 * memory without touching a file. openDatabaseFile works in a fixed order: version check, journal
 * mode, schema, compatibility steps, scrubbing. Corruption met in one of these steps ends in
 * moveAside and a LocalDatabaseException that carries the new path.
 */
#include "services/local_db/local_db_platform_factory_io.h"

#include "services/local_db/local_database_errors.h"
#include "services/local_db/local_database_schema_part.h"
#include "utils/app_log.h"
#include "utils/timestamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace quorvel::local_db_io {

QString scopedDatabaseFileName(const QString &scope) {
    return QStringLiteral("quorvel_local_v1_") + scope + QStringLiteral(".db");
}

QString defaultDatabaseFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString getDatabasePath(const QString &folder, const QString &fileName) {
    return QDir::toNativeSeparators(QDir(folder).filePath(fileName));
}

void copyDatabaseIfMissing(const QString &source, const QString &target) {
    if (QFileInfo::exists(target) || !QFileInfo::exists(source)) {
        return;
    }
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw AppException(QStringLiteral("Cannot create the folder %1").arg(folder));
    }
    QFile file(source);
    if (!file.copy(target)) {
        throw AppException(QStringLiteral("Cannot copy %1 to %2: %3").arg(source, target, file.errorString()));
    }
}

void checkSqliteLibrary() {
    std::unique_ptr<SqliteConnection> memory = SqliteConnection::open(QStringLiteral(":memory:"));
    try {
        // The INSERT tries json_extract and upsert together. The table is empty, so no conflict
        // arises and n becomes 1; the ON CONFLICT clause only has to parse.
        memory->executeScript(QStringLiteral("CREATE TABLE t (k TEXT PRIMARY KEY, n INTEGER);"
                                             "INSERT INTO t VALUES ('a', json_extract('{\"n\":1}', '$.n'))"
                                             " ON CONFLICT(k) DO UPDATE SET n = n + 1;"));
        if (memory->queryValue(QStringLiteral("SELECT json_valid('{}')")) != Json(1)) {
            throw AppException(QStringLiteral("json_valid is not usable"));
        }
    } catch (const std::exception &error) {
        throw LocalDatabaseException(LocalDatabaseException::Code::libraryUnusable,
                                     QStringLiteral("The SQLite library lacks JSON functions or upsert: ") +
                                         QString::fromUtf8(error.what()),
                                     QStringLiteral(":memory:"));
    }
}

namespace {

// Returns the new path, or an empty string when the rename fails. Dashes and colons leave the
// stamp, as Windows forbids colons in file names: 2024-05-01T10:20:30Z becomes 20240501T102030Z.
QString moveAside(const QString &path, const Timestamp &now) {
    const QString stamp = now.toUtc().toIso8601().remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    QString aside = path + QStringLiteral(".corrupt-") + stamp;
    // A second file with the same stamp gets -2, a third -3, so earlier damaged copies are kept.
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    }
    if (!QFile::rename(path, aside)) {
        return {};
    }
    // The log and index files belong to the damaged file; a new file must not pick them up.
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFileInfo::exists(companion)) {
            // The suffix follows the new name because SQLite looks for a log under the database's
            // name plus -wal.
            QFile::rename(companion, aside + QLatin1String(suffix));
        }
    }
    return aside;
}

void bringSchemaToCurrentVersion(SqliteConnection &db) {
    db.execute(QStringLiteral("BEGIN EXCLUSIVE"));
    try {
        // Read again under the exclusive lock: another connection may have changed the schema
        // since openDatabaseFile read the version.
        const int version = db.userVersion();
        if (version != local_db_schema::kSchemaVersion) {
            // A new SQLite file reports user_version 0 and gets the full schema.
            if (version <= 0) {
                local_db_schema::createSchema(db);
            } else {
                local_db_schema::upgradeSchema(db, version);
            }
            db.execute(QStringLiteral("PRAGMA user_version = %1").arg(local_db_schema::kSchemaVersion));
        }
        db.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // A failing rollback must not hide the first error, from which openDatabaseFile tells
        // corruption from other failures.
        try {
            db.execute(QStringLiteral("ROLLBACK"));
        } catch (...) {
            // The failed statement may have ended the transaction already.
        }
        throw;
    }
}

} // namespace

std::unique_ptr<SqliteConnection> openDatabaseFile(const QString &path, const Timestamp &now) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw AppException(QStringLiteral("Cannot create the folder %1").arg(folder));
    }
    std::unique_ptr<SqliteConnection> db = SqliteConnection::open(path);
    try {
        // The version is read before anything else, so that a newer application's file stays
        // exactly as it was (switching the journal mode would already rewrite its header).
        const int version = db->userVersion();
        if (version > local_db_schema::kSchemaVersion) {
            throw LocalDatabaseException(
                LocalDatabaseException::Code::newerSchema,
                QStringLiteral("%1 has schema version %2; this version of the application reads up to %3")
                    .arg(path)
                    .arg(version)
                    .arg(local_db_schema::kSchemaVersion),
                path);
        }
        const Json mode = db->queryValue(QStringLiteral("PRAGMA journal_mode = WAL"));
        if (mode != Json("wal")) {
            appLog(QStringLiteral("[LocalDatabase] Write-ahead log unavailable for %1; journal mode %2")
                       .arg(path, json::dumpString(mode)));
        }
        db->setSynchronous(2); // FULL
        bringSchemaToCurrentVersion(*db);
        local_db_schema::runCompatibilitySchema(*db);
        if (const int scrubbed = local_db_schema::scrubPasswordHashes(*db)) {
            appLog(QStringLiteral("[LocalDatabase] Removed the stored password hashes of %1 rows from %2")
                       .arg(scrubbed)
                       .arg(path));
        }
    } catch (const SqliteException &error) {
        // Other SQLite errors, such as a locked file, pass through unchanged and leave the file
        // where it is.
        if (!error.isCorruption()) {
            throw;
        }
        // The connection must be closed before the rename: Windows generally refuses to move an
        // open file, and elsewhere the handle would follow the moved one.
        db.reset();
        const QString aside = moveAside(path, now);
        appLog(QStringLiteral("[LocalDatabase] Damaged database %1 moved to %2: %3")
                   .arg(path, aside.isEmpty() ? QStringLiteral("(could not be moved)") : aside, error.message()));
        throw LocalDatabaseException(LocalDatabaseException::Code::corruptFile,
                                     QStringLiteral("The local database %1 is damaged: %2").arg(path, error.message()),
                                     path, aside);
    }
    return db;
}

} // namespace quorvel::local_db_io
