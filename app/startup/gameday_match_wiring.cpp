/*
 * Passes the match controls' calls on to the local database, the permission service and the
 * local-first reads. The write check and the writes are separate calls: the apply methods do not
 * run the check themselves, so a caller makes it first. Each coroutine keeps its by-value
 * arguments alive until the awaited work ends, and errors pass through to the caller uncaught.
 */
#include "startup/gameday_match_wiring.h"

#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"

namespace quorvel {

void AppGameDayMatchEnvironment::ensureOfflineMutationAllowed() {
    // Gives no result to test, so a refusal can reach the caller only as an exception.
    _services.permissions().ensureOfflineMutationAllowed();
}

QCoro::Task<void> AppGameDayMatchEnvironment::applyLocalPhaseMutation(Game game, GameLog marker, QString mutationId,
                                                                      outbox::payloads::PhaseMutation payload,
                                                                      QString viewerId) {
    auto writing =
        _backend.localDatabase().games().applyLocalPhaseMutation(game, marker, mutationId, payload, viewerId);
    co_await writing;
}

QCoro::Task<void> AppGameDayMatchEnvironment::applyLocalGoalMutation(Game game, GameLog goal, QString mutationId,
                                                                     outbox::payloads::GoalMutation payload,
                                                                     QString viewerId) {
    // Takes the goal's log entry where the phase write takes the marker; the order of the
    // arguments is otherwise the same.
    auto writing = _backend.localDatabase().games().applyLocalGoalMutation(game, goal, mutationId, payload, viewerId);
    co_await writing;
}

QCoro::Task<void> AppGameDayMatchEnvironment::applyLocalPenaltyScoreMutation(qint64 expectedGuest, qint64 expectedHome,
                                                                             Game game, QString mutationId,
                                                                             outbox::payloads::PenaltyScore payload,
                                                                             QString viewerId) {
    // Guest comes before home in both signatures. The two are plain qint64 values, so an expected
    // 3:4 passed the other way round would compile.
    auto writing = _backend.localDatabase().games().applyLocalPenaltyScoreMutation(expectedGuest, expectedHome, game,
                                                                                   mutationId, payload, viewerId);
    co_await writing;
}

QCoro::Task<std::optional<TwoLegGameTieResult>> AppGameDayMatchEnvironment::getTwoLegGameTie(QString organizationId,
                                                                                             QString tieId) {
    auto reading = _backend.localFirstReads().getTwoLegGameTieLocalFirst(organizationId, tieId);
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> AppGameDayMatchEnvironment::getOrganizationGames(QString organizationId) {
    // The answer is the whole list for the organization; narrowing it down is left to the caller.
    auto reading = _backend.localFirstReads().getOrganizationGamesLocalFirst(organizationId);
    co_return co_await reading;
}

QCoro::Task<QStringList> AppGameDayMatchEnvironment::loadPermissionsForMember(QString memberId) {
    auto loading = _services.permissions().loadPermissionsForMember(memberId);
    co_return co_await loading;
}

} // namespace quorvel
