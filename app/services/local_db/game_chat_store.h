#pragma once

#include "models/game_chat_message.h"
#include "services/local_db/local_db_store.h"
#include "services/local_db/watch_stream.h"

namespace quorvel {

// A game's chat messages.
class GameChatStore final : public LocalDbStore {
public:
    explicit GameChatStore(LocalDatabaseService &service) : LocalDbStore(service) {}

    QCoro::Task<std::vector<GameChatMessage>> getChatMessages(QString gameId, DbContext context = {});
    WatchStream<std::vector<GameChatMessage>> watchGameChat(QString gameId);
    // Skipped (keys still sent) while the game has a queued chat operation.
    QCoro::Task<void> replaceChatMessages(QString gameId, std::vector<GameChatMessage> messages,
                                          std::optional<GameDownloadStamp> downloadStamp, DbContext context = {});

    // Local writes: the local rows and the outbox operation in one transaction (see GameStore).
    QCoro::Task<void> applyLocalChatUpsert(bool create, GameChatMessage message, QString mutationId,
                                           QString organizationId, QString viewerId);
    QCoro::Task<void> applyLocalChatDelete(GameChatMessage message, QString mutationId, QString organizationId,
                                           QString viewerId);
    QCoro::Task<void> applyLocalChatClear(QString gameId, QString mutationId, QString organizationId, QString viewerId);
};

} // namespace quorvel
