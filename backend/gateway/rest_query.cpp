/*
 * Recursive-descent parsers that turn the text of a REST query string into trees of SelectItem,
 * Filter and OrderTerm. parseReadQuery splits each key into an embed path and a last word, hands
 * the value to the parser that word calls for, and stores the result in the LevelOptions under
 * that path. Comma lists are cut by splitTop, and names are read by readName, which moves the
 * caller's position forward. Nothing is kept between calls, and bad syntax ends the parse with a
 * PGRST100 error.
 */
#include "rest_query.h"

#include "input_limits.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace quorvel::gateway {

namespace {

const std::set<std::string> kOperators = {
    "eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "match", "imatch", "in",    "is",  "isdistinct",
    "cs", "cd",  "ov", "sl",  "sr", "nxr", "nxl",  "adj",   "fts",   "plfts",  "phfts", "wfts"};

const char *kOperatorList = "(eq, neq, gt, gte, lt, lte, like, ilike, match, imatch, in, is, isdistinct, cs, cd, "
                            "ov, sl, sr, nxr, nxl, adj, fts, plfts, phfts, wfts)";

// Returns the error for the caller to throw. The nested parsers pass whole down as text, so the
// client sees its full parameter and not the fragment that failed.
ApiError parseError(const std::string &what, const std::string &text, const std::string &details) {
    return restError(400, "PGRST100", "failed to parse " + what + " (" + text + ")", details);
}

// The grammar and the SQL built from it recurse once per level of parentheses.
void requireBoundedNesting(const std::string &what, const std::string &text) {
    if (bracketNesting(text, "(", ")", kMaxNesting) > kMaxNesting) {
        throw restError(400, "PGRST100",
                        "failed to parse " + what + " (nested more than " + std::to_string(kMaxNesting) +
                            " levels deep)");
    }
}

// Splits at commas on depth 0, honouring parentheses, braces and double quotes.
std::vector<std::string> splitTop(const std::string &s, const std::string &what, const std::string &whole) {
    // Parts keep their quotes and backslashes, which readName and unquote take off later:
    // a,b(c,d),"e,f" gives a, then b(c,d), then "e,f" with its quotes. Empty parts are kept, and
    // empty input gives one empty part.
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quoted) {
            cur += c;
            if (c == '\\' && i + 1 < s.size()) {
                cur += s[++i];
            } else if (c == '"') {
                quoted = false;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '{' || c == '[') {
            ++depth;
        } else if (c == ')' || c == '}' || c == ']') {
            // Checked at each closing bracket and not only at the end: in b)(c the depth returns
            // to 0 although the first bracket closes nothing.
            if (--depth < 0)
                throw parseError(what, whole, "unexpected \")\"");
        } else if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (depth != 0 || quoted)
        throw parseError(what, whole, "unexpected end of input");
    out.push_back(cur);
    return out;
}

// Bytes from 0x80 up are let through so that UTF-8 names work without quotes. The cast to unsigned
// char is required because isalnum is undefined for negative values.
bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

std::string unquote(const std::string &s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        std::string out;
        for (size_t i = 1; i + 1 < s.size(); ++i) {
            if (s[i] == '\\' && i + 2 < s.size())
                ++i;
            out += s[i];
        }
        return out;
    }
    return s;
}

// A field name: an identifier or a double-quoted name.
std::string readName(const std::string &s, size_t &pos, const std::string &what, const std::string &whole) {
    // On return pos stands just past the name, at the delimiter the caller tests next. The quoted
    // form may hold dots and commas and may be empty; the plain form may not.
    if (pos < s.size() && s[pos] == '"') {
        size_t end = pos + 1;
        std::string out;
        while (end < s.size() && s[end] != '"') {
            if (s[end] == '\\' && end + 1 < s.size())
                ++end;
            out += s[end++];
        }
        if (end >= s.size())
            throw parseError(what, whole, "unexpected end of input");
        pos = end + 1;
        return out;
    }
    size_t start = pos;
    while (pos < s.size() && (isIdentChar(s[pos]) || s[pos] == ' '))
        ++pos;
    std::string name = s.substr(start, pos - start);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    while (!name.empty() && name.front() == ' ')
        name.erase(name.begin());
    if (name.empty())
        throw parseError(what, whole,
                         std::string("unexpected \"") + (pos < s.size() ? std::string(1, s[pos]) : "end of input") +
                             "\"");
    return name;
}

