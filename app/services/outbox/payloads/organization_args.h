#pragma once

// The backend arguments of the unit, organisation, member and role payloads: what the outbox
// sends for each stored row. The replay treats an empty stored text as none.

#include "services/outbox/payloads/catalogue_payloads.h"
#include "services/outbox/payloads/organization_payloads.h"

#include <QString>
#include <QStringList>

namespace quorvel::outbox::payloads {

struct CreateUnitArgs {
    QString organizationId;
    QString name;
    QString icon;
    UnitFields unit;
    OptText id;
};

struct UpdateUnitArgs {
    QString unitId;
    UnitFields unit;
    bool replaceAll = false;
};

struct CreateRoleArgs {
    OptText description;
    QString name;
    QString organizationId;
    QStringList permissionIds;
    OptText roleId;
};

struct UpdateRoleArgs {
    OptText description;
    OptText name;
    // None leaves the permissions alone.
    std::optional<QStringList> permissionIds;
    QString roleId;
};

// A unit without its own icon gets the default one.
CreateUnitArgs toCreateArgs(const UnitChange &p);
UpdateUnitArgs toUpdateArgs(const UnitChange &p);
OrganizationChanges toArgs(const UpdateOrganization &p);
MemberChanges toArgs(const UpdateMember &p);
CreateRoleArgs toArgs(const CreateRole &p);
UpdateRoleArgs toArgs(const UpdateRole &p);

} // namespace quorvel::outbox::payloads
