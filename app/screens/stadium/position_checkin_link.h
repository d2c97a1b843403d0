#pragma once

#include "models/stadium_location.h"

#include <QString>

namespace quorvel::stadium {

// The address a position's QR code holds: the check-in base address (ending with "/"), the
// organisation id, "/" and the position id.
QString positionCheckinLink(const QString &checkinBase, const QString &organizationId, const QString &positionId);

// The check-in base address of this build: the check-in pages under the service's web pages.
QString checkinBaseAddress();

// The workflow under the QR code: "Workflow:" and its four steps, in the active language.
QString checkinWorkflowSteps();

// The text and subject handed to the share sheet for a position's link, in the active language.
QString positionShareText(const StadiumLocation &position, const QString &link);
QString positionShareSubject(const StadiumLocation &position);

} // namespace quorvel::stadium
