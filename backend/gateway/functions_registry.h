#pragma once

// Server functions (/functions/v1/NAME) are C++ code registered by name. Each call runs in one
// database transaction under the caller's role and claims, which come from the verified token
// and never from the body; the transaction commits when the function answers 2xx (or keeps its
// writes on purpose).

#include "http_types.h"
#include "pg.h"

#include <functional>
#include <map>
#include <string>

namespace quorvel::gateway {

struct FunctionCall {
    QByteArray method;
    QByteArray rawBody;
    Json body; // the body as JSON, or null when it was empty or not JSON
    QList<QPair<QByteArray, QByteArray>> headers;
    std::string role;   // anon, authenticated or service_role
    Json claims;        // verified token claims
    std::string userId; // the token's sub, empty for the API keys
    // The connection's peer address (never a header the client sets).
    std::string remoteAddress;
    // SQL inside the call's transaction, under the caller's role (row-level rules apply).
    std::function<PgResult(const std::string &, const PgParams &)> sql;
};

struct FunctionResult {
    int status = 200;
    Json body = Json::object();
    // Commit the call's writes even though the answer is a refusal (a wrong code counts as a try).
    bool keepWrites = false;
    static FunctionResult json(int status, Json body) { return {status, std::move(body)}; }
};

using ServerFunction = std::function<FunctionResult(const FunctionCall &)>;

class FunctionRegistry {
public:
    void add(const std::string &name, ServerFunction function) { _functions[name] = std::move(function); }
    const ServerFunction *find(const std::string &name) const {
        const auto it = _functions.find(name);
        return it == _functions.end() ? nullptr : &it->second;
    }
    // The functions this backend ships.
    static FunctionRegistry builtins();

private:
    std::map<std::string, ServerFunction> _functions;
};

} // namespace quorvel::gateway
