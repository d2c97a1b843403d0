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

// Deepest nesting of [ and { in JSON text (strings skipped); stops counting past `limit`.
int jsonNesting(std::string_view text, int limit = kMaxNesting);

// Client JSON: discarded when malformed or nested deeper than kMaxNesting. `tooDeep` tells the
// two apart where the answer says which.
nlohmann::ordered_json parseClientJson(std::string_view text, bool *tooDeep = nullptr);

inline constexpr const char *kNestingMessage = "JSON is nested too deeply (at most 64 levels)";

} // namespace quorvel::gateway
