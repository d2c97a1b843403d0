#pragma once

#include "services/planning/planning_environment.h"

namespace quorvel::planning {

// What a member may do on the planning lists: manage games (updateGame) and open the
// protocol archive (reading or editing protocols). Without a member of this organisation, or
// when a check fails, the right is off.
struct PlanningRights {
    bool manageData = false;
    bool protocolArchive = false;
};
QCoro::Task<PlanningRights> readPlanningRights(PlanningEnvironment &env, QString organizationId,
                                               std::optional<QString> memberId);

} // namespace quorvel::planning
