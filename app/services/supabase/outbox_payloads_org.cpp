/*
 * Converts organisation, member and role writes to JSON payloads, and turns stored organisation
 * and member payloads back into change structs. For those two, a table pairs each key with a
 * member pointer, and writer and reader loop over the same table, so a new row covers both
 * directions. Role payloads are built directly from their arguments.
 */
#include "services/supabase/outbox_payloads_org.h"

#include "services/sync/payload_fields.h"

#include <utility>

namespace quorvel::outbox_org {

namespace {

// The payload keys of the changes, in stored order after the record's id. The write and the
// replay both walk these lists.
constexpr std::pair<const char *, OptText OrganizationChanges::*> kOrganizationFields[] = {
    {"name", &OrganizationChanges::name},
    {"abbreviation", &OrganizationChanges::abbreviation},
    {"responsiblePerson", &OrganizationChanges::responsiblePerson},
    {"email", &OrganizationChanges::email},
    {"stadiumName", &OrganizationChanges::stadiumName},
    {"dashboardCode", &OrganizationChanges::dashboardCode},
    {"primaryColor", &OrganizationChanges::primaryColor},
    {"secondaryColor", &OrganizationChanges::secondaryColor},
    {"logoUrl", &OrganizationChanges::logoUrl},
};

// A member's field is a text, or the flag that says whether the phone number is written.
struct MemberField {
    const char *key;
    // In each row exactly one of text and flag is set and the other is nullptr; the loops test
    // text alone and treat a row without it as a flag.
    OptText MemberChanges::*text;
    bool MemberChanges::*flag;
};
constexpr MemberField kMemberFields[] = {
    {"firstName", &MemberChanges::firstName, nullptr},
    {"lastName", &MemberChanges::lastName, nullptr},
    {"email", &MemberChanges::email, nullptr},
    {"phoneE164", &MemberChanges::phoneE164, nullptr},
    {"updatePhone", nullptr, &MemberChanges::updatePhone},
    {"description", &MemberChanges::description, nullptr},
    {"requesterMemberId", &MemberChanges::requesterMemberId, nullptr},
    {"requesterOrganizationId", &MemberChanges::requesterOrganizationId, nullptr},
};

} // namespace

Json updateOrganization(const QString &organizationId, const OrganizationChanges &c) {
    Json payload{{"organizationId", organizationId}};
    for (const auto &[key, field] : kOrganizationFields) {
        payload[key] = c.*field;
    }
    return payload;
}

// The result does not carry the organisation's id, so a caller has to read that from the payload
// separately.
OrganizationChanges organizationChangesOf(const PayloadFields &payload) {
    OrganizationChanges changes;
    for (const auto &[key, field] : kOrganizationFields) {
        changes.*field = payload.optText(key);
    }
    return changes;
}

Json updateMember(const QString &memberId, const MemberChanges &c) {
    Json payload{{"memberId", memberId}};
    for (const MemberField &field : kMemberFields) {
        // Both branches are wrapped in Json because a conditional needs one common type. In the
        // updatePhone row text is nullptr, so the bool is stored, for example true beside the
        // phoneE164 value.
        payload[field.key] = field.text ? Json(c.*field.text) : Json(c.*field.flag);
    }
    return payload;
}

MemberChanges memberChangesOf(const PayloadFields &payload) {
    MemberChanges changes;
    for (const MemberField &field : kMemberFields) {
        if (field.text) {
            changes.*field.text = payload.optText(field.key);
        } else {
            // The flag is a plain bool with no none state, so it is read with exact instead of
            // optText.
            changes.*field.flag = payload.exact(field.key);
        }
    }
    return changes;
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
    // None gives null and an empty list stays a list, so permissions that were not given differ
    // from a role given no permissions.
    Json ids = permissionIds ? Json(*permissionIds) : Json(nullptr);
    return Json{{"roleId", roleId}, {"name", name}, {"description", description}, {"permissionIds", ids}};
}

Json deleteRole(const QString &roleId) {
    return Json{{"roleId", roleId}};
}

Json assignRoleToMember(const QString &memberId, const QString &roleId, const OptText &assignedBy) {
    return Json{{"memberId", memberId}, {"roleId", roleId}, {"assignedBy", assignedBy}};
}

// The pair of ids identifies the assignment; unlike the assigning payload, it carries no
// assignedBy.
Json removeRoleFromMember(const QString &memberId, const QString &roleId) {
    return Json{{"memberId", memberId}, {"roleId", roleId}};
}

} // namespace quorvel::outbox_org
