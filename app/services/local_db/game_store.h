#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "services/local_db/local_database_writes.h"
#include "services/local_db/local_db_store.h"
#include "services/local_db/watch_stream.h"
#include "services/outbox/payloads/match_payloads.h"

#include <QStringList>

namespace quorvel {

// The cached games and the local writes of a game: its upsert, the match-state changes and time
// corrections, the settling of a delete or a refused create, and the full reset.
class GameStore final : public LocalDbStore {
public:
    explicit GameStore(LocalDatabaseService &service) : LocalDbStore(service) {}

    // Newest game date first (games without a date last, then in the order stored).
    QCoro::Task<std::vector<Game>> getAllGames(DbContext context = {});
    QCoro::Task<std::vector<Game>> getGamesByOrganization(QString organizationId, DbContext context = {});
    QCoro::Task<std::vector<Game>> getGamesBySeason(QString seasonId, DbContext context = {});
    QCoro::Task<std::optional<Game>> getGameById(QString gameId, DbContext context = {});
    WatchStream<std::optional<Game>> watchGame(QString gameId);
    WatchStream<std::vector<Game>> watchAllGames();
    WatchStream<std::vector<Game>> watchOrganizationGames(QString organizationId);
    // Downloaded games; a game with any outbox operation keeps its local row, and a download that
    // a local game write overtook (stale stamp) changes nothing. The keys go out either way.
    QCoro::Task<void> upsertGames(std::vector<Game> games, std::optional<GameDownloadBatchStamp> downloadStamp = {},
                                  DbContext context = {});
    // The complete list: games of the organisation (season) that it lacks are removed with their
    // rows, unless they have outbox operations.
    QCoro::Task<void> replaceGamesForOrganization(QString organizationId, std::vector<Game> games,
                                                  std::optional<GameDownloadBatchStamp> downloadStamp = {},
                                                  DbContext context = {});
    QCoro::Task<void> replaceGamesForSeason(QString seasonId, std::vector<Game> games,
                                            GameDownloadBatchStamp downloadStamp, DbContext context = {});

    // Local writes. Each stores its local rows and its outbox operation in one transaction of the
    // current account's file, so both are there or neither is; the change keys follow the commit.
    // None of them wakes the sync worker: the calling repository does.
    // A "createGame" (base revision 0) or "updateGame" (the cached revision).
    QCoro::Task<void> applyLocalGameUpsert(qint64 baseRevision, Game game, QString mutationId,
                                           outbox::QueuedPayload payload, QString viewerId,
                                           Json entityOverrides = Json::object());
    QCoro::Task<void> applyLocalPhaseMutation(Game game, GameLog marker, QString mutationId,
                                              outbox::payloads::PhaseMutation mutation, QString viewerId);
    // Throws RangeError for a score outside 0 to 99.
    QCoro::Task<void> applyLocalGoalMutation(Game game, GameLog goal, QString mutationId,
                                             outbox::payloads::GoalMutation mutation, QString viewerId);
    // Throws RangeError or StateError unless exactly one penalty score moved by one from the stored one.
    QCoro::Task<void> applyLocalPenaltyScoreMutation(qint64 expectedGuest, qint64 expectedHome, Game game,
                                                     QString mutationId, outbox::payloads::PenaltyScore mutation,
                                                     QString viewerId);
    // Returns the corrected game; throws RangeError or StateError when the request does not fit.
    QCoro::Task<Game> applyLocalScoreCorrection(ScoreCorrectionRequest request);
    // Moves a phase event and the phase time it anchors; returns the moved entry.
    QCoro::Task<GameLog> applyLocalStructuredEventTime(QString logId, QString mutationId, Timestamp occurredAt,
                                                       QString viewerId);
    QCoro::Task<void> applyLocalGameTimeSetup(qint64 baseRevision, Game game, std::vector<GameLog> markers,
                                              QString mutationId, outbox::payloads::GameTimeSetup timeSetup,
                                              QString viewerId);
    QCoro::Task<void> finalizeConfirmedGameDelete(QString gameId, QString operationId, DbContext context = {});
    // Brings a game back whose "deleteGame" the backend refused for good.
    QCoro::Task<void> restoreRejectedGameDelete(QString gameId, QString operationId, DbContext context = {});
    // The local files of the discarded media, or nullopt when the game is no rejected local draft.
    QCoro::Task<std::optional<QStringList>> discardRejectedLocalGameDraft(QString gameId, QString organizationId,
                                                                          QString viewerId);
    QCoro::Task<Game> applyLocalFullGameReset(Game game, QString mutationId, QString viewerId);

private:
    // The game, its new log entry and the queued mutation that sends both, in one write.
    QCoro::Task<void> writeGameWithEntry(Game game, GameLog entry, QString mutationId, outbox::QueuedPayload mutation,
                                         QString viewerId);
    QCoro::Task<void> replaceGames(QString column, QString value, std::vector<Game> games,
                                   std::optional<GameDownloadBatchStamp> downloadStamp, DbContext context);
};

} // namespace quorvel
