#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

namespace quorvel {

// One message of the game-day chat: a row of "game_chat_messages" and of its local copy, which
// is written from toJson and read back with fromJson.
struct GameChatMessage {
    QString id;
    QString gameId;
    QString memberId;
    // The sender's name as stored with the message.
    QString memberName;
    QString message;
    Timestamp createdAt;
    Timestamp updatedAt;

    static GameChatMessage fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const GameChatMessage &other) const = default;
};

} // namespace quorvel
