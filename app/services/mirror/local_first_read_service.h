#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "models/game_chat_message.h"
#include "models/game_log.h"
#include "models/game_todo.h"
#include "models/member.h"
#include "models/organization.h"
#include "models/permission.h"
#include "models/role.h"
#include "models/stadium_location.h"
#include "models/unit.h"
#include "services/cache_service.h"
#include "services/local_db/db_context.h"
#include "services/local_db/game_download_stamp.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

class ConnectivityService;
class LocalDatabaseService;
class LocalFirstRemote;
class OfflineQueueService;
class PreferencesStore;

// The outbox operation types whose pending operations protect a read's local rows from a refresh.
namespace local_first_sets {
const QSet<QString> &game();
const QSet<QString> &gameLog();
const QSet<QString> &todo();
const QSet<QString> &chat();
const QSet<QString> &gameUnit();
const QSet<QString> &unit();
const QSet<QString> &competition();
const QSet<QString> &season();
const QSet<QString> &stadiumLocation();
} // namespace local_first_sets

// The rows a read shows: the typed table's when a local change is pending, when it has rows, or
// when the complete mirror has none; else the mirror's.
template <typename T>
const std::vector<T> &preferOperationalEntities(bool hasPendingChange, bool mirrorComplete,
                                                const std::vector<T> &mirrored, const std::vector<T> &operational) {
    if (hasPendingChange || !operational.empty() || (mirrorComplete && mirrored.empty())) {
        return operational;
    }
    return mirrored;
}

inline const std::vector<GameLog> &preferOperationalGameLogs(bool hasPendingChange, bool mirrorComplete,
                                                             const std::vector<GameLog> &mirrored,
                                                             const std::vector<GameLog> &operational) {
    return preferOperationalEntities(hasPendingChange, mirrorComplete, mirrored, operational);
}

// The read path of the screens that must show data without waiting for the network: every read
// answers from the local database (typed tables, mirrored rows, or both) and starts a background
// refresh from the backend, at most once per minimum interval per key, only while the device is
// exactly online, never over rows with queued local changes. A refresh hands its complete fresh
// result to the caller's onFresh; the local database announces what it wrote.
class LocalFirstReadService {
public:
    template <typename T> using OnFresh = std::function<void(const T &)>;
    using Millis = std::chrono::milliseconds;

    struct Dependencies {
        LocalDatabaseService *localDb = nullptr;     // required
        OfflineQueueService *outbox = nullptr;       // lists the pending operations; required
        LocalFirstRemote *remote = nullptr;          // required
        PreferencesStore *preferences = nullptr;     // stamps, identity, game scope; required
        ConnectivityService *connectivity = nullptr; // none: never online
        Clock *clock = nullptr;                      // default: Clock::system()
        // The backend session's user; none without a session.
        std::function<std::optional<QString>()> sessionUserId;
    };

    static inline const QString kStampPrefix = QStringLiteral("local_first_sync_v1_");
    static inline const QString kSnapshotUnavailable =
        QStringLiteral("Game unit snapshot unavailable; not a confirmed empty list");
    static constexpr Millis kRemoteLimit{4000};
    static constexpr Millis kGameUnitsRemoteLimit{12000};
    static constexpr Millis kScopeCheckInterval{10000};

    explicit LocalFirstReadService(Dependencies deps);
    ~LocalFirstReadService();
    LocalFirstReadService(const LocalFirstReadService &) = delete;
    LocalFirstReadService &operator=(const LocalFirstReadService &) = delete;

    // Game-scoped reads.
    QCoro::Task<std::optional<Game>> getGameLocalFirst(QString gameId, Millis minSyncInterval = Millis(5000));
    QCoro::Task<std::vector<GameLog>> getGameLogsLocalFirst(QString gameId, Millis minSyncInterval = Millis(10000),
                                                            OnFresh<std::vector<GameLog>> onFresh = {});
    QCoro::Task<std::vector<GameTodo>> getGameTodosLocalFirst(QString gameId,
                                                              OnFresh<std::vector<GameTodo>> onFresh = {});
    QCoro::Task<std::vector<GameChatMessage>>
    getGameChatMessagesLocalFirst(QString gameId, OnFresh<std::vector<GameChatMessage>> onFresh = {});
    // With requireConfirmedSnapshot, an empty never-confirmed answer waits for the refresh and
    // fails with StateError(kSnapshotUnavailable) when it yields nothing.
    QCoro::Task<std::vector<GameUnit>> getGameUnitsLocalFirst(QString gameId, QString organizationId,
                                                              Millis minSyncInterval = Millis(10000),
                                                              OnFresh<std::vector<GameUnit>> onFresh = {},
                                                              bool requireConfirmedSnapshot = false);
    QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTieLocalFirst(QString organizationId, QString tieId);

