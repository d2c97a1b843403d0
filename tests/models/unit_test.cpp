/*
 * Checks a unit and its deployment in a game. Units are read from rows and written back in column
 * order; a deployment adds a position and may carry the unit it refers to under "units". That
 * embedded unit is read into the record but left out when writing, and a faulty one fails the
 * whole deployment. Shared helpers cover the checks that repeat for each column.
 */
#include "models/unit.h"

#include "model_row_checks.h"

#include "utils/errors.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

Json unitRow() {
    Json row = Json::object();
    row["id"] = "u1";
    row["organization_id"] = "o1";
    row["name"] = "Ordnerdienst Nord";
    row["icon"] = "shield";
    row["icon_url"] = nullptr;
    row["description"] = "Block A bis C";
    row["abbreviation"] = "OD-N";
    row["default_responsible"] = "K. Meier";
    row["phone_number"] = "+49 170 000000";
    row["created_at"] = "2024-01-05T09:00:00.000Z";
    return row;
}

// The row has no "units" key, so it doubles as the expected output when a deployment with an
// embedded unit is written.
Json gameUnitRow() {
    Json row = Json::object();
    row["id"] = "gu1";
    row["game_id"] = "g1";
    row["unit_id"] = "u1";
    row["responsible"] = "P. Schulz";
    row["phone_number"] = nullptr;
    row["created_at"] = "2024-08-17T10:00:00.000Z";
    row["position"] = 4;
    return row;
}

TEST(UnitTest, RoundTripInColumnOrder) {
    test::expectRoundTripInColumnOrder<Unit>(unitRow());
}

TEST(UnitTest, ReadErrors) {
    test::expectEachKeyRequired<Unit>(unitRow(), {"id", "organization_id", "name", "icon", "created_at"});
    // The number 1 stands in for a wrong kind in columns that may be null but otherwise have to be
    // text.
    test::expectEachKeyTyped<Unit>(
        unitRow(), {"icon_url", "description", "abbreviation", "default_responsible", "phone_number"}, 1);
    Json row = unitRow();
    row["created_at"] = "soon";
    EXPECT_THROW(Unit::fromJson(row), FormatException);
}

// The icon key itself is required, yet null is let through as an empty name, so a unit without an
// icon can still be shown.
TEST(UnitTest, NullIconReadsAsNoIconNameWhileAWrongTypeStillFails) {
    Json row = unitRow();
    row["icon"] = nullptr;
    EXPECT_EQ(Unit::fromJson(row).icon, QString());
    row["icon"] = 7;
    EXPECT_THROW(Unit::fromJson(row), JsonTypeError);
}

TEST(GameUnitTest, WritesOwnColumnsOnlyAndReadsTheEmbeddedUnit) {
    Json row = gameUnitRow();
    row["units"] = unitRow();
    const GameUnit deployment = GameUnit::fromJson(row);
    ASSERT_TRUE(deployment.unit);
    EXPECT_EQ(deployment.unit->name, QStringLiteral("Ordnerdienst Nord"));
    EXPECT_EQ(deployment.toJson().dump(), gameUnitRow().dump());
}

TEST(GameUnitTest, PositionForms) {
    // Pairs the value in the row with the value toJson must give back.
    struct Case {
        Json value;
        Json written;
    };
    // Fractions are cut towards zero, so 4.9 gives 4 and -1.5 gives -1, not -2. The discarded
    // value marks an absent key, which is written as null just like an explicit null.
    for (const auto &c : std::vector<Case>{{Json(4.0), Json(4)},
                                           {Json(4.9), Json(4)},
                                           {Json(-1.5), Json(-1)},
                                           {Json(nullptr), Json(nullptr)},
                                           {Json(Json::value_t::discarded), Json(nullptr)}}) {
        const Json row = test::withValueOrMissing(gameUnitRow(), "position", c.value);
        EXPECT_EQ(GameUnit::fromJson(row).toJson()["position"], c.written) << c.value.dump();
    }
    // 1e30 is a number but far too large for an integer, so it is refused instead of being cut to
    // some arbitrary position.
    for (const Json &bad : {Json("4"), Json(true), Json(1e30)}) {
        Json row = gameUnitRow();
        row["position"] = bad;
        EXPECT_THROW(GameUnit::fromJson(row), JsonTypeError) << bad.dump();
    }
}

TEST(GameUnitTest, EmbeddedUnitMustBeAValidObject) {
    Json row = gameUnitRow();
    row["units"] = nullptr;
    EXPECT_FALSE(GameUnit::fromJson(row).unit);
    // A list is refused even when its single entry is a valid unit.
    row["units"] = Json::array({unitRow()});
    EXPECT_THROW(GameUnit::fromJson(row), JsonTypeError);
    Json broken = unitRow();
    broken.erase("name");
    row["units"] = broken;
    EXPECT_THROW(GameUnit::fromJson(row), JsonTypeError);
    for (const char *key : {"id", "game_id", "unit_id", "created_at"}) {
        Json missing = gameUnitRow();
        missing.erase(key);
        EXPECT_THROW(GameUnit::fromJson(missing), JsonTypeError) << key;
    }
}

TEST(GameUnitTest, CopyWithKeepsWhatIsNotGiven) {
    Json row = gameUnitRow();
    row["units"] = unitRow();
    const GameUnit deployment = GameUnit::fromJson(row);
    EXPECT_EQ(deployment.copyWith({}), deployment);
    const GameUnit moved = deployment.copyWith({.position = 7});
    EXPECT_EQ(moved.position, 7);
    EXPECT_EQ(moved.unit, deployment.unit);
    EXPECT_EQ(moved.responsible, deployment.responsible);
    // This is a copy, so renaming it leaves the unit inside the first deployment as it was.
    Unit other = *deployment.unit;
    other.name = QStringLiteral("Sanitäter");
    const GameUnit relinked = deployment.copyWith({.unit = other});
    EXPECT_EQ(relinked.unit->name, QStringLiteral("Sanitäter"));
    // Swapping the unit keeps the position at 4, which also shows that the earlier copy with 7 did
    // not change the original.
    EXPECT_EQ(relinked.position, 4);
}

} // namespace
} // namespace quorvel
