// Local writes of a game's records: log entries, to-dos, chat messages, and the organisation's
// units with their deployment in a game.
#include "services/local_db/local_database_detail.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/supabase/outbox_payloads_catalogue.h"

#include "services/service_errors.h"

#include <QUuid>

namespace quorvel {

using namespace local_writes;

namespace {

using local_db_detail::text;

// An unset value becomes null and its key stays in the payload or row. An empty string remains an
// empty string, so the two can be told apart.
Json optionalText(const std::optional<QString> &value) {
    return value ? Json(text(*value)) : Json(nullptr);
}

Json optionalNumber(const std::optional<qint64> &value) {
    return value ? Json(*value) : Json(nullptr);
}

// The typed tables. Where a write also touches the entity cache, the same records go there under
// the name without "offline_", such as "game_logs" for offline_game_logs.
const QString kLogRows = QStringLiteral("offline_game_logs");
const QString kTodoRows = QStringLiteral("offline_game_todos");
const QString kChatRows = QStringLiteral("offline_game_chat_messages");
const QString kUnitRows = QStringLiteral("offline_units");
const QString kGameUnitRows = QStringLiteral("offline_game_units");

// The list holds clearGameLogs itself, so a second clear takes the place of one still queued.
// Queued operations of other kinds, such as the game's to-dos, are not affected by a clear of the
// log.
const QStringList kLogClearTypes =
    outbox::typeTexts({OperationType::createGameLog, OperationType::updateGameLog, OperationType::deleteGameLog,
                       OperationType::clearGameLogs, OperationType::uploadAudio, OperationType::retranscribeAudio,
                       OperationType::deleteGameLogAudio, OperationType::uploadGameFile});
// Creates and updates of the entry are missing on purpose of order: they stay queued with their
// earlier created_at, and the delete is queued after them.
const QStringList kEntryMediaTypes =
    outbox::typeTexts({OperationType::uploadAudio, OperationType::retranscribeAudio, OperationType::uploadGameFile});
// All four kinds carry the game's id in their payload, which is why the chat clear can find them
// by game alone.
const QStringList kChatClearTypes =
    outbox::typeTexts({OperationType::createGameChatMessage, OperationType::updateGameChatMessage,
                       OperationType::deleteGameChatMessage, OperationType::clearGameChatMessages});

// Carries the complete entry for a create as well as for an update. That is what lets the payload
// of an edit stand in for the payload of a queued create without merging. Unset fields are sent as
// null, and the time is converted to UTC first.
Json gameLogPayload(const GameLog &entry, const QString &organizationId) {
    return Json{{"id", text(entry.id)},
                {"gameId", text(entry.gameId)},
                {"organizationId", text(organizationId)},
                {"unitId", optionalText(entry.unitId)},
                {"memberId", optionalText(entry.memberId)},
                {"eventType", text(entry.eventType)},
                {"message", text(entry.message)},
                {"occurredAt", text(entry.occurredAt.toUtc().toIso8601())},
                {"gameTimeSeconds", optionalNumber(entry.gameTimeSeconds)},
                {"eventCode", optionalText(entry.eventCode)},
                {"teamSide", optionalText(entry.teamSide)},
                {"scoreHome", optionalNumber(entry.scoreHome)},
                {"scoreGuest", optionalNumber(entry.scoreGuest)},
                {"penaltyScoreHome", optionalNumber(entry.penaltyScoreHome)},
                {"penaltyScoreGuest", optionalNumber(entry.penaltyScoreGuest)},
                {"isTimeMarker", entry.isTimeMarker}};
}

// Creates and edits share one operation type and differ only in the last two keys. An edit names
// the assignment revision it started from; a create has none to name and sends null. The merge in
// applyLocalTodoUpsert has to restore exactly this form of a create.
Json todoPayload(bool create, const QString &mutationId, const QString &organizationId, const GameTodo &todo) {
    return Json{{"mutationId", text(mutationId)},
                {"todoId", text(todo.id)},
                {"gameId", text(todo.gameId)},
                {"organizationId", text(organizationId)},
                {"text", text(todo.text)},
                {"done", todo.done},
                {"assignedMemberId", optionalText(todo.assignedMemberId)},
                {"createdByMemberId", optionalText(todo.createdByMemberId)},
                {"isPrivate", todo.isPrivate},
                {"expectedAssignmentRevision", create ? Json(nullptr) : Json(todo.assignmentRevision)},
                {"isCreate", create}};
}

// Holds the full message for create and update alike, so an edit can replace the payload of a
// queued create as it is. Both times are converted to UTC.
Json chatPayload(const GameChatMessage &message, const QString &organizationId) {
    return Json{{"id", text(message.id)},
                {"gameId", text(message.gameId)},
                {"organizationId", text(organizationId)},
                {"memberId", text(message.memberId)},
                {"memberName", text(message.memberName)},
                {"message", text(message.message)},
                {"createdAt", text(message.createdAt.toUtc().toIso8601())},
                {"updatedAt", text(message.updatedAt.toUtc().toIso8601())}};
}

Json unitPayload(bool create, const Unit &unit) {
    // The unit's id stands under both "id" and "unitId". The payload of applyLocalUnitDelete uses
    // "unitId" only.
    Json payload{{"id", text(unit.id)}, {"unitId", text(unit.id)}, {"organizationId", text(unit.organizationId)}};
    outbox_payloads::appendUnitFields(payload, outbox_payloads::UnitFields{unit.name, unit.icon, unit.description,
                                                                           unit.abbreviation, unit.defaultResponsible,
                                                                           unit.phoneNumber, unit.iconUrl});
    payload["createdAt"] = text(unit.createdAt.toUtc().toIso8601());
    // An update writes every optional field, empty ones included.
    payload["replaceAll"] = !create;
    return payload;
}

// Lenient, unlike payloadBaseRevision: a missing key, null and a number written as text all give
// none, and the caller decides whether that is an error. 2.0 gives 2, and 2.7 is cut to 2 as well.
std::optional<qint64> numberAsInteger(const Json &row, const char *key) {
    auto it = row.find(key);
    if (it == row.end() || !it->is_number()) {
        return std::nullopt;
    }
    return static_cast<qint64>(it->get<double>());
}

// A missing key and a null both give an empty string, so callers need a single isEmpty() check. A
// numeric id comes back as its digits.
QString keyOfRow(const Json &row, const char *key) {
    auto it = row.find(key);
    return it == row.end() ? QString() : textOf(*it);
}

} // namespace

// The frame around the writes below: it finds the database for the context, runs the closure in
// one transaction and then announces the keys the closure returned. If the closure throws, the
// exception passes through the await and no key is announced. The closure must own what it uses,
// since it runs while this coroutine is suspended.
QCoro::Task<void> LocalDatabaseService::runLocalWrite(std::function<QStringList(SqliteConnection &)> write,
                                                      DbContext context) {
    // The task is kept in a named local, which lives in the coroutine's frame until the await is
    // over.
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    auto running = db.runInTransaction<QStringList>(std::move(write));
    const QStringList keys = co_await running;
    // Comes after the awaited transaction, so whoever reloads on a key reads the finished write
    // and not a state halfway through it.
    emitKeys(keys);
}

// --- log entries

QCoro::Task<void> LocalDatabaseService::applyLocalGameLogUpsert(bool create, GameLog entry, QString mutationId,
                                                                QString organizationId, QString viewerId) {
    // Taken once and before the write is handed over, so the operation is ordered by the time of
    // the call, not by when the worker gets to it. The parameters of these coroutines are taken by
    // value because a reference could dangle after the first suspension.
    const QString now = nowText();
    const Json payload = gameLogPayload(entry, organizationId);
    const Json row = LocalDbMapper::gameLogToRow(entry);
    // Captures by copy, as the closure runs on the database worker thread.
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // Written with replace, so the same line stores a new entry and overwrites an edited one.
        c.insert(kLogRows, row, ConflictRule::replace);
        // A create skips the fold and is always queued. An edit tries the fold first and is queued
        // only when that finds no suitable create. An entry created and edited twice before its
        // first attempt thus leaves one create with the latest content; once that create has been
        // tried, an edit becomes an updateGameLog row.
        if (create ||
            !foldIntoQueuedCreate(c, entry.id, outbox::typeText(OperationType::createGameLog), payload, now)) {
            // The last argument makes the operation wait behind its game, which may itself have
            // been created offline and still be queued.
            insertOutboxRow(c,
                            recordOperation(create ? OperationType::createGameLog : OperationType::updateGameLog,
                                            mutationId, viewerId, organizationId, payload, std::nullopt, entry.gameId),
                            now);
        }
        return QStringList{QStringLiteral("game_logs:") + entry.gameId};
    });
    co_await writing;
}

