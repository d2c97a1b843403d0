#pragma once

#include "models/organization.h"
#include "services/accounts/saved_account.h"
#include "widgets/kit_environment.h"

namespace quorvel::widgets {

// The one organisation that holds all private accounts has a German name on the server; on screen it
// reads in the app's language. Every other club keeps its own name.
inline QString organizationDisplayName(const Organization &organization) {
    return organization.id == kPrivateOrganizationUuid ? kitText("privateAccountsOrganization") : organization.name;
}

} // namespace quorvel::widgets
