// The organisation's units and their deployment in a game: reads, the watch, the downloaded lists
// and the local writes.
#include "services/local_db/unit_store.h"

#include "services/core/service_errors.h"
#include "services/local_db/local_database_detail.h"
#include "services/local_db/local_database_writes.h"
#include "services/local_db/local_db_mapper.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/catalogue_payloads.h"
#include "services/outbox/payloads/unit_checkin_payloads.h"

#include <QHash>

namespace quorvel {

using namespace local_writes;

namespace {

using local_db_detail::argsOf;
using local_db_detail::keyOfRow;
using local_db_detail::kGameUnitsTable;
using local_db_detail::kUnitsTable;
using local_db_detail::mapRows;
using local_db_detail::numberAsInteger;
using local_db_detail::optionalNumber;
using local_db_detail::pendingRecordIds;
using local_db_detail::replaceOrganizationRows;
using local_db_detail::text;

// Builds the queued form of a create or an update from the same unit; only the flag and the
// operation type differ. The initialisers are positional, so their order has to follow the
// declarations of UnitFields and UnitChange: two swapped texts could still compile and would send
// values under the wrong field.
outbox::payloads::UnitChange unitPayload(bool create, const Unit &unit) {
    const outbox::payloads::UnitFields fields{
        unit.name,        unit.icon,   unit.description, unit.abbreviation, unit.defaultResponsible,
        unit.phoneNumber, unit.iconUrl};
    // An update writes every optional field, empty ones included.
    return outbox::payloads::UnitChange{{},      unit.id,
                                        unit.id, unit.organizationId,
                                        fields,  unit.createdAt.toUtc().toIso8601(),
                                        !create, create ? OperationType::createUnit : OperationType::updateUnit};
}

} // namespace

// Works in two steps: reads the assignments in slot order, then fetches the units that the rows
// did not carry with one further query. The order of the first query is kept, because the units
// are filled in place.
QCoro::Task<std::vector<GameUnit>> UnitStore::getGameUnits(QString gameId, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto reading = db.query(QStringLiteral("SELECT * FROM offline_game_units WHERE game_id = ? ORDER BY position ASC"),
                            Json::array({text(gameId)}));
    const SqlRows rows = co_await reading;
    std::vector<GameUnit> gameUnits = mapRows(rows, &LocalDbMapper::gameUnitFromRow);
    QStringList missing;
    for (const GameUnit &gameUnit : gameUnits) {
        // Each unit id is collected once. Assignments for u1, u1 and u2 without a copy give the
        // list u1, u2, and so two placeholders with two arguments in the query below.
        if (!gameUnit.unit && !missing.contains(gameUnit.unitId)) {
            missing << gameUnit.unitId;
        }
    }
    // With no unit to look up, the second query and its empty IN list are skipped.
    if (missing.isEmpty()) {
        co_return gameUnits;
    }
    auto readingUnits = db.query(QStringLiteral("SELECT * FROM offline_units WHERE id IN (") +
                                     SqliteConnection::placeholders(missing.size()) + QLatin1Char(')'),
                                 argsOf(missing));
    const SqlRows unitRows = co_await readingUnits;
    QHash<QString, Unit> units;
    for (const Json &row : unitRows) {
        Unit unit = LocalDbMapper::unitFromRow(row);
        units.insert(unit.id, unit);
    }
    for (GameUnit &gameUnit : gameUnits) {
        if (!gameUnit.unit) {
            // A unit that is not in the local table leaves the assignment without a copy, so
            // callers still have to handle an empty unit.
            if (auto it = units.constFind(gameUnit.unitId); it != units.constEnd()) {
                gameUnit.unit = it.value();
            }
        }
    }
    co_return gameUnits;
}

QCoro::Task<std::vector<Unit>> UnitStore::getUnitsByOrganization(QString organizationId, DbContext context) {
    auto reading =
        readRecords(context, QStringLiteral("SELECT * FROM offline_units WHERE organization_id = ? ORDER BY name ASC"),
                    Json::array({text(organizationId)}), &LocalDbMapper::unitFromRow);
    co_return co_await reading;
}

// The key has to match the text that replaceUnitsForOrganization and the local unit writes send,
// or the watch would stay on its first read. The reader captures this, so the store has to outlive
// the stream.
WatchStream<std::vector<Unit>> UnitStore::watchUnits(QString organizationId) {
    return WatchStream<std::vector<Unit>>(changes(), QStringLiteral("units:") + organizationId,
                                          [this, organizationId] { return getUnitsByOrganization(organizationId); });
}

// Converts the models to rows and leaves the checks and the replacement to replaceGameRows. The
// key prefix is the one that the local writes below put before the game id, so downloads and local
// changes reach the same listeners.
QCoro::Task<void> UnitStore::replaceGameUnits(QString gameId, std::vector<GameUnit> gameUnits,
                                              std::optional<GameDownloadStamp> downloadStamp, DbContext context) {
    std::vector<Json> rows = local_db_detail::toRows(gameUnits, &LocalDbMapper::gameUnitToRow);
    auto replacing =
        replaceGameRows(kGameUnitsTable, gameId, std::move(rows), outbox::typesChanging(outbox::gameUnitRows),
                        std::move(downloadStamp), QStringLiteral("game_units:"), context);
    co_await replacing;
}

QCoro::Task<void> UnitStore::replaceUnitsForOrganization(QString organizationId, std::vector<Unit> units,
                                                         DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    std::vector<Json> rows = local_db_detail::toRows(units, &LocalDbMapper::unitToRow);
    std::function<void(SqliteConnection &)> write = [organizationId, rows](SqliteConnection &c) {
        // Read in the same transaction as the replacement, so that no operation can be queued
        // between the check and the moment the rows are replaced.
        const QSet<QString> pending =
            pendingRecordIds(c, QStringLiteral("unit"), outbox::typesChanging(outbox::unitRows), {"unitId", "id"});
        replaceOrganizationRows(c, kUnitsTable, organizationId, rows, pending);
    };
    auto running = db.runInTransaction<void>(write);
    co_await running;
    // Sent with the context the write ran on, and only after the transaction call has returned. A
    // listener that re-reads on this key should find the new rows, not the old ones.
    emitAfterCommit(db, {QStringLiteral("units:") + organizationId});
}

// The payload and the row are built from the same unit before the write starts, so the local table
// and the queued operation describe the same state. The returned key names the list that changed.
QCoro::Task<void> UnitStore::applyLocalUnitUpsert(bool create, QString mutationId, Unit unit, QString viewerId) {
    const QString now = nowText();
    const outbox::QueuedPayload payload = unitPayload(create, unit);
    const Json row = LocalDbMapper::unitToRow(unit);
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // Replace serves creating and updating alike; create influences only the payload. A create
        // with an id that already exists overwrites that row.
        c.insert(kUnitsTable, row, ConflictRule::replace);
        insertOutboxRow(c, recordOperation(payload, mutationId, viewerId, unit.organizationId), now);
        return QStringList{QStringLiteral("units:") + unit.organizationId};
    });
    co_await writing;
}

