#pragma once

#include "services/supabase/system_operations.h"
#include "utils/timestamp.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {

// A one-time sign-in code of a member: what the QR code carries and when it stops working.
struct MemberLoginCode {
    QString payload;
    Timestamp expiresAt;
};

// Asks the server function "login-qr-code" for a one-time sign-in code of memberId. A refusal, or an
// answer without payload and expiry, throws AppException with the server's code (or
// "LOGIN_QR_CREATE_FAILED").
QCoro::Task<MemberLoginCode> createMemberLoginCode(ServerFunctions &functions, QString memberId,
                                                   bool requiresPasswordChange);

} // namespace quorvel
