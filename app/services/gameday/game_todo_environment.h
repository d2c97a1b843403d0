#pragma once

#include "models/game_todo.h"
#include "services/gameday/gameday_environment.h"
#include "services/repositories/offline_game_day_repositories.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// What a screen that shows and changes one game's tasks works with: the local-first read with
// its fresh-data callback, the local task watch, the assignee list and the offline task writes
// (local first, sent by the outbox later). The composition root implements it over its services;
// tests give a fake. Every read and write that fails raises.
class GameTodoEnvironment {
public:
    using Todos = std::vector<GameTodo>;

    virtual ~GameTodoEnvironment() = default;

    // What the local store holds now; onFresh gets the list read again after a background
    // refresh stored what the backend had.
    virtual QCoro::Task<Todos> getGameTodosLocalFirst(QString gameId, std::function<void(const Todos &)> onFresh) = 0;
    // The game's local list now and after each local change; destroying the watch ends it.
    virtual std::unique_ptr<GameDayWatch> watchGameTodos(QString gameId, std::function<void(const Todos &)> onList) = 0;
    virtual QCoro::Task<QList<GameTodoAssignee>> getGameTodoAssignees(QString gameId) = 0;

    virtual QCoro::Task<GameTodo> createTodo(std::optional<QString> assignedMemberId, QString gameId, bool isPrivate,
                                             QString memberId, QString organizationId, QString text) = 0;
    virtual QCoro::Task<GameTodo> updateTodo(QString organizationId, GameTodo todo, TodoUpdateOptions options) = 0;
    virtual QCoro::Task<void> deleteTodo(QString organizationId, GameTodo todo) = 0;
};

} // namespace quorvel
