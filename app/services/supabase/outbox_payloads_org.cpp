#include "services/supabase/outbox_payloads_org.h"

namespace quorvel::outbox_org {

Json updateOrganization(const QString &organizationId, const OrganizationChanges &c) {
    return Json{{"organizationId", organizationId},
                {"name", c.name},
                {"abbreviation", c.abbreviation},
                {"responsiblePerson", c.responsiblePerson},
                {"email", c.email},
                {"stadiumName", c.stadiumName},
                {"dashboardCode", c.dashboardCode},
                {"primaryColor", c.primaryColor},
                {"secondaryColor", c.secondaryColor},
                {"logoUrl", c.logoUrl}};
}

Json updateMember(const QString &memberId, const MemberChanges &c) {
    return Json{{"memberId", memberId},
                {"firstName", c.firstName},
                {"lastName", c.lastName},
                {"email", c.email},
                {"phoneE164", c.phoneE164},
                {"updatePhone", c.updatePhone},
                {"description", c.description},
                {"requesterMemberId", c.requesterMemberId},
                {"requesterOrganizationId", c.requesterOrganizationId}};
}

Json deleteMember(const QString &memberId) {
    return Json{{"memberId", memberId}};
}

Json createRole(const QString &roleId, const QString &organizationId, const QString &name, const OptText &description,
                const QStringList &permissionIds, const Timestamp &createdAt) {
    return Json{{"roleId", roleId},           {"organizationId", organizationId}, {"name", name},
                {"description", description}, {"permissionIds", permissionIds},   {"createdAt", createdAt.toIso8601()}};
}

Json updateRole(const QString &roleId, const OptText &name, const OptText &description,
                const std::optional<QStringList> &permissionIds) {
    Json ids = permissionIds ? Json(*permissionIds) : Json(nullptr);
    return Json{{"roleId", roleId}, {"name", name}, {"description", description}, {"permissionIds", ids}};
}

Json deleteRole(const QString &roleId) {
    return Json{{"roleId", roleId}};
}

Json assignRoleToMember(const QString &memberId, const QString &roleId, const OptText &assignedBy) {
    return Json{{"memberId", memberId}, {"roleId", roleId}, {"assignedBy", assignedBy}};
}

Json removeRoleFromMember(const QString &memberId, const QString &roleId) {
    return Json{{"memberId", memberId}, {"roleId", roleId}};
}

} // namespace quorvel::outbox_org
