/*
 * Forwards each call of the screens to the part that answers it: game-scoped reads to _games,
 * organisation-scoped reads to _organizations, and the sync, viewer and scope rules to _core,
 * which both parts are built on. Nothing is cached, throttled or caught here, so a result or
 * failure reaches the caller as the part gave it. The task-returning methods are plain functions,
 * not coroutines: they hand on the part's own task without a second coroutine frame. Their
 * by-value arguments are moved into that call and must not be read after it.
 */
#include "services/mirror/local_first_read_service.h"

namespace quorvel {

// Members are built in the order the header declares them, not the order written here, so _core
// must stay declared before the two parts built from it. Destruction runs the other way: the parts
// end first, the core last.
LocalFirstReadService::LocalFirstReadService(Dependencies deps)
    : _core(std::move(deps)), _games(_core), _organizations(_core) {}

LocalFirstReadService::~LocalFirstReadService() = default;

// ---- game-scoped reads ----

QCoro::Task<std::optional<Game>> LocalFirstReadService::getGameLocalFirst(QString gameId, Millis minSyncInterval) {
    return _games.getGameLocalFirst(std::move(gameId), minSyncInterval);
}

QCoro::Task<std::vector<GameLog>> LocalFirstReadService::getGameLogsLocalFirst(QString gameId, Millis minSyncInterval,
                                                                               OnFresh<std::vector<GameLog>> onFresh) {
    // The interval comes before onFresh here, while the chat reads take onFresh first.
    return _games.getGameLogsLocalFirst(std::move(gameId), minSyncInterval, std::move(onFresh));
}

QCoro::Task<std::vector<GameTodo>>
LocalFirstReadService::getGameTodosLocalFirst(QString gameId, OnFresh<std::vector<GameTodo>> onFresh) {
    return _games.getGameTodosLocalFirst(std::move(gameId), std::move(onFresh));
}

QCoro::Task<std::vector<GameChatMessage>>
LocalFirstReadService::getGameChatMessagesLocalFirst(QString gameId, OnFresh<std::vector<GameChatMessage>> onFresh,
                                                     Millis minSyncInterval, std::optional<ChatPlace> from) {
    // An omitted place travels on as std::nullopt, so _games can still tell it from a given one.
    return _games.getGameChatMessagesLocalFirst(std::move(gameId), std::move(onFresh), minSyncInterval,
                                                std::move(from));
}

QCoro::Task<ChatOpening> LocalFirstReadService::getGameChatOpeningLocalFirst(
    QString gameId, int count, OnFresh<std::vector<GameChatMessage>> onFresh, Millis minSyncInterval) {
    // count goes on as given: no bound is applied here, so a zero or negative count is left to
    // _games.
    return _games.getGameChatOpeningLocalFirst(std::move(gameId), count, std::move(onFresh), minSyncInterval);
}

QCoro::Task<std::vector<GameUnit>> LocalFirstReadService::getGameUnitsLocalFirst(QString gameId, QString organizationId,
                                                                                 Millis minSyncInterval,
                                                                                 OnFresh<std::vector<GameUnit>> onFresh,
                                                                                 bool requireConfirmedSnapshot) {
    // Both ids are QString, so swapping them would compile and ask for the wrong rows. The game
    // comes first here, but the organisation comes first in getTwoLegGameTieLocalFirst.
    return _games.getGameUnitsLocalFirst(std::move(gameId), std::move(organizationId), minSyncInterval,
                                         std::move(onFresh), requireConfirmedSnapshot);
}

QCoro::Task<std::optional<TwoLegGameTieResult>>
LocalFirstReadService::getTwoLegGameTieLocalFirst(QString organizationId, QString tieId) {
    // With neither an interval nor an onFresh, the task's one result is all this caller is handed.
    return _games.getTwoLegGameTieLocalFirst(std::move(organizationId), std::move(tieId));
}

// ---- organisation-scoped reads ----

QCoro::Task<std::optional<Organization>>
LocalFirstReadService::getOrganizationLocalFirst(QString organizationId, bool awaitRemoteOnCacheMiss,
                                                 Millis minSyncInterval, OnFresh<Organization> onFresh,
                                                 std::optional<QString> organizationUuid) {
    // The uuid is not derived from organizationId here: when the caller gives none, std::nullopt
    // goes on and _organizations has to do without it.
    return _organizations.getOrganizationLocalFirst(std::move(organizationId), awaitRemoteOnCacheMiss, minSyncInterval,
                                                    std::move(onFresh), std::move(organizationUuid));
}

QCoro::Task<std::vector<Member>> LocalFirstReadService::getMembersLocalFirst(QString organizationId,
                                                                             Millis minSyncInterval,
                                                                             OnFresh<std::vector<Member>> onFresh) {
    return _organizations.getMembersLocalFirst(std::move(organizationId), minSyncInterval, std::move(onFresh));
}

QCoro::Task<std::vector<Unit>> LocalFirstReadService::getUnitsLocalFirst(QString organizationId,
                                                                         Millis minSyncInterval) {
    // This read takes no onFresh, so its caller is not handed a refreshed list and has only the
    // answer of the task.
    return _organizations.getUnitsLocalFirst(std::move(organizationId), minSyncInterval);
}

QCoro::Task<std::vector<Competition>>
LocalFirstReadService::getCompetitionsLocalFirst(QString organizationId, Millis minSyncInterval,
                                                 OnFresh<std::vector<Competition>> onFresh) {
    return _organizations.getCompetitionsLocalFirst(std::move(organizationId), minSyncInterval, std::move(onFresh));
}

QCoro::Task<std::optional<Competition>> LocalFirstReadService::getCompetitionLocalFirst(QString competitionId,
                                                                                        QString organizationId) {
    // The competition's id comes first and the organisation's second, against the habit of the
    // list reads, which begin with the organisation.
    return _organizations.getCompetitionLocalFirst(std::move(competitionId), std::move(organizationId));
}

QCoro::Task<std::vector<GameSeason>>
LocalFirstReadService::getGameSeasonsLocalFirst(QString organizationId, OnFresh<std::vector<GameSeason>> onFresh,
                                                bool awaitRemoteOnCacheMiss) {
    // The wait flag stands last here, but directly after the id in getOrganizationLocalFirst.
    return _organizations.getGameSeasonsLocalFirst(std::move(organizationId), std::move(onFresh),
                                                   awaitRemoteOnCacheMiss);
}

QCoro::Task<std::vector<Game>>
LocalFirstReadService::getOrganizationGamesLocalFirst(QString organizationId, Millis minSyncInterval,
                                                      OnFresh<std::vector<Game>> onFresh) {
    return _organizations.getOrganizationGamesLocalFirst(std::move(organizationId), minSyncInterval,
                                                         std::move(onFresh));
}

QCoro::Task<std::vector<Game>> LocalFirstReadService::getSeasonGamesLocalFirst(QString seasonId, Millis minSyncInterval,
                                                                               OnFresh<std::vector<Game>> onFresh) {
    // The season alone is the key: no organisation is passed along to narrow the read.
    return _organizations.getSeasonGamesLocalFirst(std::move(seasonId), minSyncInterval, std::move(onFresh));
}

QCoro::Task<std::vector<StadiumLocation>>
LocalFirstReadService::getStadiumLocationsLocalFirst(QString organizationId,
                                                     OnFresh<std::vector<StadiumLocation>> onFresh) {
    return _organizations.getStadiumLocationsLocalFirst(std::move(organizationId), std::move(onFresh));
}

QCoro::Task<std::vector<Permission>> LocalFirstReadService::getPermissionsFromMirror(QString organizationId) {
    return _organizations.getPermissionsFromMirror(std::move(organizationId));
}

QCoro::Task<std::vector<Role>> LocalFirstReadService::getRolesFromMirror(QString organizationId) {
    return _organizations.getRolesFromMirror(std::move(organizationId));
}

QCoro::Task<std::vector<Game>> LocalFirstReadService::mergePendingGames(std::vector<Game> localGames,
                                                                        std::vector<Game> fetchedGames) {
    // Both lists have the same type, so only their order carries the rule: the first is the local
    // side whose pending games win, the second the fetched side. Swapped, the call would still
    // compile and favour the wrong versions.
    return _organizations.mergePendingGames(std::move(localGames), std::move(fetchedGames));
}

// ---- shared rules ----

bool LocalFirstReadService::shouldSkipRemoteSync() const {
    return _core.shouldSkipRemoteSync();
}

bool LocalFirstReadService::shouldSync(const QString &syncKey, Millis interval) const {
    // Asking and recording are separate steps: this is const, and a caller that syncs on its own
    // records it with markSynced under the same key.
    return _core.shouldSync(syncKey, interval);
}

void LocalFirstReadService::markSynced(const QString &syncKey) {
    _core.markSynced(syncKey);
}

bool LocalFirstReadService::hasConfirmedCache(const QString &syncKey) const {
    return _core.hasConfirmedCache(syncKey);
}

std::optional<QString> LocalFirstReadService::viewerId() const {
    return _core.viewerId();
}

QString LocalFirstReadService::debugId(const QString &id) {
    // Static, so an id can be shortened or formatted for a log without a service at hand.
    return local_first::Core::debugId(id);
}

QCoro::Task<std::pair<bool, std::optional<MemberRoleGameScope>>> LocalFirstReadService::currentGameScope() {
    // The scope is an optional of its own beside the flag, so a caller must test it before reading
    // it.
    return _core.currentGameScope();
}

QCoro::Task<bool> LocalFirstReadService::canReadGame(QString gameId) {
    return _core.canReadGame(std::move(gameId));
}

QCoro::Task<std::vector<Game>> LocalFirstReadService::filterGamesByScope(std::vector<Game> games) {
    // The list is consumed: a caller that still needs the unfiltered games must pass a copy.
    return _core.filterGamesByScope(std::move(games));
}

} // namespace quorvel
