#pragma once

#include "services/local_db/db_context.h"
#include "services/local_db/game_download_stamp.h"
#include "services/local_db/local_database_detail.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

class ChangeKeyBroadcaster;
class Clock;
class LocalDatabaseService;

// What every store of the local database shares: the account's file (through the service), its
// change keys and its clock. A store holds no state of its own; the service owns it and outlives
// every store it hands out.
class LocalDbStore {
public:
    LocalDbStore(const LocalDbStore &) = delete;
    LocalDbStore &operator=(const LocalDbStore &) = delete;

    // The change key of one table's cached entities of viewer and organisation.
    static QString entityTableKey(const QString &viewerId, const QString &organizationId, const QString &tableName);

protected:
    explicit LocalDbStore(LocalDatabaseService &service) : _service(service) {}
    ~LocalDbStore() = default;

    // context when bound, else the current account's file.
    QCoro::Task<DbContext> resolve(DbContext context);
    QCoro::Task<void> ensureCompatibilitySchema(DbContext context);
    // The rows sql reads with args from the file of context.
    QCoro::Task<SqlRows> queryRows(DbContext context, QString sql, Json args);
    ChangeKeyBroadcaster &changes();
    Clock &clock() const;
    QString nowText() const;
    void emitKeys(const QStringList &keys);
    // Emits keys once context's changes are committed.
    void emitAfterCommit(const DbContext &context, QStringList keys);
    // One local write: write runs as one transaction on the file of context (unbound: the current
    // account's) and returns the change keys, sent once it committed.
    QCoro::Task<void> runLocalWrite(std::function<QStringList(SqliteConnection &)> write, DbContext context = {});
    // Replaces a game's rows of table unless the download went stale or the game has a queued
    // operation of guardTypes; key + gameId goes out either way. afterRows, when given, runs in the
    // same transaction once the rows are in.
    QCoro::Task<void> replaceGameRows(QString table, QString gameId, std::vector<Json> rows, QStringList guardTypes,
                                      std::optional<GameDownloadStamp> downloadStamp, QString key, DbContext context,
                                      std::function<void(SqliteConnection &)> afterRows = {});

    template <typename T>
    QCoro::Task<std::vector<T>> readRecords(DbContext context, QString sql, Json args, T (*map)(const Json &)) {
        auto resolving = resolve(context);
        const DbContext db = co_await resolving;
        // The rows become records on the worker thread: a long list (a chat, a protocol) would
        // otherwise keep the screen's thread from painting while it is mapped.
        std::function<std::vector<T>(SqliteConnection &)> fn = [sql, args, map](SqliteConnection &connection) {
            std::vector<T> records;
            connection.forEachRow(sql, args, [&records, map](const Json &row) { records.push_back(map(row)); });
            return records;
        };
        auto reading = db.run<std::vector<T>>(std::move(fn));
        co_return co_await reading;
    }

    template <typename T>
    QCoro::Task<std::optional<T>> readRecord(DbContext context, QString sql, Json args, T (*map)(const Json &)) {
        auto reading = readRecords<T>(context, sql + QStringLiteral(" LIMIT 1"), args, map);
        std::vector<T> records = co_await reading;
        if (records.empty()) {
            co_return std::nullopt;
        }
        co_return std::optional<T>(std::move(records.front()));
    }

private:
    LocalDatabaseService &_service;
};

} // namespace quorvel