QCoro::Task<void> LocalDatabaseService::applyLocalGameLogDelete(GameLog entry, QString mutationId,
                                                                QString organizationId, QString viewerId) {
    const QString now = nowText();
    // The ids are enough for a delete; the entry's content is not needed any more.
    const Json payload{
        {"id", text(entry.id)}, {"gameId", text(entry.gameId)}, {"organizationId", text(organizationId)}};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // Only this entry's queued media go; the game's other entries keep theirs.
        removeSupersededOperations(c, entry.gameId, kEntryMediaTypes, {entry.id}, false);
        // The entry can exist as a typed row and as a cached row. Both have to go, or a reader of
        // the other one would still show it.
        c.remove(kLogRows, QStringLiteral("id = ?"), Json::array({text(entry.id)}));
        deleteCacheRow(c, viewerId, organizationId, QStringLiteral("game_logs"), entry.id);
        // Queued even when the entry's create has not been sent yet. That create stays in the
        // queue, and the delete follows it.
        insertOutboxRow(c,
                        recordOperation(OperationType::deleteGameLog, mutationId, viewerId, organizationId, payload,
                                        std::nullopt, entry.gameId),
                        now);
        // Two keys, because two stores changed: the game's typed entries and the viewer's cached
        // "game_logs" rows.
        return QStringList{QStringLiteral("game_logs:") + entry.gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_logs"))};
    });
    co_await writing;
}

