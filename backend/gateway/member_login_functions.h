#pragma once

// "verify-member" and "login-member": password checks for the club sign-in and the check of saved
// accounts, without creating a session. The caller's address comes from the connection and the
// requester from the verified token, never from the body; failed attempts are limited per
// account, address and requester in the database.

#include "functions_registry.h"

namespace quorvel::gateway {

void addMemberLoginFunctions(FunctionRegistry &registry);

} // namespace quorvel::gateway
