/*
 * Turns the arguments of the organisation, member and role writes into JSON payloads, and reads
 * two kinds of payload back. An update gathers its optional values in a change struct, which goes
 * into the builder when the write is stored and comes out of the matching reader when it is
 * replayed. The target's id travels beside the struct, not in it. The constants hold the texts of
 * the operation types these payloads belong to.
 */
#pragma once

// Outbox payloads of the organisation, member and role writes. The outbox worker replays them by
// calling the same operations again, so every key is present (absent values as null).

#include "services/outbox/outbox_operation_types.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {
class PayloadFields;
}

namespace quorvel::outbox_org {

inline const QString kUpdateOrganization = outbox::typeText(OperationType::updateOrganization);
inline const QString kUpdateMember = outbox::typeText(OperationType::updateMember);
inline const QString kDeleteMember = outbox::typeText(OperationType::deleteMember);
inline const QString kCreateRole = outbox::typeText(OperationType::createRole);
inline const QString kUpdateRole = outbox::typeText(OperationType::updateRole);
inline const QString kDeleteRole = outbox::typeText(OperationType::deleteRole);
inline const QString kAssignRoleToMember = outbox::typeText(OperationType::assignRoleToMember);
inline const QString kRemoveRoleFromMember = outbox::typeText(OperationType::removeRoleFromMember);

using OptText = std::optional<QString>;

// A field without a value is not the same as an empty text: the first is stored as null, the
// second is a value.
struct OrganizationChanges {
    OptText name;
    OptText abbreviation;
    OptText responsiblePerson;
    OptText email;
    OptText stadiumName;
    OptText dashboardCode;
    OptText primaryColor;
    OptText secondaryColor;
    OptText logoUrl;
};

struct MemberChanges {
    OptText firstName;
    OptText lastName;
    OptText email;
    OptText phoneE164;
    OptText description;
    OptText requesterMemberId;
    OptText requesterOrganizationId;
    // A null phoneE164 looks the same whether the number is left alone or cleared, so the flag is
    // kept separately.
    bool updatePhone = false;
};

Json updateOrganization(const QString &organizationId, const OrganizationChanges &changes);
Json updateMember(const QString &memberId, const MemberChanges &changes);
// The changes a stored payload of updateOrganization or updateMember holds, for the replay.
OrganizationChanges organizationChangesOf(const PayloadFields &payload);
MemberChanges memberChangesOf(const PayloadFields &payload);
Json deleteMember(const QString &memberId);
// The caller passes the id and the creation time, so a replay repeats both instead of making new
// ones.
Json createRole(const QString &roleId, const QString &organizationId, const QString &name, const OptText &description,
                const QStringList &permissionIds, const Timestamp &createdAt);
Json updateRole(const QString &roleId, const OptText &name, const OptText &description,
                const std::optional<QStringList> &permissionIds);
Json deleteRole(const QString &roleId);
Json assignRoleToMember(const QString &memberId, const QString &roleId, const OptText &assignedBy);
Json removeRoleFromMember(const QString &memberId, const QString &roleId);

} // namespace quorvel::outbox_org
