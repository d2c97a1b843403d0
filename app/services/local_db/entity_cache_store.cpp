// The entity cache: the mirrored rows of the server's tables, per viewer and organisation.
#include "services/local_db/entity_cache_store.h"

#include "models/record_read.h"

#include "services/local_db/local_database_detail.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// The SQL strings below spell this name out again, so a change here has to be made there too.
const QString kEntityCacheTable = QStringLiteral("offline_entity_cache");
using local_db_detail::text;
// A JSON value as text: texts as they are, anything else in its JSON form ("5", "true", "null").
using record_read::textForm;

// Treats a missing key and a JSON null alike, as nullptr. The pointer leads into row and is valid
// only as long as row is alive and unchanged.
const Json *presentValue(const Json &row, const char *key) {
    auto it = row.find(key);
    return it == row.end() || it->is_null() ? nullptr : &*it;
}

// The first key with a non-null value decides. With the keys sync_revision and revision, a row
// holding null and 12 gives 12, while one holding 7 and 12 gives 7. A JSON null comes back when no
// key has a value.
Json revisionOf(const Json &row, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        if (const Json *value = presentValue(row, key)) {
            if (value->is_number_integer()) {
                return value->get<qint64>();
            }
            if (value->is_number_float()) {
                // Drops the fraction towards zero: 7.9 becomes 7 and -7.9 becomes -7.
                return static_cast<qint64>(std::trunc(value->get<double>()));
            }
            // A value of another type, even the text "5", is an error and does not fall through to
            // the next key. Thrown during a page write, it rolls back the transaction that was
            // writing the row.
            throw FormatException(QStringLiteral("\"%1\" of a cached row is not a number: %2")
                                      .arg(QLatin1String(key), QString::fromStdString(value->dump())));
        }
    }
    return nullptr;
}

// Prefers sync_updated_at and falls back to updated_at when the first is missing or null. The
// value is kept as text whatever its JSON type, and is not checked to be a time.
Json serverUpdatedAtOf(const Json &row) {
    for (const char *key : {"sync_updated_at", "updated_at"}) {
        if (const Json *value = presentValue(row, key)) {
            return text(textForm(*value));
        }
    }
    return nullptr;
}

// Ids are compared as text, so the number 5 and the text "5" name the same entity. A row whose id
// is missing or null gets an id made from its contents.
QString entityIdOf(const Json &row) {
    if (const Json *id = presentValue(row, "id")) {
        return textForm(*id);
    }
    return EntityCacheStore::syntheticEntityId(row);
}

// The given columns of one table's live entities of an organisation, as a viewer cached them.
QCoro::Task<SqlRows> liveEntityRows(DbContext db, QString columns, QString organizationId, QString tableName,
                                    QString viewerId) {
    // columns goes into the statement as it is, not as a bound value, so callers must pass fixed
    // SQL, as the ones below do. The rows have no ORDER BY, so callers cannot count on their
    // order.
    auto reading = db.query(QStringLiteral("SELECT ") + columns +
                                QStringLiteral(" FROM offline_entity_cache WHERE viewer_id = ? AND organization_id = ? "
                                               "AND table_name = ? AND deleted = 0"),
                            Json::array({text(viewerId), text(organizationId), text(tableName)}));
    co_return co_await reading;
}

// Skips rows whose data_json is not text or does not decode to an object, so the result can be
// shorter than rows and its positions need not match theirs.
std::vector<Json> decodeObjects(const SqlRows &rows) {
    std::vector<Json> objects;
    objects.reserve(rows.size());
    for (const Json &row : rows) {
        const Json &data = row["data_json"];
        if (!data.is_string()) {
            continue;
        }
        Json decoded = json::parse(QByteArray::fromStdString(data.get<std::string>()));
        if (decoded.is_object()) {
            objects.push_back(std::move(decoded));
        }
    }
    return objects;
}

} // namespace

// Looks at sync_revision alone, whereas a page write also accepts revision. A row with only
// revision set therefore gets a null here.
Json local_db_detail::cachedRevisionOf(const Json &data) {
    return revisionOf(data, {"sync_revision"});
}

