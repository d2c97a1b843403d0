#pragma once

#include "platform/preferences_store.h"
#include "services/local_database.h"
#include "services/local_db/change_key_broadcaster.h"
#include "services/local_db/db_context.h"
#include "services/local_db/game_download_stamp.h"
#include "services/local_db/local_database_writes.h"
#include "services/local_db/local_db_mapper.h"
#include "services/local_db/watch_stream.h"
#include "utils/clock.h"
#include "utils/completion.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

struct LocalDatabaseOptions {
    PreferencesStore *preferences = nullptr; // default: the process-wide store
    QString folder;                          // default: the application support folder
    Clock *clock = nullptr;                  // default: Clock::system()
};

// A page of mirrored rows: the stamp its download took, and the ids with local changes the
// server does not know yet.
struct EntityPageOptions {
    std::optional<GameDownloadBatchStamp> downloadStamp;
    QSet<QString> protectedEntityIds;
};

// The optional columns of a sync cursor.
struct SyncCursorDetails {
    std::optional<Timestamp> lastFullSyncAt;
    std::optional<Timestamp> lastDeltaSyncAt;
    std::optional<QString> lastError;
    int schemaVersion = 1;
};

// What the user must hear about an account's file.
struct LocalDatabaseNotice {
    enum class Kind {
        // The file was damaged: it was kept as damagedCopy and a new, empty file took its place.
        // The queued operations that can still be read are recovered on request.
        damagedFile,
        // A newer version of the application wrote the file. It stays untouched, and the account
        // has no local database in this version.
        newerSchema,
    };
    Kind kind = Kind::damagedFile;
    QString scope;
    QString path;
    QString damagedCopy;
};

// The device's local database: one SQLite file per signed-in account, opened on first use and
// kept open for the rest of the process, its schema, its change keys and its tables. The account
// follows the preference "auth_user_id", read anew on every access, so a sign-in or sign-out moves
// the next access to the other account's file. Work that must stay on one account's file takes
// the context of database() once and passes it to every call (the trailing DbContext argument);
// an unbound context means "the current account's file now".
class LocalDatabaseService final : public LocalDatabase {
public:
    using Options = LocalDatabaseOptions;

    explicit LocalDatabaseService(Options options = {});
    ~LocalDatabaseService() override;
    LocalDatabaseService(const LocalDatabaseService &) = delete;
    LocalDatabaseService &operator=(const LocalDatabaseService &) = delete;

    // The composition root's instance; throws before start-up installed one.
    static LocalDatabaseService &instance();
    static LocalDatabaseService *instanceOrNull();
    static void setInstance(LocalDatabaseService *service);

    // " ab/c:d.e " → "ab_c_d_e"; missing or blank → "anonymous".
    static QString deriveScope(const std::optional<QString> &authUserId);

    // The database of the account signed in now. Concurrent first calls share one open; a failed
    // open reaches every waiting caller and the next call tries again.
    QCoro::Task<DbContext> database();
    // context when bound, else database().
    QCoro::Task<DbContext> resolve(DbContext context);
    // Runs action with the database of the account signed in at its start.
    QCoro::Task<void> withCurrentDatabase(std::function<QCoro::Task<void>(DbContext)> action);

    // Notices of damaged and refused files. The listener gets the notices kept so far, in order,
    // then each new one as it happens; until one is set (and after an empty one), they are kept.
    using NoticeListener = std::function<void(const LocalDatabaseNotice &)>;
    void setNoticeListener(NoticeListener listener);
    // Copies every queued operation, with its media uploads, that SQLite can still read from the
    // damaged copy into the outbox of the notice's account (not necessarily the one signed in
    // now). Operations already there are kept as they are. Answers how many it copied.
    QCoro::Task<qint64> recoverQueuedOperations(LocalDatabaseNotice notice);

    QString folder() const { return _folder; }
    Clock &clock() const { return *_clock; }

    // Change keys.
    ChangeKeyBroadcaster &changeEvents() { return _changes; }
    void notifyOutboxChanged();
    // The keys that follow an acknowledged outbox operation (its map form).
    void notifyOutboxOperationCompleted(const Json &operation);

