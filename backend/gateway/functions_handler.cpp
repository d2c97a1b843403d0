/*
 * Answers a function call by checking the bearer, finding the name in the registry, copying the
 * request into a FunctionCall and running the function in one transaction under the caller's role.
 * The function's own SQL uses the same connection, so it runs with that role and its writes stand
 * or fall with the commit.
 */
#include "functions_handler.h"

#include "caller_session.h"
#include "input_limits.h"

namespace quorvel::gateway {

HttpResponse FunctionsHandler::handle(const HttpRequest &req, const std::string &name, const Caller &caller,
                                      bool hasBearer, JwtFailure bearerFailure) {
    if (!hasBearer)
        return HttpResponse::json(401, Json{{"code", 401}, {"message", "Missing authorization header"}});
    if (bearerFailure != JwtFailure::None)
        return HttpResponse::json(
            401,
            Json{{"code", 401}, {"message", bearerFailure == JwtFailure::Expired ? "JWT expired" : "Invalid JWT"}});
    // The role is later handed to set_config('role'), so a signed token naming another role must
    // stop here.
    if (caller.role != "anon" && caller.role != "authenticated" && caller.role != "service_role")
        return HttpResponse::json(401, Json{{"code", 401}, {"message", "Invalid JWT"}});
    const ServerFunction *function = name.find('/') == std::string::npos ? _registry.find(name) : nullptr;
    if (!function)
        return HttpResponse::json(404, Json{{"code", "NOT_FOUND"}, {"message", "Requested function was not found"}});

    FunctionCall call;
    call.method = req.method;
    call.rawBody = req.body;
    bool tooDeep = false;
    call.body = req.body.trimmed().isEmpty() ? Json(nullptr) : parseClientJson(req.body.toStdString(), &tooDeep);
    if (tooDeep)
        return HttpResponse::json(400, Json{{"code", "BAD_REQUEST"}, {"message", kNestingMessage}});
    // Malformed JSON reaches the function as null, like a blank body; rawBody still holds the
    // bytes sent.
    if (call.body.is_discarded())
        call.body = nullptr;
    call.headers = req.headers;
    call.role = caller.role;
    call.claims = caller.claims;
    if (caller.claims.contains("sub") && caller.claims["sub"].is_string())
        call.userId = caller.claims["sub"].get<std::string>();
    call.remoteAddress = req.remoteAddress.toStdString();
    call.sql = [this](const std::string &sql, const PgParams &params) { return _db.exec(sql, params); };

    try {
        PgTransaction tx(_db);
        // Must follow the opening of the transaction: these settings are local to it and would not
        // outlast their own statement otherwise.
        actAsCaller(_db, caller.role, caller.claims.dump(), call.userId, _timeoutScale);
        _db.exec("SELECT set_config('quorvel.password_hash_cost', $1, true)", {_passwordHashCost});
        FunctionResult result = (*function)(call);
        // A 409 returned by the function leaves its writes uncommitted unless it sets keepWrites;
        // an exception skips the commit altogether.
        if ((result.status >= 200 && result.status < 300) || result.keepWrites)
            tx.commit();
        return HttpResponse::json(result.status, result.body);
    } catch (const ApiError &e) {
        return e.response;
    } catch (const std::exception &e) {
        // The exception's text goes to the log only; the client gets a fixed message.
        qWarning("[functions] %s failed: %s", name.c_str(), e.what());
        return HttpResponse::json(500, Json{{"code", "WORKER_ERROR"}, {"message", "Function failed"}});
    }
}

} // namespace quorvel::gateway
