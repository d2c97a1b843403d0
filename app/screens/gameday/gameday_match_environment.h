#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "services/outbox/payloads/match_payloads.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "utils/json_utils.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace quorvel {

// What the match controls of the game day write and read: the local match-day writes (game row,
// protocol entry and outbox row in one transaction), the offline-write lease, the two-leg tie and
// the organisation's games local-first, and the member's permissions for the fresh time-control
// check. The composition root implements it over its services; tests give a fake.
class GameDayMatchEnvironment {
public:
    virtual ~GameDayMatchEnvironment() = default;

    // Throws once the offline-write lease has run out.
    virtual void ensureOfflineMutationAllowed() = 0;
    virtual QCoro::Task<void> applyLocalPhaseMutation(Game game, GameLog marker, QString mutationId,
                                                      outbox::payloads::PhaseMutation payload, QString viewerId) = 0;
    virtual QCoro::Task<void> applyLocalGoalMutation(Game game, GameLog goal, QString mutationId,
                                                     outbox::payloads::GoalMutation payload, QString viewerId) = 0;
    virtual QCoro::Task<void> applyLocalPenaltyScoreMutation(qint64 expectedGuest, qint64 expectedHome, Game game,
                                                             QString mutationId, outbox::payloads::PenaltyScore payload,
                                                             QString viewerId) = 0;
    virtual QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTie(QString organizationId, QString tieId) = 0;
    virtual QCoro::Task<std::vector<Game>> getOrganizationGames(QString organizationId) = 0;
    // Asks the backend first; fails when it cannot be reached.
    virtual QCoro::Task<QStringList> loadPermissionsForMember(QString memberId) = 0;
};

} // namespace quorvel
