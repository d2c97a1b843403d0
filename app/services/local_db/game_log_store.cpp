// A game's log entries: reads, the watch, the downloaded list merged with the queued operations,
// and the local writes.
#include "services/local_db/game_log_store.h"

#include "services/core/service_errors.h"
#include "services/local_db/local_database_detail.h"
#include "services/local_db/local_database_schema_part.h"
#include "services/local_db/local_database_writes.h"
#include "services/local_db/local_db_mapper.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/media_payloads.h"
#include "services/outbox/payloads/todo_chat_payloads.h"

#include <QSet>
#include <QUuid>

namespace quorvel {

using namespace local_writes;

namespace {

using local_db_detail::argsOf;
using local_db_detail::kGameLogsTable;
using local_db_detail::numberAsInteger;
using local_db_detail::text;

// Types a clear of the game's log supersedes, media operations of its entries and earlier clears
// included. applyLocalGameLogsClear must therefore read the queued clears before it has these
// removed, and queue its own after.
const QStringList kLogClearTypes =
    outbox::typeTexts({OperationType::createGameLog, OperationType::updateGameLog, OperationType::deleteGameLog,
                       OperationType::clearGameLogs, OperationType::uploadAudio, OperationType::retranscribeAudio,
                       OperationType::deleteGameLogAudio, OperationType::uploadGameFile});
// The narrower list for a single entry: its uploads and retranscriptions. Its queued create and
// edits are not listed, so the delete is queued after them.
const QStringList kEntryMediaTypes =
    outbox::typeTexts({OperationType::uploadAudio, OperationType::retranscribeAudio, OperationType::uploadGameFile});

// Removed goal entries take their goals off the game's score, as the backend does when it
// archives them: score and goal entries agree before the removal is sent. Returns whether the
// game changed.
bool takeRemovedGoalsOffScore(SqliteConnection &c, const QString &gameId, const std::vector<GameLog> &removed,
                              const QString &viewerId, const QString &now) {
    // Counted by side before the game is read, so a removal without goals costs no query. A goal
    // whose side is neither home nor guest changes no score.
    qint64 home = 0;
    qint64 guest = 0;
    for (const GameLog &log : removed) {
        if (log.eventCode != QLatin1String("goal")) {
            continue;
        }
        home += log.teamSide == QLatin1String("home") ? 1 : 0;
        guest += log.teamSide == QLatin1String("guest") ? 1 : 0;
    }
    if (home == 0 && guest == 0) {
        return false;
    }
    const SqlRows rows =
        c.query(QStringLiteral("SELECT * FROM offline_games WHERE id = ? LIMIT 1"), Json::array({text(gameId)}));
    if (rows.empty()) {
        return false;
    }
    Game game = LocalDbMapper::gameFromRow(rows.front());
    // A missing score counts as 0 and the result stops at 0: two removed home goals take a score
    // of 3 to 1, and a score of 1 to 0.
    game.homeScore = std::max<qint64>(game.homeScore.value_or(0) - home, 0);
    game.guestScore = std::max<qint64>(game.guestScore.value_or(0) - guest, 0);
    // The game goes to its own table and through upsertOptimisticGameEntity in the same
    // transaction; gameChangeKeys names the readers of both.
    c.insert(QStringLiteral("offline_games"), LocalDbMapper::gameToRow(game), ConflictRule::replace);
    upsertOptimisticGameEntity(c, game, now, Json::object(), viewerId);
    return true;
}

// The entry's row and its queued create or update; an update folds into a queued create of the
// entry that was never attempted.
void storeEntryAndQueue(SqliteConnection &c, bool create, const GameLog &entry, const Json &row,
                        const QString &mutationId, const QString &organizationId, const QString &viewerId,
                        const QString &now) {
    // Stored before the queue is looked at: whether the edit is folded or queued by itself, the
    // local row is the same.
    c.insert(kGameLogsTable, row, ConflictRule::replace);
    const outbox::QueuedPayload payload =
        create ? outbox::QueuedPayload(outbox::payloads::CreateGameLog::of(entry, organizationId))
               : outbox::QueuedPayload(outbox::payloads::UpdateGameLog::of(entry, organizationId));
    // A queued create and an edit store the entry alike.
    if (create || !foldIntoQueuedCreate(c, entry.id, outbox::payloads::CreateGameLog::of(entry, organizationId), now)) {
        // Reached by a create, which skips the folding, and by an edit that found no create to go
        // into. A folded edit leaves the queue with its one create, now holding the newer entry.
        insertOutboxRow(c, recordOperation(payload, mutationId, viewerId, organizationId, std::nullopt, entry.gameId),
                        now);
    }
}

QStringList gameChangeKeys(const QString &gameId, const QString &viewerId, const QString &organizationId) {
    return {QStringLiteral("game:") + gameId, QStringLiteral("games"),
            LocalDbStore::entityTableKey(viewerId, organizationId, QStringLiteral("games"))};
}

// The condition is put into the SQL as it is, so callers pass fixed text there and bind the values
// through args.
std::vector<GameLog> storedGameLogs(SqliteConnection &c, const QString &where, const Json &args) {
    std::vector<GameLog> logs;
    for (const Json &row : c.query(QStringLiteral("SELECT * FROM offline_game_logs WHERE ") + where, args)) {
        logs.push_back(LocalDbMapper::gameLogFromRow(row));
    }
    return logs;
}

// The queued types that queuedLogGuard looks for. One in this list that is not the create, edit or
// delete of an entry freezes the game's log.
const QStringList kLogReplaceTypes = outbox::typesChanging(outbox::gameLogRows);

// What the queued log operations of a game keep from a download: the entries with a queued
// create or edit (and their local aliases), those with a queued delete, or all of them while a
// game-level change of the entries is queued.
struct QueuedLogGuard {
    // To be checked first: queuedLogGuard returns as soon as it sets this, so the two sets may
    // then be incomplete.
    bool frozen = false;
    QSet<QString> protectedIds;
    // A subset of protectedIds, since a queued delete enters both. The merges need the difference:
    // an edited entry keeps its local row, a deleted one must not come back.
    QSet<QString> deletedIds;
};

// Walks the game's queued log operations and sorts them by entry. Whatever cannot be tied to an
// entry freezes the log, since a merge might then overwrite a local change that was not
// recognised.
QueuedLogGuard queuedLogGuard(SqliteConnection &c, const QString &gameId) {
    QueuedLogGuard guard;
    // Only the game's operations, found through the outbox's indexed game and record columns.
    Json args = argsOf(kLogReplaceTypes);
    // Bound twice, for the payload's game and for the aggregate, and after the types, in the order
    // of the placeholders.
    args.push_back(text(gameId));
    args.push_back(text(gameId));
    const SqlRows operations =
        c.query(QStringLiteral("SELECT id, aggregate_id, operation_type, payload_json FROM offline_outbox WHERE "
                               "operation_type IN (") +
                    SqliteConnection::placeholders(kLogReplaceTypes.size()) + QStringLiteral(") AND (") +
                    local_db_schema::outboxPayloadKeyColumn("gameId") + QStringLiteral(" = ? OR aggregate_id = ?)"),
                args);
    for (const Json &operation : operations) {
        const Json payload = operation["payload_json"].is_string()
                                 ? Json::parse(operation["payload_json"].get<std::string>(), nullptr, false)
                                 : Json(nullptr);
        // Compared again on the values themselves. An operation found by its aggregate with an
        // unreadable payload passes here and freezes the log further down.
        const bool byAggregate = operation["aggregate_id"].is_string() && textOf(operation["aggregate_id"]) == gameId;
        const bool byPayload = payload.is_object() && outbox::payloadGameOf(payload) == gameId;
        if (!byAggregate && !byPayload) {
            continue;
        }
        const QString type = textOf(operation["operation_type"]);
        const bool create = type == outbox::typeText(OperationType::createGameLog);
        if (!create && type != outbox::typeText(OperationType::updateGameLog) &&
            type != outbox::typeText(OperationType::deleteGameLog)) {
            guard.frozen = true; // a game-level change of the entries is queued: leave them as they are
            return guard;
        }
        if (!payload.is_object()) {
            guard.frozen = true;
            return guard;
        }
        // The entry's id is taken from id, then from logId; a create without either falls back to
        // the id of its operation. For an edit or delete without an id this stays empty and
        // freezes the log.
        QString logId;
        if (payload.contains("id") && !payload["id"].is_null()) {
            logId = textOf(payload["id"]);
        } else if (payload.contains("logId") && !payload["logId"].is_null()) {
            logId = textOf(payload["logId"]);
        } else if (create) {
            logId = textOf(operation["id"]);
        }
        if (logId.isEmpty()) {
            guard.frozen = true;
            return guard;
        }
        guard.protectedIds.insert(logId);
        // A create with id abc protects abc and local_abc, so the entry is recognised under either
        // id.
        if (create) {
            guard.protectedIds.insert(QStringLiteral("local_") + logId);
        }
        if (type == outbox::typeText(OperationType::deleteGameLog)) {
            guard.deletedIds.insert(logId);
        }
    }
    return guard;
}

// The merge of downloaded log entries with the queued log operations of the game.
void mergeGameLogs(SqliteConnection &c, const QString &gameId, const std::vector<Json> &downloaded) {
    const QueuedLogGuard guard = queuedLogGuard(c, gameId);
    // A frozen log keeps its rows as they are and the download is dropped.
    if (guard.frozen) {
        return;
    }
    const QSet<QString> &protectedIds = guard.protectedIds;
    const QSet<QString> &deletedIds = guard.deletedIds;
    // Filled before the game's rows are removed below, as it holds the local forms until they are
    // written back. Example: stored are A with a queued edit, B, and C with a queued delete;
    // downloaded are A, B, C and D. The local A is kept, C is skipped, and the result is the local
    // A with B and D as downloaded.
    std::vector<std::pair<QString, Json>> kept;
    if (!protectedIds.isEmpty()) {
        for (const Json &row : c.query(QStringLiteral("SELECT * FROM offline_game_logs WHERE game_id = ?"),
                                       Json::array({text(gameId)}))) {
            const QString id = textOf(row["id"]);
            if (protectedIds.contains(id) && !deletedIds.contains(id)) {
                kept.emplace_back(id, row);
            }
        }
    }
    c.remove(kGameLogsTable, QStringLiteral("game_id = ?"), Json::array({text(gameId)}));
    for (const Json &entry : downloaded) {
        const QString id = textOf(entry["id"]);
        if (deletedIds.contains(id)) {
            continue;
        }
        auto local = std::find_if(kept.begin(), kept.end(), [&id](const auto &k) { return k.first == id; });
        if (local != kept.end()) {
            c.insert(kGameLogsTable, local->second, ConflictRule::replace);
            // Taken out once written, so that the last loop holds just what the download lacked.
            kept.erase(local);
        } else {
            c.insert(kGameLogsTable, entry, ConflictRule::replace);
        }
    }
    // Protected entries the download did not have, such as one whose create is still queued;
    // without this step they would vanish from the log.
    for (const auto &[id, row] : kept) {
        c.insert(kGameLogsTable, row, ConflictRule::replace);
    }
}

// Backend changes of some of a game's entries, merged as a download is: an entry with a queued
// operation keeps its local form. What was written goes back (the rows and the ids removed), so
// that an echo of what the copy holds already presents nothing.
struct AppliedLogRows {
    std::vector<Json> written;
    QStringList removed;
};

AppliedLogRows mergeGameLogChanges(SqliteConnection &c, const QString &gameId, const std::vector<Json> &upserts,
                                   const QStringList &removedIds) {
    AppliedLogRows applied;
    const QueuedLogGuard guard = queuedLogGuard(c, gameId);
    if (guard.frozen) {
        return applied;
    }
    for (const Json &entry : upserts) {
        const QString id = textOf(entry["id"]);
        // Covers queued deletes too, as their ids are in protectedIds: a change from the backend
        // does not bring back an entry removed here.
        if (guard.protectedIds.contains(id)) {
            continue;
        }
        const SqlRows stored =
            c.query(QStringLiteral("SELECT * FROM offline_game_logs WHERE id = ? LIMIT 1"), Json::array({text(id)}));
        // Compared as entries, not as rows, so a difference that gameLogFromRow does not read
        // counts as none and is not reported.
        if (!stored.empty() && LocalDbMapper::gameLogFromRow(stored.front()) == LocalDbMapper::gameLogFromRow(entry)) {
            continue;
        }
        c.insert(kGameLogsTable, entry, ConflictRule::replace);
        applied.written.push_back(entry);
    }
    for (const QString &id : removedIds) {
        // An entry with a queued edit survives the backend's removal; one with a queued delete may
        // go, as both sides want it gone.
        if (guard.protectedIds.contains(id) && !guard.deletedIds.contains(id)) {
            continue;
        }
        // The game is part of the condition, so an id stored under another game stays. Reported is
        // what really went: an unknown id is left out, and one listed twice is reported once.
        if (c.remove(kGameLogsTable, QStringLiteral("id = ? AND game_id = ?"), Json::array({text(id), text(gameId)})) >
            0) {
            applied.removed.append(id);
        }
    }
    return applied;
}

} // namespace

QCoro::Task<std::vector<GameLog>> GameLogStore::getGameLogs(QString gameId, DbContext context) {
    auto reading = readRecords(
        context, QStringLiteral("SELECT * FROM offline_game_logs WHERE game_id = ? ORDER BY occurred_at ASC"),
        Json::array({text(gameId)}), &LocalDbMapper::gameLogFromRow);
    co_return co_await reading;
}

// getGameLogs runs again after a write announced under this key; the writes below build the same
// text. The reader captures this, so the store has to outlive the stream.
WatchStream<std::vector<GameLog>> GameLogStore::watchGameLogs(QString gameId) {
    return WatchStream<std::vector<GameLog>>(changes(), QStringLiteral("game_logs:") + gameId,
                                             [this, gameId] { return getGameLogs(gameId); });
}

QCoro::Task<void> GameLogStore::replaceGameLogs(QString gameId, std::vector<GameLog> logs,
                                                std::optional<GameDownloadStamp> downloadStamp, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    const quint64 serial = db.database()->serial();
    std::vector<Json> rows = local_db_detail::toRows(logs, &LocalDbMapper::gameLogToRow);
    // Moved, not copied: a game's whole list goes in at once, tens of thousands of rows in a club's
    // first copy.
    std::function<void(SqliteConnection &)> write = [serial, gameId, rows = std::move(rows),
                                                     downloadStamp](SqliteConnection &c) {
        // Checked in the transaction that merges, so no local write can come between check and
        // merge. A stale stamp skips the merge without an error, and the key is announced all the
        // same.
        if (game_write_generations::downloadStillCurrent(serial, c, gameId, downloadStamp)) {
            mergeGameLogs(c, gameId, rows);
        }
    };
    auto running = db.runInTransaction<void>(std::move(write));
    co_await running;
    emitAfterCommit(db, {QStringLiteral("game_logs:") + gameId});
}

QCoro::Task<GameLogStore::AppliedChanges> GameLogStore::applyGameLogChanges(QString gameId,
                                                                            std::vector<GameLog> upserts,
                                                                            QStringList removedIds, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    std::vector<Json> rows = local_db_detail::toRows(upserts, &LocalDbMapper::gameLogToRow);
    std::function<AppliedLogRows(SqliteConnection &)> write = [gameId, rows, removedIds](SqliteConnection &c) {
        return mergeGameLogChanges(c, gameId, rows, removedIds);
    };
    auto running = db.runInTransaction<AppliedLogRows>(write);
    const AppliedLogRows applied = co_await running;
    AppliedChanges out;
    for (const Json &row : applied.written) {
        out.written.push_back(LocalDbMapper::gameLogFromRow(row));
    }
    out.removedIds = applied.removed;
    // An echo of rows already held, or a frozen log, leaves out empty: nothing is announced and no
    // watcher reads again.
    if (!out.empty()) {
        emitAfterCommit(db, {QStringLiteral("game_logs:") + gameId});
    }
    co_return out;
}

QCoro::Task<void> GameLogStore::deleteGameLogById(QString logId, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    // The game is looked up before the row goes, since the caller gives just the entry's id and
    // the key needs the game. An id that is not stored announces nothing. No operation is queued
    // for the backend here.
    auto reading = db.query(QStringLiteral("SELECT game_id FROM offline_game_logs WHERE id = ? LIMIT 1"),
                            Json::array({text(logId)}));
    const SqlRows rows = co_await reading;
    auto removing = db.remove(kGameLogsTable, QStringLiteral("id = ?"), Json::array({text(logId)}));
    co_await removing;
    if (!rows.empty() && !rows.front()["game_id"].is_null()) {
        emitAfterCommit(db, {QStringLiteral("game_logs:") + textOf(rows.front()["game_id"])});
    }
}

QCoro::Task<void> GameLogStore::applyLocalGameLogUpsert(bool create, GameLog entry, QString mutationId,
                                                        QString organizationId, QString viewerId) {
    const QString now = nowText();
    const Json row = LocalDbMapper::gameLogToRow(entry);
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        storeEntryAndQueue(c, create, entry, row, mutationId, organizationId, viewerId, now);
        return QStringList{QStringLiteral("game_logs:") + entry.gameId};
    });
    co_await writing;
}