    // Entity cache.
    using EntityPageOptions = quorvel::EntityPageOptions;
    // Writes one page of server rows 40 per transaction, yielding to the event loop between
    // transactions; with replace set, the first transaction removes the table's other rows of
    // viewer and organisation (protected ids excepted). Throws GameDownloadInvalidated when the
    // stamp went stale; the slices before stay written. Answers how many rows it wrote or removed.
    QCoro::Task<qint64> replaceEntityPage(QString organizationId, bool replace, std::vector<Json> rows,
                                          QString tableName, QString viewerId, EntityPageOptions options = {},
                                          DbContext context = {});
    QCoro::Task<void> cacheEntity(Json data, QString entityId, QString organizationId, QString tableName,
                                  QString viewerId) override;
    QCoro::Task<void> cacheEntity(Json data, QString entityId, QString organizationId, QString tableName,
                                  QString viewerId, DbContext context);
    QCoro::Task<void> deleteCachedEntity(QString entityId, QString organizationId, QString tableName, QString viewerId,
                                         DbContext context = {});
    QCoro::Task<std::vector<Json>> readCachedEntities(QString organizationId, QString tableName, QString viewerId,
                                                      DbContext context = {});
    // The live entities' ids and their number, without decoding the rows.
    QCoro::Task<QStringList> readCachedEntityIds(QString organizationId, QString tableName, QString viewerId,
                                                 DbContext context = {});
    QCoro::Task<qint64> countCachedEntities(QString organizationId, QString tableName, QString viewerId,
                                            DbContext context = {});
    // Changes whenever a row of these tables is written or removed for viewer and organisation:
    // their row count with the latest write time, as one text.
    QCoro::Task<QString> entityCacheFingerprint(QString organizationId, QStringList tableNames, QString viewerId,
                                                DbContext context = {});
    // The stored texts of the given entities (tombstones included), by entity id.
    QCoro::Task<std::map<QString, std::string>> readCachedEntityTexts(QString organizationId, QString tableName,
                                                                      QString viewerId, QStringList entityIds,
                                                                      DbContext context = {});
    QCoro::Task<std::vector<Json>> readCachedEntitiesForViewer(QString tableName, QString viewerId,
                                                               DbContext context = {});
    QCoro::Task<std::optional<Json>> readCachedEntityForViewer(QString entityId, QString tableName, QString viewerId,
                                                               DbContext context = {});
    WatchStream<std::vector<Json>> watchCachedEntities(QString organizationId, QString tableName, QString viewerId);
    static QString entityTableKey(const QString &viewerId, const QString &organizationId, const QString &tableName);
    // A row without "id": its keys sorted, each "key=value", joined by "|".
    static QString syntheticEntityId(const Json &row);

    // Sync cursors and sync meta.
    using SyncCursorDetails = quorvel::SyncCursorDetails;
    QCoro::Task<std::optional<Json>> readSyncCursor(QString organizationId, QString tableName, QString viewerId,
                                                    DbContext context = {});
    // Writes every column, so what details leave out becomes null.
    QCoro::Task<void> writeSyncCursor(bool completed, QString cursorValue, QString organizationId, qint64 rowCount,
                                      QString tableName, QString viewerId, SyncCursorDetails details = {},
                                      DbContext context = {});
    QCoro::Task<bool> isEntityTableComplete(QString organizationId, QString tableName, QString viewerId,
                                            DbContext context = {});
    QCoro::Task<bool> hasCompletedEntityTableForViewer(QString tableName, QString viewerId, DbContext context = {});
    QCoro::Task<void> setLastSyncForOrg(QString organizationKey, Timestamp time, DbContext context = {});
    QCoro::Task<std::optional<Timestamp>> getLastSyncForOrg(QString organizationKey, DbContext context = {});

    // Download stamps, read outside any transaction.
    QCoro::Task<GameDownloadStamp> captureGameDownloadStamp(QString gameId, DbContext context = {});
    QCoro::Task<GameDownloadBatchStamp> captureGameDownloadBatchStamp(DbContext context = {});

    // Permission snapshots.
    QCoro::Task<void> upsertPermissionSnapshot(Timestamp capturedAt, Timestamp expiresAt, QString memberId,
                                               QString organizationId, QString snapshotJson, QString viewerId,
                                               DbContext context = {});
    // Newest first.
    QCoro::Task<std::vector<Json>> readPermissionSnapshots(QString memberId, std::optional<QString> organizationId,
                                                           std::optional<QString> viewerId, DbContext context = {});
    QCoro::Task<void> deletePermissionSnapshots(DbContext context = {});

    // Cached games, newest game date first (games without a date last, then in the order stored).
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