Json local_db_detail::cachedServerUpdatedAtOf(const Json &data) {
    return serverUpdatedAtOf(data);
}

// Builds an id from all fields of the row. The pairs are sorted, so the order of the fields does
// not matter: user_id 7 and team_id "a" give "team_id=a|user_id=7". A row with any value changed
// gets a different id, so writing it adds a new entry beside the old one instead of replacing it.
QString EntityCacheStore::syntheticEntityId(const Json &row) {
    std::vector<std::pair<QString, QString>> parts;
    for (auto it = row.begin(); it != row.end(); ++it) {
        parts.emplace_back(QString::fromStdString(it.key()), textForm(it.value()));
    }
    std::sort(parts.begin(), parts.end());
    QStringList joined;
    for (const auto &[key, value] : parts) {
        joined.push_back(key + QLatin1Char('=') + value);
    }
    return joined.join(QLatin1Char('|'));
}

// Writes the rows in slices, each in a transaction of its own unless the context is already inside
// one, where the slices join it. With separate transactions, a slice that fails leaves the earlier
// ones committed. The result adds up what the removal reports and the rows written: 10 removed and
// 8 written give 18.
QCoro::Task<qint64> EntityCacheStore::replaceEntityPage(QString organizationId, bool replace, std::vector<Json> rows,
                                                        QString tableName, QString viewerId, EntityPageOptions options,
                                                        DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    // Taken once, so the rows of the page carry the same time whichever slice writes them.
    const std::string cachedAt = text(nowText());
    const quint64 serial = db.database()->serial();
    // The write function is copied on its way to the worker and built anew for each slice. Holding
    // the stamp, the ids, the extra step and the rows through shared pointers to const keeps those
    // copies small and lets the worker thread read data that nobody changes.
    const auto stamp = std::make_shared<const std::optional<GameDownloadBatchStamp>>(options.downloadStamp);
    const auto protectedIds = std::make_shared<const QSet<QString>>(options.protectedEntityIds);
    const auto alongside = std::make_shared<const std::function<void(SqliteConnection &)>>(options.alongside);

    const qsizetype total = static_cast<qsizetype>(rows.size());
    // At least 1, because a slice of 0 rows would write nothing while the loop below still steps
    // past a row.
    const qsizetype perTransaction = std::max<qsizetype>(1, options.rowsPerTransaction);
    const auto all = std::make_shared<const std::vector<Json>>(std::move(rows));
    // A copy's page ends its transaction early, after the row it is at, when a screen's call waits
    // for the file: the call then waits for one row and a commit, not for a whole slice. The rows
    // go on in order in the next transaction, and the page's last transaction is the one with its
    // last row and what goes alongside.
    const AsyncLock *yieldTo = db.turn() == LockTurn::background ? &db.database()->lock() : nullptr;
    qint64 changed = 0;
    // The test for 0 lets an empty page through once, so that its removal and the alongside step
    // still happen. With 250 rows and 100 per transaction, and no early end, the slices start at
    // 0, 100 and 200.
    for (qsizetype start = 0; start == 0 || start < total;) {
        const bool first = start == 0;
        std::function<std::pair<qint64, qsizetype>(SqliteConnection &)> write =
            [=](SqliteConnection &c) -> std::pair<qint64, qsizetype> {
            qint64 written = 0;
            // Checked again in each slice, inside its transaction, because other work can reach
            // the file between two slices. The exception rolls back this slice and ends the whole
            // write.
            if (*stamp && !game_write_generations::batchDownloadStillCurrent(serial, c, **stamp)) {
                throw GameDownloadInvalidated();
            }
            // Only the first slice removes, since a later one would delete the rows just written.
            // The old rows go in the same transaction that brings the first new ones, but with
            // several transactions a reader in between sees a partly filled table.
            if (first && replace) {
                QString where = QStringLiteral("viewer_id = ? AND organization_id = ? AND table_name = ?");
                Json args = Json::array({text(viewerId), text(organizationId), text(tableName)});
                // Protected entities are left out of the removal here and skipped in the loop
                // below, so their cached rows stay exactly as they are. Each id takes one bound
                // parameter, and SQLite limits how many a statement may have.
                if (!protectedIds->isEmpty()) {
                    where += QStringLiteral(" AND entity_id NOT IN (") +
                             SqliteConnection::placeholders(protectedIds->size()) + QLatin1Char(')');
                    for (const QString &id : *protectedIds) {
                        args.push_back(text(id));
                    }
                }
                written += c.remove(kEntityCacheTable, where, args);
            }
            const qsizetype end = std::min(total, start + perTransaction);
            qsizetype next = start;
            while (next < end) {
                // next moves on before the row is looked at, so a skipped row counts as done and
                // an early end resumes at the following row.
                const Json &row = (*all)[static_cast<std::size_t>(next++)];
                const QString entityId = entityIdOf(row);
                if (!protectedIds->contains(entityId)) {
                    // A row the server marks as deleted is stored with deleted = 1 rather than
                    // dropped. Reads that ask for deleted = 0 pass over it, while the fingerprint
                    // and readCachedEntityTexts still include it.
                    const Json deletedAt = row.contains("sync_deleted_at") ? row["sync_deleted_at"] : Json(nullptr);
                    c.execute(QStringLiteral("INSERT OR REPLACE INTO offline_entity_cache (viewer_id, organization_id, "
                                             "table_name, entity_id, data_json, revision, server_updated_at, deleted, "
                                             "cached_at) VALUES (?,?,?,?,?,?,?,?,?)"),
                              Json::array({text(viewerId), text(organizationId), text(tableName), text(entityId),
                                           row.dump(), revisionOf(row, {"sync_revision", "revision"}),
                                           serverUpdatedAtOf(row), deletedAt.is_null() ? 0 : 1, cachedAt}));
                    ++written;
                }
                // Tested after the row, so even under constant waiting each transaction gets one
                // row further.
                if (yieldTo && yieldTo->foregroundWaiting()) {
                    break;
                }
            }
            // Also true for an empty page, and when the early end falls on the very last row.
            // Sharing the transaction means that the extra step and the last rows are committed
            // together or not at all.
            if (next >= total && *alongside) {
                (*alongside)(c);
            }
            return {written, next};
        };
        auto writing = db.runInTransaction<std::pair<qint64, qsizetype>>(std::move(write), options.durability);
        const auto [written, next] = co_await writing;
        changed += written;
        // For an empty page next is still 0, and start + 1 is what ends the loop. Otherwise at
        // least one row was passed and next is used.
        start = std::max(next, start + 1);
        if (start < total) {
            // Lets other database work, local writes included, in between the slices.
            auto yielding = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await yielding;
        }
    }
    // One announcement for the page, after its last slice, instead of one per slice. A caller that
    // turns it off can send it later through announceEntityTable.
    if (options.announce) {
        announceEntityTable(organizationId, tableName, viewerId, db);
    }
    co_return changed;
}

