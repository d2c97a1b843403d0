/*
 * Measures how deeply brackets nest in one pass without recursion, and lets the JSON parser run
 * only on text that stays within the bound.
 */
#include "input_limits.h"

namespace quorvel::gateway {

int bracketNesting(std::string_view text, std::string_view open, std::string_view close, int limit) {
    int depth = 0;
    int deepest = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // An escaped character is stepped over, so in "a\"[" the inner quote does not end the
            // string and the [ stays uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (open.find(c) != std::string_view::npos) {
            // The early return gives limit + 1, so callers test with > limit: at 64, the 65th open
            // level ends the scan.
            if (++depth > deepest && (deepest = depth) > limit)
                return deepest;
        } else if (close.find(c) != std::string_view::npos) {
            --depth;
        }
    }
    return deepest;
}

int jsonNesting(std::string_view text, int limit) {
    return bracketNesting(text, "[{", "]}", limit);
}

nlohmann::ordered_json parseClientJson(std::string_view text, bool *tooDeep) {
    const bool deep = jsonNesting(text) > kMaxNesting;
    if (tooDeep)
        *tooDeep = deep;
    if (deep)
        return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    // Exceptions are off: malformed text comes back discarded, like text that is too deep.
    return nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
}

} // namespace quorvel::gateway
