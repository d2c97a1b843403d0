#pragma once

// The backend arguments of the match-state payloads: what the outbox sends for each stored row.

#include "services/outbox/payloads/match_payloads.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/game_phase_operations.h"
#include "services/supabase/gameday_mutation_operations.h"

#include <QString>

namespace quorvel::outbox::payloads {

UpdateGameArgs toArgs(const UpdateGameScore &p);
GamedayMutationOperations::GoalMutation toArgs(const GoalMutation &p);
GamedayMutationOperations::PhaseMutation toArgs(const PhaseMutation &p);
quorvel::CupPhaseTransition toArgs(const CupPhaseTransition &p);
GamedayMutationOperations::ScoreCorrection toArgs(const ScoreCorrection &p);
// Rows queued before they carried their own mutation id are known by the operation's id.
GamedayMutationOperations::PenaltyScoreMutation toArgs(const PenaltyScore &p, const QString &operationId);
GamedayMutationOperations::TimeSetup toArgs(const GameTimeSetup &p, const QString &operationId);

} // namespace quorvel::outbox::payloads
