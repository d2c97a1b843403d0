// The slot rules of the radio partner pages: validation, default placement, the centre-out page
// order, the game day's grouping and the positioning screen's starting arrangement.

#include "services/repositories/radio_partner_slots.h"
#include "support/sample_records.h"
#include "utils/radio_partner_page_order.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using radio_slots::UnitPositions;

// Feeds tables of small inputs to the slot functions and compares their results, without a
// database or a widget. The common ground is a page of eight slots, with slots 6 and 7 of logical
// page 0 kept for the stadium and the chat. Validation rejects bad positions by throwing, whereas
// grouping and the starting arrangement move such units to free slots. The default placement knows
// no upper limit, so its result still has to pass validation. placed() builds the units for the
// last two tests.
struct ValidationCase {
    const char *what;
    // Pairs of unit id and position whose order counts: validation reports the first bad entry it
    // meets.
    UnitPositions positions;
    int maxPages;
    QString code; // empty: valid
    QString message;
};

TEST(RadioPartnerSlots, ValidationRefusesTheFirstBadEntryInMapOrder) {
    // The upper bound follows from maxPages: two pages allow 0..15, so 15 passes and 16 fails.
    // Slots 14 and 15 show that the reservation applies to the first page alone. The last case
    // holds two faults, and the range error of "a" wins because it comes first.
    const std::vector<ValidationCase> cases{
        {"spread over four pages", {{"a", 0}, {"b", 5}, {"c", 8}, {"d", 31}}, 4, {}, {}},
        {"empty map", {}, 4, {}, {}},
        {"past the fourth page",
         {{"e", 32}},
         4,
         radio_slots::kPositionRangeCode,
         "Invalid value for position: not in inclusive range 0..31: 32"},
        {"past two pages",
         {{"e", 16}},
         2,
         radio_slots::kPositionRangeCode,
         "Invalid value for position: not in inclusive range 0..15: 16"},
        {"last slot of two pages", {{"e", 15}}, 2, {}, {}},
        {"stadium slot", {{"a", 6}}, 4, radio_slots::kReservedPositionCode, "Positions 6 and 7 are reserved"},
        {"chat slot", {{"a", 7}}, 4, radio_slots::kReservedPositionCode, "Positions 6 and 7 are reserved"},
        {"bottom row of page 1 is free", {{"a", 14}, {"b", 15}}, 4, {}, {}},
        {"duplicate", {{"a", 3}, {"b", 3}}, 4, radio_slots::kDuplicatePositionCode, "Duplicate layout position: 3"},
        {"blank id before its bad slot", {{"  ", 6}}, 4, radio_slots::kEmptyUnitIdCode, "Unit id must not be empty"},
        {"earlier entry first",
         {{"a", -1}, {"", 0}},
         4,
         radio_slots::kPositionRangeCode,
         "Invalid value for position: not in inclusive range 0..31: -1"},
    };
    for (const ValidationCase &c : cases) {
        try {
            radio_slots::validateUnitPositions(c.positions, c.maxPages);
            // Reached only when nothing was thrown, so a case that expects a code fails here. A
            // valid case that throws fails below instead, where its empty code is compared with
            // the error's.
            EXPECT_TRUE(c.code.isEmpty()) << c.what << ": passed";
        } catch (const ArgumentError &error) {
            // Range errors have to arrive here as well, so PositionRangeError must stay derived
            // from ArgumentError.
            EXPECT_EQ(error.code(), c.code) << c.what;
            EXPECT_EQ(error.message(), c.message) << c.what;
        }
    }
    try {
        // Called without a page count: the high bound of 31 checked below pins the default to four
        // pages.
        radio_slots::validateUnitPositions({{"e", 32}});
        ADD_FAILURE() << "32 passed";
    } catch (const radio_slots::PositionRangeError &error) {
        EXPECT_EQ(error.low(), 0);
        EXPECT_EQ(error.high(), 31);
        EXPECT_EQ(error.value(), 32);
    }
}

