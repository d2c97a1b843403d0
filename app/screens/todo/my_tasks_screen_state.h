#pragma once

#include "models/game_todo.h"
#include "screens/todo/my_tasks_environment.h"
#include "utils/lifetime_guard.h"

#include <QDate>
#include <QList>
#include <QObject>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <optional>

namespace quorvel {

// One row of "my tasks": the task, its game's label ("home – guest") and the game's date.
struct MyTask {
    GameTodo todo;
    QString gameLabel;
    std::optional<QDate> gameDate;

    MyTask copyWithTodo(GameTodo next) const { return MyTask{std::move(next), gameLabel, gameDate}; }
    Json toJson() const;
    // Throws when "todo" is no object or no readable task.
    static MyTask fromJson(const Json &json);
    // A backend row of "game_todos" with its nested "games" object.
    static MyTask fromBackendRow(const Json &row);
    // The stored date as written, without a time-zone conversion; none when it does not parse.
    static std::optional<QDate> parseGameDate(const QString &text);
};

// The backend's rows with this device's unsent task writes over them: a task written here shows
// as stored here, one deleted, cleared or given to someone else here goes.
QList<MyTask> withQueuedWrites(QList<MyTask> rows, const QueuedTodoWrites &queued, const QString &memberId);

// The tasks assigned to the signed-in member across all of the member's games: a cached copy at
// once, then the backend's rows; realtime changes reload silently; ticking a task writes its
// done flag through the offline task repository.
class MyTasksScreenState : public QObject {
    Q_OBJECT

public:
    MyTasksScreenState(MyTasksEnvironment &env, QString organizationId, QString memberId, QObject *parent = nullptr);
    ~MyTasksScreenState() override;

    // Starts the first load and subscribes the channel.
    void start();
    void close();

    // silent: skip the cached copy (the realtime reloads).
    QCoro::Task<void> load(bool silent = false);
    QCoro::Task<void> toggle(QString todoId);

    const QList<MyTask> &rows() const { return _rows; }
    QList<MyTask> rowsDone(bool done) const;
    bool isLoading() const { return _loading; }
    const QString &memberId() const { return _memberId; }

    static QString cacheKey(const QString &memberId) { return QStringLiteral("my_tasks_cache_v1_") + memberId; }
    static QString openCountKey(const QString &memberId) { return QStringLiteral("my_tasks_open_") + memberId; }

signals:
    void changed();
    void error(const QString &message);

private:
    void show(QList<MyTask> rows);
    void storeOpenCount();
    std::optional<qsizetype> indexOf(const QString &todoId) const;

    MyTasksEnvironment &_env;
    const QString _organizationId;
    const QString _memberId;
    QList<MyTask> _rows;
    bool _loading = true;
    std::unique_ptr<GameDayWatch> _channel;
    std::unique_ptr<GameDayWatch> _refusedWrites;
    bool _closed = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
