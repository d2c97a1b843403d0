/*
 * Reads and writes organisation rows through one field table and makes changed copies. The table
 * ties each key to its member and to its read and write rules, so both directions stay in step.
 */
#include "models/organization.h"

#include "models/record_fields.h"

namespace quorvel {

using namespace record_fields;
using namespace record_read;

namespace {

// Must stay above the table: globals in one file are initialised from top to bottom, and the table
// takes its colour fallbacks from this object.
const Organization kDefaultOrganization;

const auto kOrganizationFields = fieldTable<Organization>(
    field("id", &Organization::id), field("organization_id", &Organization::organizationId),
    field("name", &Organization::name), field("abbreviation", &Organization::abbreviation),
    field("responsible_person", &Organization::responsiblePerson),
    field("email", &Organization::email, Custom{OptText::read, nonEmptyTextOrNull}),
    field("primary_color", &Organization::primaryColor, TextOr{kDefaultOrganization.primaryColor}),
    field("secondary_color", &Organization::secondaryColor, TextOr{kDefaultOrganization.secondaryColor}),
    field("logo_url", &Organization::logoUrl, OmittedWhenAbsent<OptText>{}),
    field("stadium_name", &Organization::stadiumName, OmittedWhenAbsent<OptText>{}),
    field("org_number", &Organization::orgNumber, OmittedWhenAbsent<OptInteger>{}),
    field("dashboard_code", &Organization::dashboardCode, OmittedWhenAbsent<OptText>{}),
    field("created_at", &Organization::createdAt), field("updated_at", &Organization::updatedAt));

} // namespace

Organization Organization::fromJson(const Json &json) {
    return kOrganizationFields.read(json);
}

// Same path as fromJson(), so a change there applies here too.
Organization Organization::fromMap(const Json &row) {
    return fromJson(row);
}

Json Organization::toJson() const {
    return kOrganizationFields.write(*this);
}

// An unset change means "keep", so this method cannot clear the e-mail, logo, stadium name or
// dashboard code back to absent. Id, organisation id, number and creation time always carry over.
Organization Organization::copyWith(const Changes &changes) const {
    Organization copy = *this;
    // Only an unset change keeps the old name; a set but empty text replaces it.
    copy.name = changes.name.value_or(name);
    copy.abbreviation = changes.abbreviation.value_or(abbreviation);
    copy.responsiblePerson = changes.responsiblePerson.value_or(responsiblePerson);
    // Tested and not merged with value_or(), so that an organisation without an e-mail stays
    // without one.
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
    // The time does not advance by itself; the caller has to pass a new one.
    copy.updatedAt = changes.updatedAt.value_or(updatedAt);
    return copy;
}

} // namespace quorvel