// Reads one item in the order alias, name, hints, then either children in parentheses or a cast.
// total:orders!inner(id) gives alias total, column orders, inner true and one child; price::text
// gives column price and cast text.
SelectItem parseSelectItem(const std::string &item, const std::string &whole) {
    SelectItem out;
    std::string s = item;
    while (!s.empty() && s.front() == ' ')
        s.erase(s.begin());
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    if (s == "*") {
        out.kind = SelectItem::Kind::Star;
        return out;
    }
    if (s.empty())
        throw parseError("select parameter", whole, "unexpected end of input");
    size_t pos = 0;
    std::string first = readName(s, pos, "select parameter", whole);
    // A single colon ends an alias and a double one starts a cast, so the next character decides:
    // in price::text the name just read is the column.
    if (pos < s.size() && s[pos] == ':' && (pos + 1 >= s.size() || s[pos + 1] != ':')) {
        out.alias = first;
        ++pos;
        out.column = readName(s, pos, "select parameter", whole);
    } else {
        out.column = first;
    }
    // Embed: name[!hint][!inner](children)
    while (pos < s.size() && s[pos] == '!') {
        ++pos;
        std::string h = readName(s, pos, "select parameter", whole);
        if (h == "inner")
            out.inner = true;
        else if (h == "left")
            out.inner = false;
        else
            out.hint = h;
    }
    if (pos < s.size() && s[pos] == '(') {
        // The children must reach to the end of the item. Looking at the last character is enough,
        // because splitTop rejects an unmatched bracket inside: rel(a)(b) leaves a)(b, which fails
        // at its first bracket.
        if (s.back() != ')')
            throw parseError("select parameter", whole, "unexpected \"" + s.substr(s.rfind(')') + 1) + "\"");
        out.kind = SelectItem::Kind::Embed;
        std::string inside = s.substr(pos + 1, s.size() - pos - 2);
        if (inside.empty()) {
            // rel() embeds nothing but still filters with !inner.
            return out;
        }
        for (const auto &child : splitTop(inside, "select parameter", whole))
            out.children.push_back(parseSelectItem(child, whole));
        return out;
    }
    if (!out.hint.empty() || out.inner)
        throw parseError("select parameter", whole, "unexpected \"!\"");
    if (pos + 1 < s.size() && s[pos] == ':' && s[pos + 1] == ':') {
        pos += 2;
        size_t start = pos;
        // Spaces and square brackets are taken for types such as double precision or int[]. The
        // text is only collected here; castSql decides later whether the type is allowed.
        // numeric(10) stops at the parenthesis and fails the end check below.
        while (pos < s.size() && (isIdentChar(s[pos]) || s[pos] == ' ' || s[pos] == '[' || s[pos] == ']'))
            ++pos;
        out.cast = s.substr(start, pos - start);
        if (out.cast.empty())
            throw parseError("select parameter", whole, "unexpected end of input");
    }
    if (pos != s.size())
        throw parseError("select parameter", whole,
                         "unexpected \"" + std::string(1, s[pos]) + "\" expecting delimiter (.), \",\" or \")\"");
    return out;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Parses "col.op.value" inside a logic tree.
Filter parseLogicItem(const std::string &item, const std::string &whole);

// Builds the node for one pair of parentheses and recurses through parseLogicItem. For or with
// (age.lt.13,not.and(age.gt.17,age.lt.20)) the node gets two children: a leaf, and a negated and
// node with two leaves. An empty body is refused, so filterSql can count on at least one child.
Filter parseLogicBody(const std::string &logic, bool negate, const std::string &body, const std::string &whole) {
    Filter f;
    f.logic = logic;
    f.negate = negate;
    if (body.size() < 2 || body.front() != '(' || body.back() != ')')
        throw parseError("logic tree", whole, "unexpected \"" + body.substr(0, 1) + "\" expecting \"(\"");
    const std::string inside = body.substr(1, body.size() - 2);
    if (inside.empty())
        throw parseError("logic tree", whole, "unexpected \")\" expecting field name (* or [a..z0..9_$])");
    for (const auto &part : splitTop(inside, "logic tree", whole))
        f.children.push_back(parseLogicItem(part, whole));
    return f;
}

Filter parseLogicItem(const std::string &item, const std::string &whole) {
    std::string s = item;
    bool negate = false;
    if (s.rfind("not.", 0) == 0) {
        negate = true;
        s = s.substr(4);
    }
    // The parenthesis is part of the match; with the bare word, a column such as order_id would be
    // taken for an or group.
    for (const char *logic : {"and", "or"}) {
        const std::string l = logic;
        if (s.rfind(l + "(", 0) == 0)
            return parseLogicBody(l, negate, s.substr(l.size()), whole);
    }
    if (negate)
        s = item; // a leaf negates after its column (col.not.eq.x); "not.col" then fails as a bad operator
    size_t pos = 0;
    std::string column = readName(s, pos, "logic tree", whole);
    if (pos >= s.size() || s[pos] != '.')
        throw parseError("logic tree", whole, "unexpected end of input expecting \".\"");
    return parseFilterValue(column, s.substr(pos + 1));
}

} // namespace