void EntityCacheStore::announceEntityTable(const QString &organizationId, const QString &tableName,
                                           const QString &viewerId, const DbContext &context) {
    // The key is built from the same three values as in watchCachedEntities, which is how a write
    // finds the streams watching that table.
    emitAfterCommit(context, {entityTableKey(viewerId, organizationId, tableName)});
}

QCoro::Task<void> EntityCacheStore::cacheEntity(Json data, QString entityId, QString organizationId, QString tableName,
                                                QString viewerId) {
    // The unbound context is resolved to a database by the overload below.
    auto caching = cacheEntity(std::move(data), std::move(entityId), std::move(organizationId), std::move(tableName),
                               std::move(viewerId), DbContext());
    co_await caching;
}

// Stores one entity as live: deleted is set to 0 even if data has a sync_deleted_at, so an entry
// marked as deleted becomes visible again. The entry is replaced as a whole, not merged with the
// earlier data.
QCoro::Task<void> EntityCacheStore::cacheEntity(Json data, QString entityId, QString organizationId, QString tableName,
                                                QString viewerId, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    // Built before the statement is sent, so a sync_revision that is not a number throws here with
    // nothing written or announced.
    const Json args = Json::array({text(viewerId), text(organizationId), text(tableName), text(entityId), data.dump(),
                                   local_db_detail::cachedRevisionOf(data),
                                   local_db_detail::cachedServerUpdatedAtOf(data), 0, text(nowText())});
    auto writing = db.execute(QStringLiteral("INSERT OR REPLACE INTO offline_entity_cache (viewer_id, organization_id, "
                                             "table_name, entity_id, data_json, revision, server_updated_at, deleted, "
                                             "cached_at) VALUES (?,?,?,?,?,?,?,?,?)"),
                              args);
    co_await writing;
    emitAfterCommit(db, {entityTableKey(viewerId, organizationId, tableName)});
}

