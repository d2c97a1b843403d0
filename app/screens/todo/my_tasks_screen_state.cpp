/*
 * Fills one list of task rows from the cached JSON, the backend's rows and the writes still queued
 * on this device. start() runs the first load and sets up two watches, whose callbacks load again
 * without the cache. A new list goes through show(), which ends the loading state and emits
 * changed(). toggle() flips a row first and writes afterwards; a load may replace the list while
 * it waits, so the row is looked up by id again. The coroutines and callbacks hold a lifetime
 * token that close() invalidates, which ends their work on this object.
 */
#include "screens/todo/my_tasks_screen_state.h"

#include "models/record_read.h"
#include "services/outbox/outbox_operation_types.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include <QDateTime>

#include <algorithm>

namespace quorvel {

namespace my_tasks {

// Gives "?" for a key that is missing, null or an empty text, so a label always has two sides: a
// game with only the home team "Lions" is shown as "Lions – ?".
QString myTaskTeam(const Json &game, const char *key) {
    const auto found = game.find(key);
    if (found == game.end() || found->is_null()) {
        return QStringLiteral("?");
    }
    const QString text = record_read::textForm(*found);
    return text.isEmpty() ? QStringLiteral("?") : text;
}

} // namespace my_tasks

using namespace my_tasks;

// Tries a plain date, then a time stamp with milliseconds, then one without; the first that parses
// wins. "2024-03-09T23:30:00Z" gives 9 March on every device, whatever its zone.
std::optional<QDate> MyTask::parseGameDate(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QDate date = QDate::fromString(trimmed, Qt::ISODate);
    if (date.isValid()) {
        return date;
    }
    // The date as stored: no conversion into the device's zone.
    const QDateTime stamp = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (stamp.isValid()) {
        return stamp.date();
    }
    const QDateTime plain = QDateTime::fromString(trimmed, Qt::ISODate);
    if (plain.isValid()) {
        return plain.date();
    }
    return std::nullopt;
}

Json MyTask::toJson() const {
    Json json = Json::object();
    json["todo"] = todo.toJson();
    json["gameLabel"] = gameLabel;
    // Written as midnight without a zone, for example "2024-03-09T00:00:00.000", which
    // parseGameDate() reads back to the same day. A row without a date stores null, and fromJson()
    // then leaves the date unset.
    json["gameDate"] = gameDate ? Json(gameDate->toString(Qt::ISODate).toStdString() + "T00:00:00.000") : Json(nullptr);
    return json;
}

MyTask MyTask::fromJson(const Json &json) {
    if (!json.is_object()) {
        throw JsonTypeError(QStringLiteral("cached task is no object"));
    }
    const auto todo = json.find("todo");
    if (todo == json.end() || !todo->is_object()) {
        throw JsonTypeError(QStringLiteral("cached task has no task object"));
    }
    MyTask row;
    row.todo = GameTodo::fromJson(*todo);
    const auto label = json.find("gameLabel");
    // The fallback text is for a missing or null label only; an empty stored label stays empty.
    row.gameLabel = (label == json.end() || label->is_null()) ? widgets::kitText("myTasksGameFallback")
                                                              : record_read::textForm(*label);
    const auto date = json.find("gameDate");
    if (date != json.end() && date->is_string()) {
        row.gameDate = parseGameDate(QString::fromStdString(date->get<std::string>()));
    }
    return row;
}

// Works on a copy, because the nested game is taken out before the rest is read as the task. A
// missing or null "games" leaves an empty object, which gives the label "? – ?" and no date.
MyTask MyTask::fromBackendRow(const Json &row) {
    Json rest = row;
    Json game = Json::object();
    if (auto found = rest.find("games"); found != rest.end()) {
        if (found->is_object()) {
            game = *found;
        }
        // Has to follow the copy into game, since erasing ends the life of the element that found
        // points to.
        rest.erase(found);
    }
    MyTask task;
    task.todo = GameTodo::fromJson(rest);
    // A blank, an en dash and a blank between the teams.
    task.gameLabel = myTaskTeam(game, "home_team") + QStringLiteral(" \u2013 ") + myTaskTeam(game, "guest_team");
    if (auto date = game.find("game_date"); date != game.end() && date->is_string()) {
        task.gameDate = parseGameDate(QString::fromStdString(date->get<std::string>()));
    }
    return task;
}

// Filters the given rows in their order and adds none. With rows a, b and c, a queued copy of a
// still assigned to the member, and b queued without a copy, the result is the local a and the
// backend's c.
QList<MyTask> withQueuedWrites(QList<MyTask> rows, const QueuedTodoWrites &queued, const QString &memberId) {
    QList<MyTask> shown;
    for (MyTask &row : rows) {
        const QString &id = row.todo.id;
        // Tested before the cleared games, so a task written here stays visible even when its game
        // is also among the cleared ones.
        if (queued.todoIds.contains(id)) {
            const auto local = std::find_if(queued.todos.begin(), queued.todos.end(),
                                            [&id](const GameTodo &todo) { return todo.id == id; });
            if (local != queued.todos.end() && local->assignedMemberId == memberId) {
                // The queued copy is a bare task; the label and the game's date come from the
                // backend row.
                shown << row.copyWithTodo(*local);
            }
        } else if (!queued.clearedGames.contains(row.todo.gameId)) {
            shown << std::move(row);
        }
    }
    return shown;
}

MyTasksScreenState::MyTasksScreenState(MyTasksEnvironment &env, QString organizationId, QString memberId,
                                       QObject *parent)
    : QObject(parent), _env(env), _organizationId(std::move(organizationId)), _memberId(std::move(memberId)) {}

MyTasksScreenState::~MyTasksScreenState() {
    close();
}

// Connect changed() before calling this: the load runs up to its first wait inside the call, so
// the cached list may be announced before start() returns.
void MyTasksScreenState::start() {
    fireAndForget(load(false), QStringLiteral("MyTasks"), QStringLiteral("load"));
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        _channel = _env.subscribeTaskChanges(_memberId, [this, alive] {
            // The token is tested first, so _closed is read only while this object still exists.
            if (alive && !_closed) {
                fireAndForget(load(true), QStringLiteral("MyTasks"), QStringLiteral("realtime load"));
            }
        });
    } catch (...) {
        // Without the channel the list still loads; it just gets no realtime reloads.
        appLog(QStringLiteral("[MyTasks] Realtime channel could not start: ") + errorText(std::current_exception()));
    }
    // A tick the backend refused for good is said here and the list shows the backend's state again.
    const QSet<QString> taskTypes = outbox::typeSetChanging(outbox::gameTodoRows);
    _refusedWrites = _env.watchRefusedWrites([this, alive, taskTypes](const RefusedWrite &refused) {
        if (alive && !_closed && taskTypes.contains(refused.operationType)) {
            emit error(widgets::kitText(refused.messageKey()));
            fireAndForget(load(true), QStringLiteral("MyTasks"), QStringLiteral("reload after a refusal"));
        }
    });
}

