/*
 * Checks the records for a layout and for a unit placed in a layout. Both are read from rows,
 * written back with times normalised, and refused when a column is missing or has the wrong kind.
 * A placed unit may carry its joined unit row under "units"; that part is validated on reading but
 * not written back.
 */
#include "json_rows.h"
#include "models/radio_partner_layout.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Key order matters, because the round trip compares dumped text: layout_type has to stay behind
// created_at, where toJson writes it.
Json layoutRow() {
    return Json::parse(R"({"id":"rl-1","organization_id":"o-1","name":"Heimspiel",
                           "created_at":"2025-03-01T19:00:00+01:00","layout_type":"home"})");
}

// position is 3.0 on purpose, to show that a number with a fraction part is accepted and written
// back as the integer 3.
Json unitRow() {
    return Json::parse(R"({"id":"ru-1","layout_id":"rl-1","unit_id":"u-1","position":3.0,
                           "created_at":"2025-03-01T18:00:00.000Z","units":{"id":"u-1","organization_id":"o-1","name":"Ordner Nord","icon":"shield",
                                    "created_at":"2025-01-01T10:00:00Z"}})");
}

} // namespace

TEST(RadioPartnerLayoutRecord, RoundTripAndMarks) {
    const RadioPartnerLayout layout = RadioPartnerLayout::fromJson(layoutRow());
    EXPECT_TRUE(layout.isHome());
    EXPECT_FALSE(layout.isAway());
    Json expected = layoutRow();
    // Assigning to an existing key keeps its place, so only the value changes from the local
    // offset to UTC.
    expected["created_at"] = "2025-03-01T18:00:00.000Z";
    EXPECT_EQ(layout.toJson().dump(), expected.dump());

    // The marks match the exact lower-case word. "HOME" and null are still readable rows, but they
    // set none of the three marks.
    const std::tuple<Json, bool, bool, bool> marks[] = {
        {"home", true, false, false},   {"away", false, true, false},  {"default", false, false, true},
        {nullptr, false, false, false}, {"HOME", false, false, false},
    };
    for (const auto &[type, home, away, isDefault] : marks) {
        const auto l = RadioPartnerLayout::fromJson(with(layoutRow(), "layout_type", type));
        EXPECT_EQ(l.isHome(), home) << type.dump();
        EXPECT_EQ(l.isAway(), away) << type.dump();
        EXPECT_EQ(l.isDefault(), isDefault) << type.dump();
    }
    // A missing layout type is written as an explicit null instead of being left out.
    EXPECT_TRUE(RadioPartnerLayout::fromJson(without(layoutRow(), "layout_type")).toJson()["layout_type"].is_null());
    // Local times stay local.
    EXPECT_EQ(
        RadioPartnerLayout::fromJson(with(layoutRow(), "created_at", "2025-03-01T19:00:00")).toJson()["created_at"],
        "2025-03-01T19:00:00.000");
}

TEST(RadioPartnerLayoutRecord, RejectsMissingAndWrongKinds) {
    for (const Json &row :
         {without(layoutRow(), "id"), with(layoutRow(), "organization_id", 1), without(layoutRow(), "name"),
          without(layoutRow(), "created_at"), with(layoutRow(), "layout_type", 1)}) {
        EXPECT_THROW(RadioPartnerLayout::fromJson(row), JsonTypeError) << row.dump();
    }
    EXPECT_THROW(RadioPartnerLayout::fromJson(with(layoutRow(), "created_at", "soon")), FormatException);
}

TEST(RadioPartnerLayoutUnitRecord, PositionAndJoinedUnit) {
    const RadioPartnerLayoutUnit unit = RadioPartnerLayoutUnit::fromJson(unitRow());
    EXPECT_EQ(unit.position, 3);
    const Json written = unit.toJson();
    EXPECT_FALSE(written.contains("units"));
    EXPECT_EQ(
        written.dump(),
        R"({"id":"ru-1","layout_id":"rl-1","unit_id":"u-1","position":3,"created_at":"2025-03-01T18:00:00.000Z"})");
    // Fractions are cut off, not rounded: 2.7 becomes 2.
    EXPECT_EQ(RadioPartnerLayoutUnit::fromJson(with(unitRow(), "position", 2.7)).position, 2);
    const auto unplaced = RadioPartnerLayoutUnit::fromJson(without(unitRow(), "position"));
    EXPECT_EQ(unplaced.position, std::nullopt);
    EXPECT_TRUE(unplaced.toJson()["position"].is_null());
    // The joined row is optional, so null and a missing key are both fine; text or a list in its
    // place is refused in the next test.
    EXPECT_NO_THROW(RadioPartnerLayoutUnit::fromJson(with(unitRow(), "units", nullptr)));
    EXPECT_NO_THROW(RadioPartnerLayoutUnit::fromJson(without(unitRow(), "units")));
}

TEST(RadioPartnerLayoutUnitRecord, RejectsMissingAndWrongKinds) {
    for (const Json &row : {without(unitRow(), "id"), without(unitRow(), "layout_id"), with(unitRow(), "unit_id", 1),
                            with(unitRow(), "position", "3"), without(unitRow(), "created_at"),
                            with(unitRow(), "units", "u-1"), with(unitRow(), "units", Json::array())}) {
        EXPECT_THROW(RadioPartnerLayoutUnit::fromJson(row), JsonTypeError) << row.dump();
    }
}

TEST(RadioPartnerLayoutUnitRecord, BrokenJoinedUnitFailsTheRow) {
    // The joined unit is held to its own required columns, and a fault inside it fails the whole
    // row even though toJson drops it.
    for (const char *key : {"id", "organization_id", "name", "icon", "created_at"}) {
        Json row = unitRow();
        row["units"].erase(key);
        EXPECT_THROW(RadioPartnerLayoutUnit::fromJson(row), JsonTypeError) << key;
    }
    Json wrongKind = unitRow();
    // Optional columns of the joined unit still need the right kind when they are present.
    wrongKind["units"]["description"] = 7;
    EXPECT_THROW(RadioPartnerLayoutUnit::fromJson(wrongKind), JsonTypeError);
    Json badTime = unitRow();
    badTime["units"]["created_at"] = "gestern";
    EXPECT_THROW(RadioPartnerLayoutUnit::fromJson(badTime), FormatException);
}