    // A game's rows and the organisation's units, members and organisation row.
    QCoro::Task<std::vector<GameLog>> getGameLogs(QString gameId, DbContext context = {});
    QCoro::Task<std::vector<GameTodo>> getGameTodos(QString gameId, DbContext context = {});
    QCoro::Task<std::vector<GameChatMessage>> getChatMessages(QString gameId, DbContext context = {});
    // Assignments without a unit copy get the cached unit of their unit id.
    QCoro::Task<std::vector<GameUnit>> getGameUnits(QString gameId, DbContext context = {});
    QCoro::Task<std::vector<Unit>> getUnitsByOrganization(QString organizationId, DbContext context = {});
    QCoro::Task<std::vector<Member>> getMembersByOrganization(QString organizationId, DbContext context = {});
    QCoro::Task<std::optional<Member>> getMemberById(QString memberId, DbContext context = {});
    QCoro::Task<std::optional<Organization>> getOrganizationByUuid(QString uuid, DbContext context = {});
    QCoro::Task<std::optional<Organization>> getOrganizationByTextId(QString organizationId, DbContext context = {});
    WatchStream<std::vector<GameLog>> watchGameLogs(QString gameId);
    WatchStream<std::vector<GameTodo>> watchGameTodos(QString gameId);
    WatchStream<std::vector<GameChatMessage>> watchGameChat(QString gameId);
    WatchStream<std::vector<Unit>> watchUnits(QString organizationId);

    // A downloaded list of the game's entries, merged with the queued log operations: a queued
    // create or edit keeps the local entry, a queued delete keeps it out, and a queued game-level
    // operation that changes entries leaves them all as they are.
    QCoro::Task<void> replaceGameLogs(QString gameId, std::vector<GameLog> logs,
                                      std::optional<GameDownloadStamp> downloadStamp = {}, DbContext context = {});
    // Skipped (keys still sent) while the game has a queued operation of the table's kinds.
    QCoro::Task<void> replaceGameTodos(QString gameId, std::vector<GameTodo> todos,
                                       std::optional<GameDownloadStamp> downloadStamp, DbContext context = {});
    QCoro::Task<void> replaceChatMessages(QString gameId, std::vector<GameChatMessage> messages,
                                          std::optional<GameDownloadStamp> downloadStamp, DbContext context = {});
    QCoro::Task<void> replaceGameUnits(QString gameId, std::vector<GameUnit> gameUnits,
                                       std::optional<GameDownloadStamp> downloadStamp, DbContext context = {});
    // Units and members with queued operations keep their local rows.
    QCoro::Task<void> replaceUnitsForOrganization(QString organizationId, std::vector<Unit> units,
                                                  DbContext context = {});
    QCoro::Task<void> replaceMembersForOrganization(QString organizationId, std::vector<Member> members,
                                                    DbContext context = {});
    QCoro::Task<void> upsertOrganization(Organization organization, DbContext context = {});
    QCoro::Task<void> deleteGameLogById(QString logId, DbContext context = {});

    // What the device holds of an organisation (keys in the order of the offline settings):
    // "settings", "organizations", "members", "units", "games", "game_units", "logs", "todos",
    // "chat". The second key (the organisation's UUID) counts when not empty.
    QCoro::Task<Json> getOfflineCountsForOrganization(QString organizationId, QString secondKey,
                                                      DbContext context = {});

