#include "models/game_chat_message.h"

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
    row["created_at"] = "2024-08-17T14:00:00.123Z";
    row["updated_at"] = "2024-08-17T14:00:00.123456Z";
    return row;
}

TEST(GameChatMessageTest, LocalRowRoundTrip) {
    const GameChatMessage message = GameChatMessage::fromJson(messageRow());
    EXPECT_EQ(message.toJson().dump(), messageRow().dump());
    EXPECT_EQ(GameChatMessage::fromJson(message.toJson()), message);
}

TEST(GameChatMessageTest, EveryKeyIsRequiredText) {
    for (const char *key : {"id", "game_id", "member_id", "member_name", "message", "created_at", "updated_at"}) {
        Json row = messageRow();
        row.erase(key);
        EXPECT_THROW(GameChatMessage::fromJson(row), JsonTypeError) << key;
        row[key] = nullptr;
        EXPECT_THROW(GameChatMessage::fromJson(row), JsonTypeError) << key;
        row[key] = 1;
        EXPECT_THROW(GameChatMessage::fromJson(row), JsonTypeError) << key;
    }
    Json row = messageRow();
    row["updated_at"] = "eben";
    EXPECT_THROW(GameChatMessage::fromJson(row), FormatException);
}

} // namespace
} // namespace quorvel
