// A game's chat messages: reads, the watch, the downloaded list and the local writes.
#include "services/local_db/game_chat_store.h"

#include "services/local_db/local_database_detail.h"
#include "services/local_db/local_database_writes.h"
#include "services/local_db/local_db_mapper.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/todo_chat_payloads.h"

namespace quorvel {

using namespace local_writes;

namespace {

using local_db_detail::kGameChatTable;
using local_db_detail::text;

const QStringList kChatClearTypes =
    outbox::typeTexts({OperationType::createGameChatMessage, OperationType::updateGameChatMessage,
                       OperationType::deleteGameChatMessage, OperationType::clearGameChatMessages});

Json chatPayload(const GameChatMessage &message, const QString &organizationId) {
    return outbox::payloads::ChatMessage{{},
                                         message.id,
                                         message.gameId,
                                         organizationId,
                                         message.memberId,
                                         message.memberName,
                                         message.message,
                                         message.createdAt.toUtc().toIso8601(),
                                         message.updatedAt.toUtc().toIso8601()}
        .toPayload();
}

} // namespace

QCoro::Task<std::vector<GameChatMessage>> GameChatStore::getChatMessages(QString gameId, DbContext context) {
    auto reading = readRecords(
        context, QStringLiteral("SELECT * FROM offline_game_chat_messages WHERE game_id = ? ORDER BY created_at ASC"),
        Json::array({text(gameId)}), &LocalDbMapper::chatMessageFromRow);
    co_return co_await reading;
}

WatchStream<std::vector<GameChatMessage>> GameChatStore::watchGameChat(QString gameId) {
    return WatchStream<std::vector<GameChatMessage>>(changes(), QStringLiteral("game_chat:") + gameId,
                                                     [this, gameId] { return getChatMessages(gameId); });
}

QCoro::Task<void> GameChatStore::replaceChatMessages(QString gameId, std::vector<GameChatMessage> messages,
                                                     std::optional<GameDownloadStamp> downloadStamp,
                                                     DbContext context) {
    std::vector<Json> rows;
    for (const GameChatMessage &message : messages) {
        rows.push_back(LocalDbMapper::chatMessageToRow(message));
    }
    auto replacing =
        replaceGameRows(kGameChatTable, gameId, std::move(rows), outbox::typesChanging(outbox::gameChatRows),
                        std::move(downloadStamp), QStringLiteral("game_chat:"), context);
    co_await replacing;
}

QCoro::Task<void> GameChatStore::applyLocalChatUpsert(bool create, GameChatMessage message, QString mutationId,
                                                      QString organizationId, QString viewerId) {
    const QString now = nowText();
    const Json payload = chatPayload(message, organizationId);
    const Json row = LocalDbMapper::chatMessageToRow(message);
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.insert(kGameChatTable, row, ConflictRule::replace);
        if (create || !foldIntoQueuedCreate(c, message.id, outbox::typeText(OperationType::createGameChatMessage),
                                            payload, now)) {
            insertOutboxRow(
                c,
                recordOperation(create ? OperationType::createGameChatMessage : OperationType::updateGameChatMessage,
                                mutationId, viewerId, organizationId, payload, std::nullopt, message.gameId),
                now);
        }
        return QStringList{QStringLiteral("game_chat:") + message.gameId};
    });
    co_await writing;
}

QCoro::Task<void> GameChatStore::applyLocalChatDelete(GameChatMessage message, QString mutationId,
                                                      QString organizationId, QString viewerId) {
    const QString now = nowText();
    const Json payload =
        outbox::payloads::DeleteGameChatMessage{{}, message.id, message.gameId, organizationId}.toPayload();
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.remove(kGameChatTable, QStringLiteral("id = ?"), Json::array({text(message.id)}));
        deleteCacheRow(c, viewerId, organizationId, QStringLiteral("game_chat_messages"), message.id);
        insertOutboxRow(c,
                        recordOperation(OperationType::deleteGameChatMessage, mutationId, viewerId, organizationId,
                                        payload, std::nullopt, message.gameId),
                        now);
        return QStringList{QStringLiteral("game_chat:") + message.gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_chat_messages"))};
    });
    co_await writing;
}

QCoro::Task<void> GameChatStore::applyLocalChatClear(QString gameId, QString mutationId, QString organizationId,
                                                     QString viewerId) {
    const QString now = nowText();
    const Json payload = outbox::payloads::GameScope{{}, gameId, organizationId}.toPayload();
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        removeSupersededOperations(c, gameId, kChatClearTypes, {});
        c.remove(kGameChatTable, QStringLiteral("game_id = ?"), Json::array({text(gameId)}));
        deleteCachedGameRows(c, gameId, organizationId, QStringLiteral("game_chat_messages"), viewerId);
        insertOutboxRow(
            c, recordOperation(OperationType::clearGameChatMessages, mutationId, viewerId, organizationId, payload),
            now);
        return QStringList{QStringLiteral("game_chat:") + gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_chat_messages"))};
    });
    co_await writing;
}

} // namespace quorvel