// Also run by the destructor, so a second call returns at once. After it load() and toggle()
// return without work and show() drops its rows.
void MyTasksScreenState::close() {
    if (_closed) {
        return;
    }
    _closed = true;
    _lifetime.invalidate();
    _channel.reset();
    _refusedWrites.reset();
}

QList<MyTask> MyTasksScreenState::rowsDone(bool done) const {
    QList<MyTask> rows;
    for (const MyTask &row : _rows) {
        if (row.todo.done == done) {
            rows << row;
        }
    }
    return rows;
}

void MyTasksScreenState::show(QList<MyTask> rows) {
    if (_closed) {
        return;
    }
    _rows = std::move(rows);
    _loading = false;
    emit changed();
}

void MyTasksScreenState::storeOpenCount() {
    qint64 open = 0;
    for (const MyTask &row : _rows) {
        open += row.todo.done ? 0 : 1;
    }
    _env.preferences().setInt(openCountKey(_memberId), open);
}

// The index holds only until the next co_await, since a load may replace _rows in between.
std::optional<qsizetype> MyTasksScreenState::indexOf(const QString &todoId) const {
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        if (_rows[i].todo.id == todoId) {
            return i;
        }
    }
    return std::nullopt;
}

// Reads the backend, lays the queued writes over its rows, then stores the cache and the open
// count and shows the result. An error leaves the rows already shown in place.
QCoro::Task<void> MyTasksScreenState::load(bool silent) {
    if (_closed) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    PreferencesStore &prefs = _env.preferences();
    if (!silent) {
        // A cached copy that cannot be read is dropped; the backend read follows all the same.
        try {
            const std::optional<QString> cached = prefs.getString(cacheKey(_memberId));
            if (cached) {
                const Json list = Json::parse(cached->toStdString());
                if (!list.is_array()) {
                    throw JsonTypeError(QStringLiteral("cached tasks are no list"));
                }
                QList<MyTask> rows;
                for (const Json &entry : list) {
                    rows << MyTask::fromJson(entry);
                }
                // Reached only when every cached entry could be read: one bad entry throws before
                // this and the whole copy is ignored.
                show(std::move(rows));
            }
        } catch (...) {
            appLog(QStringLiteral("[MyTasks] Ignoring the cached tasks: ") + errorText(std::current_exception()));
        }
    }
    try {
        auto reading = guarded(alive, _env.readAssignedTasks(_memberId));
        const Json data = co_await reading;
        if (!data.is_array()) {
            throw JsonTypeError(QStringLiteral("assigned tasks are no list"));
        }
        QList<MyTask> fetched;
        for (const Json &row : data) {
            fetched << MyTask::fromBackendRow(row);
        }
        auto queuedReading = guarded(alive, _env.queuedTaskWrites().getQueuedTodoWrites());
        const QueuedTodoWrites queued = co_await queuedReading;
        const QList<MyTask> rows = withQueuedWrites(std::move(fetched), queued, _memberId);
        Json cache = Json::array();
        for (const MyTask &task : rows) {
            cache.push_back(task.toJson());
        }
        prefs.setString(cacheKey(_memberId), QString::fromStdString(cache.dump()));
        // Counted from the new rows, because _rows still holds the previous list until show()
        // runs.
        qint64 open = 0;
        for (const MyTask &row : rows) {
            open += row.todo.done ? 0 : 1;
        }
        prefs.setInt(openCountKey(_memberId), open);
        show(rows);
    } catch (const CancelledException &) {
        // Passed on ahead of the general handler, so a cancelled load is not logged as a failure
        // and touches no member.
        throw;
    } catch (...) {
        appLog(QStringLiteral("[MyTasks] Loading the assigned tasks failed: ") + errorText(std::current_exception()));
        // Only a load that has shown nothing yet must end the loading state here. Once cached or
        // earlier rows are shown, _loading is false and nothing is emitted.
        if (alive && !_closed && _loading) {
            _loading = false;
            emit changed();
        }
    }
}

