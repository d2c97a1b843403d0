/*
 * Serves a game's tasks along three paths: lists come from the local-first reads or a watch,
 * assignees from a backend operation, and changes go through an offline repository. That
 * repository is built for each call over the current write context, so none is kept between calls.
 * The changing methods await their work because the repository lives in their own frame.
 */
#include "startup/gameday_todos_wiring.h"

#include "services/mirror/local_first_read_service.h"
#include "services/repositories/offline_write_context.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/held_game_day_watch.h"
#include "startup/operation_groups.h"
#include "utils/app_log.h"

namespace quorvel {

QCoro::Task<GameTodoEnvironment::Todos>
AppGameTodoEnvironment::getGameTodosLocalFirst(QString gameId, std::function<void(const Todos &)> onFresh) {
    // The result is the first list; onFresh is handed on for a later one, so what it captures must
    // still be alive then.
    auto reading = _backend.localFirstReads().getGameTodosLocalFirst(gameId, std::move(onFresh));
    co_return co_await reading;
}

std::unique_ptr<GameDayWatch> AppGameTodoEnvironment::watchGameTodos(QString gameId,
                                                                     std::function<void(const Todos &)> onList) {
    OfflineTodoRepository repository(_backend.offlineWriteContext());
    auto stream = repository.watch(gameId);
    // A failed re-read keeps the watch and the list shown.
    stream.listen(std::move(onList), [](std::exception_ptr error) {
        appLog(QStringLiteral("[GameDay] Task watch read failed: ") + errorText(error));
    });
    // Listening starts before the stream moves into the holder. The caller owns the holder and
    // keeps the watch by keeping it.
    return std::make_unique<HeldGameDayWatch<std::vector<GameTodo>>>(std::move(stream));
}

QCoro::Task<QList<GameTodoAssignee>> AppGameTodoEnvironment::getGameTodoAssignees(QString gameId) {
    // Goes straight to the backend operation, without the local-first service used for the task
    // list.
    auto reading = _backend.operations().gameTasks.getGameTodoAssignees(gameId);
    co_return co_await reading;
}

QCoro::Task<GameTodo> AppGameTodoEnvironment::createTodo(std::optional<QString> assignedMemberId, QString gameId,
                                                         bool isPrivate, QString memberId, QString organizationId,
                                                         QString text) {
    OfflineTodoRepository repository(_backend.offlineWriteContext());
    // The member and organization follow the privacy flag, and three QStrings stand in a row here,
    // so their order matters.
    auto creating = repository.create(assignedMemberId, gameId, isPrivate, memberId, organizationId, text);
    co_return co_await creating;
}

QCoro::Task<GameTodo> AppGameTodoEnvironment::updateTodo(QString organizationId, GameTodo todo,
                                                         TodoUpdateOptions options) {
    OfflineTodoRepository repository(_backend.offlineWriteContext());
    auto updating = repository.update(organizationId, todo, options);
    co_return co_await updating;
}

QCoro::Task<void> AppGameTodoEnvironment::deleteTodo(QString organizationId, GameTodo todo) {
    OfflineTodoRepository repository(_backend.offlineWriteContext());
    // Awaited here, as a returned task could outlast the local repository.
    auto removing = repository.remove(organizationId, todo);
    co_await removing;
}

} // namespace quorvel
