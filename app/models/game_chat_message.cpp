/*
 * Reads and writes chat messages through one shared field table, so the row fetched and the local
 * copy use the same keys.
 */
#include "models/game_chat_message.h"

#include "models/record_fields.h"

namespace quorvel {

using namespace quorvel::record_fields;

namespace {

// A new member needs a row here too; otherwise it would be missing after a trip through the local
// copy.
const auto kChatMessageFields = fieldTable<GameChatMessage>(
    field("id", &GameChatMessage::id), field("game_id", &GameChatMessage::gameId),
    field("member_id", &GameChatMessage::memberId), field("member_name", &GameChatMessage::memberName),
    field("message", &GameChatMessage::message), field("created_at", &GameChatMessage::createdAt),
    field("updated_at", &GameChatMessage::updatedAt));

} // namespace

GameChatMessage GameChatMessage::fromJson(const Json &json) {
    return record_read::readRecord("GameChatMessage.fromJson", [&] { return kChatMessageFields.read(json); });
}

Json GameChatMessage::toJson() const {
    return kChatMessageFields.write(*this);
}

} // namespace quorvel
