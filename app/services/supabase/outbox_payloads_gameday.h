#pragma once

#include "services/outbox/outbox_operation_types.h"
#include "utils/json_utils.h"

#include <QString>

namespace quorvel::outbox_payloads {

// The operation type and payload of a two-leg tie queued for later; the outbox worker replays
// them into the same creation, so every key is present (camelCase) and the organisation is kept
// as the caller passed it.
inline const QString kCreateTwoLegGameTie = outbox::typeText(OperationType::createTwoLegGameTie);
Json createTwoLegGameTie(const QString &organizationId, const QString &seasonId, const QString &competitionId,
                         const Json &firstLeg, const Json &secondLeg, const QString &clientRequestId);

} // namespace quorvel::outbox_payloads
