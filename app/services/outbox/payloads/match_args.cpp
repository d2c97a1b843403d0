/*
 * Turns the stored match-state rows into the arguments of their backend calls, one overload of
 * toArgs for each payload type. Stored times become instants and blank member ids become none,
 * while expected scores and statuses go out as stored, with no comparison made here. The lists and
 * the revision are kept as raw Json in the row, so their kind is checked only at this step.
 */
#include "services/outbox/payloads/match_args.h"

namespace quorvel::outbox::payloads {

namespace {

// The fields a standard phase change and a cup game's share.
template <class Stored, class Change> void takeMatchPhaseChange(const Stored &p, Change &change) {
    // Works for two pairs of types only because their members have the same names; a field renamed
    // in one of them breaks the build here.
    change.gameId = p.gameId;
    change.expectedStatus = p.expectedStatus;
    change.targetStatus = p.targetStatus;
    change.occurredAt = instant(p.occurredAt, "occurredAt");
    change.eventCode = p.eventCode;
    change.message = p.message;
    change.memberId = filled(p.memberId);
}

} // namespace

UpdateGameArgs toArgs(const UpdateGameScore &p) {
    UpdateGameArgs args;
    // A score the row lacks stays empty: a stored homeScore of 2 alone sends 2 and no guest score.
    args.homeScore = p.homeScore;
    args.guestScore = p.guestScore;
    return args;
}

GamedayMutationOperations::GoalMutation toArgs(const GoalMutation &p) {
    GamedayMutationOperations::GoalMutation change;
    change.mutationId = p.mutationId;
    change.gameId = p.gameId;
    change.expectedHome = p.expectedHomeScore;
    change.expectedGuest = p.expectedGuestScore;
    // The change goes out as a difference beside the expected score; no new total is worked out
    // here.
    change.delta = p.delta;
    change.teamSide = p.teamSide;
    change.occurredAt = instant(p.occurredAt, "occurredAt");
    change.message = p.message;
    change.gameTimeSeconds = p.gameTimeSeconds;
    change.memberId = filled(p.memberId);
    return change;
}

GamedayMutationOperations::PhaseMutation toArgs(const PhaseMutation &p) {
    GamedayMutationOperations::PhaseMutation change;
    takeMatchPhaseChange(p, change);
    change.mutationId = p.mutationId;
    change.gameTimeSeconds = p.gameTimeSeconds;
    return change;
}

quorvel::CupPhaseTransition toArgs(const CupPhaseTransition &p) {
    quorvel::CupPhaseTransition change;
    // A cup row stores neither a mutation id nor a game time, so the shared fields are the whole
    // change.
    takeMatchPhaseChange(p, change);
    return change;
}

GamedayMutationOperations::ScoreCorrection toArgs(const ScoreCorrection &p) {
    GamedayMutationOperations::ScoreCorrection change;
    change.mutationId = p.mutationId;
    change.gameId = p.gameId;
    change.expectedHome = p.expectedHome;
    change.expectedGuest = p.expectedGuest;
    change.targetHome = p.targetHome;
    change.targetGuest = p.targetGuest;
    // Both lists are required: the read raises on a missing one, these on another kind.
    change.removeLogIds = textList(p.removeLogIds, "removeLogIds").value_or(QStringList{});
    change.additions = mapList(p.additions, "additions");
    change.memberId = filled(p.memberId);
    return change;
}

GamedayMutationOperations::PenaltyScoreMutation toArgs(const PenaltyScore &p, const QString &operationId) {
    GamedayMutationOperations::PenaltyScoreMutation change;
    // A blank stored id also gives way to the operation's id; a filled one wins.
    change.mutationId = filled(p.mutationId).value_or(operationId);
    change.gameId = p.gameId;
    change.expectedHome = p.expectedHomePenaltyScore;
    change.expectedGuest = p.expectedGuestPenaltyScore;
    change.targetHome = p.homePenaltyScore;
    change.targetGuest = p.guestPenaltyScore;
    change.teamSide = p.teamSide;
    change.occurredAt = instant(p.occurredAt, "occurredAt");
    change.memberId = filled(p.memberId);
    return change;
}

GamedayMutationOperations::TimeSetup toArgs(const GameTimeSetup &p, const QString &operationId) {
    GamedayMutationOperations::TimeSetup change;
    change.mutationId = filled(p.mutationId).value_or(operationId);
    change.gameId = p.gameId;
    change.status = p.status;
    // Null is let through as no revision given, while a text, a list or a map is reported under
    // the field's name.
    if (!p.expectedRevision.is_null() && !p.expectedRevision.is_number()) {
        codec::wrongKind("expectedRevision", "a number");
    }
    // Reading through double accepts 7 and 7.0 alike, and the cast drops a fraction, so 7.9 gives
    // 7. Null becomes 0.
    change.expectedRevision =
        p.expectedRevision.is_number() ? static_cast<qint64>(p.expectedRevision.get<double>()) : 0;
    change.kickoffAt = instant(p.kickoffAt, "kickoffAt");
    change.firstHalfEndAt = instant(p.firstHalfEndAt, "firstHalfEndAt");
    change.secondHalfStartAt = instant(p.secondHalfStartAt, "secondHalfStartAt");
    change.fullTimeAt = instant(p.fullTimeAt, "fullTimeAt");
    change.resetScores = p.resetScores;
    // Each marker map is read into a log entry, and the entries keep the order of the stored list.
    for (const Json &marker : mapList(p.markers, "markers")) {
        change.markers.append(GameLog::fromJson(marker));
    }
    return change;
}

} // namespace quorvel::outbox::payloads
