#pragma once

// One postgres_changes binding of a realtime channel: which changes it wants (event, schema,
// table) and its optional row filter "column=op.value" with op one of eq, neq, lt, lte, gt, gte,
// in. Filters are evaluated here, in C++, on the captured row.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::gateway {

using Json = nlohmann::ordered_json;

struct RealtimeBinding {
    std::string event = "*"; // *, INSERT, UPDATE, DELETE
    std::string schema = "public";
    std::string table = "*";
    std::string filter; // as the client sent it; empty: every row
    long long id = 0;   // echoed to the client and listed in matching events

    // Parsed filter.
    std::string column;
    std::string op;
    std::vector<std::string> values; // one value, several for "in"
};

// Reads one binding of a join; on failure returns the reason the client is told.
std::optional<std::string> parseRealtimeBinding(const Json &config, RealtimeBinding &out);

// Whether a change (type INSERT/UPDATE/DELETE, the row the filter is checked on) is one the
// binding wants.
bool realtimeBindingMatches(const RealtimeBinding &binding, const std::string &schema, const std::string &table,
                            const std::string &type, const Json &row);

// A token's account claim as an account id, as the read decision takes one: hex digits
// 8-4-4-4-12, each hyphen optional, in any case, in braces or not; lower case with hyphens, as the
// database writes a uuid, or nothing for any other text.
std::optional<std::string> realtimeAccountId(std::string_view claim);

} // namespace quorvel::gateway