QCoro::Task<void> LocalDatabaseService::applyLocalGameLogsClear(QString gameId, QString mutationId,
                                                                QString organizationId, QString viewerId) {
    const QString now = nowText();
    const Json payload{{"gameId", text(gameId)}, {"organizationId", text(organizationId)}};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // Has to come first: the ids are read from rows deleted a few lines further down. They are
        // needed twice, for queued operations that name only an entry and for the audio rows,
        // which are found by entry id.
        const QSet<QString> logIds = collectGameLogIds(c, gameId, organizationId, viewerId);
        // Has to run before the new operation is inserted. The list contains clearGameLogs, so the
        // other way round this call would remove the clear it is meant to make room for.
        removeSupersededOperations(c, gameId, kLogClearTypes, logIds);
        c.remove(kLogRows, QStringLiteral("game_id = ?"), Json::array({text(gameId)}));
        deleteCachedGameRows(c, gameId, organizationId, QStringLiteral("game_logs"), viewerId);
        // Audio rows are matched by the entry they belong to and not by the game, hence the ids
        // collected at the start.
        deleteCachedAudioRows(c, logIds, organizationId, viewerId);
        insertOutboxRow(c, recordOperation(OperationType::clearGameLogs, mutationId, viewerId, organizationId, payload),
                        now);
        return QStringList{QStringLiteral("game_logs:") + gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_logs"))};
    });
    co_await writing;
}

