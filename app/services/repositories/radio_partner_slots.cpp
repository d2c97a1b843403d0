/*
 * Assigns units to the numbered slots of the radio partner pages, with slots 6 and 7 kept out of
 * every assignment. One function rejects a bad arrangement by throwing, one numbers a plain list
 * of ids, and two turn stored game units into slot lists. Those two repair bad or clashing stored
 * slots instead of throwing, but they settle clashes differently: the game-day grid honours all
 * usable stored slots before it fills gaps, while the starting arrangement places units one by one
 * in sorted order. The functions share no state.
 */
#include "services/repositories/radio_partner_slots.h"

#include <QSet>

#include <algorithm>

namespace quorvel::radio_slots {

PositionRangeError::PositionRangeError(qint64 value, qint64 low, qint64 high)
    : ArgumentError(
          QStringLiteral("Invalid value for position: not in inclusive range %1..%2: %3").arg(low).arg(high).arg(value),
          kPositionRangeCode),
      _value(value), _low(low), _high(high) {}

void validateUnitPositions(const UnitPositions &positions, int maxPages) {
    // Widened to qint64 before the multiplication. Four pages give 32 slots, so positions 0 to 31
    // pass the range test.
    const qint64 slotCount = qint64(kSlotsPerPage) * maxPages;
    QSet<qint64> used;
    for (const auto &[unitId, position] : positions) {
        if (unitId.trimmed().isEmpty()) {
            throw ArgumentError(QStringLiteral("Unit id must not be empty"), kEmptyUnitIdCode);
        }
        if (position < 0 || position >= slotCount) {
            throw PositionRangeError(position, 0, slotCount - 1);
        }
        if (isReserved(position)) {
            throw ArgumentError(QStringLiteral("Positions 6 and 7 are reserved"), kReservedPositionCode);
        }
        if (used.contains(position)) {
            throw ArgumentError(QStringLiteral("Duplicate layout position: %1").arg(position), kDuplicatePositionCode);
        }
        used.insert(position);
    }
}

// Eight different ids get 0 to 5, then 8 and 9. For the list A, B, A the result is A at 2 and B at
// 1: the repeated id still uses up a number, slot 0 stays empty, and A keeps its first place in
// the list.
UnitPositions buildDefaultPositions(const QStringList &unitIds) {
    UnitPositions positions;
    qint64 counter = 0;
    for (const QString &unitId : unitIds) {
        while (isReserved(counter)) {
            ++counter;
        }
        // A map: an id listed again moves to its new slot.
        auto same = std::find_if(positions.begin(), positions.end(), [&](const auto &e) { return e.first == unitId; });
        if (same != positions.end()) {
            same->second = counter;
        } else {
            positions.append({unitId, counter});
        }
        ++counter;
    }
    return positions;
}

// Works in two passes, so that a unit without a usable slot cannot take one that a later unit has
// stored. Units stored at 8, 6 and 8 end up at 8, 0 and 1: the first claims 8, the others fall
// through to the second pass, and the returned list has 9 entries with gaps as nullopt.
std::vector<std::optional<GameUnit>> groupUnitsBySlot(const std::vector<GameUnit> &gameUnits) {
    std::vector<const GameUnit *> shown;
    for (const GameUnit &gameUnit : gameUnits) {
        if (gameUnit.unit) {
            shown.push_back(&gameUnit);
        }
    }
    // Both containers hold pointers into gameUnits, which stays unchanged for the whole call.
    // Identity is by entry, so two entries for the same unit each get a slot.
    QHash<qint64, const GameUnit *> taken;
    QSet<const GameUnit *> placed;
    for (const GameUnit *gameUnit : shown) {
        const std::optional<qint64> position = gameUnit->position;
        if (!position || *position < 0 || *position >= kMaxGridSlots || isReserved(*position) ||
            taken.contains(*position)) {
            continue;
        }
        taken.insert(*position, gameUnit);
        placed.insert(gameUnit);
    }
    qint64 cursor = 0;
    for (const GameUnit *gameUnit : shown) {
        if (placed.contains(gameUnit)) {
            continue;
        }
        // The cursor need not go back: every slot below it is taken or reserved by then.
        while (taken.contains(cursor) || isReserved(cursor)) {
            ++cursor;
        }
        taken.insert(cursor, gameUnit);
        placed.insert(gameUnit);
        ++cursor;
    }
    std::vector<std::optional<GameUnit>> slotList;
    // Without this return, max_element would give the end iterator for an empty hash, and reading
    // it is undefined.
    if (taken.isEmpty()) {
        return slotList;
    }
    const qint64 highest = *std::max_element(taken.keyBegin(), taken.keyEnd());
    slotList.resize(std::size_t(highest + 1));
    for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
        slotList[std::size_t(it.key())] = *it.value();
    }
    return slotList;
}

