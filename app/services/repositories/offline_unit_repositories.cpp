/*
 * Writes units and their places in a game to the local store and wakes the worker afterwards. Unit
 * edits go straight to the store, while the units of a game first need a slot: assign collects the
 * preferred positions, lets allocateUnitSlots settle conflicts, and stores game units and layout
 * rows with the same positions. applySavedLayout turns a saved layout into entries and positions
 * and hands them to assign. saveLayout bypasses the allocation, because there the caller's list
 * already fixes the slots.
 */
#include "services/repositories/offline_unit_repositories.h"

#include "generated_l10n/app_localizations.h"
#include "services/core/service_errors.h"
#include "services/local_db/game_store.h"
#include "services/local_db/unit_store.h"

#include <QSet>

namespace quorvel {

namespace {

// Slots 6 and 7 are never given out by allocateUnitSlots, neither as a preference nor as the next
// free one, so automatic numbering goes from 5 to 8.
bool reserved(qint64 slot) {
    return slot == 6 || slot == 7;
}

} // namespace

// The result runs parallel to unitIds, with an empty entry for an empty id, so callers can use one
// index for both. Ids are served in order and an earlier one wins: for a, b, c with b preferring 0
// and c preferring 6, a takes 0, b finds it taken and gets 1, and c gets 2 because 6 is reserved.
// A repeated id gets a second slot of its own.
std::vector<std::optional<qint64>> allocateUnitSlots(const QStringList &unitIds,
                                                     const QHash<QString, qint64> &preferredSlots) {
    std::vector<std::optional<qint64>> slotList;
    QSet<qint64> taken;
    qint64 cursor = 0;
    for (const QString &unitId : unitIds) {
        if (unitId.isEmpty()) {
            slotList.emplace_back();
            continue;
        }
        auto preferred = preferredSlots.constFind(unitId);
        qint64 slot = -1;
        if (preferred != preferredSlots.constEnd() && *preferred >= 0 && !reserved(*preferred) &&
            !taken.contains(*preferred)) {
            slot = *preferred;
        } else {
            // The cursor does not go back: slots below it are taken or reserved. It also skips
            // slots that earlier ids got by preference.
            while (taken.contains(cursor) || reserved(cursor)) {
                ++cursor;
            }
            slot = cursor++;
        }
        taken.insert(slot);
        slotList.emplace_back(slot);
    }
    return slotList;
}

QCoro::Task<Unit> OfflineUnitRepository::create(QString organizationId, QString name, QString icon,
                                                std::optional<QString> description,
                                                std::optional<QString> defaultResponsible,
                                                std::optional<QString> phoneNumber) {
    _context.ensureAllowed();
    Unit unit;
    unit.id = OfflineWriteContext::newId();
    unit.organizationId = organizationId;
    unit.name = name;
    unit.icon = icon;
    unit.description = description;
    unit.defaultResponsible = defaultResponsible;
    unit.phoneNumber = phoneNumber;
    unit.createdAt = _context.nowUtc();
    auto writing =
        _context.localDb->units().applyLocalUnitUpsert(true, OfflineWriteContext::newId(), unit, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
    co_return unit;
}

QCoro::Task<void> OfflineUnitRepository::update(Unit unit) {
    _context.ensureAllowed();
    auto writing =
        _context.localDb->units().applyLocalUnitUpsert(false, OfflineWriteContext::newId(), unit, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

QCoro::Task<void> OfflineUnitRepository::remove(Unit unit) {
    _context.ensureAllowed();
    auto writing =
        _context.localDb->units().applyLocalUnitDelete(OfflineWriteContext::newId(), unit, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

// Places the given units in the game. A unit that is already there keeps its slot if that is still
// free, unless the caller names another position for it.
QCoro::Task<void> OfflineGameUnitRepository::assign(std::vector<Json> entries, Game game,
                                                    std::optional<QHash<QString, qint64>> positions) {
    const QString mutationId = OfflineWriteContext::newId();
    const Timestamp now = _context.nowUtc();
    auto readingCurrent = _context.localDb->units().getGameUnits(game.id);
    const std::vector<GameUnit> current = co_await readingCurrent;
    auto readingUnits = _context.localDb->units().getUnitsByOrganization(game.organizationId);
    const std::vector<Unit> units = co_await readingUnits;
    QHash<QString, Unit> unitsById;
    for (const Unit &unit : units) {
        unitsById.insert(unit.id, unit);
    }
    // Current positions go in first and the caller's overwrite them, so a unit now at 3 with a
    // requested 5 prefers 5. These are wishes that allocateUnitSlots may turn down.
    QHash<QString, qint64> preferred;
    for (const GameUnit &gameUnit : current) {
        if (gameUnit.position) {
            preferred.insert(gameUnit.unitId, *gameUnit.position);
        }
    }
    QStringList unitIds;
    for (const Json &entry : entries) {
        // A missing id becomes an empty string instead of being dropped, which keeps unitIds,
        // slotList and entries aligned by index. The loop below then skips that entry.
        const QString unitId = json::lenientString(entry, "unitId").value_or(QString());
        unitIds << unitId;
        if (positions && positions->contains(unitId)) {
            preferred.insert(unitId, positions->value(unitId));
        }
    }
    const std::vector<std::optional<qint64>> slotList = allocateUnitSlots(unitIds, preferred);
    std::vector<GameUnit> gameUnits;
    std::vector<Json> layoutRows;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!slotList[i]) {
            continue;
        }
        GameUnit gameUnit;
        gameUnit.id = OfflineWriteContext::newId();
        gameUnit.gameId = game.id;
        gameUnit.unitId = unitIds[qsizetype(i)];
        gameUnit.responsible = json::lenientString(entries[i], "responsible");
        gameUnit.phoneNumber = json::lenientString(entries[i], "phoneNumber");
        gameUnit.createdAt = now;
        gameUnit.position = slotList[i];
        // A unit that is not in the local store is still assigned by its id, just without its
        // details.
        if (unitsById.contains(gameUnit.unitId)) {
            gameUnit.unit = unitsById.value(gameUnit.unitId);
        }
        // The layout row repeats the game unit's position under an id of its own. Both lists go to
        // the store in one call, so the two must be built from the same slot.
        layoutRows.push_back(Json{{"id", OfflineWriteContext::newId().toStdString()},
                                  {"game_id", game.id.toStdString()},
                                  {"unit_id", gameUnit.unitId.toStdString()},
                                  {"position", *slotList[i]},
                                  {"created_at", now.toIso8601().toStdString()},
                                  {"updated_at", now.toIso8601().toStdString()}});
        gameUnits.push_back(std::move(gameUnit));
    }
    _context.ensureAllowed();
    auto writing = _context.localDb->units().applyLocalGameUnitAssignments(game.id, gameUnits, layoutRows, mutationId,
                                                                           game.organizationId, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

QCoro::Task<void> OfflineGameUnitRepository::applySavedLayout(Game game, QString layoutId) {
    // Without a catalogue the list stays empty and ends in the same error as a layout that has no
    // units. The error comes before the assignment, so the game's present units stay.
    std::vector<RadioPartnerLayoutUnit> layoutUnits;
    if (_catalogue) {
        auto reading = _catalogue->readLayoutUnits(layoutId, game.organizationId);
        layoutUnits = co_await reading;
    }
    if (layoutUnits.empty()) {
        throw StateError(activeText("serviceUnitLayoutUnavailable"),
                         QStringLiteral("radio_partner_layout_unavailable"));
    }
    auto readingUnits = _context.localDb->units().getUnitsByOrganization(game.organizationId);
    const std::vector<Unit> units = co_await readingUnits;
    // Holds pointers into units, which therefore must stay unchanged and alive until the loop
    // below is done. A unit that is not found yields a null pointer, and its entry gets null
    // contact fields.
    QHash<QString, const Unit *> unitsById;
    for (const Unit &unit : units) {
        unitsById.insert(unit.id, &unit);
    }
    std::vector<Json> entries;
    QHash<QString, qint64> positions;
    for (const RadioPartnerLayoutUnit &layoutUnit : layoutUnits) {
        const Unit *unit = unitsById.value(layoutUnit.unitId);
        const auto text = [](const std::optional<QString> &value) {
            return value ? Json(value->toStdString()) : Json(nullptr);
        };
        entries.push_back(Json{{"unitId", layoutUnit.unitId.toStdString()},
                               {"responsible", unit ? text(unit->defaultResponsible) : Json(nullptr)},
                               {"phoneNumber", unit ? text(unit->phoneNumber) : Json(nullptr)}});
        // A layout unit without a position gets no entry here, so assign falls back on its current
        // slot in the game or the next free one.
        if (layoutUnit.position) {
            positions.insert(layoutUnit.unitId, *layoutUnit.position);
        }
    }
    auto assigning = assign(std::move(entries), game, positions);
    co_await assigning;
}

QCoro::Task<void> OfflineGameUnitRepository::saveLayout(Game game, std::vector<std::optional<QString>> slotList) {
    const QString gameId = game.id;
    const QString mutationId = OfflineWriteContext::newId();
    const std::string now = _context.nowUtc().toIso8601().toStdString();
    std::vector<Json> rows;
    // The index is the position, so gaps are kept: a list of A, empty, B stores A at 0 and B at 2.
    for (std::size_t slot = 0; slot < slotList.size(); ++slot) {
        if (slotList[slot]) {
            rows.push_back(Json{{"id", OfflineWriteContext::newId().toStdString()},
                                {"game_id", gameId.toStdString()},
                                {"unit_id", slotList[slot]->toStdString()},
                                {"position", qint64(slot)},
                                {"created_at", now},
                                {"updated_at", now}});
        }
    }
    _context.ensureAllowed();
    // The shown game names its club: the local copy of the games may still be rebuilding, and a
    // layout saved meanwhile must not be refused for that.
    QString organizationId = game.organizationId;
    if (organizationId.isEmpty()) {
        auto reading = _context.localDb->games().getGameById(gameId);
        const std::optional<Game> cached = co_await reading;
        if (!cached) {
            throw StateError(activeText("serviceGameNotCached"));
        }
        organizationId = cached->organizationId;
    }
    auto writing = _context.localDb->units().applyLocalGameUnitLayout(gameId, rows, mutationId, organizationId,
                                                                      _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

} // namespace quorvel
