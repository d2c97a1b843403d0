/*
 * Checks how one stored conflict row is read into a record, and which rows are refused. Both tests
 * start from the same valid row and change one column of it, so a failure points at that column.
 * The first compares the values read, and the second goes through a table of bad values with the
 * kind of error expected for each.
 */
#include "models/offline_conflict.h"

#include "utils/errors.h"

#include "model_row_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

Json conflictRow() {
    // The three _json columns hold JSON as text, so the reader has to parse them a second time.
    return Json{{"id", "x1"},
                {"viewer_id", "v1"},
                {"organization_id", "o1"},
                {"entity_type", "game_log"},
                {"entity_id", "e1"},
                {"mutation_id", "mut-1"},
                {"local_json", R"({"game_id":"g1","message":"neu","n":2})"},
                {"server_json", R"({"message":"alt"})"},
                {"field_keys_json", R"(["message", 3])"},
                {"status", "open"},
                {"created_at", "2024-08-17T14:00:00Z"}};
}

TEST(OfflineConflictTest, ReadsTheRecordFields) {
    const OfflineConflict conflict = OfflineConflict::fromRow(conflictRow());
    EXPECT_EQ(conflict.id, QStringLiteral("x1"));
    EXPECT_EQ(conflict.entityId, QStringLiteral("e1"));
    EXPECT_EQ(conflict.mutationId, QStringLiteral("mut-1"));
    EXPECT_EQ(conflict.status, QStringLiteral("open"));
    EXPECT_EQ(conflict.localPayload.dump(), R"({"game_id":"g1","message":"neu","n":2})");

    Json row = conflictRow();
    // A null mutation id is legal and leaves the field unset, while a number there is refused
    // below.
    row["mutation_id"] = nullptr;
    EXPECT_FALSE(OfflineConflict::fromRow(row).mutationId);
}

TEST(OfflineConflictTest, ColumnsOutsideTheRecordStillNeedTheirKind) {
    struct Case {
        std::string name;
        const char *key;
        Json value;
        // True when the text has the right kind but cannot be parsed, such as "{broken" or
        // "heute".
        bool formatError;
    };
    // Marks an absent key, because Json(nullptr) would mean a key that is present and null.
    const Json missing(Json::value_t::discarded);
    const std::vector<Case> cases = {
        {"server json is JSON null", "server_json", Json("null"), false},
        {"field keys are an object", "field_keys_json", Json(R"({"a":1})"), false},
        {"local json is a list", "local_json", Json("[1]"), false},
        {"local json is no JSON", "local_json", Json("{broken"), true},
        {"local json is not text", "local_json", Json::object(), false},
        {"viewer missing", "viewer_id", missing, false},
        {"organization not text", "organization_id", Json(1), false},
        {"entity type missing", "entity_type", missing, false},
        {"entity id missing", "entity_id", missing, false},
        {"status missing", "status", missing, false},
        {"mutation id not text", "mutation_id", Json(4), false},
        {"created_at missing", "created_at", missing, false},
        {"created_at no time", "created_at", Json("heute"), true},
    };
    for (const auto &c : cases) {
        test::expectReadRefused(OfflineConflict::fromRow, test::withValueOrMissing(conflictRow(), c.key, c.value),
                                c.formatError, c.name);
    }
}

} // namespace
} // namespace quorvel
