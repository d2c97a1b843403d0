#pragma once

#include "screens/todo/my_tasks_environment.h"

namespace quorvel {

class AppServices;
class BackendServices;

// "My tasks" over the composition root: the preferences, the backend's task rows, a realtime
// channel on the task table and the offline task repository.
class AppMyTasksEnvironment final : public MyTasksEnvironment {
public:
    AppMyTasksEnvironment(AppServices &services, BackendServices &backend);

    PreferencesStore &preferences() override { return _preferences; }
    Clock &clock() override { return _clock; }
    QCoro::Task<Json> readAssignedTasks(QString memberId) override;
    std::unique_ptr<GameDayWatch> subscribeTaskChanges(QString memberId, std::function<void()> onChange) override;
    QCoro::Task<GameTodo> updateTodoDone(QString organizationId, GameTodo todo, bool done) override;
    QueuedTodoWriteReads &queuedTaskWrites() override { return _queuedWrites; }
    std::unique_ptr<GameDayWatch> watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) override;

private:
    PreferencesStore &_preferences;
    Clock &_clock;
    BackendServices &_backend;
    QueuedTodoWriteReads &_queuedWrites;
};

} // namespace quorvel
