/*
 * Checks two records: a fixed place in the stadium and the live position of a member. Places are
 * read strictly, written with all their columns, and offer a short display name and a colour
 * number. Live positions are strict about ids and coordinates but forgiving about the update time,
 * which falls back to a time passed in by the caller. The tests build rows from two builders, or
 * set the few fields that matter directly.
 */
#include "json_rows.h"
#include "models/stadium_location.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

Json locationRow() {
    return Json::parse(R"({
        "id": "s-1", "organization_id": "o-1", "name": "Nordkurve", "description": "Block A bis D",
        "short_name": "nk", "color": "#DC2626", "position_tag": "home", "latitude": 50.0686,
        "longitude": 8.6455, "instruction_pdf_path": "o-1/nordkurve.pdf",
        "created_at": "2025-03-01T19:00:00+01:00", "updated_at": "2025-03-02T10:00:00.500Z"
    })");
}

Json liveRow() {
    return Json::parse(R"({"id":"l-1","organization_id":"o-1","game_id":"g-1","member_id":"m-1",
                           "member_label":"Max","latitude":50.1,"longitude":8.6,"norm_x":0.5,"norm_y":null,
                           "on_map":true,"accuracy":4,"updated_at":"2025-03-01T18:00:00+01:00"})");
}

// Sets only the fields that the display name and the colour are worked out from, so those tests
// need no complete row.
StadiumLocation named(const char *name, std::optional<QString> shortName, const char *color = "#1E40AF") {
    StadiumLocation location;
    location.name = QString::fromUtf8(name);
    location.shortName = std::move(shortName);
    location.color = QString::fromLatin1(color);
    return location;
}

} // namespace

TEST(StadiumLocationRecord, RoundTripsWithUtcTimes) {
    const StadiumLocation location = StadiumLocation::fromMap(locationRow());
    // The time is kept as it was read, with its offset, and turned into UTC only on writing.
    // Equality must bridge the two, because the last check compares the re-read record with this
    // one.
    EXPECT_FALSE(location.createdAt.isUtc());
    EXPECT_EQ(location.latitude, 50.0686);
    const Json map = location.toMap();
    Json expected = locationRow();
    expected["created_at"] = "2025-03-01T18:00:00.000Z";
    EXPECT_EQ(map.dump(), expected.dump());
    EXPECT_EQ(StadiumLocation::fromMap(map), location);
}

TEST(StadiumLocationRecord, DefaultsAndNulls) {
    Json row = locationRow();
    for (const char *key :
         {"description", "short_name", "color", "position_tag", "latitude", "longitude", "instruction_pdf_path"}) {
        row.erase(key);
    }
    const StadiumLocation location = StadiumLocation::fromMap(row);
    EXPECT_EQ(location.color, "#1E40AF");
    EXPECT_EQ(location.positionTag, "both");
    EXPECT_EQ(location.latitude, std::nullopt);
    const Json map = location.toMap();
    // Unset values are written as null and not left out, so the map has its 12 keys however sparse
    // the row was.
    EXPECT_EQ(map.size(), 12u);
    EXPECT_TRUE(map["latitude"].is_null());
    EXPECT_TRUE(map["short_name"].is_null());
    EXPECT_EQ(map["color"], "#1E40AF");
}

TEST(StadiumLocationRecord, RejectsMissingAndWrongKinds) {
    const Json typeErrors[] = {
        without(locationRow(), "id"),
        with(locationRow(), "organization_id", 5),
        without(locationRow(), "name"),
        with(locationRow(), "description", 1),
        with(locationRow(), "color", 0x1E40AF),
        with(locationRow(), "latitude", "50.1"),
        with(locationRow(), "position_tag", true),
        without(locationRow(), "created_at"),
        with(locationRow(), "updated_at", 1),
    };
    for (const Json &row : typeErrors) {
        EXPECT_THROW(StadiumLocation::fromMap(row), JsonTypeError) << row.dump();
    }
    EXPECT_THROW(StadiumLocation::fromMap(with(locationRow(), "created_at", "1.3.2025")), FormatException);
    // A whole number is fine where a fraction is expected, but the same number as text is not.
    EXPECT_EQ(StadiumLocation::fromMap(with(locationRow(), "latitude", 50)).latitude, 50.0);
}

