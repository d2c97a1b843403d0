#pragma once

#include "models/game_todo.h"
#include "platform/preferences_store.h"
#include "services/gameday/gameday_environment.h"
#include "services/local_db/game_task_store.h"
#include "services/sync/refused_write.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace quorvel {

// What the "my tasks" screen works with: the preferences (its cached copy and the open count),
// the backend's rows of the tasks assigned to the member with their games, a realtime channel on
// the task table, and the offline task write of the done flag. Every read and write that fails
// raises.
class MyTasksEnvironment {
public:
    virtual ~MyTasksEnvironment() = default;

    virtual PreferencesStore &preferences() = 0;
    virtual Clock &clock() = 0;
    // The rows of "game_todos" assigned to the member, each with its "games" object, newest
    // update first.
    virtual QCoro::Task<Json> readAssignedTasks(QString memberId) = 0;
    // Calls onChange for every change of the task table the backend lets the member see.
    virtual std::unique_ptr<GameDayWatch> subscribeTaskChanges(QString memberId, std::function<void()> onChange) = 0;
    // Stores the task with the done flag and queues its operation; returns the stored task.
    virtual QCoro::Task<GameTodo> updateTodoDone(QString organizationId, GameTodo todo, bool done) = 0;
    // The task writes of this device the outbox has not sent yet; a reload shows them over the
    // backend's rows, so a tick not yet sent does not flip back.
    virtual QueuedTodoWriteReads &queuedTaskWrites() = 0;
    // Calls onRefused for every queued write the backend refuses for good.
    virtual std::unique_ptr<GameDayWatch> watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) = 0;
};

} // namespace quorvel
