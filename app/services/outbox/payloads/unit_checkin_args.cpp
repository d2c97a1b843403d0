/*
 * Turns stored outbox payloads into the argument structs of the backend services. Most fields are
 * copied as they stand; the others get a fallback or a check, because a row may lack them. The
 * overloads share no state and only build a struct, so sending it is left to the caller.
 */
#include "services/outbox/payloads/unit_checkin_args.h"

namespace quorvel::outbox::payloads {

GamedayMutationOperations::TodoUpsert toArgs(const UpsertGameTodo &p) {
    GamedayMutationOperations::TodoUpsert change;
    change.todoId = p.todoId;
    change.mutationId = p.mutationId;
    change.gameId = p.gameId;
    change.text = p.text;
    change.done = p.done;
    change.assignedMemberId = filled(p.assignedMemberId);
    change.isPrivate = p.isPrivate;
    change.expectedAssignmentRevision = p.expectedAssignmentRevision;
    return change;
}

SupabaseStadiumPositionService::CheckinMutation toArgs(const TogglePositionCheckin &p, const QString &operationId,
                                                       const QString &defaultSource) {
    SupabaseStadiumPositionService::CheckinMutation change;
    change.mutationId = filled(p.mutationId).value_or(operationId);
    change.gameId = p.gameId;
    change.positionId = p.positionId;
    change.checkinId = p.checkinId;
    change.logId = p.logId;
    change.occurredAt = instant(p.occurredAt, "occurredAt");
    // get<bool> throws on any other JSON type, so the type is tested first: null, 1 and "true" all
    // come out as not checked in.
    change.checkedIn = p.checkedIn.is_boolean() && p.checkedIn.get<bool>();
    change.expectedRevision = p.expectedRevision.value_or(0);
    change.actorMemberId = filled(p.actorMemberId);
    change.positionNumber = filled(p.positionNumber);
    change.source = filled(p.source).value_or(defaultSource);
    return change;
}

SupabaseStadiumMapService::CoordinateMutation toArgs(const StadiumCoordinate &p, bool remove) {
    SupabaseStadiumMapService::CoordinateMutation change;
    change.mutationId = p.mutationId;
    change.organizationId = p.organizationId;
    change.entityId = p.entityId;
    change.mapId = p.mapId;
    change.positionId = p.positionId;
    // A delete leaves x and y unset, so need is asked for them only on a save; on a removal they
    // keep the defaults of the new struct.
    if (!remove) {
        change.x = need(p.x, "x");
        change.y = need(p.y, "y");
    }
    change.gameId = filled(p.gameId);
    change.away = p.away;
    change.expectedRevision = p.expectedRevision.value_or(0);
    change.remove = remove;
    return change;
}

} // namespace quorvel::outbox::payloads
