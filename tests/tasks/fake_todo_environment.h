#pragma once

// A task environment whose reads wait until the test answers them, and whose writes the test can
// make fail, counting what the screen asked for.

#include "services/gameday/game_todo_environment.h"
#include "utils/completion.h"

#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace quorvel::test {

// The ids of a task list in its order, so a test can compare a list in one line.
inline QStringList todoIds(const QList<GameTodo> &todos) {
    QStringList ids;
    for (const GameTodo &todo : todos) {
        ids << todo.id;
    }
    return ids;
}

class FakeTodoEnvironment final : public GameTodoEnvironment {
public:
    struct Read {
        std::shared_ptr<Completion<Todos>> answer = std::make_shared<Completion<Todos>>();
        std::function<void(const Todos &)> onFresh;
    };
    // Destroying the handle is the unsubscribe: it clears the flag shared with the Listener, whose
    // entry stays in `listeners` but is skipped from then on.
    struct Watch final : GameDayWatch {
        explicit Watch(std::shared_ptr<bool> alive) : alive(std::move(alive)) {}
        ~Watch() override { *alive = false; }
        std::shared_ptr<bool> alive;
    };
    struct Listener {
        std::shared_ptr<bool> alive;
        std::function<void(const Todos &)> onList;
    };

    // Reads answer at once with `todos` unless holdReads is set.
    QCoro::Task<Todos> getGameTodosLocalFirst(QString, std::function<void(const Todos &)> onFresh) override {
        auto read = std::make_shared<Read>();
        read->onFresh = std::move(onFresh);
        reads << read;
        // Looked at when the read starts, so changing `holdReads` later does not answer a read
        // that is already waiting.
        if (!holdReads) {
            read->answer->setValue(todos);
        }
        auto waiting = Completion<Todos>::wait(read->answer);
        co_return co_await waiting;
    }
    std::unique_ptr<GameDayWatch> watchGameTodos(QString, std::function<void(const Todos &)> onList) override {
        // Entries are not removed, so `listeners.size()` counts the watches ever opened and
        // `liveWatches()` those still held.
        auto alive = std::make_shared<bool>(true);
        listeners << Listener{alive, std::move(onList)};
        return std::make_unique<Watch>(alive);
    }
    QCoro::Task<QList<GameTodoAssignee>> getGameTodoAssignees(QString) override {
        // Counted before the error and the gate, so a failed or waiting read counts too.
        ++assigneeReads;
        if (assigneeError) {
            throw std::runtime_error("assignees unavailable");
        }
        if (assigneeGate) {
            auto waiting = Completion<bool>::wait(assigneeGate);
            co_await waiting;
        }
        // A copy: the member must outlive the answer.
        QList<GameTodoAssignee> answer = assignees;
        co_return answer;
    }
    QCoro::Task<GameTodo> createTodo(std::optional<QString> assignedMemberId, QString gameId, bool isPrivate,
                                     QString memberId, QString, QString text) override {
        // Logged before the refusal, so a failed write still appears in `calls`.
        calls << QStringLiteral("create:") + text;
        if (failWrites) {
            throw std::runtime_error("write refused");
        }
        GameTodo todo;
        // The call just logged is included: a create after two deletes becomes "new-3".
        todo.id = QStringLiteral("new-") + QString::number(calls.size());
        todo.gameId = gameId;
        todo.text = text;
        todo.assignedMemberId = assignedMemberId;
        todo.createdByMemberId = memberId;
        todo.isPrivate = isPrivate;
        co_return todo;
    }
    QCoro::Task<GameTodo> updateTodo(QString, GameTodo todo, TodoUpdateOptions options) override {
        calls << QStringLiteral("update:") + todo.id;
        lastUpdate = options;
        if (failWrites) {
            throw std::runtime_error("write refused");
        }
        GameTodoChanges changes;
        changes.done = options.done;
        changes.text = options.text;
        changes.isPrivate = options.isPrivate;
        changes.assignedMemberId = options.assignedMemberId;
        // A missing assignee clears the old one when `updateAssignment` is set; without that flag
        // it requests no clearing.
        changes.clearAssignedMember = options.updateAssignment && !options.assignedMemberId;
        co_return todo.copyWith(changes);
    }
    QCoro::Task<void> deleteTodo(QString, GameTodo todo) override {
        calls << QStringLiteral("delete:") + todo.id;
        // Counts from 1, so the default 0 refuses nothing. With 2 the first delete passes, the
        // second throws and a third would pass.
        if (++deletes == failDeleteNumber) {
            throw std::runtime_error("delete refused");
        }
        co_return;
    }

    // Delivers a list to every watch still subscribed.
    void deliver(const Todos &list) {
        for (const Listener &listener : listeners) {
            if (*listener.alive) {
                listener.onList(list);
            }
        }
    }
    // Answers every read still waiting, so no wait outlives the test.
    void releaseReads() {
        for (const auto &read : reads) {
            if (!read->answer->isDone()) {
                read->answer->setValue(Todos{});
            }
        }
        if (assigneeGate && !assigneeGate->isDone()) {
            assigneeGate->setValue(true);
        }
    }
    int liveWatches() const {
        int live = 0;
        for (const Listener &listener : listeners) {
            live += *listener.alive ? 1 : 0;
        }
        return live;
    }

    Todos todos;
    bool holdReads = false;
    QList<std::shared_ptr<Read>> reads;
    QList<Listener> listeners;
    QList<GameTodoAssignee> assignees;
    bool assigneeError = false;
    // Null lets assignee reads answer without waiting.
    std::shared_ptr<Completion<bool>> assigneeGate;
    int assigneeReads = 0;
    bool failWrites = false;
    int failDeleteNumber = 0;
    int deletes = 0;
    std::optional<TodoUpdateOptions> lastUpdate;
    QStringList calls;
};

} // namespace quorvel::test
