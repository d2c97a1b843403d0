#include "models/game_chat_message.h"

#include "models/record_read.h"

namespace quorvel {

using namespace quorvel::json;
using namespace quorvel::record_read;

GameChatMessage GameChatMessage::fromJson(const Json &json) {
    return readRecord("GameChatMessage.fromJson", [&] {
        GameChatMessage m;
        m.id = requireString(json, "id");
        m.gameId = requireString(json, "game_id");
        m.memberId = requireString(json, "member_id");
        m.memberName = requireString(json, "member_name");
        m.message = requireString(json, "message");
        m.createdAt = requireTime(json, "created_at");
        m.updatedAt = requireTime(json, "updated_at");
        return m;
    });
}

Json GameChatMessage::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["game_id"] = gameId;
    j["member_id"] = memberId;
    j["member_name"] = memberName;
    j["message"] = message;
    j["created_at"] = createdAt.toIso8601();
    j["updated_at"] = updatedAt.toIso8601();
    return j;
}

} // namespace quorvel
