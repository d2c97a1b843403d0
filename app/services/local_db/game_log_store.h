#pragma once

#include "models/game_log.h"
#include "services/local_db/local_db_store.h"
#include "services/local_db/watch_stream.h"
#include "services/outbox/payloads/game_log_payloads.h"
#include "services/outbox/payloads/media_payloads.h"

#include <QStringList>

namespace quorvel {

// A game's log entries.
class GameLogStore final : public LocalDbStore {
public:
    explicit GameLogStore(LocalDatabaseService &service) : LocalDbStore(service) {}

    QCoro::Task<std::vector<GameLog>> getGameLogs(QString gameId, DbContext context = {});
    WatchStream<std::vector<GameLog>> watchGameLogs(QString gameId);
    // A downloaded list of the game's entries, merged with the queued log operations: a queued
    // create or edit keeps the local entry, a queued delete keeps it out, and a queued game-level
    // operation that changes entries leaves them all as they are.
    QCoro::Task<void> replaceGameLogs(QString gameId, std::vector<GameLog> logs,
                                      std::optional<GameDownloadStamp> downloadStamp = {}, DbContext context = {});
    // Changes of some of the game's entries on the backend (the realtime feed's rows, a delta),
    // merged as replaceGameLogs merges a download. Returns what was written and removed; only
    // when that is anything is the change announced.
    struct AppliedChanges {
        std::vector<GameLog> written;
        QStringList removedIds;
        bool empty() const { return written.empty() && removedIds.isEmpty(); }
    };
    QCoro::Task<AppliedChanges> applyGameLogChanges(QString gameId, std::vector<GameLog> upserts,
                                                    QStringList removedIds, DbContext context = {});
    QCoro::Task<void> deleteGameLogById(QString logId, DbContext context = {});

    // Local writes: the local rows and the outbox operation in one transaction (see GameStore).
    QCoro::Task<void> applyLocalGameLogUpsert(bool create, GameLog entry, QString mutationId, QString organizationId,
                                              QString viewerId);
    QCoro::Task<void> applyLocalGameLogDelete(GameLog entry, QString mutationId, QString organizationId,
                                              QString viewerId);
    QCoro::Task<void> applyLocalGameLogsClear(QString gameId, QString mutationId, QString organizationId,
                                              QString viewerId);
    // A new transcript of an entry's clip, written whole: the entry with its new message and its
    // queued update, the clip's cached row and its queued "retranscribeAudio" (retryPayload).
    QCoro::Task<void> applyLocalRetranscription(GameLog entry, Json audioRow, outbox::payloads::RetranscribeAudio retry,
                                                QString mutationId, QString retryId, QString organizationId,
                                                QString viewerId);
    // The edit of an entry whose "createGameLog" operationId is still queued; payload is stored as
    // given. Throws StateError when that operation is gone.
    QCoro::Task<void> applyPendingGameLogEdit(outbox::payloads::CreateGameLog edit, GameLog entry, QString operationId);
};

} // namespace quorvel
