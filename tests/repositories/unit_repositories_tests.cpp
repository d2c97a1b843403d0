// The slot allocator of a deployment, and the unit repositories on the local database.
#include "repository_fixture.h"

#include "services/core/service_errors.h"
#include "services/local_db/game_store.h"
#include "services/local_db/unit_store.h"
#include "services/repositories/offline_unit_repositories.h"

namespace quorvel::test {
namespace {

// The rows pin down how the allocator ranks its choices. Without preferences, seven units fill 0
// to 5 and the seventh jumps to 8. A preference for 6 or 7 is ignored, so "a" and "b" get 0 and 1,
// while a preference for 15 is honoured.
TEST(UnitSlotAllocator, GivesFreePreferredSlotsAndOtherwiseTheLowestFreeSlotPastSixAndSeven) {
    using Slots = std::vector<std::optional<qint64>>;
    // Results line up with units by index. When two units want slot 3, the earlier one gets it and
    // the later one falls back to the lowest free slot, 0. An empty unit id yields nullopt and
    // uses up no slot, so the "b" after it still gets 1.
    const struct {
        const char *name;
        QStringList units;
        QHash<QString, qint64> preferred;
        Slots expected;
    } cases[] = {
        {"seven without preferences", {"a", "b", "c", "d", "e", "f", "g"}, {}, {0, 1, 2, 3, 4, 5, 8}},
        {"preferring 6 or 7", {"a", "b"}, {{"a", 6}, {"b", 7}}, {0, 1}},
        {"same preference twice", {"a", "b", "c"}, {{"a", 3}, {"b", 3}}, {3, 0, 1}},
        {"cursor passes a taken slot", {"a", "b", "c"}, {{"a", 1}}, {1, 0, 2}},
        {"far slots are given", {"a"}, {{"a", 15}}, {15}},
        {"an entry without unit", {"a", "", "b"}, {}, {0, std::nullopt, 1}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(allocateUnitSlots(c.units, c.preferred), c.expected) << c.name;
    }
}

class UnitRepositoriesTest : public SignedInLocalDbTest {
protected:
    Game game() {
        Game g = homeAgainstGuest();
        g.createdAt = Timestamp::parse(u"2026-03-01T15:00:00Z");
        return g;
    }
    // A unit that is assigned to game "G" without a slot shows up as -1, which keeps it distinct
    // from a unit that is missing from the map altogether.
    std::map<QString, qint64> slotsByUnit() {
        std::map<QString, qint64> byUnit;
        for (const GameUnit &unit : runTask(service->units().getGameUnits("G"))) {
            byUnit[unit.unitId] = unit.position.value_or(-1);
        }
        return byUnit;
    }
};

TEST_F(UnitRepositoriesTest, RedeployingKeepsCurrentSlotsAndASavedArrangementStoresOnlyFilledSlots) {
    OfflineGameUnitRepository gameUnits(context);
    runTask(gameUnits.assign({Json{{"unitId", "A"}}, Json{{"unitId", "B"}}}, game(), QHash<QString, qint64>{{"B", 4}}));
    EXPECT_EQ(slotsByUnit(), (std::map<QString, qint64>{{"A", 0}, {"B", 4}}));
    // No preferences are passed and B now comes before A, yet both keep the slots they already
    // hold. Only C is new, and it gets the lowest free slot, 1.
    runTask(gameUnits.assign({Json{{"unitId", "B"}}, Json{{"unitId", "A"}}, Json{{"unitId", "C"}}}, game()));
    EXPECT_EQ(slotsByUnit(), (std::map<QString, qint64>{{"A", 0}, {"B", 4}, {"C", 1}}));

    // The shown game names its club, so the arrangement saves while the local copy of the games
    // is still being rebuilt; without a club and without a cached row it is refused.
    Game unnamed = game();
    unnamed.organizationId.clear();
    EXPECT_THROW(runTask(gameUnits.saveLayout(unnamed, {QStringLiteral("A")})), StateError);
    // The index in the list is the slot: C goes to 0, the nullopt leaves 1 empty and A goes to 2.
    // B is not listed, so it loses its slot but stays assigned to the game.
    runTask(gameUnits.saveLayout(game(), {QStringLiteral("C"), std::nullopt, QStringLiteral("A")}));
    EXPECT_EQ(slotsByUnit(), (std::map<QString, qint64>{{"A", 2}, {"B", -1}, {"C", 0}}));
    const SqlRows queued =
        runTask(db().query("SELECT organization_id FROM offline_outbox WHERE operation_type = 'saveGameUnitLayout'"));
    // A single row also shows that the refused attempt above queued nothing.
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["organization_id"], "o");
    // Once the game row is stored locally, the same game without its club can be saved. The new
    // arrangement replaces the old one: A moves from 2 to 0 and C drops to -1.
    runTask(service->games().upsertGames({game()}));
    runTask(gameUnits.saveLayout(unnamed, {QStringLiteral("A")}));
    EXPECT_EQ(slotsByUnit(), (std::map<QString, qint64>{{"A", 0}, {"B", -1}, {"C", -1}}));
}

TEST_F(UnitRepositoriesTest, ANewUnitIsQueuedAsACreateOfTheOrganisation) {
    OfflineUnitRepository units(context);
    const Unit unit =
        runTask(units.create("o", "Block C", "shield", std::nullopt, QStringLiteral("Kai"), std::nullopt));
    EXPECT_EQ(runTask(service->units().getUnitsByOrganization("o")), std::vector<Unit>{unit});
    const SqlRows queued = runTask(db().query("SELECT operation_type, organization_id FROM offline_outbox"));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["operation_type"], "createUnit");
    EXPECT_EQ(queued[0]["organization_id"], "o");
}

TEST_F(UnitRepositoriesTest, TheWatchShowsTheOrganisationsUnitsAfterEachOfflineChange) {
    OfflineUnitRepository units(context);
    // This unit exists before the watch starts, so the first list is empty only if the watch
    // filters by organisation.
    const Unit other = runTask(units.create("other", "Elsewhere", "shield", std::nullopt, std::nullopt, std::nullopt));
    std::vector<QStringList> seen;
    auto watch = units.watch("o");
    // The listener writes into seen by reference. As watch is declared after seen, it is destroyed
    // first.
    watch.listen([&](const std::vector<Unit> &list) {
        QStringList names;
        for (const Unit &unit : list) {
            names << unit.name;
        }
        seen.push_back(names);
    });
    // seen.back() needs at least one element, so the first list is awaited before anything reads
    // it. Later checks look at the newest list and not at the number of lists, so repeated
    // emissions do no harm.
    ASSERT_TRUE(pollUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.back(), QStringList());

    Unit block = runTask(units.create("o", "Block C", "shield", std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(pollUntil([&] { return seen.back() == QStringList{"Block C"}; }));
    block.name = "Block D";
    runTask(units.update(block));
    ASSERT_TRUE(pollUntil([&] { return seen.back() == QStringList{"Block D"}; }));
    runTask(units.remove(block));
    ASSERT_TRUE(pollUntil([&] { return seen.back().isEmpty(); }));
    runTask(units.remove(other)); // another organisation's change leaves the list as it was
    EXPECT_TRUE(seen.back().isEmpty());
}

} // namespace
} // namespace quorvel::test
