/*
 * Turns payloads read back from stored rows into the arguments the backend calls take. Each
 * function copies the payload's members across; optional texts pass through filled, so an empty
 * one arrives as none, and permission lists pass through textList.
 */
#include "services/outbox/payloads/organization_args.h"

#include <tuple>

namespace quorvel::outbox::payloads {

namespace {

void fillOrganizationArgsMember(std::optional<QString> &text) {
    text = filled(text);
}
void fillOrganizationArgsMember(bool &) {}

// Every text field of a change set, an empty one read as none.
template <class Changes> Changes filledOrganizationArgs(Changes changes) {
    // The field list drives the loop, so a field added to fields() is covered without a change
    // here. A member that is neither an optional text nor a bool needs its own overload above, or
    // this does not compile.
    std::apply([&changes](const auto &...field) { ((fillOrganizationArgsMember(changes.*field.member)), ...); },
               Changes::fields());
    return changes;
}

} // namespace

CreateUnitArgs toCreateArgs(const UnitChange &p) {
    CreateUnitArgs args;
    // need raises JsonTypeError for none but lets an empty text through.
    args.organizationId = need(p.organizationId, "organizationId");
    args.name = need(p.unit.name, "name");
    args.icon = filled(p.unit.icon).value_or(QStringLiteral("radio_button_checked"));
    args.unit = filledOrganizationArgs(p.unit);
    args.id = filled(p.id);
    return args;
}

UpdateUnitArgs toUpdateArgs(const UnitChange &p) {
    UpdateUnitArgs args;
    args.unitId = need(p.unitId, "unitId");
    args.unit = filledOrganizationArgs(p.unit);
    args.replaceAll = p.replaceAll.value_or(false);
    return args;
}

OrganizationChanges toArgs(const UpdateOrganization &p) {
    return filledOrganizationArgs(p.changes);
}

MemberChanges toArgs(const UpdateMember &p) {
    return filledOrganizationArgs(p.changes);
}

CreateRoleArgs toArgs(const CreateRole &p) {
    CreateRoleArgs args;
    args.description = filled(p.description);
    args.name = p.name;
    args.organizationId = p.organizationId;
    args.permissionIds = textList(p.permissionIds, "permissionIds").value_or(QStringList{});
    args.roleId = filled(p.roleId);
    return args;
}

UpdateRoleArgs toArgs(const UpdateRole &p) {
    UpdateRoleArgs args;
    args.description = filled(p.description);
    args.name = filled(p.name);
    // Null stays none, while an empty list stays an empty list and so still counts as given.
    args.permissionIds = textList(p.permissionIds, "permissionIds");
    args.roleId = p.roleId;
    return args;
}

} // namespace quorvel::outbox::payloads
