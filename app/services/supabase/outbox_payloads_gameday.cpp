#include "services/supabase/outbox_payloads_gameday.h"

namespace quorvel::outbox_payloads {

Json createTwoLegGameTie(const QString &organizationId, const QString &seasonId, const QString &competitionId,
                         const Json &firstLeg, const Json &secondLeg, const QString &clientRequestId) {
    Json payload = Json::object();
    payload["organizationId"] = organizationId;
    payload["seasonId"] = seasonId;
    payload["competitionId"] = competitionId;
    payload["firstLeg"] = firstLeg.is_object() ? firstLeg : Json::object();
    payload["secondLeg"] = secondLeg.is_object() ? secondLeg : Json::object();
    payload["clientRequestId"] = clientRequestId;
    return payload;
}

} // namespace quorvel::outbox_payloads
