#pragma once

#include "models/game_todo.h"
#include "services/local_db/local_db_store.h"
#include "services/local_db/watch_stream.h"

#include <QSet>

namespace quorvel {

// The to-dos that local writes have changed and the outbox has not sent yet, as this device
// holds them: a queued to-do missing from todos was deleted here, and every to-do of a game in
// clearedGames was cleared here unless todos holds it.
struct QueuedTodoWrites {
    std::vector<GameTodo> todos;
    QSet<QString> todoIds;
    QSet<QString> clearedGames;
};

// The device's task writes not sent yet, for a screen that shows them over the backend's rows.
class QueuedTodoWriteReads {
public:
    virtual ~QueuedTodoWriteReads() = default;
    virtual QCoro::Task<QueuedTodoWrites> getQueuedTodoWrites(DbContext context = {}) = 0;
};

// A game's to-dos.
class GameTaskStore final : public LocalDbStore, public QueuedTodoWriteReads {
public:
    explicit GameTaskStore(LocalDatabaseService &service) : LocalDbStore(service) {}

    QCoro::Task<std::vector<GameTodo>> getGameTodos(QString gameId, DbContext context = {});
    WatchStream<std::vector<GameTodo>> watchGameTodos(QString gameId);
    QCoro::Task<QueuedTodoWrites> getQueuedTodoWrites(DbContext context = {}) override;
    // Skipped (keys still sent) while the game has a queued to-do operation.
    QCoro::Task<void> replaceGameTodos(QString gameId, std::vector<GameTodo> todos,
                                       std::optional<GameDownloadStamp> downloadStamp, DbContext context = {});

    // Local writes: the local rows and the outbox operation in one transaction (see GameStore).
    QCoro::Task<void> applyLocalTodoUpsert(bool create, QString mutationId, QString organizationId, GameTodo todo,
                                           QString viewerId);
    QCoro::Task<void> applyLocalTodoDelete(QString mutationId, QString organizationId, GameTodo todo, QString viewerId);
    // Moves the local to-do and its queued operations onto the id and revision the backend gave.
    QCoro::Task<void> reconcileGameTodoId(QString operationId, QString localTodoId, GameTodo backendTodo,
                                          DbContext context = {});
};

} // namespace quorvel