    // Organisation-scoped reads.
    QCoro::Task<std::optional<Organization>>
    getOrganizationLocalFirst(QString organizationId, bool awaitRemoteOnCacheMiss = false,
                              Millis minSyncInterval = Millis(30000), OnFresh<Organization> onFresh = {},
                              std::optional<QString> organizationUuid = std::nullopt);
    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId,
                                                          Millis minSyncInterval = Millis(30000),
                                                          OnFresh<std::vector<Member>> onFresh = {});
    QCoro::Task<std::vector<Unit>> getUnitsLocalFirst(QString organizationId, Millis minSyncInterval = Millis(30000));
    QCoro::Task<std::vector<Competition>> getCompetitionsLocalFirst(QString organizationId,
                                                                    Millis minSyncInterval = Millis(45000),
                                                                    OnFresh<std::vector<Competition>> onFresh = {});
    QCoro::Task<std::optional<Competition>> getCompetitionLocalFirst(QString competitionId, QString organizationId);
    // With awaitRemoteOnCacheMiss, an organisation whose seasons were never mirrored waits for the
    // backend's answer instead of returning the empty local copy.
    QCoro::Task<std::vector<GameSeason>> getGameSeasonsLocalFirst(QString organizationId,
                                                                  OnFresh<std::vector<GameSeason>> onFresh = {},
                                                                  bool awaitRemoteOnCacheMiss = false);
    QCoro::Task<std::vector<Game>> getOrganizationGamesLocalFirst(QString organizationId,
                                                                  Millis minSyncInterval = Millis(30000),
                                                                  OnFresh<std::vector<Game>> onFresh = {});
    QCoro::Task<std::vector<Game>> getSeasonGamesLocalFirst(QString seasonId, Millis minSyncInterval = Millis(30000),
                                                            OnFresh<std::vector<Game>> onFresh = {});
    QCoro::Task<std::vector<StadiumLocation>>
    getStadiumLocationsLocalFirst(QString organizationId, OnFresh<std::vector<StadiumLocation>> onFresh = {});

    // Roles and the permission catalogue, assembled from the mirror alone.
    QCoro::Task<std::vector<Permission>> getPermissionsFromMirror(QString organizationId);
    QCoro::Task<std::vector<Role>> getRolesFromMirror(QString organizationId);

    // Background refreshes started and not yet ended.
    int runningRefreshes() const { return *_running; }

    // Shared rules, open for callers that need the same judgement.
    bool shouldSkipRemoteSync() const;
    bool shouldSync(const QString &syncKey, Millis interval) const;
    void markSynced(const QString &syncKey);
    bool hasConfirmedCache(const QString &syncKey) const;
    std::optional<QString> viewerId() const;
    static QString debugId(const QString &id);
    // (all games readable, scope)
    QCoro::Task<std::pair<bool, std::optional<MemberRoleGameScope>>> currentGameScope();
    QCoro::Task<bool> canReadGame(QString gameId);
    QCoro::Task<std::vector<Game>> filterGamesByScope(std::vector<Game> games);
    // The pending local games replace (or drop) their fetched versions; local-only ones are appended.
    QCoro::Task<std::vector<Game>> mergePendingGames(std::vector<Game> localGames, std::vector<Game> fetchedGames);

    // The shapes the list reads share (defined with the reads).
    struct GameListSource;
    template <typename T> struct GameRowsSource;

