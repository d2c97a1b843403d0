/*
 * Moves a game through its match phases by writing status and phase timestamps to its row. The
 * start, end, reset and mark methods only build a change map; writePhase sends it through
 * GameOperations and then, where asked, has GameLogOperations bring the automatic entries' match
 * times in line. These writes bypass the outbox, so a failure reaches the caller. Cup games can
 * instead change phase through one backend procedure, which answers with the game.
 */
#include "services/supabase/game_phase_operations.h"

namespace quorvel {

GamePhaseOperations::GamePhaseOperations(SupabaseService &gateway, GameOperations &games, GameLogOperations &logs,
                                         Clock *clock)
    : _gateway(gateway), _games(games), _logs(logs), _clock(clock ? clock : &Clock::system()) {}

// A given time wins over the clock. Both are converted to UTC, so 15:30 at +02:00 is stored as
// 13:30 UTC.
QString GamePhaseOperations::timeText(const std::optional<Timestamp> &at) const {
    return (at ? *at : _clock->now()).toUtc().toIso8601();
}

// The order matters: the recalculation gets only the game id and works from the stored timestamps,
// so the update has to be finished first. If the update throws, no recalculation starts. The
// recalculation runs detached, so the caller neither waits for it nor sees its errors.
QCoro::Task<void> GamePhaseOperations::writePhase(QString gameId, Json changes, bool recompute, SessionScopePtr scope) {
    auto writing = _games.updateGameOrThrow(gameId, changes, scope);
    co_await writing;
    if (recompute) {
        _logs.recalculateAutomaticGameLogTimesInBackground(gameId);
    }
}

QCoro::Task<void> GamePhaseOperations::startFirstHalf(QString gameId, std::optional<Timestamp> at,
                                                      SessionScopePtr scope) {
    // Timestamp and status travel in one update, so no reader finds the half running without its
    // kickoff time.
    return writePhase(gameId, Json{{"kickoff_at", timeText(at)}, {"status", "first_half"}}, true, scope);
}

QCoro::Task<void> GamePhaseOperations::endFirstHalf(QString gameId, std::optional<Timestamp> at,
                                                    SessionScopePtr scope) {
    return writePhase(gameId, Json{{"first_half_end_at", timeText(at)}, {"status", "halftime"}}, true, scope);
}

QCoro::Task<void> GamePhaseOperations::startSecondHalf(QString gameId, std::optional<Timestamp> at,
                                                       SessionScopePtr scope) {
    return writePhase(gameId, Json{{"second_half_start_at", timeText(at)}, {"status", "second_half"}}, true, scope);
}

QCoro::Task<void> GamePhaseOperations::endFullTime(QString gameId, std::optional<Timestamp> at, SessionScopePtr scope) {
    return writePhase(gameId, Json{{"full_time_at", timeText(at)}, {"status", "fulltime"}}, true, scope);
}

QCoro::Task<void> GamePhaseOperations::resetToScheduled(QString gameId, SessionScopePtr scope) {
    // The explicit nulls clear all four timestamps; leaving the keys out would keep the old ones.
    return writePhase(gameId,
                      Json{{"kickoff_at", nullptr},
                           {"first_half_end_at", nullptr},
                           {"second_half_start_at", nullptr},
                           {"full_time_at", nullptr},
                           {"status", "scheduled"}},
                      true, scope);
}

QCoro::Task<void> GamePhaseOperations::revertToHalftime(QString gameId, SessionScopePtr scope) {
    // kickoff_at and first_half_end_at are left out on purpose of the map, so the first half keeps
    // its times while everything after it is cleared.
    return writePhase(gameId,
                      Json{{"status", "halftime"}, {"second_half_start_at", nullptr}, {"full_time_at", nullptr}}, true,
                      scope);
}

QCoro::Task<void> GamePhaseOperations::markScheduled(QString gameId, SessionScopePtr scope) {
    // Writes the status "preparation", whereas resetToScheduled writes "scheduled". No timestamp
    // changes, so the match times need no recalculation.
    return writePhase(gameId, Json{{"status", "preparation"}}, false, scope);
}

QCoro::Task<Game> GamePhaseOperations::transitionCupGamePhase(CupPhaseTransition transition, SessionScopePtr scope) {
    const Json params = {{"p_game_id", transition.gameId},
                         {"p_expected_status", transition.expectedStatus},
                         {"p_target_status", transition.targetStatus},
                         {"p_occurred_at", transition.occurredAt.toUtc().toIso8601()},
                         {"p_event_code", transition.eventCode},
                         {"p_message", transition.message},
                         {"p_member_id", transition.memberId}};
    auto call = _gateway.rest(scope).rpc(QStringLiteral("transition_cup_game_phase"), params);
    const auto response = co_await call.execute();
    // Accepts the row either bare or as the first element of a list. An empty list goes to
    // Game::fromJson as it is.
    const Json &row = response.data.is_array() && !response.data.empty() ? response.data[0] : response.data;
    co_return Game::fromJson(row);
}

} // namespace quorvel