// Three changes that belong together in one transaction: the entry as an edit, the cached audio
// row, and the retry. The entry's operation is queued ahead of the retry, each under its own id;
// if the edit folds into a queued create, the retry is the one operation added.
QCoro::Task<void> GameLogStore::applyLocalRetranscription(GameLog entry, Json audioRow,
                                                          outbox::payloads::RetranscribeAudio retry, QString mutationId,
                                                          QString retryId, QString organizationId, QString viewerId) {
    const QString now = nowText();
    const Json row = LocalDbMapper::gameLogToRow(entry);
    const QString audioId = retry.audioId;
    const outbox::QueuedPayload retryPayload = retry;
    const QString audioTable = QStringLiteral("game_log_audio");
    // Null when the row has no revision, which the cache row below takes as nullopt rather than 0.
    const Json revision = local_db_detail::cachedRevisionOf(audioRow);
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        storeEntryAndQueue(c, false, entry, row, mutationId, organizationId, viewerId, now);
        writeCacheRow(c,
                      CacheRow{viewerId, organizationId, audioTable, audioId, audioRow,
                               revision.is_null() ? std::nullopt : std::optional<qint64>(revision.get<qint64>()),
                               local_db_detail::cachedServerUpdatedAtOf(audioRow)},
                      now);
        insertOutboxRow(c, recordOperation(retryPayload, retryId, viewerId, organizationId), now);
        return QStringList{QStringLiteral("game_logs:") + entry.gameId,
                           entityTableKey(viewerId, organizationId, audioTable)};
    });
    co_await writing;
}

