#pragma once

#include "services/gameday/game_todo_environment.h"

namespace quorvel {

class AppServices;
class BackendServices;

// The game tasks over the composition root: the local-first reads, the local watch, the
// assignee procedure and the offline task repository, whose writes the outbox sends later.
class AppGameTodoEnvironment final : public GameTodoEnvironment {
public:
    AppGameTodoEnvironment(AppServices &services, BackendServices &backend) : _services(services), _backend(backend) {}

    QCoro::Task<Todos> getGameTodosLocalFirst(QString gameId, std::function<void(const Todos &)> onFresh) override;
    std::unique_ptr<GameDayWatch> watchGameTodos(QString gameId, std::function<void(const Todos &)> onList) override;
    QCoro::Task<QList<GameTodoAssignee>> getGameTodoAssignees(QString gameId) override;
    QCoro::Task<GameTodo> createTodo(std::optional<QString> assignedMemberId, QString gameId, bool isPrivate,
                                     QString memberId, QString organizationId, QString text) override;
    QCoro::Task<GameTodo> updateTodo(QString organizationId, GameTodo todo, TodoUpdateOptions options) override;
    QCoro::Task<void> deleteTodo(QString organizationId, GameTodo todo) override;

private:
    AppServices &_services;
    BackendServices &_backend;
};

} // namespace quorvel
