/*
 * Adapts the application's services to the PlanningEnvironment interface, so that planning code
 * such as readPlanningRights depends on that interface alone. One Dependencies value brings the
 * services in as references and is kept for the life of the object. Work that may wait comes back
 * as a QCoro task, while member resolution, the club directory and the finished-gameday notice are
 * plain calls. Some list reads also take an onFresh callback, a second path for data beside the
 * task's result.
 */
#pragma once

#include "services/planning/planning_environment.h"
#include "services/repositories/offline_write_context.h"

#include <QObject>

#include <functional>

namespace quorvel {

// Only declared here although organizationUuidFor takes it by value: a function declaration
// accepts an incomplete type, but whoever defines or calls that function needs the full class.
class SignedInMember;

class AccountSession;

class ConnectivityService;
class GameOperations;
class LiveLocationSharingService;
class LocalDatabaseService;
class LocalFirstReadService;
class OfflineGameUnitRepository;
class OfflineLayoutCatalogue;
class OrganizationLogoOperations;
class PermissionService;
class PreferencesStore;
class SupabaseService;
class TwoLegTieOperations;

// The planning screens over the running application's reads, offline writes and backend; one per
// screen, owned by it.
class PlanningGateway final : public QObject, public PlanningEnvironment {
public:
    // The reference members have no default, so each one must be bound when the struct is built,
    // and none can be pointed at another service later.
    struct Dependencies {
        PreferencesStore &preferences;
        const AccountSession &account;
        PermissionService &permissions;
        LocalFirstReadService &reads;
        LocalDatabaseService &localDatabase;
        // A function rather than a stored value, so a context can be obtained at the time of a
        // write instead of being fixed at construction. Calling it while empty throws
        // std::bad_function_call.
        std::function<OfflineWriteContext()> writeContext;
        ConnectivityService &connectivity;
        SupabaseService &gateway;
        GameOperations &games;
        OrganizationLogoOperations &logos;
        TwoLegTieOperations &twoLegTies;
        OfflineLayoutCatalogue &layouts;
        OfflineGameUnitRepository &gameUnits;
        LiveLocationSharingService &liveLocation;
        // The member's rights changed (none: nothing reports it).
        std::function<ChangeKeyBroadcaster::Subscription(std::function<void()>)> permissionsChanged = {};
    };

    // No parent is passed to QObject, so Qt's object tree does not delete the gateway; its owner
    // has to.
    explicit PlanningGateway(Dependencies deps) : _deps(std::move(deps)) {}

    // The organisation's UUID for a route (its text id or UUID): the stored one when the route
    // names the active club, else the local copy's, else none.
    static QCoro::Task<std::optional<QString>>
    organizationUuidFor(SignedInMember signedIn, LocalFirstReadService &reads, QString organizationId);

    QCoro::Task<std::vector<Game>> seasonGames(QString seasonId,
                                               std::function<void(std::vector<Game>)> onFresh) override;
    // Answers without waiting; on nullopt readPlanningRights leaves both rights off and asks no
    // further.
    std::optional<QString> resolveMemberId(QString organizationId, std::optional<QString> memberId) override;
    // readPlanningRights calls this twice before it awaits either task, so two checks may be
    // pending at once.
    QCoro::Task<bool> mayDo(QString memberId, QString action) override;
    // Without a permissionsChanged source the listener is dropped and a default-constructed
    // Subscription is returned, so callers need no separate case.
    ChangeKeyBroadcaster::Subscription onPermissionsChanged(std::function<void()> listener) override {
        return _deps.permissionsChanged ? _deps.permissionsChanged(std::move(listener))
                                        : ChangeKeyBroadcaster::Subscription();
    }
    QCoro::Task<Game> updateGame(Game game, GameUpdateArgs args) override;
    QCoro::Task<std::optional<QString>> storedComment(Game game) override;
    QCoro::Task<void> stopLiveLocationForFinishedGame(QString gameId) override;
    // Returns no task, so the caller has nothing to await.
    void notifyGamedayFinished(Game game, std::optional<QString> actorMemberId) override;
    QCoro::Task<std::optional<Organization>> organization(QString organizationId) override;
    QCoro::Task<std::vector<RadioPartnerLayout>> layouts(QString organizationId) override;
    QCoro::Task<std::vector<Competition>> competitions(QString organizationId,
                                                       std::function<void(std::vector<Competition>)> onFresh) override;
    QCoro::Task<std::vector<Game>> organizationGames(QString organizationId) override;
    std::vector<ClubSuggestion> clubDirectory() override;
    QCoro::Task<Game> createGame(GameCreateArgs args) override;
    QCoro::Task<void> applySavedLayout(Game game, QString layoutId) override;
    QCoro::Task<void> readLayoutUnits(QString organizationId, QString layoutId) override;
    QCoro::Task<std::optional<QString>> organizationUuid(QString organizationId) override;
    QCoro::Task<Competition> createCompetition(QString organizationId, QString name, bool cup, QString tieBreakMode,
                                               bool awayGoalsRule) override;
    QCoro::Task<void> updateCompetition(Competition competition) override;
    QCoro::Task<void> deleteCompetition(Competition competition) override;
    // The callback borrows the list by reference, unlike the one of seasonGames, so a listener
    // that needs it later must copy it.
    QCoro::Task<std::vector<GameSeason>> seasons(QString organizationUuid,
                                                 std::function<void(const std::vector<GameSeason> &)> onFresh) override;
    QCoro::Task<GameSeason> createSeason(QString organizationUuid, QString season) override;
    QCoro::Task<void> updateSeason(GameSeason season, QString text) override;
    QCoro::Task<void> deleteSeason(GameSeason season) override;
    QCoro::Task<void> setCurrentSeason(QString organizationUuid, std::vector<GameSeason> seasons,
                                       GameSeason current) override;
    QCoro::Task<int> localGamesOfCompetition(QString organizationId, QString competitionId) override;
    QCoro::Task<int> localGamesOfSeason(QString seasonId) override;
    QCoro::Task<TwoLegGameTieResult> createTwoLegTie(QString competitionId, Json firstLeg, Json secondLeg,
                                                     QString organizationId, QString seasonId) override;

private:
    // Holds references to the services and owns none of them, so they must outlive the gateway.
    Dependencies _deps;
};

} // namespace quorvel
