#pragma once

#include "models/unit.h"
#include "services/core/service_errors.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace quorvel::radio_slots {

// Slots are numbered over all pages, eight a page: logical page p holds 8p to 8p + 7, shown in
// four rows of two. Only 6 and 7 (the bottom row of page 0) are kept for the stadium and chat
// tiles of the game day.
constexpr int kSlotsPerPage = 8;
constexpr int kDefaultMaxPages = 4;
constexpr qint64 kStadiumSlot = 6;
constexpr qint64 kChatSlot = 7;
// The game-day grid shows no more pages than this: a stored slot beyond them counts as unplaced
// rather than drawing thousands of empty pages.
constexpr qint64 kMaxGridSlots = 100 * kSlotsPerPage;

inline bool isReserved(qint64 position) {
    return position == kStadiumSlot || position == kChatSlot;
}

// Unit id -> slot in the order the caller placed them; each unit at most once.
using UnitPositions = QList<std::pair<QString, qint64>>;

// A position outside the pages; low and high are the inclusive bounds.
class PositionRangeError : public ArgumentError {
public:
    PositionRangeError(qint64 value, qint64 low, qint64 high);
    qint64 value() const { return _value; }
    qint64 low() const { return _low; }
    qint64 high() const { return _high; }

private:
    qint64 _value, _low, _high;
};

// Error codes of the validation.
inline const QString kEmptyUnitIdCode = QStringLiteral("unit_id_empty");
inline const QString kPositionRangeCode = QStringLiteral("position_out_of_range");
inline const QString kReservedPositionCode = QStringLiteral("position_reserved");
inline const QString kDuplicatePositionCode = QStringLiteral("position_duplicate");

// Tests the entries in order and throws on the first bad one: an empty unit id, a position off
// the pages, 6 or 7, or a position used before. An empty list is valid.
void validateUnitPositions(const UnitPositions &positions, int maxPages = kDefaultMaxPages);

// 0, 1, 2, ... in list order, passing over 6 and 7; not held to a page count.
UnitPositions buildDefaultPositions(const QStringList &unitIds);

// The game day's slots: game units with their unit, in input order; a stored slot claims its
// place when nobody claimed it before, the rest take the lowest free slots other than 6 and 7.
// Slots 6 and 7, negative slots and slots past kMaxGridSlots count as unplaced, since the tiles
// there could never be tapped. Runs from slot 0 to the highest taken slot.
std::vector<std::optional<GameUnit>> groupUnitsBySlot(const std::vector<GameUnit> &gameUnits);

// The positioning screen's starting arrangement over maxPages pages: by stored slot (none last,
// then earlier created first); a unit whose slot is missing, reserved, off the pages or taken
// goes to the lowest free slot, and stays unplaced when none is left.
struct InitialArrangement {
    std::vector<std::optional<QString>> slotList;
    // Every unit id with a unit, in the order of the input, with the last unit given for it.
    QStringList unitOrder;
    QList<Unit> units;
};
InitialArrangement fillInitialSlots(const std::vector<GameUnit> &gameUnits, int maxPages);

} // namespace quorvel::radio_slots
