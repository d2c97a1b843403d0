/*
 * Declares the narrow interface through which the match controls check, write and read. It holds
 * no match state: games, log entries and payloads arrive with each call and are passed on. The
 * writes return only a task, so success shows as completion and failure as an exception from
 * awaiting it.
 */
#pragma once

#include "screens/gameday/gameday_match_environment.h"

namespace quorvel {

// Only references to these two are held, so the declarations are enough and their headers stay in
// the .cpp file.
class AppServices;
class BackendServices;

// The match controls' view of the composition root: the local database's match-day writes, the
// permission service's offline-write lease and permission loads, and the local-first reads.
class AppGameDayMatchEnvironment final : public GameDayMatchEnvironment {
public:
    // Both objects must outlive this environment and its unfinished tasks.
    AppGameDayMatchEnvironment(AppServices &services, BackendServices &backend)
        : _services(services), _backend(backend) {}

    void ensureOfflineMutationAllowed() override;
    QCoro::Task<void> applyLocalPhaseMutation(Game game, GameLog marker, QString mutationId,
                                              outbox::payloads::PhaseMutation payload, QString viewerId) override;
    QCoro::Task<void> applyLocalGoalMutation(Game game, GameLog goal, QString mutationId,
                                             outbox::payloads::GoalMutation payload, QString viewerId) override;
    // The two expected scores come before the game, unlike in the other writes, which start with
    // it.
    QCoro::Task<void> applyLocalPenaltyScoreMutation(qint64 expectedGuest, qint64 expectedHome, Game game,
                                                     QString mutationId, outbox::payloads::PenaltyScore payload,
                                                     QString viewerId) override;
    QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTie(QString organizationId, QString tieId) override;
    QCoro::Task<std::vector<Game>> getOrganizationGames(QString organizationId) override;
    QCoro::Task<QStringList> loadPermissionsForMember(QString memberId) override;

private:
    AppServices &_services;
    BackendServices &_backend;
};

} // namespace quorvel