QCoro::Task<void> GameLogStore::applyLocalGameLogDelete(GameLog entry, QString mutationId, QString organizationId,
                                                        QString viewerId) {
    const QString now = nowText();
    const outbox::QueuedPayload payload = outbox::payloads::DeleteGameLog{{}, entry.id, entry.gameId, organizationId};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // Only this entry's queued media go; the game's other entries keep theirs.
        removeSupersededOperations(c, entry.gameId, kEntryMediaTypes, {entry.id}, false);
        // The stored entry decides, not the caller's copy of it.
        const std::vector<GameLog> removed = storedGameLogs(c, QStringLiteral("id = ? AND game_id = ?"),
                                                            Json::array({text(entry.id), text(entry.gameId)}));
        c.remove(kGameLogsTable, QStringLiteral("id = ?"), Json::array({text(entry.id)}));
        deleteCacheRow(c, viewerId, organizationId, QStringLiteral("game_logs"), entry.id);
        const bool scoreChanged = takeRemovedGoalsOffScore(c, entry.gameId, removed, viewerId, now);
        insertOutboxRow(c, recordOperation(payload, mutationId, viewerId, organizationId, std::nullopt, entry.gameId),
                        now);
        QStringList keys{QStringLiteral("game_logs:") + entry.gameId,
                         entityTableKey(viewerId, organizationId, QStringLiteral("game_logs"))};
        // The game's readers are told just when a goal came off the score; another entry leaves
        // them alone.
        if (scoreChanged) {
            keys << gameChangeKeys(entry.gameId, viewerId, organizationId);
        }
        return keys;
    });
    co_await writing;
}

