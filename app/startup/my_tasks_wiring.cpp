/*
 * Serves the task list of one member: reads the assigned tasks from the server, watches the table
 * for changes and writes the done mark. Reading goes straight to the REST interface, while
 * updateTodoDone() goes through the offline repository and its write context. The two watches are
 * returned as objects whose lifetime is the subscription, so the screen ends a watch by dropping
 * it.
 */
#include "startup/my_tasks_wiring.h"

#include "platform/preferences_store.h"
#include "services/local_db/local_database_service.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "services/repositories/offline_write_context.h"
#include "services/supabase/supabase_realtime_channel_source.h"
#include "services/sync/global_data_refresh.h"
#include "services/sync/refused_write_watch.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "utils/clock.h"
#include "utils/fire_and_forget.h"

#include <supabase/postgrest.h>

namespace quorvel {

namespace my_tasks_wiring {

// The channel is removed from the client when the screen lets it go.
class TaskChannel final : public GameDayWatch {
public:
    TaskChannel(std::unique_ptr<SupabaseRealtimeChannelSource> source,
                std::unique_ptr<RealtimeChannelSource::Channel> channel)
        : _source(std::move(source)), _channel(std::move(channel)) {}
    ~TaskChannel() override {
        if (_channel) {
            // A destructor can't await, so the removal is started here and left to finish by
            // itself.
            fireAndForget(_channel->remove(), QStringLiteral("MyTasks"), QStringLiteral("channel remove"));
        }
    }

private:
    // Declared before the channel and thus destroyed after it, so the source is still there while
    // its channel goes.
    std::unique_ptr<SupabaseRealtimeChannelSource> _source;
    std::unique_ptr<RealtimeChannelSource::Channel> _channel;
};

} // namespace my_tasks_wiring

AppMyTasksEnvironment::AppMyTasksEnvironment(AppServices &services, BackendServices &backend)
    : _preferences(services.preferences()), _clock(services.clock()), _backend(backend),
      _queuedWrites(backend.localDatabase().tasks()) {}

QCoro::Task<Json> AppMyTasksEnvironment::readAssignedTasks(QString memberId) {
    auto query =
        _backend.core()
            .gateway()
            .rest()
            .from(QStringLiteral("game_todos"))
            .select(QStringLiteral("*, games!inner(id, organization_id, home_team, guest_team, game_date, game_time)"))
            .eq(QStringLiteral("assigned_member_id"), memberId)
            .is(QStringLiteral("sync_deleted_at"), nullptr)
            .order(QStringLiteral("updated_at"), false, false);
    auto executing = query.execute();
    const auto response = co_await executing;
    co_return response.data;
}

std::unique_ptr<GameDayWatch> AppMyTasksEnvironment::subscribeTaskChanges(QString memberId,
                                                                          std::function<void()> onChange) {
    auto source = std::make_unique<SupabaseRealtimeChannelSource>(_backend.core().client().realtime());
    // Every change of the table reloads; the feed carries only rows the member may read.
    auto channel = source->open(QStringLiteral("my_tasks_") + memberId, {{QStringLiteral("game_todos"), {}, {}}},
                                [onChange](const QString &) { onChange(); }, {});
    // The source moves in with its channel; as a local it would be destroyed on return while the
    // channel is still in use.
    return std::make_unique<my_tasks_wiring::TaskChannel>(std::move(source), std::move(channel));
}

QCoro::Task<GameTodo> AppMyTasksEnvironment::updateTodoDone(QString organizationId, GameTodo todo, bool done) {
    // Lives in the coroutine frame, so it remains valid until the awaited update has finished.
    OfflineTodoRepository repository(_backend.offlineWriteContext());
    TodoUpdateOptions options;
    // Only the done mark is set; the other options keep their defaults.
    options.done = done;
    auto updating = repository.update(organizationId, todo, options);
    co_return co_await updating;
}

std::unique_ptr<GameDayWatch>
AppMyTasksEnvironment::watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) {
    // The watch is tied to the sync worker, which handles queued writes after updateTodoDone() has
    // returned, so a later refusal reaches the screen through onRefused.
    return std::make_unique<RefusedWriteWatch<GameDayWatch>>(_backend.syncWorker(), std::move(onRefused));
}

} // namespace quorvel
