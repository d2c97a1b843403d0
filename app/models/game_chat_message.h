#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>
#include <vector>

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

// A message's place in its chat's order, as the local copy keeps it: the time as stored, then the
// id. An opening of a chat reads from such a place on, so it never reads the whole chat.
struct ChatPlace {
    QString createdAt;
    QString id;

    bool operator==(const ChatPlace &other) const = default;
};

// The messages just before a place, oldest first, and the place of the first of them; none when
// they reach back to the chat's first message.
struct ChatPageBefore {
    std::vector<GameChatMessage> messages;
    std::optional<ChatPlace> from;
};

// What a chat opens with: the newest page of messages, oldest first, the place it begins at
// (none when it is the whole chat) and the number of messages in the whole chat (none where only
// the whole chat is read).
struct ChatOpening {
    std::vector<GameChatMessage> messages;
    std::optional<ChatPlace> from;
    std::optional<qint64> total;
};

} // namespace quorvel
