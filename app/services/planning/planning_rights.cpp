/*
 * Reads a member's two planning rights by resolving the member first and then running both
 * permission checks side by side, with a failed check counting as a refusal.
 */
#include "services/planning/planning_rights.h"
#include "services/permissions/rulebook.h"

namespace quorvel::planning {

namespace {

// Awaiting inside the try is what brings the check's exception here, so one failed check becomes
// false and leaves the other right untouched.
QCoro::Task<bool> answerOrNo(QCoro::Task<bool> check) {
    try {
        co_return co_await check;
    } catch (...) {
        co_return false;
    }
}

} // namespace

QCoro::Task<PlanningRights> readPlanningRights(PlanningEnvironment &env, QString organizationId,
                                               std::optional<QString> memberId) {
    const std::optional<QString> member = env.resolveMemberId(organizationId, memberId);
    if (!member) {
        co_return PlanningRights{};
    }
    // Both asked before either is awaited: the environment is not touched after a wait.
    auto manage = answerOrNo(env.mayDo(*member, QStringLiteral("updateGame")));
    auto archive = answerOrNo(env.mayDo(*member, QStringLiteral("read:protocol")));
    PlanningRights rights;
    rights.manageData = co_await manage;
    rights.protocolArchive = co_await archive;
    co_return rights;
}

} // namespace quorvel::planning
