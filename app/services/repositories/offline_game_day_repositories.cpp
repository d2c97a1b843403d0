/*
 * Turns edits to a game's log, to-dos and chat into local writes that are queued for sending. Each
 * public write method checks the lease through its _context, prepares the record or request where
 * one is needed, and hands it to a local store with the viewer's id and a fresh id for the
 * operation. The worker is woken only after the store's task has finished, so the queued operation
 * is already there for it. Creating and updating log entries and to-dos end in a private commit;
 * the other writes call their store directly.
 */
#include "services/repositories/offline_game_day_repositories.h"

#include "models/game_time_calculator.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/game_task_store.h"

namespace quorvel {

// --- game log

QCoro::Task<void> OfflineGameLogRepository::commit(GameLog entry, bool create, QString organizationId) {
    // The id made here names the write, not the entry, which brings its own in entry.id. If the
    // store's task throws, the co_await passes the exception on and the worker is not woken. The
    // lease is not checked here, so create and update must do that before they call.
    auto writing = _context.localDb->logs().applyLocalGameLogUpsert(create, entry, OfflineWriteContext::newId(),
                                                                    organizationId, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

QCoro::Task<GameLog> OfflineGameLogRepository::create(GameLog draft, Game game) {
    // Taken before the draft is moved from below, as its fields should not be relied on
    // afterwards.
    const Timestamp at = draft.occurredAt.toUtc();
    _context.ensureAllowed();
    GameLog entry = std::move(draft);
    // An id of nothing but spaces counts as none. An id the caller has chosen is kept.
    if (entry.id.trimmed().isEmpty()) {
        entry.id = OfflineWriteContext::newId();
    }
    entry.gameId = game.id;
    // No reporter is no member: an empty id would reach the backend as an id that names nobody.
    if (entry.memberId && entry.memberId->trimmed().isEmpty()) {
        entry.memberId.reset();
    }
    entry.createdAt = at;
    entry.occurredAt = at;
    const std::optional<qint64> clock = GameTimeCalculator::calculate(game, at);
    // With a calculated 1830 and a draft of 1800 the entry gets 1830; with no calculated time it
    // keeps 1800. A calculated 0 still wins, since the test asks whether there is a value, not
    // what it is.
    entry.gameTimeSeconds = clock ? clock : entry.gameTimeSeconds;
    entry.gameTimeSource = GameTimeSource::automatic;
    // A clip joins the entry through its own upload, once the entry exists.
    entry.audioPath.reset();
    auto committing = commit(entry, true, game.organizationId);
    co_await committing;
    co_return entry;
}

// Starts from the entry as passed in and changes only what the arguments ask for. Unit and member
// have flags of their own because an empty optional alone cannot tell "leave it" from "remove it".
// The message has no flag: an absent one means no change, an empty one replaces the text.
QCoro::Task<GameLog> OfflineGameLogRepository::update(GameLog entry, std::optional<Timestamp> occurredAt,
                                                      QString organizationId, UpdateOptions options) {
    _context.ensureAllowed();
    std::optional<Game> game;
    // The game serves only to work out the match time again, so it is not read when the time stays
    // the same.
    if (occurredAt) {
        auto reading = _context.localDb->games().getGameById(entry.gameId);
        game = co_await reading;
    }
    GameLog updated = entry;
    if (options.updateUnit) {
        updated.unitId = options.unitId;
        // The event type follows the unit: setting a unit makes the entry a unit_log, removing it
        // makes it a game_event. Both must change together or the entry would contradict itself.
        updated.eventType = options.unitId ? QStringLiteral("unit_log") : QStringLiteral("game_event");
    }
    if (options.updateMember) {
        updated.memberId = options.memberId;
    }
    if (options.message) {
        updated.message = *options.message;
    }
    if (occurredAt) {
        updated.occurredAt = occurredAt->toUtc();
        updated.gameTimeSource = GameTimeSource::automatic;
        // When the local store has no such game there is nothing to calculate from, and the entry
        // keeps its earlier seconds.
        if (game) {
            updated.gameTimeSeconds = GameTimeCalculator::calculate(*game, updated.occurredAt);
        }
    }
    auto committing = commit(updated, false, organizationId);
    co_await committing;
    co_return updated;
}

QCoro::Task<void> OfflineGameLogRepository::remove(GameLog entry, QString organizationId) {
    _context.ensureAllowed();
    auto writing = _context.localDb->logs().applyLocalGameLogDelete(entry, OfflineWriteContext::newId(), organizationId,
                                                                    _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

// One store call under one operation id covers the game's whole log, however many entries it
// holds.
QCoro::Task<void> OfflineGameLogRepository::clear(QString gameId, QString organizationId) {
    _context.ensureAllowed();
    auto writing = _context.localDb->logs().applyLocalGameLogsClear(gameId, OfflineWriteContext::newId(),
                                                                    organizationId, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

// Gathers the entries to add, the log ids to remove and both pairs of scores into one request
// under one mutation id, so the store receives the correction as a unit. The scores are passed on
// as given, and the returned game is the store's result, not one computed here.
QCoro::Task<Game> OfflineGameLogRepository::correctScore(std::vector<Json> additions, qint64 expectedGuest,
                                                         qint64 expectedHome, QString gameId, QString memberId,
                                                         QStringList removeLogIds, qint64 targetGuest,
                                                         qint64 targetHome) {
    ScoreCorrectionRequest request;
    request.mutationId = OfflineWriteContext::newId();
    // An addition that already has a client_id keeps it; a missing or null one gets a new id. Of
    // three additions where only the first has one, the second and third receive different ids.
    // The list is this coroutine's own copy, so the filled-in ids do not show in the caller's.
    for (Json &addition : additions) {
        if (!addition.contains("client_id") || addition["client_id"].is_null()) {
            addition["client_id"] = OfflineWriteContext::newId().toStdString();
        }
    }
    _context.ensureAllowed();
    request.additions = std::move(additions);
    request.expectedGuest = expectedGuest;
    request.expectedHome = expectedHome;
    request.gameId = gameId;
    request.memberId = memberId;
    request.removeLogIds = removeLogIds;
    request.targetGuest = targetGuest;
    request.targetHome = targetHome;
    request.viewerId = _context.viewerId();
    auto writing = _context.localDb->games().applyLocalScoreCorrection(request);
    Game game = co_await writing;
    _context.wakeWorker();
    co_return game;
}

// Goes through the game store, not the log store that update uses. The caller gives only the log
// id, so the returned entry has to come from the store.
QCoro::Task<GameLog> OfflineGameLogRepository::updateStructuredEventTime(QString logId, Timestamp occurredAt) {
    _context.ensureAllowed();
    auto writing = _context.localDb->games().applyLocalStructuredEventTime(logId, OfflineWriteContext::newId(),
                                                                           occurredAt, _context.viewerId());
    GameLog entry = co_await writing;
    _context.wakeWorker();
    co_return entry;
}

// --- to-dos

QCoro::Task<void> OfflineTodoRepository::commit(GameTodo todo, bool create, QString organizationId) {
    auto writing = _context.localDb->tasks().applyLocalTodoUpsert(create, OfflineWriteContext::newId(), organizationId,
                                                                  todo, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

QCoro::Task<GameTodo> OfflineTodoRepository::create(std::optional<QString> assignedMemberId, QString gameId,
                                                    bool isPrivate, QString memberId, QString organizationId,
                                                    QString text) {
    _context.ensureAllowed();
    // Read once, so a new to-do has exactly the same creation and change time.
    const Timestamp now = _context.nowUtc();
    GameTodo todo;
    todo.id = OfflineWriteContext::newId();
    todo.gameId = gameId;
    todo.text = text;
    todo.createdAt = now;
    todo.updatedAt = now;
    todo.assignedMemberId = assignedMemberId;
    todo.createdByMemberId = memberId;
    todo.isPrivate = isPrivate;
    // A to-do created with an assignee starts at revision 1, one without at 0.
    todo.assignmentRevision = assignedMemberId ? 1 : 0;
    auto committing = commit(todo, true, organizationId);
    co_await committing;
    co_return todo;
}

QCoro::Task<GameTodo> OfflineTodoRepository::update(QString organizationId, GameTodo todo, UpdateOptions options) {
    GameTodoChanges changes;
    changes.done = options.done;
    changes.text = options.text;
    changes.isPrivate = options.isPrivate;
    changes.updatedAt = _context.nowUtc();
    changes.assignedMemberId = options.assignedMemberId;
    // Clearing needs both the flag and no member. Flag set without a member: clear. Flag set with
    // a member: no clear, the member is passed on. Flag not set: no clear, so a change of text
    // alone does not ask for the assignee's removal.
    changes.clearAssignedMember = options.updateAssignment && !options.assignedMemberId;
    const GameTodo updated = todo.copyWith(changes);
    _context.ensureAllowed();
    auto committing = commit(updated, false, organizationId);
    co_await committing;
    co_return updated;
}

QCoro::Task<void> OfflineTodoRepository::remove(QString organizationId, GameTodo todo) {
    _context.ensureAllowed();
    auto writing = _context.localDb->tasks().applyLocalTodoDelete(OfflineWriteContext::newId(), organizationId, todo,
                                                                  _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

// --- chat

QCoro::Task<GameChatMessage> OfflineChatRepository::create(QString gameId, QString memberId, QString memberName,
                                                           QString message, QString organizationId) {
    _context.ensureAllowed();
    const Timestamp now = _context.nowUtc();
    // Filled by position, with several neighbouring strings: a change in the order of the fields
    // could still compile and put values in the wrong place. The first id is the message's own;
    // the store call below gets a second one for the operation.
    const GameChatMessage created{OfflineWriteContext::newId(), gameId, memberId, memberName, message, now, now};
    auto writing = _context.localDb->chat().applyLocalChatUpsert(true, created, OfflineWriteContext::newId(),
                                                                 organizationId, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
    co_return created;
}

QCoro::Task<GameChatMessage> OfflineChatRepository::update(GameChatMessage message, QString organizationId,
                                                           QString text) {
    _context.ensureAllowed();
    // Works on a copy in which only the text and the change time differ, so the id, author and
    // creation time stay as they were.
    GameChatMessage updated = message;
    updated.message = text;
    updated.updatedAt = _context.nowUtc();
    auto writing = _context.localDb->chat().applyLocalChatUpsert(false, updated, OfflineWriteContext::newId(),
                                                                 organizationId, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
    co_return updated;
}

QCoro::Task<void> OfflineChatRepository::remove(GameChatMessage message, QString organizationId) {
    _context.ensureAllowed();
    auto writing = _context.localDb->chat().applyLocalChatDelete(message, OfflineWriteContext::newId(), organizationId,
                                                                 _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

QCoro::Task<void> OfflineChatRepository::clear(QString gameId, QString organizationId) {
    _context.ensureAllowed();
    auto writing = _context.localDb->chat().applyLocalChatClear(gameId, OfflineWriteContext::newId(), organizationId,
                                                                _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

} // namespace quorvel
