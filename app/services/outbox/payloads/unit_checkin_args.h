#pragma once

// The backend arguments of the to-do, check-in and stadium map payloads: what the outbox sends
// for each stored row.

#include "services/outbox/payloads/todo_chat_payloads.h"
#include "services/outbox/payloads/unit_checkin_payloads.h"
#include "services/supabase/gameday_mutation_operations.h"
#include "services/supabase/stadium_map_operations.h"
#include "services/supabase/stadium_position_operations.h"

#include <QString>

namespace quorvel::outbox::payloads {

GamedayMutationOperations::TodoUpsert toArgs(const UpsertGameTodo &p);
// Rows queued before they carried their own mutation id are known by the operation's id; a row
// without its source was queued by this application.
SupabaseStadiumPositionService::CheckinMutation toArgs(const TogglePositionCheckin &p, const QString &operationId,
                                                       const QString &defaultSource);
// A removal sends no place.
SupabaseStadiumMapService::CoordinateMutation toArgs(const StadiumCoordinate &p, bool remove);

} // namespace quorvel::outbox::payloads
