/*
 * Decides whether a captured row change is one that a client's subscription asked for.
 * parseRealtimeBinding runs once at the join: it checks the client's JSON and splits the filter
 * text into column, operator and values. realtimeBindingMatches then uses those parsed fields for
 * each change, so it needs a binding that was parsed without an error. Values are compared in
 * memory without a query. realtimeAccountId stands apart and brings the account id of a token into
 * one spelling.
 */
#include "realtime_filter.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>

namespace quorvel::gateway {

namespace {

bool validIdentifier(const std::string &s) {
    // PostgreSQL cuts identifiers to 63 bytes by default, so a longer name could not match a table
    // as written. The wildcard * passes this check like a name.
    if (s.empty() || s.size() > 63)
        return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\')
            return false;
    return true;
}

std::optional<std::string> filterTextField(const Json &config, const char *key) {
    if (!config.contains(key) || config[key].is_null())
        return std::nullopt;
    // Another type becomes an empty text instead of an absent one. For event, schema and table
    // this leads to an error, where the default would otherwise be used silently.
    if (!config[key].is_string())
        return std::string();
    return config[key].get<std::string>();
}

// "(a,b,\"c,d\")" -> a | b | c,d
std::optional<std::vector<std::string>> parseList(const std::string &text) {
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
        return std::nullopt;
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    bool wasQuoted = false;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Looks two ahead so that the escaped character is still inside the list and is not
            // its closing parenthesis.
            if (c == '\\' && i + 2 < text.size()) {
                cur += text[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            quoted = true;
            wasQuoted = true;
        } else if (c == ',') {
            out.push_back(cur);
            cur.clear();
            wasQuoted = false;
        } else {
            cur += c;
        }
    }
    if (quoted)
        return std::nullopt;
    // Tells an empty list from a list with an empty item. () gives no item, a pair of quotes
    // inside the parentheses gives one empty item, and (a,) gives a and an empty one.
    if (!cur.empty() || wasQuoted || !out.empty())
        out.push_back(cur);
    return out;
}

std::optional<double> number(const std::string &s) {
    // strtod would stop at the start of an empty text, which is also its end, and the test below
    // would then take it for the number 0.
    if (s.empty())
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    // The whole text has to be used up, so 12abc is no number and compare falls back to text.
    if (errno != 0 || end != s.c_str() + s.size())
        return std::nullopt;
    return v;
}

// Negative, zero or positive; nullopt when the row's value cannot be compared (null, objects).
std::optional<int> compare(const Json &value, const std::string &operand) {
    if (value.is_null() || value.is_object())
        return std::nullopt;
    // Numbers are compared by value when the operand is one as well: 10 against 9 gives 1,
    // although the text 10 sorts before the text 9. A JSON string that holds digits does not come
    // this way and is compared byte by byte.
    if (value.is_number()) {
        if (auto n = number(operand)) {
            const double v = value.get<double>();
            return v < *n ? -1 : (v > *n ? 1 : 0);
        }
        const std::string text = value.dump();
        return text.compare(operand);
    }
    std::string text;
    if (value.is_string())
        text = value.get<std::string>();
    else if (value.is_boolean())
        text = value.get<bool>() ? "true" : "false";
    else
        text = value.dump(); // arrays as JSON text
    return text.compare(operand) < 0 ? -1 : (text == operand ? 0 : 1);
}

} // namespace

std::optional<std::string> parseRealtimeBinding(const Json &config, RealtimeBinding &out) {
    if (!config.is_object())
        return std::string("Error parsing `postgres_changes` params: expected an object");
    if (auto event = filterTextField(config, "event")) {
        std::string e = *event;
        for (char &c : e)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (e != "*" && e != "INSERT" && e != "UPDATE" && e != "DELETE")
            return "Error parsing `event` params: unknown event " + *event;
        // Stored in upper case, because the match compares it exactly with the type of the change.
        out.event = e;
    }
    if (auto schema = filterTextField(config, "schema"))
        out.schema = *schema;
    if (auto table = filterTextField(config, "table"))
        out.table = *table;
    if (!validIdentifier(out.schema) || !validIdentifier(out.table))
        return std::string("Error parsing `schema` or `table` params");
    if (auto filter = filterTextField(config, "filter"))
        out.filter = *filter;
    if (out.filter.empty())
        return std::nullopt;

    const std::string &f = out.filter;
    const std::size_t eq = f.find('=');
    // Only the first dot after the equals sign separates the operator. For age=gte.18 eq is 3 and
    // dot is 7, which gives age, gte and 18, and email=eq.a.b keeps a.b as its value.
    const std::size_t dot = eq == std::string::npos ? std::string::npos : f.find('.', eq + 1);
    if (eq == std::string::npos || eq == 0 || dot == std::string::npos)
        return "Error parsing `filter` params: " + f;
    out.column = f.substr(0, eq);
    out.op = f.substr(eq + 1, dot - eq - 1);
    const std::string value = f.substr(dot + 1);
    if (!validIdentifier(out.column))
        return "Error parsing `filter` params: " + f;
    static const char *kOps[] = {"eq", "neq", "lt", "lte", "gt", "gte", "in"};
    bool known = false;
    for (const char *op : kOps)
        known = known || out.op == op;
    if (!known)
        return "Error parsing `filter` params: unsupported operator " + out.op;
    if (out.op == "in") {
        auto list = parseList(value);
        if (!list)
            return "Error parsing `filter` params: " + f;
        // id=in.(1,2) gives the values 1 and 2. An empty list is accepted and then matches no row.
        out.values = std::move(*list);
    } else {
        // Exactly one value, even if it is empty, which is why the match may call front() for
        // these operators.
        out.values = {value};
    }
    return std::nullopt;
}

bool realtimeBindingMatches(const RealtimeBinding &binding, const std::string &schema, const std::string &table,
                            const std::string &type, const Json &row) {
    if (binding.event != "*" && binding.event != type)
        return false;
    if (binding.schema != "*" && binding.schema != schema)
        return false;
    if (binding.table != "*" && binding.table != table)
        return false;
    if (binding.filter.empty())
        return true;
    // A row without the column matches no filter, not even neq.
    if (!row.is_object() || !row.contains(binding.column))
        return false;
    const Json &value = row[binding.column];
    if (binding.op == "in") {
        for (const auto &v : binding.values) {
            auto c = compare(value, v);
            if (c && *c == 0)
                return true;
        }
        return false;
    }
    // A null or an object in the row cannot be compared and so matches none of the operators. This
    // follows SQL, where a comparison with null is not true either.
    auto c = compare(value, binding.values.front());
    if (!c)
        return false;
    if (binding.op == "eq")
        return *c == 0;
    if (binding.op == "neq")
        return *c != 0;
    if (binding.op == "lt")
        return *c < 0;
    if (binding.op == "lte")
        return *c <= 0;
    if (binding.op == "gt")
        return *c > 0;
    return *c >= 0; // gte
}

std::optional<std::string> realtimeAccountId(std::string_view text) {
    const bool braces = !text.empty() && text.front() == '{';
    // Both ends have to agree: either a brace on each side or on neither.
    if (braces != (!text.empty() && text.back() == '}') || (braces && text.size() < 2))
        return std::nullopt; // one brace alone the database's cast refuses
    if (braces)
        text = text.substr(1, text.size() - 2);
    std::string out;
    std::size_t i = 0;
    for (const int group : {8, 4, 4, 4, 12}) {
        // The output gets its hyphen before each group but the first, whether or not the input has
        // one there. A hyphen at any other place fails the digit test below.
        if (!out.empty()) {
            out += '-';
            if (i < text.size() && text[i] == '-')
                ++i;
        }
        for (int k = 0; k < group; ++k, ++i) {
            // Past the end the character reads as zero, which is no hex digit, so a text that is
            // too short is refused without a separate length check.
            const char c = i < text.size() ? text[i] : '\0';
            if (c >= '0' && c <= '9')
                out += c;
            else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
                out += char(c | 0x20);
            else
                return std::nullopt;
        }
    }
    // All 32 digits are read, so anything left over makes the text too long.
    if (i != text.size())
        return std::nullopt;
    return out;
}

} // namespace quorvel::gateway
