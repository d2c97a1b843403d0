// Local writes whose local row lives in the entity cache: competitions, seasons, stadium data,
// the match-day comment, media deletions, position check-ins and dashboard dismissals.
#include "services/local_db/catalogue_store.h"
#include "services/local_db/local_database_detail.h"
#include "services/local_db/local_database_schema_part.h"
#include "services/local_db/local_database_writes.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/match_payloads.h"
#include "services/outbox/payloads/unit_checkin_payloads.h"

#include "services/core/service_errors.h"

namespace quorvel {

using namespace local_writes;

namespace {

using local_db_detail::text;

// A missing key, a null or a text gives no value instead of an error. The number passes through
// double, so 7.0 reads as 7 and 7.9 is cut to 7; whole numbers stay exact up to 2^53.
std::optional<qint64> integerOf(const Json &row, const char *key) {
    auto it = row.find(key);
    if (it == row.end() || !it->is_number()) {
        return std::nullopt;
    }
    return static_cast<qint64>(it->get<double>());
}

// A missing key and a stored null end up the same, as JSON null. Anything else goes through textOf
// and is stored as text.
Json cachedTextOrNull(const Json &row, const char *key) {
    auto it = row.find(key);
    return it == row.end() || it->is_null() ? Json(nullptr) : Json(text(textOf(*it)));
}

// A cached row's entity id, which must be text.
QString cachedRowIdOf(const Json &row) {
    auto it = row.find("id");
    // A numeric id is refused too, not converted. The toggle calls this inside its write, so the
    // throw comes before the outbox row is inserted.
    if (it == row.end() || !it->is_string()) {
        throw JsonTypeError(QStringLiteral("Cached row id is not text"));
    }
    return QString::fromStdString(it->get<std::string>());
}

// Deletes the viewer's cached rows of one game in a table (found through the data's stored game)
// whose data object also matches every further key with its value (compared as text); data that
// is no JSON object is skipped.
void deleteCachedGameRowsMatching(SqliteConnection &c, const QString &viewerId, const QString &organizationId,
                                  const QString &tableName, const QString &gameId,
                                  const QList<std::pair<const char *, QString>> &matches = {}) {
    // The placeholders are positional: args must list its values in the order in which the
    // question marks appear here, and each condition added below appends its value in the same
    // step.
    QString where = QStringLiteral("viewer_id = ? AND organization_id = ? AND table_name = ? AND ") +
                    QLatin1String(local_db_schema::kEntityCacheGameColumn) + QStringLiteral(" = ?");
    Json args = Json::array({text(viewerId), text(organizationId), text(tableName), text(gameId)});
    // SQLite's json_extract raises an error on malformed JSON, and the operands of AND have no
    // promised order. The CASE makes sure the conditions are evaluated only after the validity
    // check; ELSE 0 leaves the other rows in place instead of failing the whole delete.
    if (!matches.isEmpty()) {
        QStringList conditions;
        for (const auto &[key, value] : matches) {
            // The key becomes part of the SQL text, so it must be a plain name fixed in the code;
            // only the value is bound. The cast lets a stored number 7 match the text "7".
            conditions << QStringLiteral("CAST(json_extract(data_json, '$.%1') AS TEXT) = ?").arg(QLatin1String(key));
            args.push_back(text(value));
        }
        where += QStringLiteral(" AND CASE WHEN json_valid(data_json) AND json_type(data_json) = 'object' THEN ") +
                 conditions.join(QStringLiteral(" AND ")) + QStringLiteral(" ELSE 0 END");
    }
    c.remove(QStringLiteral("offline_entity_cache"), where, args);
}

} // namespace

// Shares its path with applyLocalEntityDelete; only the last argument differs, and false stores
// the row as live.
QCoro::Task<void> CatalogueStore::applyLocalEntityUpsert(Json data, QString entityId, QString operationId,
                                                         QString organizationId, outbox::QueuedPayload payload,
                                                         QString tableName, QString viewerId,
                                                         std::optional<qint64> baseRevision) {
    return applyLocalEntityWrite(std::move(data), std::move(entityId), std::move(operationId),
                                 std::move(organizationId), std::move(payload), std::move(tableName),
                                 std::move(viewerId), baseRevision, false);
}

// The row is written, not removed: data is stored again with the deleted mark set, so callers must
// still pass the full data.
QCoro::Task<void> CatalogueStore::applyLocalEntityDelete(Json data, QString entityId, QString operationId,
                                                         QString organizationId, outbox::QueuedPayload payload,
                                                         QString tableName, QString viewerId,
                                                         std::optional<qint64> baseRevision) {
    return applyLocalEntityWrite(std::move(data), std::move(entityId), std::move(operationId),
                                 std::move(organizationId), std::move(payload), std::move(tableName),
                                 std::move(viewerId), baseRevision, true);
}

QCoro::Task<void> CatalogueStore::applyLocalEntityWrite(Json data, QString entityId, QString operationId,
                                                        QString organizationId, outbox::QueuedPayload payload,
                                                        QString tableName, QString viewerId,
                                                        std::optional<qint64> baseRevision, bool deleted) {
    // Read once, so that the cached row and the outbox row carry the same time.
    const QString now = nowText();
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // baseRevision is used twice: as the revision of the cached row and, below, as the one the
        // queued operation is based on. Without a value, both go without.
        writeCacheRow(c,
                      CacheRow{viewerId, organizationId, tableName, entityId, data, baseRevision,
                               cachedTextOrNull(data, "updated_at"), deleted},
                      now);
        insertOutboxRow(
            c, recordOperation(payload, operationId, viewerId, organizationId, {tableName, entityId}, baseRevision),
            now);
        // The key names the viewer, organization and table but not the entity, so whoever uses it
        // learns only that something in the table changed.
        return QStringList{entityTableKey(viewerId, organizationId, tableName)};
    });
    co_await writing;
}

