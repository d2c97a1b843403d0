/*
 * Describes how each match-state operation is laid out in its stored row. A struct holds the
 * values, and its fields() ties each member to its key and says how the key behaves: required ones
 * must be there on a read, nullable ones may hold null, and whenSet ones are left out when there
 * is no value. The keys are the stored format, so renaming one cuts off rows already queued. A
 * struct for a single operation names it in kType; one that serves several carries a type that
 * fields() omits. At replay, the toArgs overloads turn many of these into backend arguments.
 */
#pragma once

// Outbox payloads of a game's match state: its phases, score, times and reset, and the
// dashboard's dismissals of a game.

#include "services/outbox/payloads/queued_payload.h"

#include <QString>

#include <optional>

namespace quorvel::outbox::payloads {

// setPreparation, resetToScheduled and revertToHalftime.
struct GameRef : Payload<GameRef> {
    QString gameId;

    // Not stored: the row keeps it beside the payload.
    TypeChoice<OperationType::setPreparation, OperationType::resetToScheduled, OperationType::revertToHalftime> type{};

    // The three operations store the same payload, so it alone can't tell which one a row means.
    static constexpr auto fields() { return std::tuple{required("gameId", &GameRef::gameId)}; }
};

// startFirstHalf, endFirstHalf, startSecondHalf and endFullTime; without a time the backend
// takes its own.
struct MatchPhase : Payload<MatchPhase> {
    QString gameId;
    // Empty means the key is left out of the row, not written as null.
    std::optional<QString> timestamp;

    // Not stored: the row keeps it beside the payload.
    TypeChoice<OperationType::startFirstHalf, OperationType::endFirstHalf, OperationType::startSecondHalf,
               OperationType::endFullTime>
        type{};

    static constexpr auto fields() {
        return std::tuple{required("gameId", &MatchPhase::gameId), whenSet("timestamp", &MatchPhase::timestamp)};
    }
};

// Sets a game's score outright, with no expected score to compare against. Each side is optional
// by itself, so a row can change one and leave the other out.
struct UpdateGameScore : Payload<UpdateGameScore> {
    static constexpr OperationType kType = OperationType::updateGameScore;

    QString gameId;
    std::optional<qint64> homeScore;
    std::optional<qint64> guestScore;

    static constexpr auto fields() {
        using S = UpdateGameScore;
        return std::tuple{required("gameId", &S::gameId), whenSet("homeScore", &S::homeScore),
                          whenSet("guestScore", &S::guestScore)};
    }
};

// Asks for a complete reset of one game. The mutation id is required here, so a row without it
// can't be read, whereas the organization may be null.
struct FullGameReset : Payload<FullGameReset> {
    static constexpr OperationType kType = OperationType::fullGameReset;

    QString mutationId;
    QString gameId;
    QString organizationId;