    // Local writes. Each stores its local rows and its outbox operation in one transaction of the
    // current account's file, so both are there or neither is; the change keys follow the commit.
    // None of them wakes the sync worker: the calling repository does.
    QCoro::Task<void> applyLocalGameLogUpsert(bool create, GameLog entry, QString mutationId, QString organizationId,
                                              QString viewerId);
    QCoro::Task<void> applyLocalGameLogDelete(GameLog entry, QString mutationId, QString organizationId,
                                              QString viewerId);
    QCoro::Task<void> applyLocalGameLogsClear(QString gameId, QString mutationId, QString organizationId,
                                              QString viewerId);
    // The edit of an entry whose "createGameLog" operationId is still queued; payload is stored as
    // given. Throws StateError when that operation is gone.
    QCoro::Task<void> applyPendingGameLogEdit(Json payload, GameLog entry, QString operationId);
    QCoro::Task<void> applyLocalTodoUpsert(bool create, QString mutationId, QString organizationId, GameTodo todo,
                                           QString viewerId);
    QCoro::Task<void> applyLocalTodoDelete(QString mutationId, QString organizationId, GameTodo todo, QString viewerId);
    // Moves the local to-do and its queued operations onto the id and revision the backend gave.
    QCoro::Task<void> reconcileGameTodoId(QString operationId, QString localTodoId, GameTodo backendTodo,
                                          DbContext context = {});
    QCoro::Task<void> applyLocalChatUpsert(bool create, GameChatMessage message, QString mutationId,
                                           QString organizationId, QString viewerId);
    QCoro::Task<void> applyLocalChatDelete(GameChatMessage message, QString mutationId, QString organizationId,
                                           QString viewerId);
    QCoro::Task<void> applyLocalChatClear(QString gameId, QString mutationId, QString organizationId, QString viewerId);
    QCoro::Task<void> applyLocalUnitUpsert(bool create, QString mutationId, Unit unit, QString viewerId);
    QCoro::Task<void> applyLocalUnitDelete(QString mutationId, Unit unit, QString viewerId);
    // Replaces the game's deployed units; each unit takes the slot of its layout row.
    QCoro::Task<void> applyLocalGameUnitAssignments(QString gameId, std::vector<GameUnit> gameUnits,
                                                    std::vector<Json> layoutRows, QString mutationId,
                                                    QString organizationId, QString viewerId);
    QCoro::Task<void> applyLocalGameUnitLayout(QString gameId, std::vector<Json> layoutRows, QString mutationId,
                                               QString organizationId, QString viewerId);
    // operationType "createGame" (base revision 0) or "updateGame" (the cached revision).
    QCoro::Task<void> applyLocalGameUpsert(qint64 baseRevision, Game game, QString mutationId, QString operationType,
                                           Json payload, QString viewerId, Json entityOverrides = Json::object());
    QCoro::Task<void> applyLocalPhaseMutation(Game game, GameLog marker, QString mutationId, Json mutation,
                                              QString viewerId);
    // Throws RangeError for a score outside 0 to 99.
    QCoro::Task<void> applyLocalGoalMutation(Game game, GameLog goal, QString mutationId, Json mutation,
                                             QString viewerId);
    // Throws RangeError or StateError unless exactly one penalty score moved by one from the stored one.
    QCoro::Task<void> applyLocalPenaltyScoreMutation(qint64 expectedGuest, qint64 expectedHome, Game game,
                                                     QString mutationId, Json mutation, QString viewerId);
    // Returns the corrected game; throws RangeError or StateError when the request does not fit.
    QCoro::Task<Game> applyLocalScoreCorrection(ScoreCorrectionRequest request);
    // Moves a phase event and the phase time it anchors; returns the moved entry.
    QCoro::Task<GameLog> applyLocalStructuredEventTime(QString logId, QString mutationId, Timestamp occurredAt,
                                                       QString viewerId);
    QCoro::Task<void> applyLocalGameTimeSetup(qint64 baseRevision, Game game, std::vector<GameLog> markers,
                                              QString mutationId, Json timeSetup, QString viewerId);
    QCoro::Task<void> finalizeConfirmedGameDelete(QString gameId, QString operationId, DbContext context = {});
    // Brings a game back whose "deleteGame" the backend refused for good.
    QCoro::Task<void> restoreRejectedGameDelete(QString gameId, QString operationId, DbContext context = {});
    // The local files of the discarded media, or nullopt when the game is no rejected local draft.
    QCoro::Task<std::optional<QStringList>> discardRejectedLocalGameDraft(QString gameId, QString organizationId,
                                                                          QString viewerId);
    QCoro::Task<Game> applyLocalFullGameReset(Game game, QString mutationId, QString viewerId);
    QCoro::Task<void> applyLocalEntityUpsert(Json data, QString entityId, QString operationId, QString operationType,
                                             QString organizationId, Json payload, QString tableName, QString viewerId,
                                             std::optional<qint64> baseRevision = {});
    // Leaves a tombstone that keeps the data.
    QCoro::Task<void> applyLocalEntityDelete(Json data, QString entityId, QString operationId, QString operationType,
                                             QString organizationId, Json payload, QString tableName, QString viewerId,
                                             std::optional<qint64> baseRevision = {});
    QCoro::Task<void> applyLocalEntityBatchUpsert(QString operationId, QString organizationId, Json payload,
                                                  std::vector<Json> seasonRows, QString viewerId);
    QCoro::Task<void> applyLocalPositionCheckinToggle(Json checkin, qint64 expectedRevision, QString gameId, Json log,
                                                      QString operationId, Json notification, QString organizationId,
                                                      QString viewerId);
    QCoro::Task<void> applyLocalClearPositionCheckinLogs(QString gameId, QString operationId, QString organizationId,
                                                         QString viewerId);
    QCoro::Task<void> applyLocalDashboardDismissal(QString gameId, QString operationId, QString organizationId,
                                                   QString userIdentifier, QString viewerId);