// Edits an entry whose create operation is known by its id. The create is rewritten in place while
// it is untouched; once it has been tried, the edit is queued as a separate update. The payload is
// stored as given in both cases, so it has to hold the complete entry.
QCoro::Task<void> LocalDatabaseService::applyPendingGameLogEdit(Json payload, GameLog entry, QString operationId) {
    const Json row = LocalDbMapper::gameLogToRow(entry);
    const QString now = nowText();
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        const QString notFound = QStringLiteral("Pending game log create operation not found");
        const SqlRows found =
            c.query(QStringLiteral("SELECT * FROM offline_outbox WHERE id = ? AND operation_type = ? LIMIT 1"),
                    Json::array({text(operationId), outbox::typeText(OperationType::createGameLog)}));
        // Thrown before the local row is written, so the entry does not change on the device
        // without an operation that would carry the change to the backend.
        if (found.empty()) {
            throw StateError(notFound);
        }
        const Json &create = found.front();
        const std::optional<qint64> attempts = numberAsInteger(create, "attempt_count");
        // Pending alone is not enough: a create that failed once and waits for its retry is
        // pending with attempt_count 1, and the backend may have received it already. A missing
        // count is read as 0.
        const bool attempted = textOf(create["status"]) != QStringLiteral("pending") || attempts.value_or(0) > 0;
        c.insert(kLogRows, row, ConflictRule::replace);
        if (attempted) {
            // Starts from the create's row so that viewer, organisation, aggregate and
            // dependencies carry over unchanged. What belongs to one operation only is set anew:
            // the id, the type, the payload, the times and the attempt state.
            Json copy = create;
            copy["id"] = text(QUuid::createUuid().toString(QUuid::WithoutBraces));
            copy["operation_type"] = outbox::typeText(OperationType::updateGameLog);
            copy["payload_json"] = payload.dump();
            // A new created_at places the update after the create it builds on. Keeping the copied
            // time would leave the order of the two open.
            copy["created_at"] = text(now);
            copy["updated_at"] = text(now);
            copy["next_attempt_at"] = text(now);
            copy["status"] = "pending";
            copy["attempt_count"] = 0;
            copy["last_error"] = nullptr;
            copy["dead_letter_at"] = nullptr;
            c.insert(QStringLiteral("offline_outbox"), copy);
        } else {
            // created_at is left alone, so the create keeps its place in the queue. attempt_count
            // needs no reset, because this branch is reached only when it is zero or missing.
            const int changed =
                c.update(QStringLiteral("offline_outbox"),
                         Json{{"payload_json", payload.dump()},
                              {"updated_at", text(now)},
                              {"next_attempt_at", text(now)},
                              {"status", "pending"},
                              {"last_error", nullptr}},
                         QStringLiteral("id = ? AND operation_type = ?"),
                         Json::array({text(operationId), outbox::typeText(OperationType::createGameLog)}));
            // Anything but exactly one changed row means the edit did not reach the queue. The
            // exception then fails the write as a whole, the local row included.
            if (changed != 1) {
                throw StateError(notFound);
            }
        }
        return QStringList{QStringLiteral("game_logs:") + entry.gameId};
    });
    co_await writing;
}

// --- to-dos

QCoro::Task<void> LocalDatabaseService::applyLocalTodoUpsert(bool create, QString mutationId, QString organizationId,
                                                             GameTodo todo, QString viewerId) {
    // The mutation id goes into the payload as well as into the operation's id. When an edit is
    // folded into a queued create, the id of the edit is not used and that of the create remains.
    const QString now = nowText();
    const Json payload = todoPayload(create, mutationId, organizationId, todo);
    const Json row = LocalDbMapper::gameTodoToRow(todo);
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.insert(kTodoRows, row, ConflictRule::replace);
        // An edit merges into a queued create only; the create keeps its mutation id and the keys
        // the edit does not set.
        auto merge = [&payload](const Json &queued) -> std::optional<Json> {
            // Needed because creates and edits share the type upsertGameTodo: the row found may be
            // an earlier edit. A payload without isCreate counts as an edit too. Declining leads
            // to a separate operation for the new edit.
            if (!queued.is_object() || queued.value("isCreate", Json(false)) != Json(true)) {
                return std::nullopt;
            }
            // Starts from the queued payload and overwrites only the listed keys. With a queued
            // create of text "A" and an edit to "B", the result is still the create, under its own
            // mutation id, with text "B".
            Json merged = queued;
            for (const char *key : {"todoId", "gameId", "organizationId", "text", "done", "assignedMemberId",
                                    "createdByMemberId", "isPrivate"}) {
                merged[key] = payload[key];
            }
            // The payload of the edit carries a revision here, but the backend has no revision yet
            // of a to-do that is still to be created.
            merged["expectedAssignmentRevision"] = nullptr;
            merged["isCreate"] = true;
            return merged;
        };
        if (create ||
            !foldIntoQueuedCreate(c, todo.id, outbox::typeText(OperationType::upsertGameTodo), payload, now, merge)) {
            // For an edit the base revision equals expectedAssignmentRevision in the payload: an
            // edit made at revision 3 queues 3 in both places. reconcileGameTodoId keeps the two
            // equal when it changes one.
            insertOutboxRow(
                c,
                recordOperation(OperationType::upsertGameTodo, mutationId, viewerId, organizationId, payload,
                                create ? std::nullopt : std::optional<qint64>(todo.assignmentRevision), todo.gameId),
                now);
        }
        return QStringList{QStringLiteral("game_todos:") + todo.gameId};
    });
    co_await writing;
}

