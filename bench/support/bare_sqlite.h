#pragma once

// The bare baselines of the local-copy benchmarks read with SQLite alone: no worker, no records.

#include <QByteArray>
#include <QDir>
#include <QString>

#include <sqlite3.h>

namespace quorvel::bench {

// The account's database file in folder that holds table, opened read-only; nullptr when none
// does. The caller closes it.
inline sqlite3 *openBareDatabaseWith(const QString &folder, const char *table) {
    const QByteArray probe = QByteArray("SELECT 1 FROM ") + table + " LIMIT 1";
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        if (name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")) ||
            name.endsWith(QLatin1String(".json"))) {
            continue;
        }
        sqlite3 *db = nullptr;
        const QByteArray path = QDir(folder).filePath(name).toUtf8();
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, probe.constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
            return db;
        }
        sqlite3_close_v2(db);
    }
    return nullptr;
}

} // namespace quorvel::bench
