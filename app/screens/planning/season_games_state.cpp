/*
 * Loads one season's games and the member's rights, and reports each step through changed().
 * load() and checkRights() are separate coroutines on the same object, and neither waits for the
 * other. Games come in two ways, as the awaited result and through the fresh callback, and both
 * pass through setGames() so that the revision moves with them.
 */
#include "screens/planning/season_games_state.h"

#include "services/planning/planning_rights.h"

#include <QPointer>

namespace quorvel {

SeasonGamesState::SeasonGamesState(PlanningEnvironment &env, QString organizationId, QString seasonId,
                                   std::optional<QString> memberId, QObject *parent)
    : QObject(parent), _env(env), _organizationId(std::move(organizationId)), _seasonId(std::move(seasonId)),
      _memberId(std::move(memberId)) {}

void SeasonGamesState::setGames(std::vector<Game> games) {
    _games = std::move(games);
    // Goes up even when the new games equal the old ones, as nothing is compared.
    ++_gamesRevision;
}

QCoro::Task<void> SeasonGamesState::checkRights() {
    auto alive = _lifetime.token();
    auto reading = guarded(alive, planning::readPlanningRights(_env, _organizationId, _memberId));
    const planning::PlanningRights rights = co_await reading;
    _canManageData = rights.manageData;
    _canViewArchive = rights.protocolArchive;
    emit changed();
}

QCoro::Task<void> SeasonGamesState::load() {
    auto alive = _lifetime.token();
    _loading = true;
    emit changed();
    // Turns null with this object, so a backend answer that comes later is dropped.
    QPointer<SeasonGamesState> self(this);
    // The backend's answer after the local copy's.
    std::function<void(std::vector<Game>)> onFresh = [self](std::vector<Game> fresh) {
        if (self) {
            self->setGames(std::move(fresh));
            emit self->changed();
        }
    };
    try {
        auto reading = guarded(alive, _env.seasonGames(_seasonId, onFresh));
        std::vector<Game> games = co_await reading;
        setGames(std::move(games));
        _loading = false;
    } catch (...) {
        // Once the object is gone no member may be touched, so the coroutine ends before the flag
        // and the signals.
        if (!alive) {
            co_return;
        }
        _loading = false;
        emit loadFailed();
    }
    emit changed();
}

} // namespace quorvel