// Shows the flipped flag before the write is done and puts the old row back if it fails. An
// unknown id is ignored.
QCoro::Task<void> MyTasksScreenState::toggle(QString todoId) {
    const std::optional<qsizetype> index = indexOf(todoId);
    if (_closed || !index) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const MyTask before = _rows[*index];
    GameTodoChanges changes;
    changes.done = !before.todo.done;
    changes.updatedAt = _env.clock().now().toUtc();
    _rows[*index] = before.copyWithTodo(before.todo.copyWith(changes));
    emit changed();
    try {
        // The write gets the task as it was before the tick, together with the wanted flag, not
        // the row already changed in the list.
        auto writing = guarded(alive, _env.updateTodoDone(_organizationId, before.todo, !before.todo.done));
        const GameTodo stored = co_await writing;
        if (_closed) {
            co_return;
        }
        // A load may have replaced the list meanwhile: the row is found again by its id.
        if (const auto again = indexOf(todoId)) {
            // The stored task replaces the provisional one, while label and date stay those of the
            // row now in the list.
            _rows[*again] = _rows[*again].copyWithTodo(stored);
            emit changed();
        }
        storeOpenCount();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[MyTasks] Updating the task failed: ") + errorText(std::current_exception()));
        if (alive && !_closed) {
            if (const auto again = indexOf(todoId)) {
                _rows[*again] = before;
                emit changed();
            }
            // Said even when the row has left the list meanwhile, since the member's tick was
            // still lost.
            emit error(widgets::kitText("myTasksUpdateFailed"));
        }
    }
}

} // namespace quorvel
