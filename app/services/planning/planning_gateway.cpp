/*
 * Connects the planning screens to the application's services: reads go to the local-first service
 * or the backend operations, writes to offline repositories built per call from a write context.
 * The gateway is owned by its screen and can be destroyed while one of its coroutines is
 * suspended. Therefore methods touch _deps only before their first co_await and keep what they
 * need later in locals, a rule that new code here must follow. Errors pass through to the awaiting
 * caller, except for the finish push, which is sent without waiting and only logs its failure.
 */
#include "services/planning/planning_gateway.h"

#include "platform/preference_text.h"
#include "services/accounts/account_session.h"
#include "services/accounts/auth_facade.h"
#include "services/connectivity/connectivity_service.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/permissions/permission_service.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/offline_game_repository.h"
#include "services/repositories/offline_unit_repositories.h"
#include "services/repositories/unit_layout_catalogue.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/organization_logo_operations.h"
#include "services/supabase/supabase_service.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <algorithm>

namespace quorvel {

namespace {

// A free function with parameters by value: the client and the body live in the coroutine's own
// frame, so the push can finish after the gateway is gone. Catching everything keeps a failed push
// from disturbing the finished match day.
QCoro::Task<void> sendGamedayFinishPush(supabase::FunctionsClient functions, Json body) {
    try {
        auto sending = functions.invoke(QStringLiteral("push-notifications"), body);
        co_await sending;
    } catch (...) {
        appLog(QStringLiteral("[GameFinish] push failed: ") + errorText(std::current_exception()));
    }
}

} // namespace

// Works on a member snapshot and the read service instead of the gateway's members, so the lookup
// does not depend on the gateway's lifetime once it has started.
QCoro::Task<std::optional<QString>>
PlanningGateway::organizationUuidFor(SignedInMember signedIn, LocalFirstReadService &reads, QString organizationId) {
    LocalFirstReadService *source = &reads;
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine's frame.
    // Here source is used only before the await, and id is a parameter by value, so neither
    // dangles after the suspension. An organization that is not found gives none.
    auto lookup = [source](QString id) -> QCoro::Task<std::optional<QString>> {
        auto reading = source->getOrganizationLocalFirst(id, true);
        const std::optional<Organization> organization = co_await reading;
        co_return organization ? std::optional<QString>(organization->id) : std::nullopt;
    };
    auto resolving = resolveOrganizationUuidForRoute(signedIn.organizationIdIfAny(), signedIn.organizationUuidIfAny(),
                                                     lookup, organizationId);
    co_return co_await resolving;
}

QCoro::Task<std::vector<Game>> PlanningGateway::seasonGames(QString seasonId,
                                                            std::function<void(std::vector<Game>)> onFresh) {
    // The refresh can arrive after this coroutine has returned, so onFresh is captured by copy; a
    // reference would point into a destroyed frame. The check is needed because calling an empty
    // std::function throws.
    LocalFirstReadService::OnFresh<std::vector<Game>> fresh = [onFresh](const std::vector<Game> &games) {
        if (onFresh) {
            onFresh(games);
        }
    };
    auto reading = _deps.reads.getSeasonGamesLocalFirst(seasonId, std::chrono::milliseconds(0), fresh);
    co_return co_await reading;
}

// A given member id wins without any check against the organisation: " 42 " returns "42". A blank
// one such as "  " counts as absent and falls through to the signed-in member.
std::optional<QString> PlanningGateway::resolveMemberId(QString organizationId, std::optional<QString> memberId) {
    if (memberId && !memberId->trimmed().isEmpty()) {
        return memberId->trimmed();
    }
    const SignedInMember signedIn = _deps.account.member();
    // The stored member id belongs to the active organisation only. Without this test a route to
    // another organisation would act under a member id that is not valid there.
    if (!routeMatchesActiveOrganization(signedIn.organizationIdIfAny(), signedIn.organizationUuidIfAny(),
                                        organizationId)) {
        return std::nullopt;
    }
    return signedIn.memberIdIfAny();
}

QCoro::Task<bool> PlanningGateway::mayDo(QString memberId, QString action) {
    auto checking = _deps.permissions.mayDo(memberId, action);
    co_return co_await checking;
}

QCoro::Task<Game> PlanningGateway::updateGame(Game game, GameUpdateArgs args) {
    // The repository is a local in the coroutine's frame and so stays alive until the write is
    // done; the same holds for the catalogue repositories below.
    OfflineGameRepository games(_deps.writeContext());
    auto writing = games.update(game, args);
    co_return co_await writing;
}

QCoro::Task<std::optional<QString>> PlanningGateway::storedComment(Game game) {
    // The gateway goes with its screen, which may close during the read: what the read needs
    // afterwards is taken first (services of the application, which outlive every screen).
    ConnectivityService &connectivity = _deps.connectivity;
    auto &logos = _deps.logos;
    OfflineGameRepository games(_deps.writeContext());
    auto reading = games.readGamedayComment(game);
    std::optional<QString> local = co_await reading;
    // A comment found locally wins even when online, and an optional holding an empty text still
    // counts as found. Without one, an offline device returns none instead of trying the backend.
    // Connectivity is asked after the local read, so the answer reflects the state at that moment.
    if (local || !connectivity.allowsInteractiveReads()) {
        co_return local;
    }
    // The local copy knows only comments written on this device; the protocol prints the
    // backend's, so the field starts from that one.
    auto remote = logos.getGameGamedayComment(game.id);
    co_return co_await remote;
}

QCoro::Task<void> PlanningGateway::stopLiveLocationForFinishedGame(QString gameId) {
    return _deps.liveLocation.stopForFinishedGame(std::move(gameId));
}

// Offline the notice is dropped, not queued: a device that reconnects later does not send it.
void PlanningGateway::notifyGamedayFinished(Game game, std::optional<QString> actorMemberId) {
    if (!_deps.connectivity.allowsInteractiveReads()) {
        return;
    }
    // Without an actor the key stays in the body with an explicit null. Both branches are wrapped
    // in Json because the conditional operator needs one common type. For teams A and B the name
    // reads "A vs B".
    const Json body{{"type", "gameday_finish"},
                    {"gameId", game.id},
                    {"organizationId", game.organizationId},
                    {"gameName", game.homeTeam + QStringLiteral(" vs ") + game.guestTeam},
                    {"actorMemberId", actorMemberId ? Json(*actorMemberId) : Json(nullptr)}};
    // The functions client is fetched here, while the gateway still exists, and handed over by
    // value.
    fireAndForget(sendGamedayFinishPush(_deps.gateway.functions(), body), QStringLiteral("[GameFinish]"),
                  QStringLiteral("push"));
}

QCoro::Task<std::optional<Organization>> PlanningGateway::organization(QString organizationId) {
    auto reading = _deps.reads.getOrganizationLocalFirst(organizationId);
    co_return co_await reading;
}

QCoro::Task<std::vector<RadioPartnerLayout>> PlanningGateway::layouts(QString organizationId) {
    auto reading = _deps.layouts.readLayouts(organizationId);
    co_return co_await reading;
}

QCoro::Task<void> PlanningGateway::readLayoutUnits(QString organizationId, QString layoutId) {
    // The layout service takes the layout id first, the reverse of this method's order. Both are
    // QString, so a mix-up would compile.
    auto reading = _deps.layouts.readLayoutUnits(std::move(layoutId), std::move(organizationId));
    co_await reading;
}

QCoro::Task<std::vector<Competition>>
PlanningGateway::competitions(QString organizationId, std::function<void(std::vector<Competition>)> onFresh) {
    // As with the season's games, the callback is copied into the adapter, since a refresh may
    // outlast this coroutine, and an empty one is skipped.
    LocalFirstReadService::OnFresh<std::vector<Competition>> fresh =
        [onFresh](const std::vector<Competition> &competitions) {
            if (onFresh) {
                onFresh(competitions);
            }
        };
    auto reading =
        _deps.reads.getCompetitionsLocalFirst(organizationId, LocalFirstReadService::kCompetitionSyncInterval, fresh);
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> PlanningGateway::organizationGames(QString organizationId) {
    auto reading = _deps.games.getAllOrganizationGames(organizationId);
    co_return co_await reading;
}

std::vector<ClubSuggestion> PlanningGateway::clubDirectory() {
    return ClubSuggestion::readDirectory();
}

QCoro::Task<Game> PlanningGateway::createGame(GameCreateArgs args) {
    OfflineGameRepository games(_deps.writeContext());
    auto writing = games.create(args);
    co_return co_await writing;
}

// Expects a game that already exists, so during creation it follows createGame.
QCoro::Task<void> PlanningGateway::applySavedLayout(Game game, QString layoutId) {
    auto applying = _deps.gameUnits.applySavedLayout(game, layoutId);
    co_await applying;
}

// Not a coroutine itself: it takes the member snapshot at the call and returns the task of
// organizationUuidFor, which no longer needs this object.
QCoro::Task<std::optional<QString>> PlanningGateway::organizationUuid(QString organizationId) {
    return organizationUuidFor(_deps.account.member(), _deps.reads, std::move(organizationId));
}

QCoro::Task<Competition> PlanningGateway::createCompetition(QString organizationId, QString name, bool cup,
                                                            QString tieBreakMode, bool awayGoalsRule) {
    OfflineCatalogRepository catalog(_deps.writeContext());
    // The repository's order differs from this method's: the rule flag comes first, then kind,
    // name, organisation and tie-break mode. Four neighbouring strings mean the compiler will not
    // notice a swap. The flag cup becomes the text "cup" or "league".
    auto writing = catalog.createCompetition(awayGoalsRule, cup ? QStringLiteral("cup") : QStringLiteral("league"),
                                             name, organizationId, tieBreakMode);
    co_return co_await writing;
}

QCoro::Task<void> PlanningGateway::updateCompetition(Competition competition) {
    OfflineCatalogRepository catalog(_deps.writeContext());
    auto writing = catalog.updateCompetition(competition);
    co_await writing;
}

QCoro::Task<void> PlanningGateway::deleteCompetition(Competition competition) {
    OfflineCatalogRepository catalog(_deps.writeContext());
    auto writing = catalog.deleteCompetition(competition);
    co_await writing;
}

QCoro::Task<std::vector<GameSeason>>
PlanningGateway::seasons(QString organizationUuid, std::function<void(const std::vector<GameSeason> &)> onFresh) {
    auto reading = _deps.reads.getGameSeasonsLocalFirst(organizationUuid, std::move(onFresh));
    co_return co_await reading;
}

QCoro::Task<GameSeason> PlanningGateway::createSeason(QString organizationUuid, QString season) {
    OfflineCatalogRepository catalog(_deps.writeContext());
    auto writing = catalog.createSeason(organizationUuid, season);
    co_return co_await writing;
}

QCoro::Task<void> PlanningGateway::updateSeason(GameSeason season, QString text) {
    OfflineCatalogRepository catalog(_deps.writeContext());
    auto writing = catalog.updateSeason(season, text);
    co_await writing;
}

QCoro::Task<void> PlanningGateway::deleteSeason(GameSeason season) {
    OfflineCatalogRepository catalog(_deps.writeContext());
    auto writing = catalog.deleteSeason(season);
    co_await writing;
}

QCoro::Task<void> PlanningGateway::setCurrentSeason(QString organizationUuid, std::vector<GameSeason> seasons,
                                                    GameSeason current) {
    OfflineCatalogRepository catalog(_deps.writeContext());
    // The repository works with a QList, so the vector is copied element by element, keeping its
    // order.
    auto writing =
        catalog.setCurrentSeason(organizationUuid, QList<GameSeason>(seasons.begin(), seasons.end()), current);
    co_await writing;
}

QCoro::Task<int> PlanningGateway::localGamesOfCompetition(QString organizationId, QString competitionId) {
    // Taken before the await: the gateway goes with its screen, the database stays.
    LocalDatabaseService &database = _deps.localDatabase;
    // This calls a member function and therefore has to come before the first await; afterwards
    // only database and the parameters are used.
    auto uuid = organizationUuid(organizationId);
    const std::optional<QString> resolved = co_await uuid;
    // When no UUID can be resolved, the id is used as given, so games stored under that very id
    // are still counted instead of the method failing.
    auto reading = database.games().getGamesByOrganization(resolved.value_or(organizationId));
    const std::vector<Game> games = co_await reading;
    // The store returns all the organisation's games it finds, and the filter happens here: of
    // five games with two naming the competition, the result is 2. No games give 0.
    co_return int(std::count_if(games.begin(), games.end(),
                                [&competitionId](const Game &game) { return game.competitionId == competitionId; }));
}

QCoro::Task<int> PlanningGateway::localGamesOfSeason(QString seasonId) {
    // The store already selects by season, so the number of rows is the result, with no further
    // filter. The database is reached before the await, hence no separate reference as above.
    auto reading = _deps.localDatabase.games().getGamesBySeason(seasonId);
    const std::vector<Game> games = co_await reading;
    co_return int(games.size());
}

QCoro::Task<TwoLegGameTieResult> PlanningGateway::createTwoLegTie(QString competitionId, Json firstLeg, Json secondLeg,
                                                                  QString organizationId, QString seasonId) {
    // Goes through the tie operations, not an offline repository. Nothing is caught, so the error
    // reporting a queued tie reaches the screen, which must tell it apart from a real failure.
    auto creating = _deps.twoLegTies.createTwoLegGameTie(competitionId, firstLeg, secondLeg, organizationId, seasonId);
    co_return co_await creating;
}

} // namespace quorvel