TEST(RadioPartnerSlots, DefaultPlacementPassesOverTheStadiumAndChatSlots) {
    // Returns the position of the last unit, or -1 when there is none.
    const auto lastOf = [](int count) {
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            ids << QStringLiteral("u%1").arg(i);
        }
        const UnitPositions positions = radio_slots::buildDefaultPositions(ids);
        EXPECT_EQ(positions.size(), count);
        return positions.isEmpty() ? qint64(-1) : positions.last().second;
    };
    // Six units fill 0..5, and the seventh jumps over 6 and 7 to 8. With 31 units, the 25 after
    // the first six take 8..32.
    EXPECT_EQ(lastOf(0), -1);
    EXPECT_EQ(lastOf(6), 5);
    EXPECT_EQ(lastOf(7), 8);
    EXPECT_EQ(lastOf(9), 10);
    EXPECT_EQ(lastOf(31), 32);
    // 32 is past four pages: the save refuses what the default made.
    QStringList many;
    // 31 is the smallest count that overflows: 30 units would end exactly on slot 31.
    for (int i = 0; i < 31; ++i) {
        many << QStringLiteral("u%1").arg(i);
    }
    EXPECT_THROW(radio_slots::validateUnitPositions(radio_slots::buildDefaultPositions(many)),
                 radio_slots::PositionRangeError);
}

TEST(RadioPartnerPageOrder, LogicalPageZeroSitsInTheMiddleAndEveryPageMapsBack) {
    // The index is the page count. Odd logical pages are added on the right and even ones on the
    // left, so four pages give 2, 0, 1, 3.
    const std::vector<QList<int>> orders{
        {}, {0}, {0, 1}, {2, 0, 1}, {2, 0, 1, 3}, {4, 2, 0, 1, 3}, {4, 2, 0, 1, 3, 5}, {6, 4, 2, 0, 1, 3, 5}};
    for (int n = 0; n < int(orders.size()); ++n) {
        EXPECT_EQ(buildRadioPartnerPageOrder(n), orders[std::size_t(n)]) << n;
        const auto navigation = RadioPartnerPageNavigation::forPageCount(n);
        EXPECT_EQ(navigation.logicalPageAt(navigation.initialPhysicalPage()), 0) << n;
        // Goes there and back for each physical page, which would fail if a logical page were
        // missing or listed twice.
        for (int p = 0; p < n; ++p) {
            EXPECT_EQ(navigation.physicalPageForLogical(navigation.logicalPageAt(p)), p) << n << " " << p;
        }
    }
    EXPECT_TRUE(buildRadioPartnerPageOrder(-3).isEmpty());
    const auto none = RadioPartnerPageNavigation::forPageCount(0);
    // With no pages both lookups answer 0 instead of reading from an empty order.
    EXPECT_EQ(none.initialPhysicalPage(), 0);
    EXPECT_EQ(none.logicalPageAt(5), 0);
    const auto four = RadioPartnerPageNavigation::forPageCount(4);
    EXPECT_EQ(four.initialPhysicalPage(), 1);
    // Physical pages outside the order are held to its ends: -1 gives the first entry, 2, and 7
    // gives the last, 3.
    EXPECT_EQ(four.logicalPageAt(-1), 2);
    EXPECT_EQ(four.logicalPageAt(7), 3);
    // A logical page the order does not hold maps to the middle page.
    EXPECT_EQ(four.physicalPageForLogical(5), 1);
    EXPECT_EQ(RadioPartnerPageNavigation::forPageCount(7).initialPhysicalPage(), 3);
}