// Stores many season rows but queues a single operation for them all. An empty seasonRows still
// queues that operation.
QCoro::Task<void> CatalogueStore::applyLocalEntityBatchUpsert(QString operationId, QString organizationId,
                                                              outbox::QueuedPayload payload,
                                                              std::vector<Json> seasonRows, QString viewerId) {
    const QString now = nowText();
    const QString table = QStringLiteral("game_seasons");
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        for (const Json &season : seasonRows) {
            auto id = season.find("id");
            const QString seasonId = id == season.end() ? QString() : textOf(*id);
            // A missing id turns into empty text and is caught here as well. Throwing in the
            // middle of the loop also gives up the seasons already written, since rows and
            // operation share one transaction.
            if (seasonId.isEmpty()) {
                throw ArgumentError(QStringLiteral("Mirrored entity id is required"));
            }
            // Each season brings its own revision, unlike the single-entity write, where the
            // caller passes it.
            writeCacheRow(c,
                          CacheRow{viewerId, organizationId, table, seasonId, season,
                                   integerOf(season, "sync_revision"), cachedTextOrNull(season, "updated_at")},
                          now);
        }
        // The operation covers several seasons, so the organization's id stands in as its entity
        // id, and no base revision is given.
        insertOutboxRow(c, recordOperation(payload, operationId, viewerId, organizationId, {table, organizationId}),
                        now);
        return QStringList{entityTableKey(viewerId, organizationId, table)};
    });
    co_await writing;
}

QCoro::Task<void> CatalogueStore::applyLocalPositionCheckinToggle(outbox::payloads::TogglePositionCheckin toggle,
                                                                  Json checkin, Json log, QString viewerId) {
    const QString now = nowText();
    // The payload's optional ids are unwrapped here because the cache rows and keys need plain
    // text; an absent one becomes empty text.
    const QString organizationId = toggle.organizationId.value_or(QString());
    const QString operationId = toggle.mutationId.value_or(QString());
    // This revision goes only to the queued operation. The two cached rows take theirs from their
    // own "sync_revision".
    const std::optional<qint64> expectedRevision = toggle.expectedRevision;
    const QString checkins = QStringLiteral("position_checkins");
    const QString logs = QStringLiteral("position_checkin_logs");
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // Both rows take the same steps, the check-in first. Their time comes from
        // "sync_updated_at", not from "updated_at" as for the other entities.
        for (const auto &[table, row] : {std::pair{checkins, checkin}, std::pair{logs, log}}) {
            writeCacheRow(c,
                          CacheRow{viewerId, organizationId, table, cachedRowIdOf(row), row,
                                   integerOf(row, "sync_revision"), cachedTextOrNull(row, "sync_updated_at")},
                          now);
        }
        insertOutboxRow(c, recordOperation(toggle, operationId, viewerId, organizationId, expectedRevision), now);
        // Two tables change, so two keys are returned; with one left out, readers of that table
        // would not be told.
        return QStringList{entityTableKey(viewerId, organizationId, checkins),
                           entityTableKey(viewerId, organizationId, logs)};
    });
    co_await writing;
}

QCoro::Task<void> CatalogueStore::applyLocalClearPositionCheckinLogs(QString gameId, QString operationId,
                                                                     QString organizationId, QString viewerId) {
    const QString now = nowText();
    const QString table = QStringLiteral("position_checkin_logs");
    // The payload carries the same time as the outbox row, because both use now.
    const outbox::QueuedPayload payload =
        outbox::payloads::ClearPositionCheckinLogs{{}, operationId, organizationId, gameId, now};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // With no further matches, all of the viewer's cached log rows for this game go. They are
        // deleted outright, without tombstones, and the rows in position_checkins stay.
        deleteCachedGameRowsMatching(c, viewerId, organizationId, table, gameId);
        insertOutboxRow(c, recordOperation(payload, operationId, viewerId, organizationId, {table, gameId}), now);
        return QStringList{entityTableKey(viewerId, organizationId, table)};
    });
    co_await writing;
}

// Takes a dismissal back: the cached dismissal rows are deleted and an undismissGame operation is
// queued.
QCoro::Task<void> CatalogueStore::applyLocalDashboardDismissal(QString gameId, QString operationId,
                                                               QString organizationId, QString userIdentifier,
                                                               QString viewerId) {
    const QString now = nowText();
    const QString table = QStringLiteral("dashboard_dismissed_games");
    const outbox::QueuedPayload payload = outbox::payloads::Dismissal{
        {}, operationId, organizationId, userIdentifier, gameId, OperationType::undismissGame};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // The extra match spares other users' dismissals. With rows of "u1" and "u2" for one game,
        // the identifier "u1" removes only the first.
        deleteCachedGameRowsMatching(c, viewerId, organizationId, table, gameId, {{"user_identifier", userIdentifier}});
        // Queued without regard to how many cached rows matched, so a dismissal this device never
        // cached can still be taken back.
        insertOutboxRow(c, recordOperation(payload, operationId, viewerId, organizationId, {table, gameId}), now);
        return QStringList{entityTableKey(viewerId, organizationId, table)};
    });
    co_await writing;
}

} // namespace quorvel