// Takes the row out of the table altogether, unlike the deleted = 1 mark that a page write leaves.
// The change is announced even when no row matched.
QCoro::Task<void> EntityCacheStore::deleteCachedEntity(QString entityId, QString organizationId, QString tableName,
                                                       QString viewerId, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto removing = db.remove(
        kEntityCacheTable, QStringLiteral("viewer_id = ? AND organization_id = ? AND table_name = ? AND entity_id = ?"),
        Json::array({text(viewerId), text(organizationId), text(tableName), text(entityId)}));
    co_await removing;
    emitAfterCommit(db, {entityTableKey(viewerId, organizationId, tableName)});
}

// Returns the live entities in no promised order; entries that do not decode to an object are
// missing from the result.
QCoro::Task<std::vector<Json>> EntityCacheStore::readCachedEntities(QString organizationId, QString tableName,
                                                                    QString viewerId, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto reading = liveEntityRows(db, QStringLiteral("data_json"), organizationId, tableName, viewerId);
    const SqlRows rows = co_await reading;
    co_return decodeObjects(rows);
}

// A cheap value to compare for noticing changes without reading the entities. The count shows a
// removal that leaves the latest time as it was, and the time shows a row rewritten in place,
// provided its cached_at is later than the previous maximum. Rows marked as deleted count too.
QCoro::Task<QString> EntityCacheStore::entityCacheFingerprint(QString organizationId, QStringList tableNames,
                                                              QString viewerId, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    Json args = Json::array({text(viewerId), text(organizationId)});
    for (const QString &table : tableNames) {
        args.push_back(text(table));
    }
    auto reading = db.query(QStringLiteral("SELECT COUNT(*) AS n, MAX(cached_at) AS latest FROM offline_entity_cache "
                                           "WHERE viewer_id = ? AND organization_id = ? AND table_name IN (") +
                                SqliteConnection::placeholders(tableNames.size()) + QLatin1Char(')'),
                            args);
    const SqlRows rows = co_await reading;
    // An aggregate without GROUP BY yields one row even when nothing matches, so front() is valid.
    // MAX is then NULL and the result is "0|".
    const Json &latest = rows.front().at("latest");
    co_return QString::number(rows.front().at("n").get<qint64>()) + QLatin1Char('|') +
        (latest.is_string() ? QString::fromStdString(latest.get<std::string>()) : QString());
}

QCoro::Task<QStringList> EntityCacheStore::readCachedEntityIds(QString organizationId, QString tableName,
                                                               QString viewerId, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    // Reads only the id column, which spares decoding the stored JSON. The ids are in text form,
    // synthetic ones included.
    auto reading = liveEntityRows(db, QStringLiteral("entity_id"), organizationId, tableName, viewerId);
    const SqlRows rows = co_await reading;
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto &row : rows) {
        ids.append(QString::fromStdString(row.at("entity_id").get<std::string>()));
    }
    co_return ids;
}

