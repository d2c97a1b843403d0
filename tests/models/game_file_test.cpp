/*
 * Checks that game file rows keep their content and column order, that times are normalised to
 * UTC, and that bad or missing values are refused.
 */
#include "models/game_file.h"

#include "json_rows.h"
#include "model_row_checks.h"

#include "utils/errors.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

Json fileRow() {
    Json row = Json::object();
    row["id"] = "f1";
    row["game_id"] = "g1";
    row["file_path"] = "g1/photos/f1.jpg";
    row["file_type"] = "photo";
    row["file_size"] = 2048;
    row["original_filename"] = "IMG_0001.jpg";
    row["created_at"] = "2024-08-17T14:00:00.000Z";
    row["created_by"] = "user-1";
    row["game_log_id"] = "e1";
    return row;
}

TEST(GameFileTest, RoundTripInColumnOrder) {
    test::expectRoundTripInColumnOrder<GameFile>(fileRow());
}

TEST(GameFileTest, OptionalColumnsMayBeMissing) {
    Json row = fileRow();
    for (const char *key : {"file_size", "original_filename", "created_by", "game_log_id"}) {
        row.erase(key);
    }
    const Json written = GameFile::fromJson(row).toJson();
    // Missing optional columns are written as null, so the row still has all nine keys.
    EXPECT_EQ(written.size(), 9u);
    for (const char *key : {"file_size", "original_filename", "created_by", "game_log_id"}) {
        EXPECT_TRUE(written[key].is_null()) << key;
    }
}

TEST(GameFileTest, ZoneTextIsHeldAsUtc) {
    Json row = fileRow();
    // 16:00 at two hours ahead of UTC is 14:00 UTC; the written text shows neither the offset nor
    // the local hour.
    row["created_at"] = "2024-08-17T16:00:00+02:00";
    EXPECT_EQ(GameFile::fromJson(row).toJson()["created_at"], "2024-08-17T14:00:00.000Z");
}

TEST(GameFileTest, ReadErrors) {
    test::expectEachKeyRequired<GameFile>(fileRow(), {"id", "game_id", "file_path", "file_type", "created_at"});
    // 2048.0 is held as a floating point value, so it is refused although it is whole.
    test::expectReadRefused(GameFile::fromJson, with(fileRow(), "file_size", 2048.0), false, "file_size");
    test::expectReadRefused(GameFile::fromJson, with(fileRow(), "original_filename", 3), false, "original_filename");
    // This has the shape of a date, but month 13 doesn't exist.
    test::expectReadRefused(GameFile::fromJson, with(fileRow(), "created_at", "2024-13-45"), true, "created_at");
}

} // namespace
} // namespace quorvel
