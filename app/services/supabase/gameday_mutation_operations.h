#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "models/game_todo.h"
#include "services/supabase/supabase_service.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// The match-day changes that the outbox replays after other devices may have changed the same
// game: one guarded backend procedure per change, identified by its mutation id so a resent
// change is applied once. The backend compares the expected values; the client only sends them.
class GamedayMutationOperations {
public:
    struct PhaseMutation {
        QString mutationId{};
        QString gameId{};
        QString expectedStatus{};
        QString targetStatus{};
        Timestamp occurredAt{};
        std::optional<qint64> gameTimeSeconds{};
        std::optional<QString> memberId{};
        QString eventCode{};
        QString message{};
    };
    struct GoalMutation {
        QString mutationId{};
        QString gameId{};
        qint64 expectedHome = 0;
        qint64 expectedGuest = 0;
        QString teamSide{}; // "home" or "guest"
        qint64 delta = 1;
        Timestamp occurredAt{};
        std::optional<qint64> gameTimeSeconds{};
        std::optional<QString> memberId{};
        QString message{};
    };
    // A change that sets a score outright: the score it expects to find, which the backend
    // compares before it writes, and the one it sets.
    struct ScoreChange {
        QString mutationId{};
        QString gameId{};
        qint64 expectedHome = 0;
        qint64 expectedGuest = 0;
        qint64 targetHome = 0;
        qint64 targetGuest = 0;
    };
    struct PenaltyScoreMutation : ScoreChange {
        QString teamSide{};
        Timestamp occurredAt{};
        std::optional<QString> memberId{};
    };
    struct ScoreCorrection : ScoreChange {
        QStringList removeLogIds{};
        // Maps as the caller built them: "client_id", "occurred_at", "team_side", optional "message".
        Json additions = Json::array();
        std::optional<QString> memberId{};
    };
    struct TimeSetup {
        QString mutationId{};
        QString gameId{};
        qint64 expectedRevision = 0;
        QString status{};
        std::optional<Timestamp> kickoffAt{};
        std::optional<Timestamp> firstHalfEndAt{};
        std::optional<Timestamp> secondHalfStartAt{};
        std::optional<Timestamp> fullTimeAt{};
        bool resetScores = false;
        QList<GameLog> markers{};
    };
    struct TodoUpsert {
        std::optional<QString> assignedMemberId{};
        bool done = false;
        std::optional<qint64> expectedAssignmentRevision{};
        QString gameId{};
        bool isPrivate = false;
        QString mutationId{};
        QString text{};
        QString todoId{};
    };
    struct GameAndLog {
        Game game{};
        GameLog log{};
        // The step had been made on another device: the game as it stands, no entry written.
        bool alreadyDone = false;
    };

    explicit GamedayMutationOperations(SupabaseService &gateway) : _gateway(gateway) {}

    QCoro::Task<GameAndLog> applyPhaseMutation(PhaseMutation change, SessionScopePtr scope = nullptr);
    QCoro::Task<GameAndLog> applyGoalMutation(GoalMutation change, SessionScopePtr scope = nullptr);
    // Refuses negative new penalty scores before calling anything.
    QCoro::Task<Game> updatePenaltyScore(PenaltyScoreMutation change, SessionScopePtr scope = nullptr);
    QCoro::Task<Game> correctGameScoreRemote(ScoreCorrection change, SessionScopePtr scope = nullptr);
    // One plain call: a full reset is not resent by the transport retry.
    QCoro::Task<Game> applyFullGameResetMutation(QString gameId, QString mutationId, SessionScopePtr scope = nullptr);
    QCoro::Task<Game> applyGameTimeSetupMutation(TimeSetup change, SessionScopePtr scope = nullptr);
    QCoro::Task<GameLog> updateStructuredEventTimeRemote(QString logId, Timestamp occurredAt,
                                                         SessionScopePtr scope = nullptr);
    // assignments and layoutRows are the maps the outbox built; the answer is not read.
    QCoro::Task<void> applyGameUnitAssignmentMutation(Json assignments, QString gameId, QString mutationId,
                                                      SessionScopePtr scope = nullptr);
    QCoro::Task<void> saveGameUnitLayout(QString gameId, Json layoutRows, QString mutationId,
                                         SessionScopePtr scope = nullptr);
    QCoro::Task<GameTodo> applyGameTodoUpsertMutation(TodoUpsert change, SessionScopePtr scope = nullptr);

    // The parameter maps exactly as they are sent, in order.
    static Json phaseParams(const PhaseMutation &change);
    static Json goalParams(const GoalMutation &change);
    static Json penaltyScoreParams(const PenaltyScoreMutation &change);
    static Json scoreCorrectionParams(const ScoreCorrection &change);
    static Json timeSetupParams(const TimeSetup &change);
    static Json todoUpsertParams(const TodoUpsert &change);

    // The named entry of a procedure result as a map; anything else is a type error.
    static const Json &resultEntry(const Json &result, const char *key);

private:
    QCoro::Task<Json> callRetried(QString name, Json params, SessionScopePtr scope);
    QCoro::Task<Json> callOnce(QString name, Json params, SessionScopePtr scope);

    SupabaseService &_gateway;
};

} // namespace quorvel
