/*
 * Checks that a chat message row survives reading and writing unchanged and that each of its keys
 * must be present as text.
 */
#include "models/game_chat_message.h"

#include "model_row_checks.h"

#include "utils/errors.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

Json messageRow() {
    Json row = Json::object();
    row["id"] = "c1";
    row["game_id"] = "g1";
    row["member_id"] = "m1";
    row["member_name"] = "Eva Berg";
    row["message"] = "Block C ist ruhig.";
    // The two times differ in precision, three and six decimals, and both must come back as they
    // went in.
    row["created_at"] = "2024-08-17T14:00:00.123Z";
    row["updated_at"] = "2024-08-17T14:00:00.123456Z";
    return row;
}

TEST(GameChatMessageTest, LocalRowRoundTrip) {
    test::expectRoundTripInColumnOrder<GameChatMessage>(messageRow());
}

TEST(GameChatMessageTest, EveryKeyIsRequiredText) {
    const auto keys = {"id", "game_id", "member_id", "member_name", "message", "created_at", "updated_at"};
    test::expectEachKeyRequired<GameChatMessage>(messageRow(), keys);
    // Null is refused just like a number, so no column is optional.
    test::expectEachKeyTyped<GameChatMessage>(messageRow(), keys, nullptr);
    test::expectEachKeyTyped<GameChatMessage>(messageRow(), keys, 1);
    Json row = messageRow();
    row["updated_at"] = "eben";
    EXPECT_THROW(GameChatMessage::fromJson(row), FormatException);
}

} // namespace
} // namespace quorvel
