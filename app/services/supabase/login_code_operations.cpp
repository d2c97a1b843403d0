/*
 * Requests a sign-in code from the server function and turns its JSON answer into a
 * MemberLoginCode. createMemberLoginCode sends the request, and readLoginCode checks the answer,
 * so the caller gets either a payload with a parsed expiry or an AppException.
 */
#include "services/supabase/login_code_operations.h"

#include "utils/errors.h"
#include "utils/json_utils.h"

#include <optional>
#include <string>
#include <utility>

namespace quorvel {

namespace {

const QString kCreateFailed = QStringLiteral("LOGIN_QR_CREATE_FAILED");

QString textOf(const Json &json, const char *key) {
    return json.contains(key) && json[key].is_string() ? QString::fromStdString(json[key].get<std::string>())
                                                       : QString();
}

MemberLoginCode readLoginCode(const ServerFunctions::Response &answer) {
    const Json &json = answer.data;
    if (!json.is_object()) {
        throw AppException(kCreateFailed, kCreateFailed);
    }
    // Status 200 is not enough: success must be the JSON boolean true, so the string "true" is
    // refused as well. The server's own code is passed on when it is a non-empty string.
    if (answer.status != 200 || !json.contains("success") || json["success"] != Json(true)) {
        const QString code = textOf(json, "code");
        throw AppException(code.isEmpty() ? kCreateFailed : code, code.isEmpty() ? kCreateFailed : code);
    }
    const QString payload = textOf(json, "qrPayload");
    const std::optional<Timestamp> expiresAt = Timestamp::tryParse(textOf(json, "expiresAt"));
    // Missing and non-string fields arrive here as empty text from textOf.
    if (payload.isEmpty() || !expiresAt) {
        throw AppException(kCreateFailed, kCreateFailed);
    }
    return MemberLoginCode{payload, *expiresAt};
}

} // namespace

QCoro::Task<MemberLoginCode> createMemberLoginCode(ServerFunctions &functions, QString memberId,
                                                   bool requiresPasswordChange) {
    Json body{
        {"action", "create"}, {"memberId", memberId.toStdString()}, {"requiresPasswordChange", requiresPasswordChange}};
    auto calling = functions.invoke(QStringLiteral("login-qr-code"), std::move(body));
    const ServerFunctions::Response answer = co_await calling;
    co_return readLoginCode(answer);
}

} // namespace quorvel
