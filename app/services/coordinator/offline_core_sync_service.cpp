/*
 * Downloads one game's logs, tasks and chat through the data source and replaces the local copies.
 * All three downloads finish before the first replacement. Each list is then checked against the
 * outbox and written with the stamp captured at the start, so unsent changes are not overwritten
 * by older backend rows.
 */
#include "services/coordinator/offline_core_sync_service.h"

#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/sync_state_store.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/supabase/game_chat_operations.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase/game_task_operations.h"

namespace quorvel {

QCoro::Task<std::vector<GameLog>> GatewayGameCoreDataSource::getGameLogs(QString gameId) {
    auto reading = _logs.getGameLogs(gameId);
    co_return co_await reading;
}

QCoro::Task<std::vector<GameTodo>> GatewayGameCoreDataSource::getGameTodos(QString gameId) {
    auto reading = _tasks.getGameTodos(gameId);
    // The gateway returns a QList, so the rows are copied into the vector that the interface
    // promises.
    const QList<GameTodo> todos = co_await reading;
    co_return std::vector<GameTodo>(todos.begin(), todos.end());
}

QCoro::Task<std::vector<GameChatMessage>> GatewayGameCoreDataSource::getChatMessages(QString gameId) {
    auto reading = _chat.getChatMessages(gameId);
    const QList<GameChatMessage> messages = co_await reading;
    co_return std::vector<GameChatMessage>(messages.begin(), messages.end());
}

const QStringList &OfflineCoreSyncService::logOperationTypes() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const QStringList types = outbox::typesChanging(outbox::gameLogRows);
    return types;
}

const QStringList &OfflineCoreSyncService::todoOperationTypes() {
    static const QStringList types = outbox::typesChanging(outbox::gameTodoRows);
    return types;
}

const QStringList &OfflineCoreSyncService::chatOperationTypes() {
    static const QStringList types = outbox::typesChanging(outbox::gameChatRows);
    return types;
}

QCoro::Task<bool> OfflineCoreSyncService::hasPending(QString gameId, QStringList types) {
    auto reading = _queue.getPending();
    const std::vector<Json> operations = co_await reading;
    for (const Json &operation : operations) {
        // An operation without a type becomes empty text and is skipped, unless the list itself
        // held an empty type.
        const QString type = outbox::textOf(operation, "type").value_or(QString());
        if (!types.contains(type)) {
            continue;
        }
        const Json &payload = outbox::payloadOf(operation);
        // Either match is enough: the operation's aggregate can be the game itself, or its payload
        // can name the game.
        if (outbox::textOf(operation, "aggregateId") == gameId || outbox::payloadGameOf(payload) == gameId) {
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<void> OfflineCoreSyncService::syncGameCoreData(QString gameId) {
    // The stamp must come before the first request. Taken later, it would already include a local
    // write made during the download, and the replacement could not tell that its rows are older.
    auto stamping = _localDb.syncState().captureGameDownloadStamp(gameId);
    const GameDownloadStamp stamp = co_await stamping;
    auto readingLogs = _source.getGameLogs(gameId);
    std::vector<GameLog> logs = co_await readingLogs;
    auto readingTodos = _source.getGameTodos(gameId);
    std::vector<GameTodo> todos = co_await readingTodos;
    auto readingChat = _source.getChatMessages(gameId);
    std::vector<GameChatMessage> messages = co_await readingChat;

    // The outbox is asked after the downloads and separately for each list, so an operation queued
    // meanwhile counts, and an unsent chat message holds back only the chat.
    auto logsPending = hasPending(gameId, logOperationTypes());
    if (!co_await logsPending) {
        auto replacing = _localDb.logs().replaceGameLogs(gameId, std::move(logs), stamp);
        co_await replacing;
    }
    auto todosPending = hasPending(gameId, todoOperationTypes());
    if (!co_await todosPending) {
        auto replacing = _localDb.tasks().replaceGameTodos(gameId, std::move(todos), stamp);
        co_await replacing;
    }
    auto chatPending = hasPending(gameId, chatOperationTypes());
    if (!co_await chatPending) {
        auto replacing = _localDb.chat().replaceChatMessages(gameId, std::move(messages), stamp);
        co_await replacing;
    }
}

} // namespace quorvel
