#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// Arguments of GameTodo::copyWith; a field left empty keeps the task's current value.
struct GameTodoChanges {
    std::optional<bool> done{};
    std::optional<Timestamp> updatedAt{};
    std::optional<QString> text{};
    std::optional<QString> assignedMemberId{};
    // Empties the assignee; wins over assignedMemberId.
    bool clearAssignedMember = false;
    std::optional<bool> isPrivate{};
};

// One task of a game's match day: a row of the backend table "game_todos" and of its local copy.
struct GameTodo {
    QString id;
    QString gameId;
    QString text;
    bool done = false;
    Timestamp createdAt;
    std::optional<Timestamp> updatedAt;
    std::optional<QString> assignedMemberId;
    std::optional<QString> createdByMemberId;
    bool isPrivate = false;
    // Sent back as the expected revision of an assignment change.
    qint64 assignmentRevision = 0;

    static GameTodo fromJson(const Json &json);
    Json toJson() const;
    // id, gameId, createdAt, createdByMemberId and assignmentRevision never change here.
    GameTodo copyWith(const GameTodoChanges &changes) const;

    // The member id is trimmed; an empty one matches nothing.
    bool isAssignedTo(const QString &memberId) const;
    bool isCreatedBy(const QString &memberId) const;
    // Assigned to the member, or a private task the member created.
    bool hasPersonalAccessFor(const QString &memberId) const;

    bool operator==(const GameTodo &other) const = default;
};

// A member who can be assigned tasks in a game, as the backend's assignee list delivers it.
struct GameTodoAssignee {
    QString id;
    QString organizationId;
    QString memberNumber;
    QString firstName;
    QString lastName;
    // "club" or "private".
    QString accountType = QStringLiteral("club");
    bool isGuest = false;

    static GameTodoAssignee fromJson(const Json &json);

    QString fullName() const;
    // fullName and member number in lower case, for the assignee search.
    QString searchableText() const;

    bool operator==(const GameTodoAssignee &other) const = default;
};

// What a member may do with one task.
struct GameTodoActionState {
    bool canToggleDone = false;
    bool canEdit = false;
    bool canDelete = false;

    bool operator==(const GameTodoActionState &other) const = default;
};

// All tasks when canSeeAllTodos, otherwise those the member has personal access to; in order.
QList<GameTodo> visibleGameTodosForMember(bool canSeeAllTodos, const QString &memberId, const QList<GameTodo> &todos);

GameTodoActionState resolveGameTodoActionState(bool canEditTodos, bool canCompleteTodos, bool isAdmin,
                                               const QString &memberId, const GameTodo &todo);

// The tasks the member may delete, in order.
QList<GameTodo> deletableGameTodosForMember(bool canEditTodos, bool isAdmin, const QString &memberId,
                                            const QList<GameTodo> &todos);

// Whether an open editor of editedTodoId must close for the new task list: the task vanished or
// the member lost the right to edit it.
bool shouldDismissGameTodoEditorForSnapshot(const QString &editedTodoId, bool canEditTodos, bool isAdmin,
                                            const QString &memberId, const QList<GameTodo> &todos);

// Whether both lists describe the same assignees, whatever their order.
bool gameTodoAssigneeSnapshotsEqual(const QList<GameTodoAssignee> &current, const QList<GameTodoAssignee> &next);

} // namespace quorvel