// minute sets the creation time, which decides between units that want the same slot. With
// withUnit false the record keeps its unitId but has no nested unit, the case that grouping leaves
// out.
GameUnit placed(const QString &id, std::optional<qint64> position, bool withUnit = true, qint64 minute = 0) {
    GameUnit g;
    g.id = QStringLiteral("g") + id;
    g.unitId = id;
    g.position = position;
    g.createdAt = Timestamp::fromMillisSinceEpoch(minute * 60'000);
    if (withUnit) {
        g.unit = test::clubUnit(id, id);
    }
    return g;
}

// Writes "-" for an empty slot, so gaps and the length of the list take part in the comparison.
QStringList slotIds(const std::vector<std::optional<GameUnit>> &slotList) {
    QStringList ids;
    for (const auto &slot : slotList) {
        ids << (slot ? slot->unitId : QStringLiteral("-"));
    }
    return ids;
}

TEST(RadioPartnerGrouping, ClashesAndMissingSlotsFillTheLowestFreeSlotsAndBadSlotsCountAsUnplaced) {
    struct Case {
        const char *what;
        std::vector<GameUnit> units;
        QStringList slotList;
    };
    // The expected list ends at the last occupied slot: a unit on 9 gives ten entries, and without
    // any usable unit the list is empty. In the first case B loses slot 0 to A and moves to 1,
    // which leaves 2 for C. A unit on 100000 goes to slot 0, so the list does not grow to that
    // size.
    const std::vector<Case> cases{
        {"first claim wins", {placed("A", 0), placed("B", 0), placed("C", std::nullopt)}, {"A", "B", "C"}},
        {"a unit on page 1",
         {placed("A", 9), placed("B", std::nullopt)},
         {"B", "-", "-", "-", "-", "-", "-", "-", "-", "A"}},
        {"seven without slots",
         {placed("1", {}), placed("2", {}), placed("3", {}), placed("4", {}), placed("5", {}), placed("6", {}),
          placed("7", {})},
         {"1", "2", "3", "4", "5", "6", "-", "-", "7"}},
        {"no nested unit takes no slot", {placed("X", 0, false), placed("A", 1)}, {"-", "A"}},
        {"only units without nested unit", {placed("X", 0, false)}, {}},
        {"negative and reserved slots are unplaced",
         {placed("N", -4), placed("S", 6), placed("A", 0)},
         {"A", "N", "S"}},
        {"a slot far past the pages is unplaced", {placed("F", 100000)}, {"F"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(slotIds(radio_slots::groupUnitsBySlot(c.units)), c.slotList) << c.what;
    }
}

TEST(RadioPartnerArrangement, StoredSlotsWinByOrderAndTimeAndTheRestTakeTheLowestFreeSlot) {
    struct Case {
        const char *what;
        std::vector<GameUnit> units;
        int pages;
        // position -> unit id
        std::map<int, QString> expected;
        int unplaced;
    };
    // Fills all usable slots of page 0, so the next free slot is 8.
    std::vector<GameUnit> zeroToFive;
    for (int i = 0; i < 6; ++i) {
        zeroToFive.push_back(placed(QStringLiteral("p%1").arg(i), i));
    }
    // "eight" is listed before "six" on purpose. Sorted by stored position, "six" comes first,
    // finds its slot reserved and takes 8; "eight" then finds 8 occupied and moves to 9. In list
    // order the two would be swapped.
    std::vector<GameUnit> withSixAndEight = zeroToFive;
    withSixAndEight.push_back(placed("eight", 8));
    withSixAndEight.push_back(placed("six", 6));
    std::vector<GameUnit> withMissing = zeroToFive;
    withMissing.push_back(placed("none", std::nullopt));
    // The rising minutes give these units a definite order, so e0 to e5 get the six usable slots
    // of a single page and e6 and e7 are left over.
    std::vector<GameUnit> eight;
    for (int i = 0; i < 8; ++i) {
        eight.push_back(placed(QStringLiteral("e%1").arg(i), std::nullopt, true, i));
    }
    const std::vector<Case> cases{
        {"same slot: earlier first",
         {placed("late", 3, true, 60), placed("early", 3, true, 0)},
         4,
         {{3, "early"}, {0, "late"}},
         0},
        {"reserved goes to the first free slot", {placed("r", 7)}, 4, {{0, "r"}}, 0},
        {"six is handled before eight", withSixAndEight, 2, {{8, "six"}, {9, "eight"}}, 0},
        {"missing slot goes to page 1", withMissing, 2, {{8, "none"}}, 0},
        {"one page holds six", eight, 1, {{0, "e0"}, {5, "e5"}}, 2},
        {"a unit listed twice is placed once", {placed("d", 2), placed("d", 4)}, 1, {{2, "d"}}, 0},
    };
    for (const Case &c : cases) {
        const auto arrangement = radio_slots::fillInitialSlots(c.units, c.pages);
        // Unlike the grouped list, this one has its full length even when slots are empty. The
        // check stops the test because the lines below index into it.
        ASSERT_EQ(int(arrangement.slotList.size()), c.pages * 8) << c.what;
        for (const auto &[position, id] : c.expected) {
            EXPECT_EQ(arrangement.slotList[std::size_t(position)].value_or(QStringLiteral("-")), id) << c.what;
        }
        EXPECT_FALSE(arrangement.slotList[6] || arrangement.slotList[7]) << c.what;
        int shown = 0;
        for (const auto &slot : arrangement.slotList) {
            shown += slot.has_value();
        }
        // unitOrder also holds the units that found no slot, so the difference is their number: 8
        // - 6 = 2 for the single page. For the unit listed twice it is 1 - 1 = 0, which shows that
        // it is entered once.
        EXPECT_EQ(arrangement.unitOrder.size() - shown, c.unplaced) << c.what;
    }
}

} // namespace
} // namespace quorvel
