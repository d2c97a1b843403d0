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
// timeoutScale multiplies that limit (GatewayConfig::statementTimeoutScale).
void actAsCaller(PgConnection &db, const std::string &role, const std::string &claimsJson, const std::string &sub,
                 double timeoutScale);

// SQL for the statement_timeout value of a role's setting text (such as '8s'), the SQL expression
// setting, multiplied by the text parameter scale ('1' keeps the setting as it is; see
// timeoutScaleParam).
std::string scaledTimeoutSql(const std::string &setting, const std::string &scale);
std::string timeoutScaleParam(double scale);

} // namespace quorvel::gateway