QCoro::Task<void> LocalDatabaseService::applyLocalTodoDelete(QString mutationId, QString organizationId, GameTodo todo,
                                                             QString viewerId) {
    const QString now = nowText();
    // The payload names no revision. The one the delete started from travels in the operation's
    // base revision.
    const Json payload{
        {"todoId", text(todo.id)}, {"gameId", text(todo.gameId)}, {"organizationId", text(organizationId)}};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.remove(kTodoRows, QStringLiteral("id = ?"), Json::array({text(todo.id)}));
        // Removes the cached copy along with the typed row, so the to-do does not come back from
        // the cache.
        deleteCacheRow(c, viewerId, organizationId, QStringLiteral("game_todos"), todo.id);
        insertOutboxRow(c,
                        recordOperation(OperationType::deleteGameTodo, mutationId, viewerId, organizationId, payload,
                                        todo.assignmentRevision, todo.gameId),
                        now);
        return QStringList{QStringLiteral("game_todos:") + todo.gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_todos"))};
    });
    co_await writing;
}

// Carries a to-do over from its local id to the one the backend gave it, in the queued operations
// as well as in the local table. Both happen in one transaction, so no later operation is left
// pointing at an id that is gone.
QCoro::Task<void> LocalDatabaseService::reconcileGameTodoId(QString operationId, QString localTodoId,
                                                            GameTodo backendTodo, DbContext context) {
    const Json backendRow = LocalDbMapper::gameTodoToRow(backendTodo);
    const auto write = [=](SqliteConnection &c) {
        const QStringList keys{QStringLiteral("game_todos:") + backendTodo.gameId};
        // If the operation has left the queue, for instance removed in the meantime, its answer
        // changes nothing here. The key is still returned, which costs a reload at most.
        if (c.query(QStringLiteral("SELECT id FROM offline_outbox WHERE id = ?"), Json::array({text(operationId)}))
                .empty()) {
            return keys;
        }
        // Read before anything is rewritten, because its assignment_revision tells which queued
        // edits were made on the state the answered operation left behind.
        const SqlRows local = c.query(QStringLiteral("SELECT * FROM offline_game_todos WHERE id = ? LIMIT 1"),
                                      Json::array({text(localTodoId)}));
        // Finds the other operations of the same to-do. The answered one is left out, and so are
        // dead ones, which keep the old id.
        const SqlRows queued =
            c.query(QStringLiteral("SELECT id, operation_type, status, attempt_count, payload_json FROM offline_outbox "
                                   "WHERE aggregate_id = ? AND id != ? AND status != ?"),
                    Json::array({text(localTodoId), text(operationId), "dead"}));
        bool upsertSeen = false;
        for (const Json &operation : queued) {
            const Json &stored = operation["payload_json"];
            if (!stored.is_string()) {
                throw JsonTypeError(QStringLiteral("Queued payload is not text"));
            }
            Json payload = json::parse(QByteArray::fromStdString(stored.get<std::string>()));
            // The aggregate id alone does not decide: a payload that names another to-do, or none,
            // is left as it is.
            if (!payload.is_object() || keyOfRow(payload, "todoId") != localTodoId) {
                continue;
            }
            payload["todoId"] = text(backendTodo.id);
            const bool upsert = textOf(operation["operation_type"]) == outbox::typeText(OperationType::upsertGameTodo);
            // Set before the test for unsent edits below, so an upsert that was already tried also
            // counts as a local change worth keeping.
            upsertSeen = upsertSeen || upsert;
            // A later upsert was never sent while this one was queued: pending, or "sending" when
            // the worker claimed it ahead and sends it as stored once this one is acknowledged.
            const QString status = textOf(operation["status"]);
            // Moves the expected revision forward only for an unsent edit made on the local state.
            // With a local revision of 2, an edit expecting 2 and an answer at 3, the edit now
            // expects 3; left at 2, it would name a revision the backend has passed. An edit that
            // expects another number keeps it, so a real conflict still shows.
            if (upsert && (status == QStringLiteral("pending") || status == QStringLiteral("sending")) &&
                numberAsInteger(operation, "attempt_count").value_or(0) == 0 && !local.empty() &&
                payload.value("expectedAssignmentRevision", Json(nullptr)) == local.front()["assignment_revision"]) {
                payload["expectedAssignmentRevision"] = backendTodo.assignmentRevision;
            }
            // The aggregate id has to move together with the payload, since later folds and this
            // function's own lookup search by it.
            Json values{{"aggregate_id", text(backendTodo.id)}, {"payload_json", payload.dump()}};
            // Only upserts mirror the expected revision in base_revision. A queued delete keeps
            // the base revision it was written with.
            if (upsert) {
                values["base_revision"] = payload.value("expectedAssignmentRevision", Json(nullptr));
            }
            c.update(QStringLiteral("offline_outbox"), values, QStringLiteral("id = ?"),
                     Json::array({operation["id"]}));
        }
        // Without a local row nothing is inserted, so a to-do deleted on the device meanwhile does
        // not reappear through the backend's answer.
        if (!local.empty()) {
            // With different ids the replace below would not touch the old row, and the to-do
            // would be listed twice.
            if (localTodoId != backendTodo.id) {
                c.remove(kTodoRows, QStringLiteral("id = ?"), Json::array({text(localTodoId)}));
            }
            if (upsertSeen) {
                // The local state still carries edits that are queued.
                Json moved = local.front();
                moved["id"] = text(backendTodo.id);
                // Content from the device, revision from the backend: the next edit then starts
                // from the number the backend now holds.
                moved["assignment_revision"] = backendTodo.assignmentRevision;
                c.insert(kTodoRows, moved, ConflictRule::replace);
            } else {
                // With no upsert left in the queue, the backend's version is the newest and
                // replaces the local row entirely.
                c.insert(kTodoRows, backendRow, ConflictRule::replace);
            }
        }
        return keys;
    };
    // Hands on the caller's context, so the write goes to the database the answered operation
    // belongs to.
    auto writing = runLocalWrite(write, context);
    co_await writing;
}