// Counts in SQL without decoding, so the number can be higher than the size of readCachedEntities,
// which drops entries that are not objects.
QCoro::Task<qint64> EntityCacheStore::countCachedEntities(QString organizationId, QString tableName, QString viewerId,
                                                          DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto reading = liveEntityRows(db, QStringLiteral("count(*) AS n"), organizationId, tableName, viewerId);
    const SqlRows rows = co_await reading;
    co_return rows.empty() ? 0 : rows.front().at("n").get<qint64>();
}

// Returns the stored JSON texts undecoded, keyed by entity id. An id without a cached row is
// simply absent from the map. There is no test of deleted, so the text of an entry marked as
// deleted is returned as well.
QCoro::Task<std::map<QString, std::string>> EntityCacheStore::readCachedEntityTexts(QString organizationId,
                                                                                    QString tableName, QString viewerId,
                                                                                    QStringList entityIds,
                                                                                    DbContext context) {
    std::map<QString, std::string> texts;
    // Nothing to look up, so the database is neither resolved nor queried.
    if (entityIds.isEmpty()) {
        co_return texts;
    }
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    Json args = Json::array({text(viewerId), text(organizationId), text(tableName)});
    // The ids follow the three fixed values in the order of the placeholders. Together they must
    // stay within SQLite's limit on bound parameters.
    for (const QString &id : entityIds) {
        args.push_back(text(id));
    }
    auto reading = db.query(QStringLiteral("SELECT entity_id, data_json FROM offline_entity_cache WHERE viewer_id = ? "
                                           "AND organization_id = ? AND table_name = ? AND entity_id IN (") +
                                SqliteConnection::placeholders(entityIds.size()) + QLatin1Char(')'),
                            std::move(args));
    const SqlRows rows = co_await reading;
    for (const Json &row : rows) {
        if (row["entity_id"].is_string() && row["data_json"].is_string()) {
            texts[QString::fromStdString(row["entity_id"].get<std::string>())] = row["data_json"].get<std::string>();
        }
    }
    co_return texts;
}

// Reads across the viewer's organisations, so an entity cached under two of them appears twice.
QCoro::Task<std::vector<Json>> EntityCacheStore::readCachedEntitiesForViewer(QString tableName, QString viewerId,
                                                                             DbContext context) {
    auto reading = queryRows(context,
                             QStringLiteral("SELECT data_json FROM offline_entity_cache WHERE viewer_id = ? AND "
                                            "table_name = ? AND deleted = 0"),
                             Json::array({text(viewerId), text(tableName)}));
    const SqlRows rows = co_await reading;
    co_return decodeObjects(rows);
}

// An id cached under several organisations has several rows, and without an ORDER BY it is not
// defined which one LIMIT 1 picks. The result is empty when there is no live row, and also when
// the row picked does not hold an object.
QCoro::Task<std::optional<Json>> EntityCacheStore::readCachedEntityForViewer(QString entityId, QString tableName,
                                                                             QString viewerId, DbContext context) {
    auto reading = queryRows(context,
                             QStringLiteral("SELECT data_json FROM offline_entity_cache WHERE viewer_id = ? AND "
                                            "table_name = ? AND entity_id = ? AND deleted = 0 LIMIT 1"),
                             Json::array({text(viewerId), text(tableName), text(entityId)}));
    const SqlRows rows = co_await reading;
    std::vector<Json> objects = decodeObjects(rows);
    if (objects.empty()) {
        co_return std::nullopt;
    }
    co_return std::optional<Json>(std::move(objects.front()));
}

// Ties the read to the key that the writing methods above announce, so a committed change to this
// table can trigger a fresh read. The function keeps its own copies of the three names but only a
// pointer to the store, which must therefore outlive the stream.
WatchStream<std::vector<Json>> EntityCacheStore::watchCachedEntities(QString organizationId, QString tableName,
                                                                     QString viewerId) {
    return WatchStream<std::vector<Json>>(changes(), entityTableKey(viewerId, organizationId, tableName),
                                          [this, organizationId, tableName, viewerId] {
                                              return readCachedEntities(organizationId, tableName, viewerId);
                                          });
}

} // namespace quorvel
