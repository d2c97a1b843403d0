#pragma once

// Parsed form of the REST dialect's query: select list with embeds, horizontal filters,
// ordering and paging. Parsing never touches the database; names are checked later against
// the schema cache.

#include "http_types.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::gateway {

struct SelectItem {
    enum class Kind { Star, Column, Embed } kind = Kind::Column;
    std::string column; // column, or relation name for embeds
    std::string alias;
    std::string cast;
    std::string hint;   // rel!hint
    bool inner = false; // rel!inner
    std::vector<SelectItem> children;
    std::string outputName() const { return alias.empty() ? column : alias; }
};

struct Filter {
    bool negate = false;
    // Logic node (and/or) when logic is non-empty; a leaf otherwise.
    std::string logic;
    std::vector<Filter> children;
    std::string column;
    std::string op;       // eq, neq, like, in, is, cs, fts ...
    std::string modifier; // any, all
    std::string language; // fts(english)
    std::string value;
};

struct OrderTerm {
    std::string column;
    bool desc = false;
    std::optional<bool> nullsFirst;
};

// Options of one level of the result tree: the root ("") or an embed path ("rel", "rel.sub").
struct LevelOptions {
    std::vector<Filter> filters;
    std::vector<OrderTerm> order;
    std::optional<long long> limit;
    std::optional<long long> offset;
};

struct ReadQuery {
    std::vector<SelectItem> select;
    std::map<std::string, LevelOptions> levels;
};

// Throws ApiError (PGRST100) on bad syntax.
std::vector<SelectItem> parseSelect(const std::string &text);
Filter parseFilterValue(const std::string &column, const std::string &text);
Filter parseLogic(const std::string &logic, bool negate, const std::string &text);
std::vector<OrderTerm> parseOrder(const std::string &text);
std::vector<std::string> parseInList(const std::string &value);
long long parseNonNegative(const std::string &name, const std::string &text);

// Everything in the query string except the keys in `reserved` (which the caller handles).
ReadQuery parseReadQuery(const HttpRequest &req, const std::vector<std::string> &reserved);

bool isKnownOperator(const std::string &op);

} // namespace quorvel::gateway