// --- chat

QCoro::Task<void> LocalDatabaseService::applyLocalChatUpsert(bool create, GameChatMessage message, QString mutationId,
                                                             QString organizationId, QString viewerId) {
    // Follows the same course as applyLocalGameLogUpsert: store the row, fold an edit into an
    // untried create, otherwise queue it.
    const QString now = nowText();
    const Json payload = chatPayload(message, organizationId);
    const Json row = LocalDbMapper::chatMessageToRow(message);
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.insert(kChatRows, row, ConflictRule::replace);
        // The payload replaces the queued one as a whole, which works because chatPayload fills in
        // every key for an edit too.
        if (create || !foldIntoQueuedCreate(c, message.id, outbox::typeText(OperationType::createGameChatMessage),
                                            payload, now)) {
            insertOutboxRow(
                c,
                recordOperation(create ? OperationType::createGameChatMessage : OperationType::updateGameChatMessage,
                                mutationId, viewerId, organizationId, payload, std::nullopt, message.gameId),
                now);
        }
        return QStringList{QStringLiteral("game_chat:") + message.gameId};
    });
    co_await writing;
}

QCoro::Task<void> LocalDatabaseService::applyLocalChatDelete(GameChatMessage message, QString mutationId,
                                                             QString organizationId, QString viewerId) {
    const QString now = nowText();
    const Json payload{
        {"id", text(message.id)}, {"gameId", text(message.gameId)}, {"organizationId", text(organizationId)}};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.remove(kChatRows, QStringLiteral("id = ?"), Json::array({text(message.id)}));
        // The cached copy is filed under "game_chat_messages", while the announced key for the
        // game starts with "game_chat:". The two names are not interchangeable.
        deleteCacheRow(c, viewerId, organizationId, QStringLiteral("game_chat_messages"), message.id);
        // A create or update of the message that is still queued is not removed; the delete goes
        // behind it.
        insertOutboxRow(c,
                        recordOperation(OperationType::deleteGameChatMessage, mutationId, viewerId, organizationId,
                                        payload, std::nullopt, message.gameId),
                        now);
        return QStringList{QStringLiteral("game_chat:") + message.gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_chat_messages"))};
    });
    co_await writing;
}

