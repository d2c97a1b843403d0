#pragma once

#include "models/game_todo.h"
#include "services/local_db/local_db_store.h"
#include "services/local_db/watch_stream.h"

namespace quorvel {

// A game's to-dos.
class GameTaskStore final : public LocalDbStore {
public:
    explicit GameTaskStore(LocalDatabaseService &service) : LocalDbStore(service) {}

    QCoro::Task<std::vector<GameTodo>> getGameTodos(QString gameId, DbContext context = {});
    WatchStream<std::vector<GameTodo>> watchGameTodos(QString gameId);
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
