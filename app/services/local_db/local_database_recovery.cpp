// Recovery of the queued operations that a damaged account file still holds.
#include "services/local_db/local_database_detail.h"
#include "services/local_db/local_database_service.h"

#include "services/core/service_errors.h"
#include "utils/app_log.h"

#include <algorithm>
#include <limits>

namespace quorvel {

namespace {

const QString kOutboxRows = QStringLiteral("offline_outbox");
const QString kMediaUploadRows = QStringLiteral("offline_media_uploads");

struct ReadableRow {
    qint64 rowid = 0;
    Json row;
};

// The rows of table that can still be read: one scan from the front up to the first damaged page
// and one from the back down to it, a row at a time, so that only the rows of damaged pages are
// lost. A missing table or an unreadable file gives none.
std::vector<ReadableRow> readableRows(SqliteConnection &db, const QString &table) {
    std::vector<ReadableRow> rows;
    QSet<qint64> seen;
    const QString select = QStringLiteral("SELECT rowid AS recovered_rowid, * FROM ") +
                           SqliteConnection::quoteIdentifier(table) + QStringLiteral(" WHERE rowid ");
    auto scan = [&](const QString &condition, qint64 from) {
        qint64 at = from;
        try {
            for (;;) {
                SqlRows found = db.query(select + condition, Json::array({at}));
                if (found.empty() || !found.front()["recovered_rowid"].is_number_integer()) {
                    return;
                }
                Json row = std::move(found.front());
                at = row["recovered_rowid"].get<qint64>();
                if (seen.contains(at)) {
                    return; // the other scan read on from here
                }
                seen.insert(at);
                row.erase("recovered_rowid");
                rows.push_back(ReadableRow{at, std::move(row)});
            }
        } catch (const SqliteException &) {
            // A damaged page ends the scan in this direction.
        }
    };
    scan(QStringLiteral("> ? ORDER BY rowid LIMIT 1"), std::numeric_limits<qint64>::min());
    scan(QStringLiteral("< ? ORDER BY rowid DESC LIMIT 1"), std::numeric_limits<qint64>::max());
    return rows;
}

// What the damaged file still gives of table, first with its write-ahead log, then without it
// (a damaged log can hide a readable file); each id once, in the order the file stored them.
std::vector<Json> recoverableRows(const QString &path, const QString &table) {
    std::vector<ReadableRow> collected;
    QSet<QString> ids;
    for (const bool immutable : {false, true}) {
        try {
            std::unique_ptr<SqliteConnection> db = SqliteConnection::openReadOnly(path, immutable);
            // A damaged schema stops SQLite at its first unreadable entry. With writable_schema it
            // fails that one statement and then works with the tables it could read up to there.
            db->execute(QStringLiteral("PRAGMA writable_schema = ON"));
            for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                    db->queryValue(QStringLiteral("SELECT count(*) FROM sqlite_master"));
                    break;
                } catch (const SqliteException &) {
                    // The first read after a schema error fails; the next one has the partial schema.
                }
            }
            for (ReadableRow &readable : readableRows(*db, table)) {
                const QString id = local_db_detail::textOf(readable.row.value("id", Json(nullptr)));
                if (!id.isEmpty() && !ids.contains(id)) {
                    ids.insert(id);
                    collected.push_back(std::move(readable));
                }
            }
        } catch (const SqliteException &) {
            // Not openable this way; the other way may still be.
        }
    }
    std::stable_sort(collected.begin(), collected.end(),
                     [](const ReadableRow &a, const ReadableRow &b) { return a.rowid < b.rowid; });
    std::vector<Json> rows;
    rows.reserve(collected.size());
    for (ReadableRow &readable : collected) {
        rows.push_back(std::move(readable.row));
    }
    return rows;
}

QSet<QString> columnsOf(SqliteConnection &db, const QString &table) {
    QSet<QString> columns;
    for (const Json &column :
         db.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), Json::array({table.toStdString()}))) {
        columns.insert(local_db_detail::textOf(column["name"]));
    }
    return columns;
}

// Inserts the rows that the table lacks, with the columns it has; a row it refuses (a required
// value the damage took) is left out. Answers how many it inserted.
qint64 insertMissing(SqliteConnection &db, const QString &table, const std::vector<Json> &rows,
                     const std::function<void(Json &)> &adjust) {
    const QSet<QString> columns = columnsOf(db, table);
    qint64 inserted = 0;
    for (const Json &row : rows) {
        Json values = Json::object();
        for (auto it = row.begin(); it != row.end(); ++it) {
            if (columns.contains(QString::fromStdString(it.key()))) {
                values[it.key()] = it.value();
            }
        }
        adjust(values);
        try {
            db.insert(table, values, ConflictRule::ignore);
            inserted += db.changes();
        } catch (const SqliteException &error) {
            appLog(
                QStringLiteral("[LocalDatabase] A recovered row of %1 was left out: %2").arg(table, error.message()));
        }
    }
    return inserted;
}

} // namespace

QCoro::Task<qint64> LocalDatabaseService::recoverQueuedOperations(LocalDatabaseNotice notice) {
    if (notice.kind != LocalDatabaseNotice::Kind::damagedFile || notice.damagedCopy.isEmpty()) {
        throw StateError(QStringLiteral("Only a damaged file's copy holds operations to recover"));
    }
    auto opening = databaseOf(notice.scope);
    const DbContext db = co_await opening;
    const QString damaged = notice.damagedCopy;
    std::function<qint64(SqliteConnection &)> copy = [damaged](SqliteConnection &c) -> qint64 {
        const std::vector<Json> operations = recoverableRows(damaged, kOutboxRows);
        // A send that was under way when the file broke was never acknowledged: it goes again.
        const qint64 copied = insertMissing(c, kOutboxRows, operations, [](Json &values) {
            if (values.value("status", Json(nullptr)) == Json("sending")) {
                values["status"] = "pending";
            }
        });
        insertMissing(c, kMediaUploadRows, recoverableRows(damaged, kMediaUploadRows), [](Json &) {});
        appLog(QStringLiteral("[LocalDatabase] Recovered %1 of %2 readable queued operations from %3")
                   .arg(copied)
                   .arg(operations.size())
                   .arg(damaged));
        return copied;
    };
    auto copying = db.runInTransaction<qint64>(std::move(copy));
    const qint64 copied = co_await copying;
    if (copied > 0) {
        notifyOutboxChanged();
    }
    co_return copied;
}

} // namespace quorvel