    static constexpr auto fields() {
        using S = FullGameReset;
        return std::tuple{required("mutationId", &S::mutationId), required("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId)};
    }
};

// dismissGame and undismissGame.
struct Dismissal : Payload<Dismissal> {
    // May be null in the row although the member is a plain text, so a reader must allow for a
    // dismissal without one.
    QString mutationId;
    QString organizationId;
    QString userIdentifier;
    QString gameId;

    // Not stored: the row keeps it beside the payload.
    TypeChoice<OperationType::dismissGame, OperationType::undismissGame> type{};

    // Organization, user and game are all required: together they say whose dismissal of which
    // game is meant.
    static constexpr auto fields() {
        using S = Dismissal;
        return std::tuple{nullable("mutationId", &S::mutationId), required("organizationId", &S::organizationId),
                          required("userIdentifier", &S::userIdentifier), required("gameId", &S::gameId)};
    }
};

// The game day's goal, in the order its writer stores the keys.
struct GoalMutation : Payload<GoalMutation> {
    static constexpr OperationType kType = OperationType::applyGoalMutation;

    QString mutationId;
    QString gameId;
    QString organizationId;
    // The zeros are only starting values. Both scores and delta are required keys, so a row that
    // lacks one fails to read and isn't taken for 0:0.
    qint64 expectedHomeScore = 0;
    qint64 expectedGuestScore = 0;
    QString teamSide;
    // A difference, not a total: a goal on a 2:1 game stores the expected 2 and 1 with a delta of
    // 1.
    qint64 delta = 0;
    QString occurredAt;
    // Null means that no game time is known, which differs from second 0; toArgs passes either on
    // as it is.
    std::optional<qint64> gameTimeSeconds;
    std::optional<QString> memberId;
    QString message;

    // The organization is the one plain text here that may be null; it is not part of the
    // arguments toArgs builds.
    static constexpr auto fields() {
        using S = GoalMutation;
        return std::tuple{required("mutationId", &S::mutationId),
                          required("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId),
                          required("expectedHomeScore", &S::expectedHomeScore),
                          required("expectedGuestScore", &S::expectedGuestScore),
                          required("teamSide", &S::teamSide),
                          required("delta", &S::delta),
                          required("occurredAt", &S::occurredAt),
                          nullable("gameTimeSeconds", &S::gameTimeSeconds),
                          nullable("memberId", &S::memberId),
                          required("message", &S::message)};
    }
};

// A standard phase change with its marker entry.
struct PhaseMutation : Payload<PhaseMutation> {
    static constexpr OperationType kType = OperationType::applyPhaseMutation;

    QString mutationId;
    QString gameId;
    QString organizationId;
    // The status the change starts from and the one it leads to. Both are required and sent as
    // stored, so the backend gets the whole step and not just its end.
    QString expectedStatus;
    QString targetStatus;
    QString occurredAt;
    std::optional<qint64> gameTimeSeconds;
    std::optional<QString> memberId;
    // Event code and message describe the marker entry, and both are required: a phase change
    // can't be stored without the words for its entry.
    QString eventCode;
    QString message;

    // The names shared with CupPhaseTransition are also read by the common helper in the replay,
    // so rename a member in both structs or in neither.
    static constexpr auto fields() {
        using S = PhaseMutation;
        return std::tuple{required("mutationId", &S::mutationId),
                          required("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId),
                          required("expectedStatus", &S::expectedStatus),
                          required("targetStatus", &S::targetStatus),
                          required("occurredAt", &S::occurredAt),
                          nullable("gameTimeSeconds", &S::gameTimeSeconds),
                          nullable("memberId", &S::memberId),
                          required("eventCode", &S::eventCode),
                          required("message", &S::message)};
    }
};

// Rows of a cup game's phase change; nothing writes new ones, the replay still sends stored ones.
struct CupPhaseTransition : Payload<CupPhaseTransition> {
    static constexpr OperationType kType = OperationType::transitionCupGamePhase;

    // Unlike PhaseMutation, these rows have no mutation id and no game time. Adding either as a
    // required key would make the rows already stored unreadable.
    QString gameId;
    QString organizationId;
    QString expectedStatus;
    QString targetStatus;
    QString occurredAt;
    QString eventCode;
    QString message;
    std::optional<QString> memberId;

    static constexpr auto fields() {
        using S = CupPhaseTransition;
        return std::tuple{required("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId),
                          required("expectedStatus", &S::expectedStatus),
                          required("targetStatus", &S::targetStatus),
                          required("occurredAt", &S::occurredAt),
                          required("eventCode", &S::eventCode),
                          required("message", &S::message),
                          nullable("memberId", &S::memberId)};
    }
};

// Moves one log entry to another time. Only the entry's id and the new time are required;
// mutation, game and organization may be null, so a reader can't count on them.
struct StructuredEventTime : Payload<StructuredEventTime> {
    static constexpr OperationType kType = OperationType::updateStructuredEventTime;

    QString mutationId;
    QString gameId;
    QString organizationId;
    QString logId;
    QString occurredAt;

    static constexpr auto fields() {
        using S = StructuredEventTime;
        return std::tuple{nullable("mutationId", &S::mutationId), nullable("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId), required("logId", &S::logId),
                          required("occurredAt", &S::occurredAt)};
    }
};

// The goal entries removed and added so that the score reaches its target.
struct ScoreCorrection : Payload<ScoreCorrection> {
    static constexpr OperationType kType = OperationType::applyScoreCorrection;

    QString mutationId;
    QString gameId;
    // Expected and target are both full scores, not differences. Correcting 2:1 to 1:1 stores
    // expectedHome 2, targetHome 1 and 1 for both guest values, with the entry to drop listed in
    // removeLogIds.
    qint64 expectedHome = 0;
    qint64 expectedGuest = 0;
    qint64 targetHome = 0;
    qint64 targetGuest = 0;
    // Both lists start as empty arrays, not null, because their keys are required and must hold a
    // list: a correction that only removes entries still stores an empty additions. Being raw
    // Json, they are checked for their kind in toArgs and not on the read.
    Json removeLogIds = Json::array();
    Json additions = Json::array();
    std::optional<QString> memberId;

    static constexpr auto fields() {
        using S = ScoreCorrection;
        return std::tuple{required("mutationId", &S::mutationId),     required("gameId", &S::gameId),
                          required("expectedHome", &S::expectedHome), required("expectedGuest", &S::expectedGuest),
                          required("targetHome", &S::targetHome),     required("targetGuest", &S::targetGuest),
                          required("removeLogIds", &S::removeLogIds), required("additions", &S::additions),
                          nullable("memberId", &S::memberId)};
    }
};

// The game day names the change first; the queueing step adds the mutation and organisation.
struct PenaltyScore : Payload<PenaltyScore> {
    static constexpr OperationType kType = OperationType::updatePenaltyScore;

    QString gameId;
    // The score before the change and the one after it, all four as full values. All are required,
    // so a missing one fails the read and doesn't pass as 0.
    qint64 expectedHomePenaltyScore = 0;
    qint64 expectedGuestPenaltyScore = 0;
    qint64 homePenaltyScore = 0;
    qint64 guestPenaltyScore = 0;
    QString teamSide;
    QString occurredAt;
    std::optional<QString> memberId;
    // Empty until the queueing step fills it; for a row stored without one, toArgs takes the
    // operation's id.
    std::optional<QString> mutationId;
    QString organizationId;

    // The two keys the queueing step adds come last and are nullable, while the change itself is
    // required, the member aside.
    static constexpr auto fields() {
        using S = PenaltyScore;
        return std::tuple{required("gameId", &S::gameId),
                          required("expectedHomePenaltyScore", &S::expectedHomePenaltyScore),
                          required("expectedGuestPenaltyScore", &S::expectedGuestPenaltyScore),
                          required("homePenaltyScore", &S::homePenaltyScore),
                          required("guestPenaltyScore", &S::guestPenaltyScore),
                          required("teamSide", &S::teamSide),
                          required("occurredAt", &S::occurredAt),
                          nullable("memberId", &S::memberId),
                          nullable("mutationId", &S::mutationId),
                          nullable("organizationId", &S::organizationId)};
    }
};

// The phase times of a game set at once, with the marker entries they leave.
struct GameTimeSetup : Payload<GameTimeSetup> {
    static constexpr OperationType kType = OperationType::setGameTimeSetup;

    // Optional for the same reason as in PenaltyScore: toArgs falls back to the operation's id.
    std::optional<QString> mutationId;
    QString organizationId;
    QString gameId;
    // Any number: the replay reads it as a whole revision.
    Json expectedRevision;
    std::optional<QString> previousStatus;
    QString status;
    // Each phase time stands alone and may be null, so a game that has only kicked off can give
    // kickoffAt and leave the other three empty.
    std::optional<QString> kickoffAt;
    std::optional<QString> firstHalfEndAt;
    std::optional<QString> secondHalfStartAt;
    std::optional<QString> fullTimeAt;
    // Off from the start, so a setup touches the scores only when its writer asks for it.
    bool resetScores = false;
    // A list of maps, each of which toArgs reads as one log entry. A setup that leaves no markers
    // keeps the empty array.
    Json markers = Json::array();
    // Read by the local write that queues the row; older rows lack it.
    Json baseRevision;

    // Only the game and its new status are required. A key added later should be whenSet or
    // nullable, as baseRevision is, or rows queued before it can't be read.
    static constexpr auto fields() {
        using S = GameTimeSetup;
        return std::tuple{nullable("mutationId", &S::mutationId),
                          nullable("organizationId", &S::organizationId),
                          required("gameId", &S::gameId),
                          nullable("expectedRevision", &S::expectedRevision),
                          nullable("previousStatus", &S::previousStatus),
                          required("status", &S::status),
                          nullable("kickoffAt", &S::kickoffAt),
                          nullable("firstHalfEndAt", &S::firstHalfEndAt),
                          nullable("secondHalfStartAt", &S::secondHalfStartAt),
                          nullable("fullTimeAt", &S::fullTimeAt),
                          nullable("resetScores", &S::resetScores),
                          nullable("markers", &S::markers),
                          whenSet("baseRevision", &S::baseRevision)};
    }
};

} // namespace quorvel::outbox::payloads
