/*
 * Declares the typed form of each row, from which both directions of storage are derived. The
 * Payload base writes a struct to JSON and reads it back by walking its fields(), and kType ties
 * the struct to its operation. The two change sets are not payloads themselves: the update
 * payloads carry them flat, and toArgs later hands them on without the id. The key texts are
 * shared with rows already queued: after a rename, an old row's value is no longer found, which
 * raises for a required key and reads as empty for a nullable one.
 */
#pragma once

// Outbox payloads of the organisation, member and role writes. The replay calls the same
// operations again, so every key is present (absent values as null).

#include "services/outbox/payloads/queued_payload.h"

#include <QString>

#include <optional>

namespace quorvel::outbox::payloads {

using OptText = std::optional<QString>;

// An empty text and none end up the same on replay, because toArgs runs filled over each of these
// fields.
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

    static constexpr auto fields() {
        using S = OrganizationChanges;
        return std::tuple{nullable("name", &S::name),
                          nullable("abbreviation", &S::abbreviation),
                          nullable("responsiblePerson", &S::responsiblePerson),
                          nullable("email", &S::email),
                          nullable("stadiumName", &S::stadiumName),
                          nullable("dashboardCode", &S::dashboardCode),
                          nullable("primaryColor", &S::primaryColor),
                          nullable("secondaryColor", &S::secondaryColor),
                          nullable("logoUrl", &S::logoUrl)};
    }
};

struct MemberChanges {
    OptText firstName;
    OptText lastName;
    OptText email;
    // Works together with updatePhone: an empty number becomes none in toArgs while the flag
    // passes unchanged, so none with the flag set means clear, and none without it means leave the
    // number alone.
    OptText phoneE164;
    OptText description;
    OptText requesterMemberId;
    OptText requesterOrganizationId;
    // Whether the phone number is written, cleared when empty.
    bool updatePhone = false;

    static constexpr auto fields() {
        using S = MemberChanges;
        // updatePhone is a plain bool, so it is stored as true or false, and a row without the key
        // reads as false.
        return std::tuple{nullable("firstName", &S::firstName),
                          nullable("lastName", &S::lastName),
                          nullable("email", &S::email),
                          nullable("phoneE164", &S::phoneE164),
                          nullable("updatePhone", &S::updatePhone),
                          nullable("description", &S::description),
                          nullable("requesterMemberId", &S::requesterMemberId),
                          nullable("requesterOrganizationId", &S::requesterOrganizationId)};
    }
};

struct UpdateOrganization : Payload<UpdateOrganization> {
    static constexpr OperationType kType = OperationType::updateOrganization;

    QString organizationId;
    OrganizationChanges changes;

    static constexpr auto fields() {
        using S = UpdateOrganization;
        // flat puts the change set's keys beside organizationId rather than in a nested object,
        // giving ten keys in one map. A field added to OrganizationChanges must therefore not
        // reuse the key organizationId, or one value would overwrite the other.
        return std::tuple{required("organizationId", &S::organizationId), flat(&S::changes)};
    }
};

struct UpdateMember : Payload<UpdateMember> {
    static constexpr OperationType kType = OperationType::updateMember;

    QString memberId;
    MemberChanges changes;

    static constexpr auto fields() {
        using S = UpdateMember;
        // The id of the changed member sits in the same flat map as requesterMemberId, so the two
        // keys must stay distinct.
        return std::tuple{required("memberId", &S::memberId), flat(&S::changes)};
    }
};

// deleteMember.
struct MemberRef : Payload<MemberRef> {
    static constexpr OperationType kType = OperationType::deleteMember;

    QString memberId;

    // Only the listed key is read. Other keys in a stored row are ignored, and a rewrite of the
    // row drops them.
    static constexpr auto fields() { return std::tuple{required("memberId", &MemberRef::memberId)}; }
};

struct CreateRole : Payload<CreateRole> {
    static constexpr OperationType kType = OperationType::createRole;

    // Unlike in UpdateRole, the id may be none here; toArgs also turns an empty one into none.
    OptText roleId;
    QString organizationId;
    QString name;
    OptText description;
    // The permission keys, a list of texts.
    Json permissionIds = Json::array();
    // Kept in the row only; toArgs does not pass it on. A missing or null value reads as an empty
    // text.
    QString createdAt;

    static constexpr auto fields() {
        using S = CreateRole;
        // Reading a row without permissionIds replaces the default empty array with null; toArgs
        // turns that back into an empty list.
        return std::tuple{nullable("roleId", &S::roleId),
                          required("organizationId", &S::organizationId),
                          required("name", &S::name),
                          nullable("description", &S::description),
                          nullable("permissionIds", &S::permissionIds),
                          nullable("createdAt", &S::createdAt)};
    }
};

struct UpdateRole : Payload<UpdateRole> {
    static constexpr OperationType kType = OperationType::updateRole;

    // Required means present and a text; an empty text still passes the read.
    QString roleId;
    OptText name;
    OptText description;
    // Null leaves the permissions alone.
    Json permissionIds;

    static constexpr auto fields() {
        using S = UpdateRole;
        // permissionIds is written even when null, and the difference matters: null reads back as
        // no change, while [] reads back as an empty list that toArgs hands on.
        return std::tuple{required("roleId", &S::roleId), nullable("name", &S::name),
                          nullable("description", &S::description), nullable("permissionIds", &S::permissionIds)};
    }
};

// deleteRole.
struct RoleRef : Payload<RoleRef> {
    static constexpr OperationType kType = OperationType::deleteRole;

    QString roleId;

    static constexpr auto fields() { return std::tuple{required("roleId", &RoleRef::roleId)}; }
};

struct AssignRoleToMember : Payload<AssignRoleToMember> {
    static constexpr OperationType kType = OperationType::assignRoleToMember;

    QString memberId;
    QString roleId;
    OptText assignedBy;

    static constexpr auto fields() {
        using S = AssignRoleToMember;
        // A row without assignedBy still reads, leaving it none, whereas a missing memberId or
        // roleId raises JsonTypeError.
        return std::tuple{required("memberId", &S::memberId), required("roleId", &S::roleId),
                          nullable("assignedBy", &S::assignedBy)};
    }
};

struct RemoveRoleFromMember : Payload<RemoveRoleFromMember> {
    static constexpr OperationType kType = OperationType::removeRoleFromMember;

    QString memberId;
    QString roleId;

    static constexpr auto fields() {
        using S = RemoveRoleFromMember;
        // Both ids are needed to name the assignment, so a row lacking either raises on read
        // instead of replaying with an empty id.
        return std::tuple{required("memberId", &S::memberId), required("roleId", &S::roleId)};
    }
};

struct MarkGameNotificationsRead : Payload<MarkGameNotificationsRead> {
    static constexpr OperationType kType = OperationType::markGameNotificationsRead;

    QString memberId;
    QString gameId;

    static constexpr auto fields() {
        using S = MarkGameNotificationsRead;
        return std::tuple{required("memberId", &S::memberId), required("gameId", &S::gameId)};
    }
};

} // namespace quorvel::outbox::payloads

namespace quorvel::outbox_org {
using outbox::payloads::MemberChanges;
using outbox::payloads::OptText;
using outbox::payloads::OrganizationChanges;
} // namespace quorvel::outbox_org