InitialArrangement fillInitialSlots(const std::vector<GameUnit> &gameUnits, int maxPages) {
    InitialArrangement result;
    // At least one page is laid out, so a maxPages of 0 or less still gives 8 slots.
    const qint64 total = qint64(kSlotsPerPage) * std::max(1, maxPages);
    result.slotList.resize(std::size_t(total));
    for (const GameUnit &gameUnit : gameUnits) {
        if (!gameUnit.unit) {
            continue;
        }
        // unitOrder and units run in parallel, one index for both. A repeated id keeps its first
        // place but takes the later unit's data.
        const qsizetype index = result.unitOrder.indexOf(gameUnit.unit->id);
        if (index < 0) {
            result.unitOrder.append(gameUnit.unit->id);
            result.units.append(*gameUnit.unit);
        } else {
            result.units[index] = *gameUnit.unit;
        }
    }
    std::vector<const GameUnit *> sorted;
    for (const GameUnit &gameUnit : gameUnits) {
        sorted.push_back(&gameUnit);
    }
    // A missing slot counts as 999, behind all slots of the default four pages (0 to 31). Entries
    // equal in slot and creation time keep their input order, because the sort is stable.
    std::stable_sort(sorted.begin(), sorted.end(), [](const GameUnit *a, const GameUnit *b) {
        const qint64 pa = a->position.value_or(999);
        const qint64 pb = b->position.value_or(999);
        if (pa != pb) {
            return pa < pb;
        }
        return a->createdAt < b->createdAt;
    });
    // Searches from slot 0 on each call, since the slots filled so far need not be contiguous.
    const auto nextFree = [&result]() -> std::optional<qint64> {
        for (qint64 p = 0; p < qint64(result.slotList.size()); ++p) {
            if (!isReserved(p) && !result.slotList[std::size_t(p)]) {
                return p;
            }
        }
        return std::nullopt;
    };
    QSet<QString> handled;
    // A single pass, so a displaced unit may take the slot a later one has stored. With A and B
    // both at 0 and C at 1, A gets 0, B moves to 1 and C then moves to 2.
    for (const GameUnit *gameUnit : sorted) {
        // For a unit listed more than once, the entry that sorts first decides the slot.
        if (!gameUnit->unit || handled.contains(gameUnit->unit->id)) {
            continue;
        }
        const QString &id = gameUnit->unit->id;
        handled.insert(id);
        const std::optional<qint64> position = gameUnit->position;
        // The range tests must come before the look into slotList, which would otherwise be
        // indexed out of bounds.
        if (!position || isReserved(*position) || *position < 0 || *position >= total ||
            result.slotList[std::size_t(*position)]) {
            // When the pages are full the unit gets no slot and appears only in unitOrder and
            // units.
            if (const std::optional<qint64> free = nextFree()) {
                result.slotList[std::size_t(*free)] = id;
            }
            continue;
        }
        result.slotList[std::size_t(*position)] = id;
    }
    return result;
}

} // namespace quorvel::radio_slots
