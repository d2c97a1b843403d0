/*
 * Turns each match-day change into a parameter map, passes it to one backend procedure and reads
 * the answer into model objects where the caller needs it. Control runs in a line: check the input
 * where a change requires it, build the map, call, then pick the named entries out of the answer.
 * Refused input fails with ArgumentError before a request is sent. An answer of the wrong shape
 * fails with JsonTypeError after the procedure has answered, so that error does not mean that
 * nothing was written.
 */
#include "services/supabase/gameday_mutation_operations.h"

#include "services/core/service_errors.h"
#include "services/supabase/postgrest_answer.h"
#include "utils/errors.h"

namespace quorvel {

namespace {

// Converted before formatting, so devices in different zones send comparable times: 15:30 at
// +02:00 goes out as 13:30 UTC.
Json utcText(const Timestamp &time) {
    return time.toUtc().toIso8601();
}

// An unset time becomes an explicit null, which keeps the key in the map instead of dropping the
// parameter.
Json utcTextOrNull(const std::optional<Timestamp> &time) {
    return time ? utcText(*time) : Json(nullptr);
}

Json textList(const QStringList &values) {
    Json list = Json::array();
    for (const auto &value : values) {
        list.push_back(value);
    }
    return list;
}

// Returns the argument itself, not a copy, so the checked value must outlive the use of the
// result. The second argument only names the value in the error text.
const Json &requireMap(const Json &value, const char *what) {
    if (!value.is_object()) {
        throw JsonTypeError(
            QStringLiteral("Expected a map for %1, got %2").arg(QLatin1String(what), json::kindName(value)));
    }
    return value;
}

// A list of maps as the procedure takes it. Anything else is refused before the call: sent as an
// empty list, it would read as "remove everything" (an empty assignment list ends every unit of
// the game).
const Json &requireListOfMaps(const Json &value, const char *what) {
    // Null and an empty list are different things here: null is refused, while [] passes and is
    // sent, because removing everything can be what the caller wants.
    if (!value.is_array()) {
        throw ArgumentError(
            QStringLiteral("The %1 must be a list, not %2").arg(QLatin1String(what), json::kindName(value)),
            QStringLiteral("invalid_list"));
    }
    for (const Json &item : value) {
        if (!item.is_object()) {
            throw ArgumentError(QStringLiteral("Every entry of the %1 must be a map, not %2")
                                    .arg(QLatin1String(what), json::kindName(item)),
                                QStringLiteral("invalid_list"));
        }
    }
    return value;
}

// Every guarded game-day procedure names the change and its game first.
Json gamedayMutationParams(const QString &mutationId, const QString &gameId) {
    Json p = Json::object();
    p["p_mutation_id"] = mutationId;
    p["p_game_id"] = gameId;
    return p;
}

// The score a change expects to find; the backend compares it before it writes.
template <class Change> void putGamedayExpectedScore(Json &p, const Change &c) {
    // A template because GoalMutation has these two fields without deriving from ScoreChange.
    p["p_expected_home"] = c.expectedHome;
    p["p_expected_guest"] = c.expectedGuest;
}

// A change that sets a score outright names the score it expects and the one it sets, after its game.
Json gamedayScoreChangeParams(const GamedayMutationOperations::ScoreChange &c) {
    Json p = gamedayMutationParams(c.mutationId, c.gameId);
    putGamedayExpectedScore(p, c);
    p["p_target_home"] = c.targetHome;
    p["p_target_guest"] = c.targetGuest;
    return p;
}

// The game a procedure answers with, once its call has ended.
QCoro::Task<Game> gamedayAnsweredGame(QCoro::Task<Json> call) {
    // The call is taken by value, so the task lives in this coroutine until it has finished. The
    // answer is held in a local because resultEntry returns a reference into it.
    Json result = co_await call;
    co_return Game::fromJson(GamedayMutationOperations::resultEntry(result, "game"));
}

// The game and the log entry a written step answers with.
GamedayMutationOperations::GameAndLog gamedayGameAndLog(const Json &result) {
    return GamedayMutationOperations::GameAndLog{
        Game::fromJson(GamedayMutationOperations::resultEntry(result, "game")),
        GameLog::fromJson(GamedayMutationOperations::resultEntry(result, "log"))};
}

} // namespace

// Fails separately for a missing entry and for one of the wrong kind: {} has no "game", while
// {"game": null} has one that is not a map. The reference returned points into the result and is
// valid only as long as that is.
const Json &GamedayMutationOperations::resultEntry(const Json &result, const char *key) {
    const Json &map = requireMap(result, "the procedure result");
    const auto found = map.find(key);
    if (found == map.end()) {
        throw JsonTypeError(QStringLiteral("The procedure result has no \"%1\" map").arg(QLatin1String(key)));
    }
    return requireMap(*found, key);
}

// For changes that carry a mutation id. The parameters are complete before the call, so a resend
// repeats the same id and the backend can recognise it.
QCoro::Task<Json> GamedayMutationOperations::callRetried(QString name, Json params, SessionScopePtr scope) {
    auto call = _gateway.resilientRpc().call(name, params, scope);
    Json result = co_await call;
    co_return result;
}

// Goes straight to the procedure, without the resilient caller. The full reset and the event time
// update use it; the latter sends no mutation id by which a repeat could be recognised.
QCoro::Task<Json> GamedayMutationOperations::callOnce(QString name, Json params, SessionScopePtr scope) {
    auto calling = answerOf(_gateway.rest(scope).rpc(name, params));
    co_return co_await calling;
}

Json GamedayMutationOperations::phaseParams(const PhaseMutation &c) {
    Json p = gamedayMutationParams(c.mutationId, c.gameId);
    p["p_expected_status"] = c.expectedStatus;
    p["p_target_status"] = c.targetStatus;
    p["p_occurred_at"] = utcText(c.occurredAt);
    p["p_game_time_seconds"] = c.gameTimeSeconds;
    p["p_member_id"] = c.memberId;
    p["p_event_code"] = c.eventCode;
    p["p_message"] = c.message;
    return p;
}

// Sends a step rather than a result: for a home goal at 2:1 the map holds expected 2 and 1, side
// "home" and delta 1, but no 3:1. Working out the new score is left to the backend.
Json GamedayMutationOperations::goalParams(const GoalMutation &c) {
    Json p = gamedayMutationParams(c.mutationId, c.gameId);
    putGamedayExpectedScore(p, c);
    p["p_team_side"] = c.teamSide;
    p["p_delta"] = c.delta;
    p["p_occurred_at"] = utcText(c.occurredAt);
    p["p_game_time_seconds"] = c.gameTimeSeconds;
    p["p_member_id"] = c.memberId;
    p["p_message"] = c.message;
    return p;
}

// Unlike a goal, this names the outcome: going from 3:2 to 4:2 sends both pairs. Negative targets
// are not checked here but in updatePenaltyScore.
Json GamedayMutationOperations::penaltyScoreParams(const PenaltyScoreMutation &c) {
    Json p = gamedayScoreChangeParams(c);
    p["p_team_side"] = c.teamSide;
    p["p_occurred_at"] = utcText(c.occurredAt);
    p["p_member_id"] = c.memberId;
    return p;
}

// Log removals, additions and the new score travel in one map, so a single call carries the whole
// correction. A malformed addition throws here, before that call is made.
Json GamedayMutationOperations::scoreCorrectionParams(const ScoreCorrection &c) {
    Json p = gamedayScoreChangeParams(c);
    p["p_remove_log_ids"] = textList(c.removeLogIds);
    p["p_additions"] = requireListOfMaps(c.additions, "score additions");
    p["p_member_id"] = c.memberId;
    return p;
}

// The guard here is the expected revision, not an expected score. The four phase times are sent
// even when unset, as null.
Json GamedayMutationOperations::timeSetupParams(const TimeSetup &c) {
    Json markers = Json::array();
    for (const auto &marker : c.markers) {
        markers.push_back(marker.toJson());
    }
    Json p = gamedayMutationParams(c.mutationId, c.gameId);
    p["p_expected_revision"] = c.expectedRevision;
    p["p_status"] = c.status;
    p["p_kickoff_at"] = utcTextOrNull(c.kickoffAt);
    p["p_first_half_end_at"] = utcTextOrNull(c.firstHalfEndAt);
    p["p_second_half_start_at"] = utcTextOrNull(c.secondHalfStartAt);
    p["p_full_time_at"] = utcTextOrNull(c.fullTimeAt);
    p["p_reset_scores"] = c.resetScores;
    p["p_markers"] = markers;
    return p;
}

Json GamedayMutationOperations::todoUpsertParams(const TodoUpsert &c) {
    Json p = gamedayMutationParams(c.mutationId, c.gameId);
    p["p_text"] = c.text;
    p["p_assigned_member_id"] = c.assignedMemberId;
    p["p_is_private"] = c.isPrivate;
    p["p_done"] = c.done;
    p["p_todo_id"] = c.todoId;
    p["p_expected_assignment_revision"] = c.expectedAssignmentRevision;
    return p;
}

QCoro::Task<GamedayMutationOperations::GameAndLog>
GamedayMutationOperations::applyPhaseMutation(PhaseMutation change, SessionScopePtr scope) {
    auto call = callRetried(QStringLiteral("apply_gameday_phase_mutation"), phaseParams(change), scope);
    Json result = co_await call;
    const Json &answer = requireMap(result, "the procedure result");
    // An absent flag reads as false, and only the JSON value true counts. The map check above has
    // to come first, since looking up a default on a non-object throws.
    if (answer.value("already_done", Json(false)) == Json(true)) {
        // The log is a default-constructed placeholder in this case, so callers must look at
        // alreadyDone before using it.
        co_return GameAndLog{Game::fromJson(resultEntry(result, "game")), GameLog{}, true};
    }
    co_return gamedayGameAndLog(result);
}

QCoro::Task<GamedayMutationOperations::GameAndLog> GamedayMutationOperations::applyGoalMutation(GoalMutation change,
                                                                                                SessionScopePtr scope) {
    auto call = callRetried(QStringLiteral("apply_gameday_goal_mutation"), goalParams(change), scope);
    Json result = co_await call;
    // There is no already-done case for goals: an answer without a "log" map is an error here.
    co_return gamedayGameAndLog(result);
}

QCoro::Task<Game> GamedayMutationOperations::updatePenaltyScore(PenaltyScoreMutation change, SessionScopePtr scope) {
    // Zero is allowed, so 0:0 passes and -1 on either side is refused. This is a coroutine, so the
    // error reaches the caller when the task is awaited.
    if (change.targetHome < 0 || change.targetGuest < 0) {
        throw ArgumentError(QStringLiteral("Penalty scores cannot be negative"));
    }
    auto call = gamedayAnsweredGame(
        callRetried(QStringLiteral("apply_gameday_penalty_score_mutation"), penaltyScoreParams(change), scope));
    co_return co_await call;
}

QCoro::Task<Game> GamedayMutationOperations::correctGameScoreRemote(ScoreCorrection change, SessionScopePtr scope) {
    auto call = gamedayAnsweredGame(
        callRetried(QStringLiteral("apply_gameday_score_correction"), scoreCorrectionParams(change), scope));
    co_return co_await call;
}

QCoro::Task<Game> GamedayMutationOperations::applyFullGameResetMutation(QString gameId, QString mutationId,
                                                                        SessionScopePtr scope) {
    Json params = gamedayMutationParams(mutationId, gameId);
    auto call = gamedayAnsweredGame(callOnce(QStringLiteral("apply_full_game_reset_mutation"), params, scope));
    co_return co_await call;
}

QCoro::Task<Game> GamedayMutationOperations::applyGameTimeSetupMutation(TimeSetup change, SessionScopePtr scope) {
    auto call = gamedayAnsweredGame(
        callRetried(QStringLiteral("apply_game_time_setup_mutation"), timeSetupParams(change), scope));
    co_return co_await call;
}

QCoro::Task<GameLog> GamedayMutationOperations::updateStructuredEventTimeRemote(QString logId, Timestamp occurredAt,
                                                                                SessionScopePtr scope) {
    Json params = Json::object();
    params["p_log_id"] = logId;
    params["p_occurred_at"] = utcText(occurredAt);
    auto call = callOnce(QStringLiteral("update_structured_event_time"), params, scope);
    Json result = co_await call;
    // The answer is the log entry itself, not a map with a "log" entry, so resultEntry does not
    // apply.
    co_return GameLog::fromJson(requireMap(result, "the procedure result"));
}

QCoro::Task<void> GamedayMutationOperations::applyGameUnitAssignmentMutation(Json assignments, QString gameId,
                                                                             QString mutationId,
                                                                             SessionScopePtr scope) {
    Json params = gamedayMutationParams(mutationId, gameId);
    // An empty list gets through and ends the game's units, so callers must pass one only when
    // they mean that.
    params["p_assignments"] = requireListOfMaps(assignments, "unit assignments");
    auto call = callRetried(QStringLiteral("apply_game_unit_assignment_mutation"), params, scope);
    co_await call;
}

QCoro::Task<void> GamedayMutationOperations::saveGameUnitLayout(QString gameId, Json layoutRows, QString mutationId,
                                                                SessionScopePtr scope) {
    Json params = gamedayMutationParams(mutationId, gameId);
    params["p_layout_rows"] = requireListOfMaps(layoutRows, "layout rows");
    auto call = callRetried(QStringLiteral("apply_game_unit_layout_mutation"), params, scope);
    co_await call;
}

QCoro::Task<GameTodo> GamedayMutationOperations::applyGameTodoUpsertMutation(TodoUpsert change, SessionScopePtr scope) {
    auto call = callRetried(QStringLiteral("apply_game_todo_upsert_mutation"), todoUpsertParams(change), scope);
    Json result = co_await call;
    // The task returned is built from the backend's answer, not from the values that were sent.
    co_return GameTodo::fromJson(resultEntry(result, "todo"));
}

} // namespace quorvel
