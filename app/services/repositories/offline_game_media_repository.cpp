/*
 * Serves the files and audio clips attached to games and log entries from the local entity cache,
 * and queues their deletion. Reads fetch the organisation's cached rows of one table for the
 * current viewer and narrow them down in memory with keep; countForLogs is built on those reads. A
 * deletion first looks up the cached row to learn which game or log entry the item belongs to,
 * then builds a tombstone and an outbox payload from it. Both go through queueMediaDelete, which
 * writes them locally and then wakes the worker.
 */
#include "services/repositories/offline_game_media_repository.h"

#include "models/record_read.h"
#include "services/local_db/catalogue_store.h"
#include "services/local_db/entity_cache_store.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/media_payloads.h"

#include <QSet>

namespace quorvel {

namespace {

// The same names select the table for reading and for deleting, so a deletion is applied to the
// table its row was looked up in.
const QString kFiles = QStringLiteral("game_files");
const QString kAudio = QStringLiteral("game_log_audio");

// A row stays only if every pair matches. With game_id g1 and game_log_id l2, a row of g1 and l1
// is dropped. An empty list of pairs would keep all rows. The order of the rows is preserved.
std::vector<Json> keep(const std::vector<Json> &rows, const std::vector<std::pair<const char *, QString>> &matches) {
    std::vector<Json> kept;
    for (const Json &row : rows) {
        bool all = true;
        for (const auto &[key, value] : matches) {
            all = all && cachedTextEquals(row, key, value);
        }
        if (all) {
            kept.push_back(row);
        }
    }
    return kept;
}

// Gives none both when there is no row and when the row has no usable value, so callers need not
// tell the two apart.
std::optional<QString> cachedText(const std::optional<Json> &from, const char *key) {
    return from ? record_read::optTextForm(*from, key) : std::nullopt;
}

// A missing value leaves the key out of the target altogether; no null is written in its place.
void copyText(const std::optional<Json> &from, const char *key, Json &to, const char *asKey) {
    if (const std::optional<QString> value = cachedText(from, key)) {
        to[asKey] = *value;
    }
}

} // namespace

QCoro::Task<std::vector<Json>> OfflineGameMediaRepository::readGameFiles(QString gameId, QString organizationId) {
    auto reading = _context.localDb->entityCache().readCachedEntities(organizationId, kFiles, _context.viewerId());
    const std::vector<Json> rows = co_await reading;
    co_return keep(rows, {{"game_id", gameId}});
}

QCoro::Task<std::vector<Json>> OfflineGameMediaRepository::readGameLogFiles(QString gameId, QString gameLogId,
                                                                            QString organizationId) {
    auto reading = _context.localDb->entityCache().readCachedEntities(organizationId, kFiles, _context.viewerId());
    const std::vector<Json> rows = co_await reading;
    co_return keep(rows, {{"game_id", gameId}, {"game_log_id", gameLogId}});
}

QCoro::Task<std::vector<Json>> OfflineGameMediaRepository::readGameLogAudio(QString gameLogId, QString organizationId) {
    auto reading = _context.localDb->entityCache().readCachedEntities(organizationId, kAudio, _context.viewerId());
    const std::vector<Json> rows = co_await reading;
    co_return keep(rows, {{"game_log_id", gameLogId}});
}

// Counts files and clips for each requested log entry. For entries a, b and c, with two files on a
// and one clip on b, the result holds a with 2 and 0 and b with 0 and 1. c is absent, so callers
// must take a missing id to mean no media.
QCoro::Task<QHash<QString, GameLogMediaCount>>
OfflineGameMediaRepository::countForLogs(QString gameId, QStringList gameLogIds, QString organizationId) {
    gameLogIds.removeDuplicates();
    QHash<QString, GameLogMediaCount> counts;
    for (const QString &id : gameLogIds) {
        // Every requested id starts at zero, which also makes the hash the list of ids to count
        // below.
        counts.insert(id, {});
    }
    auto readingFiles = readGameFiles(gameId, organizationId);
    const std::vector<Json> files = co_await readingFiles;
    for (const Json &file : files) {
        const std::optional<QString> logId = record_read::optTextForm(file, "game_log_id");
        // Files of the game that belong to no log entry, or to one not asked for, are skipped.
        // Without the contains test, the subscript would add such ids to the result.
        if (logId && counts.contains(*logId)) {
            ++counts[*logId].files;
        }
    }
    // Files come from one read for the whole game, but clips take one cache read per id, so the
    // work grows with the number of ids. Removing duplicates above spares repeated reads.
    for (const QString &id : gameLogIds) {
        auto readingAudio = readGameLogAudio(id, organizationId);
        const std::vector<Json> audio = co_await readingAudio;
        counts[id].audios = static_cast<qint64>(audio.size());
    }
    counts.removeIf([](const auto &entry) { return entry.value().files == 0 && entry.value().audios == 0; });
    co_return counts;
}

WatchStream<std::vector<Json>> OfflineGameMediaRepository::watchGameFiles(QString gameId, QString organizationId) {
    // The filter captures the game id by value because the stream can call it after this function
    // has returned.
    return watchCachedRows<std::vector<Json>>(_context, organizationId, kFiles,
                                              [gameId](const std::vector<Json> &rows) {
                                                  return keep(rows, {{"game_id", gameId}});
                                              });
}

QCoro::Task<void> OfflineGameMediaRepository::deleteGameFile(QString fileId, QString filePath, QString organizationId) {
    // Taken once before the first co_await, so that the lookup and the deletion use the same
    // viewer.
    const QString viewerId = _context.viewerId();
    auto reading = _context.localDb->entityCache().readCachedEntities(organizationId, kFiles, viewerId);
    const std::vector<Json> rows = co_await reading;
    const std::optional<Json> cached = firstCachedRow(rows, "id", fileId);
    // One id for both the payload and the local delete, which ties the queued operation to its
    // write.
    const QString operationId = OfflineWriteContext::newId();
    // The id and path come from the caller, so the deletion is queued even when the file is not in
    // the cache. The tombstone then holds just these two, and the payload's game and log ids are
    // none.
    Json tombstone{{"id", fileId}, {"file_path", filePath}};
    copyText(cached, "game_id", tombstone, "game_id");
    copyText(cached, "game_log_id", tombstone, "game_log_id");
    const outbox::payloads::DeleteGameFile payload{{},
                                                   operationId,
                                                   organizationId,
                                                   fileId,
                                                   filePath,
                                                   cachedText(cached, "game_id"),
                                                   cachedText(cached, "game_log_id")};
    auto deleting = queueMediaDelete(kFiles, fileId, tombstone, payload, operationId, organizationId, viewerId);
    co_await deleting;
}

QCoro::Task<void> OfflineGameMediaRepository::deleteGameLogAudio(QString audioId, QString organizationId,
                                                                 std::optional<QString> storagePath) {
    const QString viewerId = _context.viewerId();
    auto reading = _context.localDb->entityCache().readCachedEntities(organizationId, kAudio, viewerId);
    const std::vector<Json> rows = co_await reading;
    const std::optional<Json> cached = firstCachedRow(rows, "id", audioId);
    const QString operationId = OfflineWriteContext::newId();
    Json tombstone{{"id", audioId}};
    // The caller's path takes precedence over the cached one. If neither exists, the tombstone has
    // no storage_path.
    if (storagePath) {
        tombstone["storage_path"] = *storagePath;
    } else {
        copyText(cached, "storage_path", tombstone, "storage_path");
    }
    copyText(cached, "game_log_id", tombstone, "game_log_id");
    const outbox::payloads::DeleteGameLogAudio payload{{},      operationId,  organizationId,
                                                       audioId, std::nullopt, cachedText(cached, "game_log_id")};
    auto deleting = queueMediaDelete(kAudio, audioId, tombstone, payload, operationId, organizationId, viewerId);
    co_await deleting;
}

// The last step shared by both deletions. The operation id must be the one already placed in the
// payload, so it is passed in and not made here.
QCoro::Task<void> OfflineGameMediaRepository::queueMediaDelete(QString table, QString id, Json tombstone,
                                                               outbox::QueuedPayload payload, QString operationId,
                                                               QString organizationId, QString viewerId) {
    auto deleting = _context.localDb->catalogue().applyLocalEntityDelete(tombstone, id, operationId, organizationId,
                                                                         payload, table, viewerId);
    co_await deleting;
    _context.wakeWorker();
}

} // namespace quorvel
