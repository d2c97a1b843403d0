#pragma once

// The accounts' server functions: password reset by code, the password step after a QR sign-in,
// registration, member creation and password setting, the own contact data and its change, and
// member event notifications. The gateway checks the body's shape and sizes here; the decisions
// (who the caller is, rights, codes, attempts) are made by the procedures in the database.

#include "functions_registry.h"

namespace quorvel::gateway {

void addAccountFunctions(FunctionRegistry &registry);

} // namespace quorvel::gateway
