#include "functions_registry.h"

#include "account_functions.h"
#include "live_activity_functions.h"
#include "member_login_functions.h"

#include <algorithm>

namespace quorvel::gateway {

namespace {

// "echo": answers who called (as the database sees it) and what was sent. A body
// {"respond_with": {"status": N, "body": ...}} makes it answer that status and body, so clients
// can exercise their error paths against a real function.
FunctionResult echo(const FunctionCall &call) {
    if (call.body.is_object() && call.body.contains("respond_with") && call.body["respond_with"].is_object()) {
        const Json &r = call.body["respond_with"];
        const int status = r.value("status", 200);
        if (status < 200 || status > 599)
            return FunctionResult::json(400, Json{{"error", "status must be between 200 and 599"}});
        return FunctionResult::json(status, r.contains("body") ? r["body"] : Json::object());
    }
    PgResult r = call.sql("SELECT auth.uid()::text, current_user::text", {});
    return FunctionResult::json(200, Json{{"user_id", nullable(r.value(0, 0))},
                                          {"role", r.text(0, 1)},
                                          {"email", call.claims.value("email", Json(nullptr))},
                                          {"method", call.method.toStdString()},
                                          {"received", call.body}});
}

// The HTTP status a refused member change answers with, by the procedure's SQL state.
int statusForSqlState(const std::string &state) {
    if (state == "42501")
        return 403;
    if (state == "P0002")
        return 404;
    if (state == "23505")
        return 409;
    return 400;
}

std::string textField(const Json &body, const char *key) {
    return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>()
                                                                           : std::string();
}

// Runs one member procedure; the caller's rights are checked inside it under the caller's role.
FunctionResult callMemberProcedure(const FunctionCall &call, const std::string &statement, const PgParams &params) {
    if (call.userId.empty() && call.role != "service_role")
        return FunctionResult::json(401, Json{{"error", "Not signed in"}});
    try {
        PgResult r = call.sql(statement, params);
        Json answer = Json::parse(r.text(0, 0), nullptr, false);
        return FunctionResult::json(200, answer.is_discarded() ? Json::object() : answer);
    } catch (const PgError &e) {
        return FunctionResult::json(statusForSqlState(e.sqlstate), Json{{"error", e.message}});
    }
}

// "update-member-email": {memberId, newEmail}. The requester named in the body is not trusted;
// the procedure decides from the session.
FunctionResult updateMemberEmail(const FunctionCall &call) {
    const std::string memberId = textField(call.body, "memberId");
    const std::string newEmail = textField(call.body, "newEmail");
    if (memberId.empty() || newEmail.empty())
        return FunctionResult::json(400, Json{{"error", "memberId and newEmail are required"}});
    // The database driver would cut the text at a NUL; control characters are refused whole.
    if (std::any_of(newEmail.begin(), newEmail.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return FunctionResult::json(400, Json{{"error", "Unable to validate email address: invalid format"}});
    return callMemberProcedure(call, "SELECT public.update_member_email($1::uuid, $2)::text", {memberId, newEmail});
}

// "delete-member": {memberId}. Removes the member and, when no other member uses it, its user.
FunctionResult deleteMember(const FunctionCall &call) {
    const std::string memberId = textField(call.body, "memberId");
    if (memberId.empty())
        return FunctionResult::json(400, Json{{"error", "memberId is required"}});
    return callMemberProcedure(call, "SELECT public.delete_member($1::uuid)::text", {memberId});
}

} // namespace

FunctionRegistry FunctionRegistry::builtins() {
    FunctionRegistry r;
    r.add("echo", echo);
    r.add("update-member-email", updateMemberEmail);
    r.add("delete-member", deleteMember);
    addMemberLoginFunctions(r);
    addAccountFunctions(r);
    addLiveActivityFunctions(r);
    return r;
}

} // namespace quorvel::gateway
