/*
 * Reads, writes and copies match day tasks and their assignees, and decides what a member may see
 * or do with a task. Edit and delete rights come from resolveGameTodoActionState, which the delete
 * list and the editor check also call, so a change there reaches them all. Visibility is decided
 * separately, through hasPersonalAccessFor. The member tests end in sameMember.
 */
#include "models/game_todo.h"

#include "models/record_fields.h"

#include <QHash>

namespace quorvel {

using namespace quorvel::json;
using namespace quorvel::record_fields;
using namespace quorvel::record_read;

namespace {

bool sameMember(const std::optional<QString> &field, const QString &memberId) {
    const QString id = memberId.trimmed();
    // Without the empty check, a caller without a member id would match a field holding empty
    // text. An unset field equals no id.
    return !id.isEmpty() && field == id;
}

QHash<QString, GameTodoAssignee> indexById(const QList<GameTodoAssignee> &assignees) {
    QHash<QString, GameTodoAssignee> index;
    for (const auto &assignee : assignees) {
        index.insert(assignee.id, assignee); // the last of several entries with one id counts
    }
    return index;
}

// Member ids are read leniently: a number or padded text still names the member.
const Custom kMemberId{lenientTrimmedText, OptText::write};

// An assignment_revision that yields no number reads as 0. The lambda replaces only the reading;
// writing stays with IntegerOr.
const auto kTodoFields = fieldTable<GameTodo>(
    field("id", &GameTodo::id), field("game_id", &GameTodo::gameId), field("text", &GameTodo::text),
    field("done", &GameTodo::done, BoolOr{false}), field("created_at", &GameTodo::createdAt),
    field("updated_at", &GameTodo::updatedAt), field("assigned_member_id", &GameTodo::assignedMemberId, kMemberId),
    field("created_by_member_id", &GameTodo::createdByMemberId, kMemberId),
    field("is_private", &GameTodo::isPrivate, Flag{}),
    field("assignment_revision", &GameTodo::assignmentRevision,
          Custom{[](const Json &obj, std::string_view key) { return optTruncatedTypeStrict(obj, key).value_or(0); },
                 IntegerOr::write}));

// Missing names read as empty text.
const TextOr kEmptyText{QStringLiteral("")};

const auto kAssigneeFields = fieldTable<GameTodoAssignee>(
    field("id", &GameTodoAssignee::id), field("organization_id", &GameTodoAssignee::organizationId),
    field("member_number", &GameTodoAssignee::memberNumber, kEmptyText),
    field("first_name", &GameTodoAssignee::firstName, kEmptyText),
    field("last_name", &GameTodoAssignee::lastName, kEmptyText),
    field("account_type", &GameTodoAssignee::accountType, TextOr{QStringLiteral("club")}),
    field("is_guest", &GameTodoAssignee::isGuest, Flag{}));

} // namespace

GameTodo GameTodo::fromJson(const Json &json) {
    return readRecord("GameTodo.fromJson", [&] { return kTodoFields.read(json); });
}

Json GameTodo::toJson() const {
    return kTodoFields.write(*this);
}

// Changes a copy and leaves this task untouched. As an empty change means keep, updatedAt can be
// replaced here but not emptied.
GameTodo GameTodo::copyWith(const GameTodoChanges &c) const {
    GameTodo t = *this;
    if (c.done) {
        t.done = *c.done;
    }
    if (c.updatedAt) {
        t.updatedAt = c.updatedAt;
    }
    if (c.text) {
        t.text = *c.text;
    }
    // An empty assignedMemberId already means keep, so removing the assignee needs a flag of its
    // own.
    if (c.clearAssignedMember) {
        t.assignedMemberId.reset();
    } else if (c.assignedMemberId) {
        t.assignedMemberId = c.assignedMemberId;
    }
    if (c.isPrivate) {
        t.isPrivate = *c.isPrivate;
    }
    return t;
}

bool GameTodo::isAssignedTo(const QString &memberId) const {
    return sameMember(assignedMemberId, memberId);
}

bool GameTodo::isCreatedBy(const QString &memberId) const {
    return sameMember(createdByMemberId, memberId);
}

bool GameTodo::hasPersonalAccessFor(const QString &memberId) const {
    // Having created a task is not enough: if member 7 created a public task assigned to 9, the
    // result for 7 is false.
    return isAssignedTo(memberId) || (isPrivate && isCreatedBy(memberId));
}

GameTodoAssignee GameTodoAssignee::fromJson(const Json &json) {
    return readRecord("GameTodoAssignee.fromJson", [&] { return kAssigneeFields.read(json); });
}

QString GameTodoAssignee::fullName() const {
    return (firstName + QLatin1Char(' ') + lastName).trimmed();
}

QString GameTodoAssignee::searchableText() const {
    return (fullName() + QLatin1Char(' ') + memberNumber).toLower();
}

QList<GameTodo> visibleGameTodosForMember(bool canSeeAllTodos, const QString &memberId, const QList<GameTodo> &todos) {
    if (canSeeAllTodos) {
        return todos;
    }
    QList<GameTodo> visible;
    for (const auto &todo : todos) {
        // This drops public tasks too, unless they are assigned to the member.
        if (todo.hasPersonalAccessFor(memberId)) {
            visible.push_back(todo);
        }
    }
    return visible;
}

GameTodoActionState resolveGameTodoActionState(bool canEditTodos, bool canCompleteTodos, bool isAdmin,
                                               const QString &memberId, const GameTodo &todo) {
    const bool assigned = todo.isAssignedTo(memberId);
    // Being the assignee does not make a private task reachable, which is why assigned is a
    // separate term below. If 9 created a private task for 7, then 7, with all rights but no
    // admin, can tick it off but not edit it.
    const bool reachable = !todo.isPrivate || todo.isCreatedBy(memberId) || isAdmin;
    GameTodoActionState state;
    // An assignee may always tick the task off, whatever the assignee's rights.
    state.canToggleDone = assigned || (canCompleteTodos && reachable);
    // Being assigned gives no right to edit or delete.
    state.canEdit = canEditTodos && reachable;
    state.canDelete = state.canEdit;
    return state;
}

QList<GameTodo> deletableGameTodosForMember(bool canEditTodos, bool isAdmin, const QString &memberId,
                                            const QList<GameTodo> &todos) {
    QList<GameTodo> deletable;
    for (const auto &todo : todos) {
        // The false stands for canCompleteTodos, which affects only canToggleDone and so has no
        // influence on canDelete.
        if (resolveGameTodoActionState(canEditTodos, false, isAdmin, memberId, todo).canDelete) {
            deletable.push_back(todo);
        }
    }
    return deletable;
}

bool shouldDismissGameTodoEditorForSnapshot(const QString &editedTodoId, bool canEditTodos, bool isAdmin,
                                            const QString &memberId, const QList<GameTodo> &todos) {
    const QString id = editedTodoId.trimmed();
    // Without an id there is no task to look for. The editor stays open instead of falling through
    // to the vanished case.
    if (id.isEmpty()) {
        return false;
    }
    for (const auto &todo : todos) {
        if (todo.id == id) {
            return !resolveGameTodoActionState(canEditTodos, false, isAdmin, memberId, todo).canEdit;
        }
    }
    return true; // the task vanished
}

bool gameTodoAssigneeSnapshotsEqual(const QList<GameTodoAssignee> &current, const QList<GameTodoAssignee> &next) {
    // Indexing by id removes the order and also merges duplicates, so a list naming one assignee
    // twice equals a list naming the last of those entries once.
    const auto currentById = indexById(current);
    const auto nextById = indexById(next);
    // With equal sizes, finding each current id in the other index proves that both hold the same
    // ids, so no second pass is needed.
    if (currentById.size() != nextById.size()) {
        return false;
    }
    for (auto it = currentById.cbegin(); it != currentById.cend(); ++it) {
        const auto other = nextById.constFind(it.key());
        if (other == nextById.cend()) {
            return false;
        }
        const auto &a = it.value();
        const auto &b = other.value();
        // The id is left out because the lookup already matched it. A field added to
        // GameTodoAssignee must be added here too, or a change in it goes unnoticed.
        if (a.organizationId != b.organizationId || a.memberNumber != b.memberNumber || a.firstName != b.firstName ||
            a.lastName != b.lastName || a.accountType != b.accountType || a.isGuest != b.isGuest) {
            return false;
        }
    }
    return true;
}

} // namespace quorvel