// The unit is removed by id alone, while its organisation is used for the payload, the operation
// and the change key. If the row is already gone, the removal changes nothing and the operation is
// still queued.
QCoro::Task<void> UnitStore::applyLocalUnitDelete(QString mutationId, Unit unit, QString viewerId) {
    const QString now = nowText();
    const outbox::QueuedPayload payload = outbox::payloads::DeleteUnit{{}, unit.id, unit.organizationId};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.remove(kUnitsTable, QStringLiteral("id = ?"), Json::array({text(unit.id)}));
        insertOutboxRow(c, recordOperation(payload, mutationId, viewerId, unit.organizationId), now);
        return QStringList{QStringLiteral("units:") + unit.organizationId};
    });
    co_await writing;
}

// Clears the game's units and both cached tables, writes the layouts, then writes the units with
// the slots found there. The layouts have to come first because they fill the lookup. With layouts
// L1 (u1, position 2) and L2 (u1, position 5), u1 gets slot 2 and layout_id L1; a unit without a
// layout gets null for both.
QCoro::Task<void> UnitStore::applyLocalGameUnitAssignments(QString gameId, std::vector<GameUnit> gameUnits,
                                                           std::vector<Json> layoutRows, QString mutationId,
                                                           QString organizationId, QString viewerId) {
    const QString now = nowText();
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.remove(kGameUnitsTable, QStringLiteral("game_id = ?"), Json::array({text(gameId)}));
        deleteCachedGameRows(c, gameId, organizationId, QStringLiteral("game_units"), viewerId);
        deleteCachedGameRows(c, gameId, organizationId, QStringLiteral("game_unit_layouts"), viewerId);
        // Each unit's slot and layout row: the first layout row of the unit. The local row and the
        // queued assignment take the same one, so the device and the backend agree on the slot.
        QHash<QString, const Json *> firstRowOfUnit;
        for (const Json &layout : layoutRows) {
            const QString layoutId = keyOfRow(layout, "id");
            // Throwing here ends the write before insertOutboxRow, so no operation is queued for
            // an incomplete set of layouts.
            if (layoutId.isEmpty()) {
                throw ArgumentError(QStringLiteral("Layout id is required"));
            }
            writeCacheRow(c, CacheRow{viewerId, organizationId, QStringLiteral("game_unit_layouts"), layoutId, layout},
                          now);
            const QString unitId = keyOfRow(layout, "unit_id");
            // A layout without a unit id is still cached above; it only takes no part in assigning
            // slots.
            if (!unitId.isEmpty() && !firstRowOfUnit.contains(unitId)) {
                // The map points into the captured layoutRows, which stays unchanged while this
                // lambda runs. Storing the address of a copy made inside the loop would leave it
                // dangling.
                firstRowOfUnit.insert(unitId, &layout);
            }
        }
        Json assignments = Json::array();
        for (const GameUnit &gameUnit : gameUnits) {
            const Json *layout = firstRowOfUnit.value(gameUnit.unitId, nullptr);
            const std::optional<qint64> slot = layout ? numberAsInteger(*layout, "position") : std::nullopt;
            Json row = LocalDbMapper::gameUnitToRow(gameUnit);
            // Overrides the position the mapper wrote, so the slot comes from the layout alone,
            // and null clears it.
            row["position"] = optionalNumber(slot);
            c.insert(kGameUnitsTable, row, ConflictRule::replace);
            Json data = gameUnit.toJson();
            // Cached before layout_id and position are set on data, so the cached row holds the
            // plain assignment and only the queued one carries the slot taken from the layout.
            // Moving this call below those lines would change what is cached.
            writeCacheRow(c, CacheRow{viewerId, organizationId, QStringLiteral("game_units"), gameUnit.id, data}, now);
            data["layout_id"] = layout ? Json(text(keyOfRow(*layout, "id"))) : Json(nullptr);
            data["position"] = optionalNumber(slot);
            assignments.push_back(std::move(data));
        }
        const outbox::payloads::AssignGameUnits payload{{}, mutationId, organizationId, gameId, assignments};
        insertOutboxRow(c, recordOperation(payload, mutationId, viewerId, organizationId), now);
        // One key for the deployed units and one for each of the two cached tables rewritten
        // above. A table left out here would change without its listeners being told.
        return QStringList{QStringLiteral("game_units:") + gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_units")),
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_unit_layouts"))};
    });
    co_await writing;
}

