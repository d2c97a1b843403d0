#pragma once

#include "services/local_db/unit_store.h"
#include "services/repositories/offline_write_context.h"
#include "services/repositories/unit_layout_catalogue.h"

#include <QHash>

#include <optional>
#include <vector>

namespace quorvel {

// The slotList of units deployed in entry order: a usable preferred slot when it is free, else the
// lowest free slot from a cursor that only moves forward. Slots 6 and 7 are never given. An
// empty unit id takes no slot (nullopt).
std::vector<std::optional<qint64>> allocateUnitSlots(const QStringList &unitIds,
                                                     const QHash<QString, qint64> &preferredSlots);

// The organisation's units written offline.
class OfflineUnitRepository {
public:
    explicit OfflineUnitRepository(OfflineWriteContext context) : _context(std::move(context)) {}

    QCoro::Task<Unit> create(QString organizationId, QString name, QString icon, std::optional<QString> description,
                             std::optional<QString> defaultResponsible, std::optional<QString> phoneNumber);
    QCoro::Task<void> update(Unit unit);
    QCoro::Task<void> remove(Unit unit);
    // The organisation's units now and after every local change to them, written offline or
    // by a sync.
    WatchStream<std::vector<Unit>> watch(QString organizationId) {
        return _context.localDb->units().watchUnits(std::move(organizationId));
    }

private:
    OfflineWriteContext _context;
};

// The units deployed in a game and their arrangement on the radio partner pages.
class OfflineGameUnitRepository {
public:
    // Without a catalogue, saved layouts cannot be applied.
    explicit OfflineGameUnitRepository(OfflineWriteContext context, OfflineLayoutCatalogue *catalogue = nullptr)
        : _context(std::move(context)), _catalogue(catalogue) {}

    // Each entry holds "unitId", "responsible" and "phoneNumber"; positions maps a unit id to
    // the slot it prefers (else it keeps its current slot in the game when that is free).
    QCoro::Task<void> assign(std::vector<Json> entries, Game game,
                             std::optional<QHash<QString, qint64>> positions = std::nullopt);
    // Deploys the saved layout's units in its slots; fails when its units were never cached.
    QCoro::Task<void> applySavedLayout(Game game, QString layoutId);
    // slotList[i] is the unit id at slot i, or none; stored under the game's own club.
    QCoro::Task<void> saveLayout(Game game, std::vector<std::optional<QString>> slotList);

private:
    OfflineWriteContext _context;
    OfflineLayoutCatalogue *_catalogue = nullptr;
};

} // namespace quorvel