bool isKnownOperator(const std::string &op) {
    return kOperators.count(op) != 0;
}

std::vector<SelectItem> parseSelect(const std::string &text) {
    std::vector<SelectItem> out;
    if (text.empty()) {
        SelectItem star;
        star.kind = SelectItem::Kind::Star;
        out.push_back(star);
        return out;
    }
    requireBoundedNesting("select parameter", text);
    for (const auto &item : splitTop(text, "select parameter", text))
        out.push_back(parseSelectItem(item, text));
    return out;
}

Filter parseFilterValue(const std::string &column, const std::string &text) {
    Filter f;
    f.column = column;
    std::string s = text;
    if (s.rfind("not.", 0) == 0) {
        f.negate = true;
        s = s.substr(4);
    }
    size_t dot = s.find('.');
    std::string opPart = dot == std::string::npos ? s : s.substr(0, dot);
    std::string op = opPart;
    size_t paren = opPart.find('(');
    if (paren != std::string::npos) {
        if (opPart.back() != ')')
            throw parseError("filter", text, "unexpected \"" + opPart.substr(paren) + "\"");
        std::string arg = opPart.substr(paren + 1, opPart.size() - paren - 2);
        op = opPart.substr(0, paren);
        if (op == "fts" || op == "plfts" || op == "phfts" || op == "wfts")
            f.language = arg;
        else if (arg == "any" || arg == "all")
            f.modifier = arg;
        else
            throw parseError("filter", text, "unexpected \"" + arg + "\" expecting \"any\" or \"all\"");
    }
    if (!isKnownOperator(op) || dot == std::string::npos)
        throw parseError("filter", text,
                         "unexpected \"" + op.substr(0, 1) + "\" expecting \"not\" or operator " + kOperatorList);
    // The text search operators never arrive here with a modifier, since their argument went to
    // language: fts(any) asks for a language called any.
    if (!f.modifier.empty() && !(op == "eq" || op == "neq" || op == "gt" || op == "gte" || op == "lt" || op == "lte" ||
                                 op == "like" || op == "ilike" || op == "match" || op == "imatch"))
        throw parseError("filter", text, "unexpected \"(\" expecting \".\"");
    if (!f.language.empty()) {
        for (char c : f.language)
            if (!isIdentChar(c))
                throw parseError("filter", text, "unexpected \"" + std::string(1, c) + "\"");
    }
    f.op = op;
    f.value = s.substr(dot + 1);
    if (op == "is") {
        // Kept in lower case because filterSql compares the word exactly. It ends up as an SQL
        // keyword and not as a bound value, so only these five words may pass.
        const std::string v = lower(f.value);
        if (v != "null" && v != "true" && v != "false" && v != "unknown" && v != "not_null")
            throw parseError("filter", text,
                             "unexpected \"" + f.value.substr(0, 1) +
                                 "\" expecting null or trilean value (unknown, true, false)");
        f.value = v;
    } else if (op == "in") {
        if (f.value.size() < 2 || f.value.front() != '(' || f.value.back() != ')')
            throw parseError("filter", text, "unexpected \"" + f.value.substr(0, 1) + "\" expecting \"(\"");
    }
    return f;
}

Filter parseLogic(const std::string &logic, bool negate, const std::string &text) {
    requireBoundedNesting("logic tree", text);
    return parseLogicBody(logic, negate, text, text);
}