// Changes only the slots of units already deployed and does not add or remove assignments. The
// layout rows go into the payload as they were given.
QCoro::Task<void> UnitStore::applyLocalGameUnitLayout(QString gameId, std::vector<Json> layoutRows, QString mutationId,
                                                      QString organizationId, QString viewerId) {
    const QString now = nowText();
    const outbox::QueuedPayload payload =
        outbox::payloads::SaveGameUnitLayout{{}, mutationId, organizationId, gameId, Json(layoutRows)};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        deleteCachedGameRows(c, gameId, organizationId, QStringLiteral("game_unit_layouts"), viewerId);
        // Clears every slot of the game first, so units missing from the new layout end up without
        // one. With u1 at 0 and u2 at 1, a layout that holds only u2 at 0 leaves u1 at null and u2
        // at 0.
        c.update(kGameUnitsTable, Json{{"position", nullptr}}, QStringLiteral("game_id = ?"),
                 Json::array({text(gameId)}));
        for (const Json &layout : layoutRows) {
            const QString layoutId = keyOfRow(layout, "id");
            const QString unitId = keyOfRow(layout, "unit_id");
            const std::optional<qint64> slot = numberAsInteger(layout, "position");
            // Unlike the assignment write, this one also requires a unit and a position. The test
            // on slot asks whether a number is present, so position 0 is accepted.
            if (layoutId.isEmpty() || unitId.isEmpty() || !slot) {
                throw ArgumentError(QStringLiteral("Complete game unit layout row is required"));
            }
            // A missing updated_at and an explicit null are treated alike and stored as null;
            // other values are stored as text.
            auto updated = layout.find("updated_at");
            writeCacheRow(
                c,
                CacheRow{viewerId, organizationId, QStringLiteral("game_unit_layouts"), layoutId, layout,
                         numberAsInteger(layout, "sync_revision"),
                         updated == layout.end() || updated->is_null() ? Json(nullptr) : Json(text(textOf(*updated)))},
                now);
            // Matches on game and unit together, so the unit's slots in other games stay as they
            // are. If the unit is not deployed in this game, no row changes, but its layout is
            // still cached and queued.
            c.update(kGameUnitsTable, Json{{"position", *slot}}, QStringLiteral("game_id = ? AND unit_id = ?"),
                     Json::array({text(gameId), text(unitId)}));
        }
        insertOutboxRow(c, recordOperation(payload, mutationId, viewerId, organizationId), now);
        // The cached game_units rows are not touched here, so their key is not among those
        // returned.
        return QStringList{QStringLiteral("game_units:") + gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_unit_layouts"))};
    });
    co_await writing;
}

} // namespace quorvel
