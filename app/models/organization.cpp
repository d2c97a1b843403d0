#include "models/organization.h"

#include "models/record_read.h"

namespace quorvel {

using namespace record_read;

Organization Organization::fromJson(const Json &json) {
    Organization org;
    org.id = requireText(json, "id");
    org.organizationId = requireText(json, "organization_id");
    org.name = requireText(json, "name");
    org.abbreviation = requireText(json, "abbreviation");
    org.responsiblePerson = requireText(json, "responsible_person");
    org.email = optText(json, "email");
    org.primaryColor = textOr(json, "primary_color", org.primaryColor);
    org.secondaryColor = textOr(json, "secondary_color", org.secondaryColor);
    org.logoUrl = optText(json, "logo_url");
    org.stadiumName = optText(json, "stadium_name");
    org.orgNumber = json::optInt(json, "org_number");
    org.dashboardCode = optText(json, "dashboard_code");
    org.createdAt = requireTime(json, "created_at");
    org.updatedAt = requireTime(json, "updated_at");
    return org;
}

Organization Organization::fromMap(const Json &row) {
    return fromJson(row);
}

Json Organization::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["organization_id"] = organizationId;
    json["name"] = name;
    json["abbreviation"] = abbreviation;
    json["responsible_person"] = responsiblePerson;
    json["email"] = nonEmptyTextOrNull(email);
    json["primary_color"] = primaryColor;
    json["secondary_color"] = secondaryColor;
    if (logoUrl) {
        json["logo_url"] = *logoUrl;
    }
    if (stadiumName) {
        json["stadium_name"] = *stadiumName;
    }
    if (orgNumber) {
        json["org_number"] = *orgNumber;
    }
    if (dashboardCode) {
        json["dashboard_code"] = *dashboardCode;
    }
    json["created_at"] = createdAt.toIso8601();
    json["updated_at"] = updatedAt.toIso8601();
    return json;
}

Organization Organization::copyWith(const Changes &changes) const {
    Organization copy = *this;
    copy.name = changes.name.value_or(name);
    copy.abbreviation = changes.abbreviation.value_or(abbreviation);
    copy.responsiblePerson = changes.responsiblePerson.value_or(responsiblePerson);
    if (changes.email) {
        copy.email = changes.email;
    }
    copy.primaryColor = changes.primaryColor.value_or(primaryColor);
    copy.secondaryColor = changes.secondaryColor.value_or(secondaryColor);
    if (changes.logoUrl) {
        copy.logoUrl = changes.logoUrl;
    }
    if (changes.stadiumName) {
        copy.stadiumName = changes.stadiumName;
    }
    if (changes.dashboardCode) {
        copy.dashboardCode = changes.dashboardCode;
    }
    copy.updatedAt = changes.updatedAt.value_or(updatedAt);
    return copy;
}

} // namespace quorvel
