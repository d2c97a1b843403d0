#pragma once

// Bounds on what a client may send. Parsing and the code after it recurse per level of nesting
// (copies, dumps, the REST grammar, the SQL it builds), so depth is checked before anything is
// parsed; a request over a bound fails alone with a 4xx answer.

#include <nlohmann/json.hpp>

#include <string_view>

namespace quorvel::gateway {

inline constexpr int kMaxNesting = 64;
inline constexpr long long kMaxBodyBytes = 52LL * 1024 * 1024; // the largest upload and its form envelope
inline constexpr long long kMaxFrameBytes = 1024LL * 1024;     // one realtime frame
inline constexpr int kMaxChannelsPerSocket = 100;              // joined topics on one socket
inline constexpr int kMaxBindingsPerChannel = 100;             // postgres_changes of one join

// Deepest nesting of the brackets in `open` and `close` (double-quoted strings skipped); stops
// counting past `limit`. The one depth check of JSON bodies and of the REST query grammar.
int bracketNesting(std::string_view text, std::string_view open, std::string_view close, int limit);

// Deepest nesting of [ and { in JSON text (strings skipped); stops counting past `limit`.
int jsonNesting(std::string_view text, int limit = kMaxNesting);

// Client JSON: discarded when malformed or nested deeper than kMaxNesting. `tooDeep` tells the
// two apart where the answer says which.
nlohmann::ordered_json parseClientJson(std::string_view text, bool *tooDeep = nullptr);

// A request body that must hold a JSON object, an empty body counting as {}. Otherwise throws
// what refusal(tooDeep) returns, so each API answers in its own error shape.
template <typename Refusal> nlohmann::ordered_json clientJsonObject(std::string_view text, Refusal refusal) {
    if (text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos)
        return nlohmann::ordered_json::object();
    bool tooDeep = false;
    nlohmann::ordered_json body = parseClientJson(text, &tooDeep);
    if (tooDeep || body.is_discarded() || !body.is_object())
        throw refusal(tooDeep);
    return body;
}

inline constexpr const char *kNestingMessage = "JSON is nested too deeply (at most 64 levels)";

} // namespace quorvel::gateway
