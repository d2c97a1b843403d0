/*
 * Packs the two legs of a tie and their ids into one queued payload, replacing a leg that is not a
 * JSON object.
 */
#include "services/supabase/outbox_payloads_gameday.h"

#include "services/outbox/payloads/game_payloads.h"

namespace quorvel::outbox_payloads {

outbox::payloads::TwoLegGameTie createTwoLegGameTie(const QString &organizationId, const QString &seasonId, const QString &competitionId,
                         const Json &firstLeg, const Json &secondLeg, const QString &clientRequestId) {
    outbox::payloads::TwoLegGameTie tie;
    tie.organizationId = organizationId;
    tie.seasonId = seasonId;
    tie.competitionId = competitionId;
    // A null, array or text leg becomes an empty object, so both legs are objects in the payload.
    tie.firstLeg = firstLeg.is_object() ? firstLeg : Json::object();
    tie.secondLeg = secondLeg.is_object() ? secondLeg : Json::object();
    tie.clientRequestId = clientRequestId;
    return tie;
}

} // namespace quorvel::outbox_payloads