    // Removal of data the account may no longer see (local_database_purge.cpp).
    // Every local row of the organisation (its text id and, when given, its UUID): games with
    // their rows, units, members, organisation rows, sync bookkeeping, cached entities and
    // permission snapshots; its queued operations, conflicts and media uploads too unless
    // preserveOfflineOperations is set.
    QCoro::Task<void> clearOrganizationData(QString organizationId, std::optional<QString> secondId = {},
                                            bool preserveOfflineOperations = false, DbContext context = {});
    // Games the viewer may no longer read, what hangs on them in the typed tables and the entity
    // cache, and the viewer's manifest and cursors of the organisation, so that its next refresh
    // mirrors it from the start. An empty set changes nothing.
    QCoro::Task<void> purgeRevokedGameScope(QSet<QString> revokedGameIds, QString organizationId, QString viewerId,
                                            DbContext context = {});
    // Games whose "createGame" is still in the outbox (any status, dead letters included).
    QCoro::Task<QSet<QString>> getPendingGameCreationIds(QString organizationId, QString viewerId,
                                                         DbContext context = {});
    // Ids per game-scoped delete statement of clearOrganizationData.
    static constexpr qsizetype kPurgeIdsPerStatement = 400;

    // Makes sure the compatibility steps have run on context's handle since it last became
    // current (a handle that comes back after a switch runs them once more).
    QCoro::Task<void> ensureCompatibilitySchema(DbContext context);

private:
    QString resolveDatabaseScope() const;
    // The handle of scope, or of the account signed in now when none is given; only the latter
    // becomes the current handle.
    QCoro::Task<DbContext> databaseOf(std::optional<QString> scope);
    void noteOpenFailure(const QString &scope, const std::exception_ptr &failure);
    QCoro::Task<std::shared_ptr<Database>> switchDatabaseScope(QString scope);
    QCoro::Task<std::shared_ptr<Database>> openDatabase(QString scope);
    // File work that needs no connection, on the worker thread.
    QCoro::Task<void> runOnWorker(std::function<void()> fn);
    QString nowText() const;
    template <typename T>
    QCoro::Task<std::vector<T>> readRecords(DbContext context, QString sql, Json args, T (*map)(const Json &));
    template <typename T>
    QCoro::Task<std::optional<T>> readRecord(DbContext context, QString sql, Json args, T (*map)(const Json &));
    QCoro::Task<void> replaceGames(QString column, QString value, std::vector<Game> games,
                                   std::optional<GameDownloadBatchStamp> downloadStamp, DbContext context);
    QCoro::Task<void> replaceGameRows(QString table, QString gameId, std::vector<Json> rows, QStringList guardTypes,
                                      std::optional<GameDownloadStamp> downloadStamp, QString key, DbContext context);
    // Emits keys once context's changes are committed.
    void emitAfterCommit(const DbContext &context, QStringList keys);
    void emitKeys(const QStringList &keys);
    // One local write: write runs as one transaction on the file of context (unbound: the current
    // account's) and returns the change keys, sent once it committed.
    QCoro::Task<void> runLocalWrite(std::function<QStringList(SqliteConnection &)> write, DbContext context = {});

    PreferencesStore *_preferences;
    QString _folder;
    Clock *_clock;
    std::shared_ptr<SqliteWorker> _worker;
    std::shared_ptr<Database> _current;
    QString _currentScope;
    std::shared_ptr<Completion<std::shared_ptr<Database>>> _pendingOpen;
    QHash<QString, std::shared_ptr<Database>> _handlesByScope;
    Database *_compatibilityReady = nullptr;
    std::shared_ptr<Completion<void>> _pendingCompatibility;
    ChangeKeyBroadcaster _changes;
    std::vector<LocalDatabaseNotice> _keptNotices;
    NoticeListener _noticeListener;
    // A newer file is refused on every access; its notice goes out once.
    QSet<QString> _refusedNewerPaths;
};

} // namespace quorvel