QCoro::Task<void> GameLogStore::applyLocalGameLogsClear(QString gameId, QString mutationId, QString organizationId,
                                                        QString viewerId) {
    const QString now = nowText();
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // Collected first, while the rows still exist; the list serves the payload, the superseded
        // operations and the audio rows.
        const QSet<QString> logIds = collectGameLogIds(c, gameId, organizationId, viewerId);
        // The entries shown here and nothing else: one another device adds before this clear is
        // sent stays. An earlier clear still queued goes, and its entries join this one's; one
        // queued without a list cleared everything, and so does this one then.
        std::optional<QSet<QString>> named = logIds;
        // Through the index on the payload's game: the type alone has none, and the whole queue
        // was read for it.
        const SqlRows queued = c.query(
            QStringLiteral("SELECT payload_json FROM offline_outbox WHERE ") +
                local_db_schema::outboxPayloadKeyColumn("gameId") + QStringLiteral(" = ? AND operation_type = ?"),
            Json::array({text(gameId), text(outbox::typeText(OperationType::clearGameLogs))}));
        for (const Json &row : queued) {
            const Json earlier = row["payload_json"].is_string()
                                     ? Json::parse(row["payload_json"].get<std::string>(), nullptr, false)
                                     : Json(nullptr);
            if (!earlier.is_object() || earlier.value("gameId", Json()) != Json(gameId.toStdString())) {
                continue;
            }
            const auto list = earlier.find("logIds");
            if (list == earlier.end() || !list->is_array()) {
                // No names left means a clear without a list; the remaining queued clears cannot
                // add to that.
                named.reset();
                break;
            }
            // With a and b shown here and c named by an earlier clear, the new one names a, b and
            // c, since the earlier one is removed below.
            for (const Json &id : *list) {
                if (id.is_string()) {
                    named->insert(QString::fromStdString(id.get<std::string>()));
                }
            }
        }
        outbox::payloads::ClearGameLogs clear;
        clear.gameId = gameId;
        clear.organizationId = organizationId;
        if (named) {
            // A QSet has no fixed order; sorted, the same entries give the same payload.
            QStringList sorted(named->begin(), named->end());
            sorted.sort();
            // An empty array is a list naming no entries, which a later clear reads differently
            // from a missing one.
            clear.logIds = Json::array();
            for (const QString &id : sorted) {
                clear.logIds.push_back(id.toStdString());
            }
        }
        // After the loop above, which reads the clears this takes away, and before the new clear
        // is inserted.
        removeSupersededOperations(c, gameId, kLogClearTypes, logIds);
        // Only the goals change the score: decoding every entry of a busy game cost more than the
        // rest of the clear.
        const std::vector<GameLog> removed =
            storedGameLogs(c, QStringLiteral("game_id = ? AND event_code = 'goal'"), Json::array({text(gameId)}));
        c.remove(kGameLogsTable, QStringLiteral("game_id = ?"), Json::array({text(gameId)}));
        deleteCachedGameRows(c, gameId, organizationId, QStringLiteral("game_logs"), viewerId);
        deleteCachedAudioRows(c, logIds, organizationId, viewerId);
        const bool scoreChanged = takeRemovedGoalsOffScore(c, gameId, removed, viewerId, now);
        insertOutboxRow(c, recordOperation(clear, mutationId, viewerId, organizationId), now);
        QStringList keys{QStringLiteral("game_logs:") + gameId,
                         entityTableKey(viewerId, organizationId, QStringLiteral("game_logs"))};
        if (scoreChanged) {
            keys << gameChangeKeys(gameId, viewerId, organizationId);
        }
        return keys;
    });
    co_await writing;
}

