#pragma once

#include "services/supabase/system_operations.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {

// Asks the server function "login-qr-code" for a one-time sign-in code of memberId; the answer
// of any status is returned as it came.
QCoro::Task<ServerFunctions::Response> createMemberLoginCode(ServerFunctions &functions, QString memberId,
                                                             bool requiresPasswordChange);

} // namespace quorvel
