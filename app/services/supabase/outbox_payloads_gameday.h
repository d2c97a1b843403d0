#pragma once

#include "services/outbox/payloads/game_payloads.h"
#include "utils/json_utils.h"

#include <QString>

namespace quorvel::outbox_payloads {

// The payload of a two-leg tie queued for later; the outbox worker replays it into the same
// creation, so every key is present (camelCase) and the organisation is kept as the caller
// passed it.
outbox::payloads::TwoLegGameTie createTwoLegGameTie(const QString &organizationId, const QString &seasonId, const QString &competitionId,
                         const Json &firstLeg, const Json &secondLeg, const QString &clientRequestId);

} // namespace quorvel::outbox_payloads
