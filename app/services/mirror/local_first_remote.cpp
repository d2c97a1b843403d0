/*
 * Answers the backend reads with thin coroutines: each one starts the matching read of its
 * operation group, awaits it and returns the answer. No retry, cache, time limit or error
 * translation is added, so an exception thrown by the group's read leaves through the awaited
 * task. Each method uses its group's pointer without a test, so that group must be set before the
 * read is called.
 */
#include "services/mirror/local_first_remote.h"

#include "services/supabase/catalogue_operations.h"
#include "services/supabase/game_chat_operations.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/game_task_operations.h"
#include "services/supabase/organization_member_operations.h"
#include "services/supabase/role_permission_operations.h"
#include "services/supabase/stadium_position_operations.h"

namespace quorvel {

QCoro::Task<Game> OperationGroupsRemote::getGame(QString gameId) {
    // gameId lives in this coroutine's frame and reading is a named local, so both last until the
    // await has ended, even if the group's read holds only a reference to the id. Returning the
    // group's task from a plain function would end gameId at the return. The reads below follow
    // the same pattern.
    auto reading = _groups.games->getGame(gameId);
    co_return co_await reading;
}

QCoro::Task<std::vector<GameLog>> OperationGroupsRemote::getGameLogs(QString gameId) {
    auto reading = _groups.gameLogs->getGameLogs(gameId);
    co_return co_await reading;
}

QCoro::Task<QList<GameTodo>> OperationGroupsRemote::getGameTodos(QString gameId) {
    auto reading = _groups.gameTasks->getGameTodos(gameId);
    co_return co_await reading;
}

QCoro::Task<QList<GameChatMessage>> OperationGroupsRemote::getChatMessages(QString gameId) {
    auto reading = _groups.gameChat->getChatMessages(gameId);
    co_return co_await reading;
}

QCoro::Task<QList<GameUnit>> OperationGroupsRemote::getGameUnits(QString gameId) {
    // A game's units come from the game task group; the organisation's units, in getUnits, come
    // from the catalogue.
    auto reading = _groups.gameTasks->getGameUnits(gameId);
    co_return co_await reading;
}

QCoro::Task<std::optional<TwoLegGameTieResult>> OperationGroupsRemote::getTwoLegGameTie(QString tieId) {
    // An empty optional is a regular answer and passes through; it is not turned into an exception
    // here.
    auto reading = _groups.twoLegTies->getTwoLegGameTie(tieId);
    co_return co_await reading;
}

QCoro::Task<Organization> OperationGroupsRemote::getOrganizationByUuid(QString uuid) {
    auto reading = _groups.organizations->getOrganizationByUuid(uuid);
    co_return co_await reading;
}

QCoro::Task<Organization> OperationGroupsRemote::getOrganization(QString organizationId) {
    auto reading = _groups.organizations->getOrganization(organizationId);
    co_return co_await reading;
}

QCoro::Task<QList<Member>> OperationGroupsRemote::getMembers(QString organizationId) {
    auto reading = _groups.organizations->getMembers(organizationId);
    co_return co_await reading;
}

QCoro::Task<QList<Unit>> OperationGroupsRemote::getUnits(QString organizationId) {
    auto reading = _groups.catalogue->getUnits(organizationId);
    co_return co_await reading;
}

QCoro::Task<QList<Competition>> OperationGroupsRemote::getCompetitions(QString organizationId) {
    auto reading = _groups.catalogue->getCompetitions(organizationId);
    co_return co_await reading;
}

QCoro::Task<QList<GameSeason>> OperationGroupsRemote::getGameSeasonsByUuid(QString organizationUuid) {
    auto reading = _groups.catalogue->getGameSeasonsByUuid(organizationUuid);
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> OperationGroupsRemote::getAllOrganizationGamesByUuid(QString organizationId) {
    // The id goes to a read by uuid as it stands: no other form of organisation id is looked up or
    // converted here.
    auto reading = _groups.games->getAllOrganizationGamesByUuid(organizationId);
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> OperationGroupsRemote::getSeasonGames(QString seasonId) {
    // The group calls this read getGames; it is keyed by season, unlike the organisation-wide read
    // above.
    auto reading = _groups.games->getGames(seasonId);
    co_return co_await reading;
}

QCoro::Task<QList<StadiumLocation>> OperationGroupsRemote::getStadiumLocations(QString organizationId) {
    auto reading = _groups.stadium->getStadiumLocations(organizationId);
    co_return co_await reading;
}

QCoro::Task<MemberRoleGameScope> OperationGroupsRemote::getMemberRoleGameScope(QString memberId) {
    auto reading = _groups.roles->getMemberRoleGameScope(memberId);
    co_return co_await reading;
}

} // namespace quorvel