QCoro::Task<void> LocalDatabaseService::applyLocalChatClear(QString gameId, QString mutationId, QString organizationId,
                                                            QString viewerId) {
    const QString now = nowText();
    const Json payload{{"gameId", text(gameId)}, {"organizationId", text(organizationId)}};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // No message ids are needed, as the queued chat operations name their game. With an empty
        // set only the two lookups by game run. The call has to stay ahead of the insert below,
        // because the list includes clearGameChatMessages.
        removeSupersededOperations(c, gameId, kChatClearTypes, {});
        c.remove(kChatRows, QStringLiteral("game_id = ?"), Json::array({text(gameId)}));
        // Covers the cached rows of this viewer and organisation, while the line above it clears
        // the typed rows by game alone.
        deleteCachedGameRows(c, gameId, organizationId, QStringLiteral("game_chat_messages"), viewerId);
        insertOutboxRow(
            c, recordOperation(OperationType::clearGameChatMessages, mutationId, viewerId, organizationId, payload),
            now);
        return QStringList{QStringLiteral("game_chat:") + gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_chat_messages"))};
    });
    co_await writing;
}

// --- units

QCoro::Task<void> LocalDatabaseService::applyLocalUnitUpsert(bool create, QString mutationId, Unit unit,
                                                             QString viewerId) {
    // Units are written without a fold: an edit of a unit whose create is still queued adds an
    // updateUnit row behind it, so both are sent in turn.
    const QString now = nowText();
    const Json payload = unitPayload(create, unit);
    const Json row = LocalDbMapper::unitToRow(unit);
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.insert(kUnitRows, row, ConflictRule::replace);
        // Units belong to the organisation, so the operation waits behind no game, and the key
        // returned below names the organisation.
        insertOutboxRow(c,
                        recordOperation(create ? OperationType::createUnit : OperationType::updateUnit, mutationId,
                                        viewerId, unit.organizationId, payload),
                        now);
        return QStringList{QStringLiteral("units:") + unit.organizationId};
    });
    co_await writing;
}

QCoro::Task<void> LocalDatabaseService::applyLocalUnitDelete(QString mutationId, Unit unit, QString viewerId) {
    const QString now = nowText();
    const Json payload{{"unitId", text(unit.id)}, {"organizationId", text(unit.organizationId)}};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // Removes only the unit itself. Rows that deploy it in a game are not touched here.
        c.remove(kUnitRows, QStringLiteral("id = ?"), Json::array({text(unit.id)}));
        insertOutboxRow(
            c, recordOperation(OperationType::deleteUnit, mutationId, viewerId, unit.organizationId, payload), now);
        return QStringList{QStringLiteral("units:") + unit.organizationId};
    });
    co_await writing;
}

QCoro::Task<void> LocalDatabaseService::applyLocalGameUnitAssignments(QString gameId, std::vector<GameUnit> gameUnits,
                                                                      std::vector<Json> layoutRows, QString mutationId,
                                                                      QString organizationId, QString viewerId) {
    const QString now = nowText();
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // The given list is the complete deployment, so the old rows go first. Inserting alone
        // would leave units in the game that are no longer assigned.
        c.remove(kGameUnitRows, QStringLiteral("game_id = ?"), Json::array({text(gameId)}));
        deleteCachedGameRows(c, gameId, organizationId, QStringLiteral("game_units"), viewerId);
        deleteCachedGameRows(c, gameId, organizationId, QStringLiteral("game_unit_layouts"), viewerId);
        // Each unit's slot and layout row: the first layout row of the unit. The local row and the
        // queued assignment take the same one, so the device and the backend agree on the slot.
        QHash<QString, const Json *> firstRowOfUnit;
        // The map keeps pointers into layoutRows. They stay valid because the closure holds its
        // own copy of the vector, which does not change while it runs.
        for (const Json &layout : layoutRows) {
            const QString layoutId = keyOfRow(layout, "id");
            // The id is the key of the cached row, so a layout row without one cannot be stored.
            // The exception fails the whole write, the removals above included.
            if (layoutId.isEmpty()) {
                throw ArgumentError(QStringLiteral("Layout id is required"));
            }
            writeCacheRow(c, CacheRow{viewerId, organizationId, QStringLiteral("game_unit_layouts"), layoutId, layout},
                          now);
            const QString unitId = keyOfRow(layout, "unit_id");
            // A later row of the same unit is cached but does not count for the slot: with L1 at
            // position 2 and L2 at position 5 for one unit, the unit gets slot 2 and layout L1. A
            // row without a unit is cached as well and assigns nothing.
            if (!unitId.isEmpty() && !firstRowOfUnit.contains(unitId)) {
                firstRowOfUnit.insert(unitId, &layout);
            }
        }
        Json assignments = Json::array();
        for (const GameUnit &gameUnit : gameUnits) {
            const Json *layout = firstRowOfUnit.value(gameUnit.unitId, nullptr);
            // A unit without a layout row, or whose row has no numeric position, gets no slot, and
            // null is stored for it.
            const std::optional<qint64> slot = layout ? numberAsInteger(*layout, "position") : std::nullopt;
            Json row = LocalDbMapper::gameUnitToRow(gameUnit);
            row["position"] = optionalNumber(slot);
            c.insert(kGameUnitRows, row, ConflictRule::replace);
            Json data = gameUnit.toJson();
            // Cached before the two keys below are added, so the cached row holds the plain form
            // of the unit in the game, while the queued assignment also names its layout and slot.
            writeCacheRow(c, CacheRow{viewerId, organizationId, QStringLiteral("game_units"), gameUnit.id, data}, now);
            data["layout_id"] = layout ? Json(text(keyOfRow(*layout, "id"))) : Json(nullptr);
            data["position"] = optionalNumber(slot);
            assignments.push_back(std::move(data));
        }
        // With no units the assignments are an empty array, not a missing key, so taking the last
        // unit out of the game is sent as well.
        const Json payload{{"mutationId", text(mutationId)},
                           {"organizationId", text(organizationId)},
                           {"gameId", text(gameId)},
                           {"assignments", assignments}};
        insertOutboxRow(
            c, recordOperation(OperationType::assignGameUnits, mutationId, viewerId, organizationId, payload), now);
        return QStringList{QStringLiteral("game_units:") + gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_units")),
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_unit_layouts"))};
    });
    co_await writing;
}

