#pragma once

#include "models/game_chat_message.h"
#include "services/local_db/local_db_store.h"
#include "services/local_db/watch_stream.h"

namespace quorvel {

// A game's chat messages.
class GameChatStore final : public LocalDbStore {
public:
    explicit GameChatStore(LocalDatabaseService &service) : LocalDbStore(service) {}

    // The whole chat in its order: by time as stored, ties by id.
    QCoro::Task<std::vector<GameChatMessage>> getChatMessages(QString gameId, DbContext context = {});
    // The messages from a place on, in the chat's order; all of them without a place.
    QCoro::Task<std::vector<GameChatMessage>> getChatMessagesFrom(QString gameId, std::optional<ChatPlace> from,
                                                                  DbContext context = {});
    // Where the newest count messages begin; none while the chat holds no more than count.
    QCoro::Task<std::optional<ChatPlace>> newestChatPlace(QString gameId, int count, DbContext context = {});
    // Up to count messages just before a place.
    QCoro::Task<ChatPageBefore> getChatMessagesBefore(QString gameId, ChatPlace before, int count,
                                                      DbContext context = {});
    QCoro::Task<qint64> countChatMessages(QString gameId, DbContext context = {});
    // The newest count messages, where they begin and the chat's count, in one read of the file.
    QCoro::Task<ChatOpening> readChatOpening(QString gameId, int count, DbContext context = {});
    // The messages from a place on (the whole chat without one), now and after every change.
    WatchStream<std::vector<GameChatMessage>> watchGameChat(QString gameId,
                                                            std::optional<ChatPlace> from = std::nullopt);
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
