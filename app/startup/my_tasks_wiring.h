#pragma once

#include "screens/todo/my_tasks_environment.h"

namespace quorvel {

class AppServices;
class BackendServices;

// "My tasks" over the composition root: the preferences, the backend's task rows, a realtime
// channel on the task table and the offline task repository.
class AppMyTasksEnvironment final : public MyTasksEnvironment {
public:
    AppMyTasksEnvironment(AppServices &services, BackendServices &backend) : _services(services), _backend(backend) {}

    PreferencesStore &preferences() override;
    Clock &clock() override;
    QCoro::Task<Json> readAssignedTasks(QString memberId) override;
    std::unique_ptr<GameDayWatch> subscribeTaskChanges(QString memberId, std::function<void()> onChange) override;
    QCoro::Task<GameTodo> updateTodoDone(QString organizationId, GameTodo todo, bool done) override;
    QCoro::Task<QueuedTodoWrites> readQueuedTaskWrites() override;
    std::unique_ptr<GameDayWatch> watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) override;

private:
    AppServices &_services;
    BackendServices &_backend;
};

} // namespace quorvel