// Saves only where the units stand; which units are in the game stays as it is. It asks more of a
// layout row than applyLocalGameUnitAssignments, which accepts rows without a unit or a position.
QCoro::Task<void> LocalDatabaseService::applyLocalGameUnitLayout(QString gameId, std::vector<Json> layoutRows,
                                                                 QString mutationId, QString organizationId,
                                                                 QString viewerId) {
    const QString now = nowText();
    const Json payload{{"mutationId", text(mutationId)},
                       {"organizationId", text(organizationId)},
                       {"gameId", text(gameId)},
                       {"layoutRows", Json(layoutRows)}};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        deleteCachedGameRows(c, gameId, organizationId, QStringLiteral("game_unit_layouts"), viewerId);
        // Clears every slot of the game first, so a unit that the new layout leaves out does not
        // keep its old position.
        c.update(kGameUnitRows, Json{{"position", nullptr}}, QStringLiteral("game_id = ?"),
                 Json::array({text(gameId)}));
        for (const Json &layout : layoutRows) {
            const QString layoutId = keyOfRow(layout, "id");
            const QString unitId = keyOfRow(layout, "unit_id");
            const std::optional<qint64> slot = numberAsInteger(layout, "position");
            // The test is whether a position is present, not its value, so slot 0 is valid. One
            // incomplete row fails the whole write, and the layout that was stored before stays.
            if (layoutId.isEmpty() || unitId.isEmpty() || !slot) {
                throw ArgumentError(QStringLiteral("Complete game unit layout row is required"));
            }
            auto updated = layout.find("updated_at");
            // Revision and update time come from the layout row itself and are not advanced here.
            // A missing or null updated_at stays null and does not turn into an empty text.
            writeCacheRow(
                c,
                CacheRow{viewerId, organizationId, QStringLiteral("game_unit_layouts"), layoutId, layout,
                         numberAsInteger(layout, "sync_revision"),
                         updated == layout.end() || updated->is_null() ? Json(nullptr) : Json(text(textOf(*updated)))},
                now);
            // Changes existing rows only: a layout row for a unit that is not in the game locally
            // matches nothing and creates no deployment.
            c.update(kGameUnitRows, Json{{"position", *slot}}, QStringLiteral("game_id = ? AND unit_id = ?"),
                     Json::array({text(gameId), text(unitId)}));
        }
        // Queued last, after the loop has accepted every row, with the same rows the device has
        // just stored.
        insertOutboxRow(
            c, recordOperation(OperationType::saveGameUnitLayout, mutationId, viewerId, organizationId, payload), now);
        return QStringList{QStringLiteral("game_units:") + gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_unit_layouts"))};
    });
    co_await writing;
}

} // namespace quorvel
