#pragma once

#include "models/game_chat_message.h"
#include "models/game_log.h"
#include "models/game_todo.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace quorvel {

class GameChatOperations;
class GameLogOperations;
class GameTaskOperations;
class LocalDatabaseService;
class OfflineQueueService;

// The backend's lists of one game that the game-day screen keeps current on the device.
class GameCoreDataSource {
public:
    virtual ~GameCoreDataSource() = default;
    virtual QCoro::Task<std::vector<GameLog>> getGameLogs(QString gameId) = 0;
    virtual QCoro::Task<std::vector<GameTodo>> getGameTodos(QString gameId) = 0;
    virtual QCoro::Task<std::vector<GameChatMessage>> getChatMessages(QString gameId) = 0;
};

// The gateway's game-log, task and chat groups.
class GatewayGameCoreDataSource final : public GameCoreDataSource {
public:
    GatewayGameCoreDataSource(GameLogOperations &logs, GameTaskOperations &tasks, GameChatOperations &chat)
        : _logs(logs), _tasks(tasks), _chat(chat) {}
    QCoro::Task<std::vector<GameLog>> getGameLogs(QString gameId) override;
    QCoro::Task<std::vector<GameTodo>> getGameTodos(QString gameId) override;
    QCoro::Task<std::vector<GameChatMessage>> getChatMessages(QString gameId) override;

private:
    GameLogOperations &_logs;
    GameTaskOperations &_tasks;
    GameChatOperations &_chat;
};

// Downloads a game's log entries, tasks and chat and replaces the local copies, except a list
// whose kind the device still has unsent (not dead) operations of for that game; a local write
// of the game after the download began keeps every list as it was.
class OfflineCoreSyncService {
public:
    OfflineCoreSyncService(GameCoreDataSource &source, LocalDatabaseService &localDb, OfflineQueueService &queue)
        : _source(source), _localDb(localDb), _queue(queue) {}

    static const QStringList &logOperationTypes();
    static const QStringList &todoOperationTypes();
    static const QStringList &chatOperationTypes();

    // Fails with the first download or replacement error; nothing is replaced after a failed download.
    QCoro::Task<void> syncGameCoreData(QString gameId);

private:
    QCoro::Task<bool> hasPending(QString gameId, QStringList types);

    GameCoreDataSource &_source;
    LocalDatabaseService &_localDb;
    OfflineQueueService &_queue;
};

} // namespace quorvel