TEST(StadiumLocationRecord, CopyWithNeverClearsOrMovesThePosition) {
    const StadiumLocation location = StadiumLocation::fromMap(locationRow());
    const StadiumLocation changed = location.copyWith({.name = QStringLiteral("Südkurve"), .positionTag = "away"});
    EXPECT_EQ(changed.name, "Südkurve");
    EXPECT_EQ(changed.positionTag, "away");
    EXPECT_EQ(changed.shortName, location.shortName);
    EXPECT_EQ(changed.latitude, location.latitude);
    EXPECT_EQ(changed.instructionPdfPath, location.instructionPdfPath);
    EXPECT_EQ(changed.updatedAt, location.updatedAt);
    // An empty optional means "not given", so copyWith cannot be used to clear a description.
    EXPECT_EQ(location.copyWith({.description = std::nullopt}).description, location.description);
}

TEST(StadiumLocationRecord, DisplayName) {
    // A short name wins and is put in upper case. If it is missing or empty, the first character
    // of the name is used, and an empty name gives "?".
    EXPECT_EQ(named("nordkurve", std::nullopt).getDisplayName(), "N");
    EXPECT_EQ(named("nordkurve", QStringLiteral("nk")).getDisplayName(), "NK");
    EXPECT_EQ(named("nordkurve", QString()).getDisplayName(), "N");
    EXPECT_EQ(named("", std::nullopt).getDisplayName(), "?");
    EXPECT_EQ(named("ärger", std::nullopt).getDisplayName(), "Ä");
    // This symbol takes two UTF-16 units in a QString, so cutting after the first unit would leave
    // half a character.
    EXPECT_EQ(named("\xF0\x9F\x8F\x9F Stadion", std::nullopt).getDisplayName(), QString::fromUtf8("\xF0\x9F\x8F\x9F"));
}

TEST(StadiumLocationRecord, ColourFromHex) {
    // Six digits get a full alpha of FF in front, and eight digits are used as they are with the
    // alpha first. "#ABC" is read as a plain number and not widened, so its alpha is 0. Text that
    // is empty or not hexadecimal gives the default colour 0xFF1E40AF.
    const std::pair<const char *, quint32> cases[] = {
        {"#1E40AF", 0xFF1E40AFu},   {"1E40AF", 0xFF1E40AFu}, {"801E40AF", 0x801E40AFu},
        {"#801E40AF", 0x801E40AFu}, {"#ABC", 0x00000ABCu},   {"#1e40af", 0xFF1E40AFu},
        {"#GGGGGG", 0xFF1E40AFu},   {"#", 0xFF1E40AFu},      {"", 0xFF1E40AFu},
    };
    for (const auto &[color, argb] : cases) {
        EXPECT_EQ(named("x", std::nullopt, color).getColorFromHex(), argb) << color;
    }
}

TEST(MemberLiveLocationRecord, ReadsRowAndTakesUpdateTimeInUtc) {
    // Passing the current time in makes the fallback exact, so it can be compared for equality
    // below.
    const Timestamp now = Timestamp::parse(u"2025-03-05T12:00:00Z");
    const MemberLiveLocation live = MemberLiveLocation::fromJson(liveRow(), now);
    EXPECT_EQ(live.id, "l-1");
    EXPECT_EQ(live.memberId, "m-1");
    EXPECT_EQ(live.memberLabel, QStringLiteral("Max"));
    EXPECT_EQ(live.latitude, 50.1);
    EXPECT_EQ(live.updatedAt.toIso8601(), "2025-03-01T17:00:00.000Z");
    // Null, unreadable text and a wrong kind all fall back to now instead of failing the row.
    for (const Json &time : {Json(nullptr), Json("kaputt"), Json(12)}) {
        EXPECT_EQ(MemberLiveLocation::fromJson(with(liveRow(), "updated_at", time), now).updatedAt, now);
    }
    EXPECT_EQ(MemberLiveLocation::fromJson(without(liveRow(), "updated_at"), now).updatedAt, now);
    // A time without an offset ends up in UTC as well, so live times can be compared with each
    // other directly.
    EXPECT_TRUE(
        MemberLiveLocation::fromJson(with(liveRow(), "updated_at", "2025-03-01T18:00:00"), now).updatedAt.isUtc());
}

TEST(MemberLiveLocationRecord, RejectsMissingAndWrongKinds) {
    const Json rows[] = {
        without(liveRow(), "id"),        without(liveRow(), "organization_id"), with(liveRow(), "game_id", 1),
        without(liveRow(), "member_id"), with(liveRow(), "member_label", 2),    with(liveRow(), "latitude", nullptr),
        without(liveRow(), "longitude"), with(liveRow(), "latitude", "50.1"),   with(liveRow(), "norm_x", "0.5"),
        with(liveRow(), "on_map", 1),    with(liveRow(), "accuracy", "4"),
    };
    for (const Json &row : rows) {
        EXPECT_THROW(MemberLiveLocation::fromJson(row), JsonTypeError) << row.dump();
    }
}
