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
#include "services/mirror/local_first_core.h"
#include "services/mirror/local_first_game_reads.h"
#include "services/mirror/local_first_organization_reads.h"
#include "services/supabase/two_leg_tie_operations.h"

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

// The read path of the screens that must show data without waiting for the network: every read
// answers from the local database (typed tables, mirrored rows, or both) and starts a background
// refresh from the backend, at most once per minimum interval per key, only while the device is
// exactly online, never over rows with queued local changes. A refresh hands its complete fresh
// result to the caller's onFresh; the local database announces what it wrote. The game's and the
// organisation's reads live in their own parts over one shared core.
class LocalFirstReadService {
public:
    template <typename T> using OnFresh = local_first::OnFresh<T>;
    using Millis = local_first::Millis;
    // How long a stored competition list is taken as fresh before a read asks the backend again.
    static constexpr Millis kCompetitionSyncInterval{45000};
    using Dependencies = local_first::Core::Dependencies;

    static inline const QString kStampPrefix = local_first::Core::kStampPrefix;
    static inline const QString kSnapshotUnavailable = local_first::GameReads::kSnapshotUnavailable;
    static constexpr Millis kRemoteLimit = local_first::Core::kRemoteLimit;
    static constexpr Millis kGameUnitsRemoteLimit = local_first::GameReads::kGameUnitsRemoteLimit;
    static constexpr Millis kScopeCheckInterval = local_first::Core::kScopeCheckInterval;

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
    getGameChatMessagesLocalFirst(QString gameId, OnFresh<std::vector<GameChatMessage>> onFresh = {},
                                  Millis minSyncInterval = Millis(5000), std::optional<ChatPlace> from = std::nullopt);
    // The chat's newest count messages, where they begin and the chat's count, in one local read.
    QCoro::Task<ChatOpening> getGameChatOpeningLocalFirst(QString gameId, int count,
                                                          OnFresh<std::vector<GameChatMessage>> onFresh = {},
                                                          Millis minSyncInterval = Millis(5000));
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
                                                                    Millis minSyncInterval = kCompetitionSyncInterval,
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
    int runningRefreshes() const { return _core.runningRefreshes(); }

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

private:
    local_first::Core _core;
    local_first::GameReads _games;
    local_first::OrganizationReads _organizations;
};

} // namespace quorvel
