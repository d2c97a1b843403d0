// A game's to-dos: reads, the watch, the downloaded list, the local writes and the settling of a
// created to-do's id.
#include "services/local_db/game_task_store.h"

#include "services/core/service_errors.h"
#include "services/local_db/local_database_detail.h"
#include "services/local_db/local_database_writes.h"
#include "services/local_db/local_db_mapper.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/todo_chat_payloads.h"

namespace quorvel {

using namespace local_writes;

namespace {

using local_db_detail::kGameTodosTable;
using local_db_detail::numberAsInteger;
using local_db_detail::text;

// Builds the payload that applyLocalTodoUpsert queues for both a create and an edit. The to-do's
// fields are copied in full, so the queued operation holds the whole state and not a difference
// from the row before.
outbox::payloads::UpsertGameTodo todoPayload(bool create, const QString &mutationId, const QString &organizationId,
                                             const GameTodo &todo) {
    outbox::payloads::UpsertGameTodo payload;
    payload.mutationId = mutationId;
    payload.todoId = todo.id;
    payload.gameId = todo.gameId;
    payload.organizationId = organizationId;
    payload.text = todo.text;
    payload.done = todo.done;
    payload.assignedMemberId = todo.assignedMemberId;
    payload.createdByMemberId = todo.createdByMemberId;
    payload.isPrivate = todo.isPrivate;
    // An edit made on a to-do at assignment revision 4 expects 4. A create expects none, whatever
    // revision the passed to-do holds.
    payload.expectedAssignmentRevision = create ? std::nullopt : std::optional<qint64>(todo.assignmentRevision);
    payload.isCreate = create;
    return payload;
}

// A queued operation of a to-do filed under its local id, moved to the backend's id.
struct TodoUnderBackendId {
    outbox::QueuedPayload payload;
    // An upsert's base revision (its expected assignment, null for none); none for a delete.
    std::optional<Json> baseRevision;
};

// The operation under the backend's id; none for one of another to-do or that does not read. An
// upsert never sent that expects the local assignment expects the backend's instead.
std::optional<TodoUnderBackendId> underBackendId(const QString &type, const Json &stored, const QString &localTodoId,
                                                 const GameTodo &backendTodo, bool adoptAssignment,
                                                 const std::optional<qint64> &localAssignment) {
    // A payload that cannot be read raises JsonTypeError and ends as nullopt, so the caller leaves
    // that one operation as it is and goes on with the others.
    try {
        if (outbox::isType(type, OperationType::upsertGameTodo)) {
            outbox::payloads::UpsertGameTodo upsert = outbox::payloads::UpsertGameTodo::fromPayload(stored);
            if (upsert.todoId != localTodoId) {
                return std::nullopt;
            }
            upsert.todoId = backendTodo.id;
            // With a local revision of 0 and a backend revision of 7, an upsert that expects 0 now
            // expects 7, while one that expects 3 keeps 3. Two empty values also compare equal, so
            // an upsert without an expectation takes the backend's revision when the local row has
            // none.
            if (adoptAssignment && upsert.expectedAssignmentRevision == localAssignment) {
                upsert.expectedAssignmentRevision = backendTodo.assignmentRevision;
            }
            const Json base = upsert.expectedAssignmentRevision ? Json(*upsert.expectedAssignmentRevision) : Json();
            // The in-place form keeps the outer optional filled even when base is a JSON null. The
            // caller can then tell an upsert without an expectation, whose column must become
            // null, from a delete, whose column is left alone.
            return TodoUnderBackendId{upsert, std::optional<Json>(std::in_place, base)};
        }
        if (outbox::isType(type, OperationType::deleteGameTodo)) {
            outbox::payloads::DeleteGameTodo removal = outbox::payloads::DeleteGameTodo::fromPayload(stored);
            if (removal.todoId != localTodoId) {
                return std::nullopt;
            }
            removal.todoId = backendTodo.id;
            return TodoUnderBackendId{removal, std::nullopt};
        }
    } catch (const JsonTypeError &) {
    }
    return std::nullopt;
}

} // namespace

// Sorts by done first and by text within equal done values, so to-dos with the lower done value
// lead the list.
QCoro::Task<std::vector<GameTodo>> GameTaskStore::getGameTodos(QString gameId, DbContext context) {
    auto reading = readRecords(
        context, QStringLiteral("SELECT * FROM offline_game_todos WHERE game_id = ? ORDER BY done ASC, text ASC"),
        Json::array({text(gameId)}), &LocalDbMapper::gameTodoFromRow);
    co_return co_await reading;
}

// Reads in two steps: the outbox tells which to-dos and games have queued changes, then the to-do
// table gives the rows that still exist for those ids. Operations count whatever their status,
// since the query does not filter on it.
QCoro::Task<QueuedTodoWrites> GameTaskStore::getQueuedTodoWrites(DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    const QStringList types = outbox::typesChanging(outbox::gameTodoRows);
    Json args = Json::array();
    for (const QString &type : types) {
        args.push_back(text(type));
    }
    // The json_valid test keeps malformed payloads away from json_extract, which would fail the
    // whole query. The casts turn a numeric id into text, so the is_string checks below accept it,
    // while a missing key stays null.
    auto reading =
        db.query(QStringLiteral("SELECT operation_type, CAST(json_extract(payload_json, '$.todoId') AS TEXT) "
                                "AS todo_id, CAST(json_extract(payload_json, '$.gameId') AS TEXT) AS game_id "
                                "FROM offline_outbox WHERE json_valid(payload_json) AND operation_type IN (") +
                     SqliteConnection::placeholders(types.size()) + QLatin1Char(')'),
                 args);
    const SqlRows queued = co_await reading;
    QueuedTodoWrites writes;
    const QString clearType = outbox::typeText(OperationType::clearGameTodos);
    for (const Json &row : queued) {
        // A to-do id takes precedence. Only a clear operation without one marks its whole game,
        // and a row that has neither is passed over.
        if (row["todo_id"].is_string()) {
            writes.todoIds.insert(QString::fromStdString(row["todo_id"].get<std::string>()));
        } else if (row["operation_type"] == clearType.toStdString() && row["game_id"].is_string()) {
            writes.clearedGames.insert(QString::fromStdString(row["game_id"].get<std::string>()));
        }
    }
    // Without to-do ids there is nothing to look up in the table, but the cleared games found so
    // far are still returned.
    if (writes.todoIds.isEmpty()) {
        co_return writes;
    }
    Json ids = Json::array();
    for (const QString &id : writes.todoIds) {
        ids.push_back(text(id));
    }
    auto rows = db.query(QStringLiteral("SELECT * FROM offline_game_todos WHERE id IN (") +
                             SqliteConnection::placeholders(writes.todoIds.size()) + QLatin1Char(')'),
                         ids);
    const SqlRows found = co_await rows;
    writes.todos = local_db_detail::mapRows(found, &LocalDbMapper::gameTodoFromRow);
    co_return writes;
}

// The key must equal the one that the writes below return, or the stream would miss their changes.
// The callback holds a plain pointer to this store, so the store has to be alive whenever the
// stream reads again.
WatchStream<std::vector<GameTodo>> GameTaskStore::watchGameTodos(QString gameId) {
    return WatchStream<std::vector<GameTodo>>(changes(), QStringLiteral("game_todos:") + gameId,
                                              [this, gameId] { return getGameTodos(gameId); });
}

QCoro::Task<void> GameTaskStore::replaceGameTodos(QString gameId, std::vector<GameTodo> todos,
                                                  std::optional<GameDownloadStamp> downloadStamp, DbContext context) {
    std::vector<Json> rows = local_db_detail::toRows(todos, &LocalDbMapper::gameTodoToRow);
    // The operation types come from the same call as in getQueuedTodoWrites, so both agree on what
    // counts as a queued to-do change. The key prefix is the one watchGameTodos listens to.
    auto replacing =
        replaceGameRows(kGameTodosTable, gameId, std::move(rows), outbox::typesChanging(outbox::gameTodoRows),
                        std::move(downloadStamp), QStringLiteral("game_todos:"), context);
    co_await replacing;
}

// Stores the to-do's row, then records the change for sending: an edit is merged into a create
// still in the queue where possible, otherwise the change gets its own outbox row. If create M1 is
// queued and edit M2 merges into it, M1 stays in the outbox with the new text and M2 gets no row.
QCoro::Task<void> GameTaskStore::applyLocalTodoUpsert(bool create, QString mutationId, QString organizationId,
                                                      GameTodo todo, QString viewerId) {
    const QString now = nowText();
    const outbox::payloads::UpsertGameTodo edit = todoPayload(create, mutationId, organizationId, todo);
    const outbox::QueuedPayload change = edit;
    const Json row = LocalDbMapper::gameTodoToRow(todo);
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.insert(kGameTodosTable, row, ConflictRule::replace);
        // An edit merges into a queued create only; the create keeps its mutation id and stays a
        // create, which expects no assignment.
        const std::function<std::optional<outbox::payloads::UpsertGameTodo>(const outbox::payloads::UpsertGameTodo &)>
            merge =
                [&edit](
                    const outbox::payloads::UpsertGameTodo &queued) -> std::optional<outbox::payloads::UpsertGameTodo> {
            if (!queued.isCreate) {
                return std::nullopt;
            }
            // Starting from the edit gives the merged create the newest text, done state and
            // assignment. Only the three fields set below follow the create.
            outbox::payloads::UpsertGameTodo merged = edit;
            merged.mutationId = queued.mutationId;
            merged.expectedAssignmentRevision.reset();
            merged.isCreate = true;
            return merged;
        };
        // A create skips the merge and gets its own row. The base revision passed beside the
        // payload repeats the payload's expected assignment revision, and reconcileGameTodoId
        // keeps the two equal when it changes them.
        if (create || !foldIntoQueuedCreate(c, todo.id, now, merge)) {
            insertOutboxRow(c,
                            recordOperation(change, mutationId, viewerId, organizationId,
                                            create ? std::nullopt : std::optional<qint64>(todo.assignmentRevision),
                                            todo.gameId),
                            now);
        }
        return QStringList{QStringLiteral("game_todos:") + todo.gameId};
    });
    co_await writing;
}

