#include "functions_registry.h"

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

} // namespace

FunctionRegistry FunctionRegistry::builtins() {
    FunctionRegistry r;
    r.add("echo", echo);
    return r;
}

} // namespace quorvel::gateway