// The value needs both parentheses, which parseFilterValue ensures; below two characters size() -
// 2 would wrap around. (1,"a,b") gives 1 and a,b. For () the list is empty, where splitTop alone
// would return one empty item.
std::vector<std::string> parseInList(const std::string &value) {
    std::vector<std::string> out;
    const std::string inside = value.substr(1, value.size() - 2);
    if (inside.empty())
        return out;
    for (const auto &part : splitTop(inside, "filter", "in." + value))
        out.push_back(unquote(part));
    return out;
}

// Each term is a name followed by dot-separated words; of two words that set the same thing the
// later one counts. created.desc.nullslast sets desc to true and nullsFirst to false. Without a
// nulls word nullsFirst stays unset, which orderBy tells apart from false.
std::vector<OrderTerm> parseOrder(const std::string &text) {
    std::vector<OrderTerm> out;
    for (const auto &term : splitTop(text, "order", text)) {
        OrderTerm t;
        size_t pos = 0;
        t.column = readName(term, pos, "order", text);
        while (pos < term.size()) {
            if (term[pos] != '.')
                throw parseError("order", text,
                                 "unexpected \"" + std::string(1, term[pos]) + "\" expecting \".\" or \",\"");
            size_t next = term.find('.', pos + 1);
            std::string word = term.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
            if (word == "asc")
                t.desc = false;
            else if (word == "desc")
                t.desc = true;
            else if (word == "nullsfirst")
                t.nullsFirst = true;
            else if (word == "nullslast")
                t.nullsFirst = false;
            else
                throw parseError("order", text,
                                 "unexpected \"" + word +
                                     "\" expecting \"asc\", \"desc\", \"nullsfirst\" or \"nullslast\"");
            pos = next == std::string::npos ? term.size() : next;
        }
        out.push_back(t);
    }
    return out;
}

// At most 18 digits are taken: the largest such number, 999999999999999999, fits in a long long,
// so stoll can't overflow. A sign is not a digit, which rules out negative numbers.
long long parseNonNegative(const std::string &name, const std::string &text) {
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        throw restError(400, "PGRST100", "failed to parse " + name + " parameter (" + text + ")",
                        std::string("unexpected \"") + (text.empty() ? "" : text.substr(0, 1)) + "\" expecting digit");
    return std::stoll(text);
}

// Order, limit and offset overwrite what the level had, while filters are appended and must all
// hold. orders.items.limit=5 sets the limit of level orders.items; id=eq.7 adds a filter to the
// root level, whose path is empty.
ReadQuery parseReadQuery(const HttpRequest &req, const std::vector<std::string> &reserved) {
    ReadQuery q;
    bool haveSelect = false;
    for (const auto &[key, value] : req.query) {
        if (std::find(reserved.begin(), reserved.end(), key) != reserved.end())
            continue;
        if (key == "select") {
            q.select = parseSelect(value);
            haveSelect = true;
            continue;
        }
        // Split "path.to.embed.last"; the last part is a column or a keyword.
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            size_t dot = key.find('.', start);
            parts.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        std::string last = parts.back();
        parts.pop_back();
        bool negateLogic = false;
        // The word not belongs to the operator only in front of or and and; elsewhere it is an
        // ordinary path part. orders.not.or has to lose both words for the path to be orders.
        if ((last == "or" || last == "and") && !parts.empty() && parts.back() == "not") {
            negateLogic = true;
            parts.pop_back();
        }
        std::string path;
        for (const auto &p : parts)
            path += (path.empty() ? "" : ".") + p;
        auto &level = q.levels[path];
        // These keywords win over columns of the same name. Such a column can still be filtered
        // inside a group, as in and=(limit.gt.5).
        if (last == "order") {
            level.order = parseOrder(value);
        } else if (last == "limit") {
            level.limit = parseNonNegative("limit", value);
        } else if (last == "offset") {
            level.offset = parseNonNegative("offset", value);
        } else if (last == "or" || last == "and") {
            level.filters.push_back(parseLogic(last, negateLogic, value));
        } else {
            if (last.empty())
                throw parseError("filter", key, "unexpected end of input");
            level.filters.push_back(parseFilterValue(last, value));
        }
    }
    if (!haveSelect)
        q.select = parseSelect("");
    return q;
}

} // namespace quorvel::gateway
