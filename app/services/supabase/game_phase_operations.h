#pragma once

#include "models/game.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

struct CupPhaseTransition {
    QString gameId;
    QString expectedStatus;
    QString targetStatus;
    Timestamp occurredAt;
    QString eventCode;
    QString message;
    std::optional<QString> memberId;
};

// Direct phase writes of a game (the replay path of the queued phase operations) and the
// guarded cup-phase procedure. Each direct write is verified and, when phase timestamps
// changed, followed by a background recomputation of the automatic log times.
class GamePhaseOperations {
public:
    GamePhaseOperations(SupabaseService &gateway, GameOperations &games, GameLogOperations &logs,
                        Clock *clock = nullptr);

    QCoro::Task<void> startFirstHalf(QString gameId, std::optional<Timestamp> at = std::nullopt,
                                     SessionScopePtr scope = nullptr);
    QCoro::Task<void> endFirstHalf(QString gameId, std::optional<Timestamp> at = std::nullopt,
                                   SessionScopePtr scope = nullptr);
    QCoro::Task<void> startSecondHalf(QString gameId, std::optional<Timestamp> at = std::nullopt,
                                      SessionScopePtr scope = nullptr);
    QCoro::Task<void> endFullTime(QString gameId, std::optional<Timestamp> at = std::nullopt,
                                  SessionScopePtr scope = nullptr);
    QCoro::Task<void> resetToScheduled(QString gameId, SessionScopePtr scope = nullptr);
    QCoro::Task<void> revertToHalftime(QString gameId, SessionScopePtr scope = nullptr);
    // The preparation phase before kick-off ("preparation"); no timestamp, no recomputation.
    QCoro::Task<void> markScheduled(QString gameId, SessionScopePtr scope = nullptr);

    QCoro::Task<Game> transitionCupGamePhase(CupPhaseTransition transition, SessionScopePtr scope = nullptr);

private:
    QCoro::Task<void> writePhase(QString gameId, Json changes, bool recompute, SessionScopePtr scope);
    QString timeText(const std::optional<Timestamp> &at) const;

    SupabaseService &_gateway;
    GameOperations &_games;
    GameLogOperations &_logs;
    Clock *_clock;
};

} // namespace quorvel