private:
    // Starts a refresh without waiting; its failure is logged, never thrown at the reader.
    template <typename T> void startRefresh(QCoro::Task<T> refresh, QString what);
    template <typename T>
    QCoro::Task<std::optional<T>> remoteOrNull(std::function<QCoro::Task<T>()> fetch, Millis timeout = kRemoteLimit);

    QCoro::Task<std::vector<Json>> pendingOperations(DbContext db = {});
    QCoro::Task<bool> _hasPendingGameMutation(QString gameId, const QSet<QString> *types);
    QCoro::Task<bool> _hasPendingOrganizationMutation(QString organizationId, const QSet<QString> *types,
                                                      DbContext db = {});
    QCoro::Task<bool> _hasAnyPendingMutation();
    QCoro::Task<bool> _isGameScopedTableComplete(QString viewerId, QString gameId, QString tableName);
    QCoro::Task<void> _replaceGameScopedRowsForCurrentViewer(QString gameId, std::vector<Json> rows, QString tableName);
    QCoro::Task<void> _replaceGameScopedEntityRows(QString gameId, QString organizationId, std::vector<Json> rows,
                                                   QString tableName, QString viewerId);
    QCoro::Task<void> _replaceCompleteOrganizationTable(QString organizationId, std::vector<Json> rows,
                                                        QString tableName, QString viewerId,
                                                        std::optional<GameDownloadBatchStamp> stamp = std::nullopt,
                                                        DbContext db = {});
    std::optional<QString> sessionUser() const;

    template <typename T>
    QCoro::Task<std::vector<T>> readGameRows(std::shared_ptr<const GameRowsSource<T>> source, QString gameId,
                                             Millis interval, OnFresh<std::vector<T>> onFresh);
    template <typename T>
    QCoro::Task<std::optional<std::vector<T>>> syncGameRows(std::shared_ptr<const GameRowsSource<T>> source,
                                                            QString gameId, Millis interval,
                                                            OnFresh<std::vector<T>> onFresh, bool force);

    QCoro::Task<std::optional<Game>> _syncGame(QString gameId, Millis interval, bool force);
    QCoro::Task<std::vector<GameUnit>> _readMirroredGameUnits(QString gameId, QString organizationId, QString viewerId);
    QCoro::Task<std::optional<std::vector<GameUnit>>> _syncGameUnits(QString gameId, Millis interval,
                                                                     OnFresh<std::vector<GameUnit>> onFresh,
                                                                     QString organizationId, bool force);
    QCoro::Task<std::optional<Organization>> _syncOrganization(Millis interval, OnFresh<Organization> onFresh,
                                                               QString organizationId, QString uuid, bool force);
    QCoro::Task<std::optional<std::vector<Member>>> _syncMembers(QString organizationId, Millis interval,
                                                                 OnFresh<std::vector<Member>> onFresh, bool force);
    QCoro::Task<std::optional<std::vector<Unit>>> _syncUnits(QString organizationId, Millis interval, bool force);
    QCoro::Task<std::vector<Competition>> mirroredCompetitions(QString organizationId, QString viewerId,
                                                               DbContext db = {});
    QCoro::Task<std::optional<std::vector<Competition>>>
    _syncCompetitions(bool force, Millis interval, OnFresh<std::vector<Competition>> onFresh, QString organizationId);
    QCoro::Task<std::optional<std::vector<Competition>>>
    pendingCompetitions(QString organizationId, std::optional<QString> viewer, DbContext db);
    QCoro::Task<std::optional<std::vector<GameSeason>>> pendingSeasons(QString organizationId,
                                                                       std::optional<QString> viewer, DbContext db);
    QCoro::Task<std::vector<GameSeason>> mirroredSeasons(QString organizationId, QString viewerId, DbContext db = {});
    QCoro::Task<std::optional<std::vector<GameSeason>>>
    _syncGameSeasons(OnFresh<std::vector<GameSeason>> onFresh, QString organizationId, std::optional<QString> viewer);
    QCoro::Task<std::vector<Game>> readGameList(std::shared_ptr<const GameListSource> source, QString id,
                                                Millis interval, OnFresh<std::vector<Game>> onFresh);
    QCoro::Task<std::optional<std::vector<Game>>>
    syncGameList(std::shared_ptr<const GameListSource> source, QString id, Millis interval,
                 std::function<QCoro::Task<void>(std::vector<Game>)> scopedOnFresh, bool force);
    QCoro::Task<bool> _isGameSeasonMirrorComplete(QString viewerId, QString seasonId);
    QCoro::Task<std::vector<StadiumLocation>> mirroredStadiumLocations(QString organizationId, QString viewerId,
                                                                       DbContext db = {});
    QCoro::Task<std::optional<std::vector<StadiumLocation>>>
    _syncStadiumLocations(Millis interval, OnFresh<std::vector<StadiumLocation>> onFresh, QString organizationId,
                          bool force);

    Dependencies _deps;
    Clock &_clock;
    MemberGameScopeCache _scopeCache;
    // The memo of the member's game scope.
    QString _scopeKey;
    std::optional<qint64> _scopeCheckedAtMillis;
    std::optional<MemberRoleGameScope> _scope;
    std::shared_ptr<int> _running = std::make_shared<int>(0);
};

} // namespace quorvel
