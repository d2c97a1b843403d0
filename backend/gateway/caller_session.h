#pragma once

// The caller's identity inside a request's transaction, for the handlers that run SQL outside
// the REST layer (storage, server functions).

#include "pg.h"

#include <string>

namespace quorvel::gateway {

// Runs the rest of the open transaction as role with the token's claims and the statement time
// limit the role carries. A role's own settings apply only at login and the gateway logs in as
// itself, so the limit is read from the catalogue and set here; roles without one (the service
// role) keep the connection's.
void actAsCaller(PgConnection &db, const std::string &role, const std::string &claimsJson, const std::string &sub);

} // namespace quorvel::gateway