// Edits an entry whose create is still in the queue. If the create was not attempted, its payload
// is rewritten and the backend sees one create with the new content. If it was, the backend may
// already have the first version, so the edit is queued as an update of its own.
QCoro::Task<void> GameLogStore::applyPendingGameLogEdit(outbox::payloads::CreateGameLog edit, GameLog entry,
                                                        QString operationId) {
    const Json payload = edit.toPayload();
    const Json row = LocalDbMapper::gameLogToRow(entry);
    const QString now = nowText();
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        const QString notFound = QStringLiteral("Pending game log create operation not found");
        const SqlRows found =
            c.query(QStringLiteral("SELECT * FROM offline_outbox WHERE id = ? AND operation_type = ? LIMIT 1"),
                    Json::array({text(operationId), outbox::typeText(OperationType::createGameLog)}));
        if (found.empty()) {
            // The create may have left the queue since the caller looked; nothing has been written
            // yet at this point.
            throw StateError(notFound);
        }
        const Json &create = found.front();
        const std::optional<qint64> attempts = numberAsInteger(create, "attempt_count");
        // Anything but pending counts as attempted, and so does pending with a count above 0, such
        // as a create waiting after a failed try. A missing count reads as 0.
        const bool attempted = textOf(create["status"]) != QStringLiteral("pending") || attempts.value_or(0) > 0;
        c.insert(kGameLogsTable, row, ConflictRule::replace);
        if (attempted) {
            // A copy of the create's row, so columns not set below, such as the aggregate, carry
            // over to the update.
            Json copy = create;
            for (const QString &derived : local_db_schema::outboxDerivedColumns()) {
                copy.erase(derived.toStdString()); // SQLite computes them from the payload
            }
            copy["id"] = text(QUuid::createUuid().toString(QUuid::WithoutBraces));
            copy["operation_type"] = outbox::typeText(OperationType::updateGameLog);
            copy["payload_json"] = payload.dump();
            copy["created_at"] = text(now);
            copy["updated_at"] = text(now);
            copy["next_attempt_at"] = text(now);
            copy["status"] = "pending";
            // The update starts fresh: the create's failures and its wait do not count against it.
            copy["attempt_count"] = 0;
            copy["last_error"] = nullptr;
            copy["dead_letter_at"] = nullptr;
            c.insert(QStringLiteral("offline_outbox"), copy);
        } else {
            // The create keeps its id and creation time and becomes due now. attempt_count is left
            // out because it is not above 0 in this branch.
            const int changed =
                c.update(QStringLiteral("offline_outbox"),
                         Json{{"payload_json", payload.dump()},
                              {"updated_at", text(now)},
                              {"next_attempt_at", text(now)},
                              {"status", "pending"},
                              {"last_error", nullptr}},
                         QStringLiteral("id = ? AND operation_type = ?"),
                         Json::array({text(operationId), outbox::typeText(OperationType::createGameLog)}));
            // Exactly one row has to change. The throw keeps the write from ending with a stored
            // entry and no operation for it.
            if (changed != 1) {
                throw StateError(notFound);
            }
        }
        return QStringList{QStringLiteral("game_logs:") + entry.gameId};
    });
    co_await writing;
}

} // namespace quorvel
