#pragma once

// /functions/v1/NAME: verifies the bearer (as the hosted service does by default), then runs the
// registered function with the caller's identity.

#include "functions_registry.h"
#include "http_types.h"
#include "jwt.h"
#include "pg.h"
#include "rest_handler.h"

namespace quorvel::gateway {

class FunctionsHandler {
public:
    // passwordHashCost: the bcrypt cost of the passwords the functions store (the gateway's own).
    // timeoutScale: GatewayConfig::statementTimeoutScale.
    FunctionsHandler(PgConnection &db, FunctionRegistry registry, int passwordHashCost, double timeoutScale = 1)
        : _db(db), _registry(std::move(registry)), _passwordHashCost(std::to_string(passwordHashCost)),
          _timeoutScale(timeoutScale) {}
    // name: the part after /functions/v1/.
    HttpResponse handle(const HttpRequest &req, const std::string &name, const Caller &caller, bool hasBearer,
                        JwtFailure bearerFailure);
    FunctionRegistry &registry() { return _registry; }

private:
    PgConnection &_db;
    FunctionRegistry _registry;
    std::string _passwordHashCost;
    double _timeoutScale;
};

} // namespace quorvel::gateway
