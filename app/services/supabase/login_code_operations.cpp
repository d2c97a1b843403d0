#include "services/supabase/login_code_operations.h"

namespace quorvel {

QCoro::Task<ServerFunctions::Response> createMemberLoginCode(ServerFunctions &functions, QString memberId,
                                                             bool requiresPasswordChange) {
    Json body{
        {"action", "create"}, {"memberId", memberId.toStdString()}, {"requiresPasswordChange", requiresPasswordChange}};
    auto calling = functions.invoke(QStringLiteral("login-qr-code"), std::move(body));
    co_return co_await calling;
}

} // namespace quorvel