// Removes the to-do's row and its cached entity row, then queues the delete. The delete gets its
// own outbox row even if a create or edit of the same to-do is still queued. Two keys are returned
// because two tables changed.
QCoro::Task<void> GameTaskStore::applyLocalTodoDelete(QString mutationId, QString organizationId, GameTodo todo,
                                                      QString viewerId) {
    const QString now = nowText();
    const outbox::QueuedPayload payload = outbox::payloads::DeleteGameTodo{{}, todo.id, todo.gameId, organizationId};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.remove(kGameTodosTable, QStringLiteral("id = ?"), Json::array({text(todo.id)}));
        deleteCacheRow(c, viewerId, organizationId, QStringLiteral("game_todos"), todo.id);
        insertOutboxRow(
            c, recordOperation(payload, mutationId, viewerId, organizationId, todo.assignmentRevision, todo.gameId),
            now);
        return QStringList{QStringLiteral("game_todos:") + todo.gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_todos"))};
    });
    co_await writing;
}

// Settles the id after a create: first the other queued operations are moved to the backend's id,
// then the local row. The row comes second because its final content depends on whether a queued
// upsert was found.
QCoro::Task<void> GameTaskStore::reconcileGameTodoId(QString operationId, QString localTodoId, GameTodo backendTodo,
                                                     DbContext context) {
    const Json backendRow = LocalDbMapper::gameTodoToRow(backendTodo);
    const auto write = [=](SqliteConnection &c) {
        const QStringList keys{QStringLiteral("game_todos:") + backendTodo.gameId};
        // Once the operation has left the outbox nothing is changed, so repeating the call later
        // does not overwrite newer local state.
        if (c.query(QStringLiteral("SELECT id FROM offline_outbox WHERE id = ?"), Json::array({text(operationId)}))
                .empty()) {
            return keys;
        }
        const SqlRows local = c.query(QStringLiteral("SELECT * FROM offline_game_todos WHERE id = ? LIMIT 1"),
                                      Json::array({text(localTodoId)}));
        // Leaves out the operation being settled and the dead ones, which keep the local id.
        const SqlRows queued =
            c.query(QStringLiteral("SELECT id, operation_type, status, attempt_count, payload_json FROM offline_outbox "
                                   "WHERE aggregate_id = ? AND id != ? AND status != ?"),
                    Json::array({text(localTodoId), text(operationId), "dead"}));
        bool upsertSeen = false;
        for (const Json &operation : queued) {
            const Json &stored = operation["payload_json"];
            if (!stored.is_string()) {
                // This is thrown outside underBackendId's own try block, so it stops the whole
                // settling instead of skipping one operation.
                throw JsonTypeError(QStringLiteral("Queued payload is not text"));
            }
            // A later upsert was never sent while this one was queued: pending, or "sending" when
            // the worker claimed it ahead and sends it as stored once this one is acknowledged.
            const QString status = textOf(operation["status"]);
            const bool neverSent = (status == QStringLiteral("pending") || status == QStringLiteral("sending")) &&
                                   numberAsInteger(operation, "attempt_count").value_or(0) == 0;
            const std::optional<qint64> localRevision =
                local.empty() ? std::nullopt : numberAsInteger(local.front(), "assignment_revision");
            // The revision is adopted only if a local row exists. Without that condition a missing
            // row would give an empty revision, which would match an upsert that expects none.
            const std::optional<TodoUnderBackendId> moved = underBackendId(
                textOf(operation["operation_type"]), Json::parse(stored.get<std::string>(), nullptr, false),
                localTodoId, backendTodo, neverSent && !local.empty(), localRevision);
            if (!moved) {
                continue;
            }
            upsertSeen = upsertSeen || moved->baseRevision.has_value();
            // The aggregate id and the payload change in one update, so the row never names two
            // different to-dos. A delete keeps its stored base revision.
            Json values{{"aggregate_id", text(backendTodo.id)}, {"payload_json", moved->payload.stored().dump()}};
            if (moved->baseRevision) {
                values["base_revision"] = *moved->baseRevision;
            }
            c.update(QStringLiteral("offline_outbox"), values, QStringLiteral("id = ?"),
                     Json::array({operation["id"]}));
        }
        // A to-do deleted here meanwhile has no local row, and none is inserted, so it does not
        // reappear.
        if (!local.empty()) {
            if (localTodoId != backendTodo.id) {
                c.remove(kGameTodosTable, QStringLiteral("id = ?"), Json::array({text(localTodoId)}));
            }
            // If the text was changed to "Buy milk" while the create was queued and the backend
            // answers with id b7 and revision 3, the row keeps "Buy milk" under b7 with revision
            // 3. With no queued upsert the backend's row replaces it entirely.
            if (upsertSeen) {
                // The local state still carries edits that are queued.
                Json moved = local.front();
                moved["id"] = text(backendTodo.id);
                moved["assignment_revision"] = backendTodo.assignmentRevision;
                c.insert(kGameTodosTable, moved, ConflictRule::replace);
            } else {
                c.insert(kGameTodosTable, backendRow, ConflictRule::replace);
            }
        }
        return keys;
    };
    auto writing = runLocalWrite(write, context);
    co_await writing;
}

} // namespace quorvel
