/*
 * Writes a parsed ReadQuery as PostgreSQL text, with column names checked against the schema cache
 * and filter values bound as parameters. selectList, embedSql and where call each other to descend
 * the select tree: an embed becomes a subquery in the select list, and with !inner also an EXISTS
 * test on the parent row. Calls on one SqlBuilder share its parameter list, so the text is valid
 * only together with the parameters gathered by the same builder.
 */
#include "rest_sql.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace quorvel::gateway {

// Doubling an inner quote is how SQL escapes it, so a"b becomes "a""b". Quoting also keeps upper
// case, which PostgreSQL would otherwise fold to lower.
std::string quoteIdent(const std::string &name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string qualified(const std::string &schema, const std::string &name) {
    return quoteIdent(schema) + "." + quoteIdent(name);
}

// Appends before it counts, so the first value in an empty list gets $1. The number ties the
// placeholder to its value, so fragments may be joined in another order than they were bound.
std::string SqlBuilder::bind(std::string value) {
    _params.emplace_back(std::move(value));
    std::string placeholder(1, '$');
    placeholder += std::to_string(_params.size());
    return placeholder;
}

// Filters, order terms and selected columns get their name through here, so one missing from the
// catalogue stops the build. SchemaMiss sets that case apart from the bare ApiError of a syntax
// error. The alias is written unquoted and has to be a plain identifier.
std::string SqlBuilder::column(const TableInfo &table, const std::string &alias, const std::string &name) {
    if (!table.hasColumn(name))
        throw SchemaMiss{restError(400, "42703", "column " + table.name + "." + name + " does not exist")};
    return alias + "." + quoteIdent(name);
}

namespace {

// Builds the text form of a PostgreSQL array, to be bound as one parameter. Quoting each item
// keeps commas, braces, empty strings and the word NULL as plain data: the items a,b and c"d
// become {"a,b","c\"d"}.
std::string arrayLiteral(const std::vector<std::string> &items) {
    std::string out = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += '"';
        for (char c : items[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

std::string likePattern(std::string v) {
    for (auto &c : v)
        if (c == '*')
            c = '%';
    return v;
}

// Covers the operators that have no branch of their own in filterSql and returns null for other
// names. filterSql builds a std::string straight from the result, so a name added to kOperators
// without a branch needs an entry here.
const char *sqlOperator(const std::string &op) {
    if (op == "eq")
        return "=";
    if (op == "neq")
        return "<>";
    if (op == "gt")
        return ">";
    if (op == "gte")
        return ">=";
    if (op == "lt")
        return "<";
    if (op == "lte")
        return "<=";
    if (op == "like")
        return "LIKE";
    if (op == "ilike")
        return "ILIKE";
    if (op == "match")
        return "~";
    if (op == "imatch")
        return "~*";
    if (op == "cs")
        return "@>";
    if (op == "cd")
        return "<@";
    if (op == "ov")
        return "&&";
    if (op == "sl")
        return "<<";
    if (op == "sr")
        return ">>";
    if (op == "nxr")
        return "&<";
    if (op == "nxl")
        return "&>";
    if (op == "adj")
        return "-|-";
    return nullptr;
}

// A cast names one type from this list (the spellings clients use, mapped to the catalogue's
// names), optionally as an array; it goes into the SQL quoted, never as the client wrote it.
std::optional<std::string> castSql(const std::string &cast) {
    // char and character go to bpchar, since the quoted name "char" is a different, one-byte type
    // in PostgreSQL.
    static const std::map<std::string, std::string> kTypes = {
        {"text", "text"},
        {"varchar", "varchar"},
        {"character varying", "varchar"},
        {"char", "bpchar"},
        {"character", "bpchar"},
        {"bpchar", "bpchar"},
        {"smallint", "int2"},
        {"int2", "int2"},
        {"int", "int4"},
        {"integer", "int4"},
        {"int4", "int4"},
        {"bigint", "int8"},
        {"int8", "int8"},
        {"numeric", "numeric"},
        {"decimal", "numeric"},
        {"real", "float4"},
        {"float4", "float4"},
        {"float", "float8"},
        {"float8", "float8"},
        {"double precision", "float8"},
        {"bool", "bool"},
        {"boolean", "bool"},
        {"date", "date"},
        {"time", "time"},
        {"timetz", "timetz"},
        {"timestamp", "timestamp"},
        {"timestamptz", "timestamptz"},
        {"timestamp with time zone", "timestamptz"},
        {"interval", "interval"},
        {"uuid", "uuid"},
        {"json", "json"},
        {"jsonb", "jsonb"},
        {"bytea", "bytea"},
    };
    std::string name;
    for (char c : cast)
        name += char(std::tolower(static_cast<unsigned char>(c)));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    bool array = false;
    // One array suffix is taken off before the lookup and put back after it: Integer [] is looked
    // up as integer and ends as pg_catalog."int4"[]. With int[][] the rest is int[], which is not
    // in the list.
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "[]") == 0) {
        array = true;
        name.resize(name.size() - 2);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
    }
    auto it = kTypes.find(name);
    if (it == kTypes.end())
        return std::nullopt;
    return "pg_catalog." + quoteIdent(it->second) + (array ? "[]" : "");
}

} // namespace

// Recurses through logic nodes and binds values as it reaches the leaves. An or over a.lt.1 and
// b.eq.2 gives (x."a" < $1 OR x."b" = $2) for alias x and an empty parameter list. The parentheses
// are needed because AND binds tighter than OR once the text is joined with other conditions.
std::string SqlBuilder::filterSql(const TableInfo &table, const std::string &alias, const Filter &f) {
    std::string sql;
    if (!f.logic.empty()) {
        const std::string glue = f.logic == "or" ? " OR " : " AND ";
        for (size_t i = 0; i < f.children.size(); ++i)
            sql += (i ? glue : "") + filterSql(table, alias, f.children[i]);
        sql = "(" + sql + ")";
    } else {
        const std::string col = column(table, alias, f.column);
        if (f.op == "is") {
            if (f.value == "null")
                sql = col + " IS NULL";
            else if (f.value == "not_null")
                sql = col + " IS NOT NULL";
            else if (f.value == "true")
                sql = col + " IS TRUE";
            else if (f.value == "false")
                sql = col + " IS FALSE";
            else
                sql = col + " IS UNKNOWN";
        } else if (f.op == "in") {
            auto items = parseInList(f.value);
            // One array parameter serves a list of whatever length, so the statement text does not
            // grow with it. An empty list matches no row; negated it becomes NOT (false) and
            // matches every row.
            sql = items.empty() ? std::string("false") : col + " = ANY (" + bind(arrayLiteral(items)) + ")";
        } else if (f.op == "isdistinct") {
            sql = col + " IS DISTINCT FROM " + bind(f.value);
        } else if (f.op == "fts" || f.op == "plfts" || f.op == "phfts" || f.op == "wfts") {
            const char *fn = f.op == "fts"     ? "to_tsquery"
                             : f.op == "plfts" ? "plainto_tsquery"
                             : f.op == "phfts" ? "phraseto_tsquery"
                                               : "websearch_to_tsquery";
            std::string args = f.language.empty() ? bind(f.value) : bind(f.language) + "::regconfig, " + bind(f.value);
            sql = col + " @@ " + fn + "(" + args + ")";
        } else {
            const bool like = f.op == "like" || f.op == "ilike";
            const std::string value = like ? likePattern(f.value) : f.value;
            const std::string op = sqlOperator(f.op);
            if (!f.modifier.empty())
                sql = col + " " + op + (f.modifier == "any" ? " ANY (" : " ALL (") + bind(value) + ")";
            else
                sql = col + " " + op + " " + bind(value);
        }
    }
    // A comparison with a null column gives null, and NOT leaves it null, so such a row is left
    // out by both eq.5 and not.eq.5.
    return f.negate ? "NOT (" + sql + ")" : sql;
}

// Finds the foreign key that links the parent to the table named by the item, looking in both
// directions, and returns the column pairs to join on, parent column first. Exactly one candidate
// must remain: none gives SchemaMiss, several give a 300 answer that lists them. A hint narrows
// the choice by constraint name or, for a single-column key, by its column.
SqlBuilder::Relation SqlBuilder::resolve(const TableInfo &parent, const SelectItem &item) {
    const std::string &name = item.column;
    struct Candidate {
        Relation rel;
        const ForeignKey *fk;
        std::string cardinality;
    };
    std::vector<Candidate> found;
    const TableInfo *target = _cache.table(name);
    if (target) {
        for (const auto &fk : _cache.foreignKeys()) {
            // Parent holds the key: to-one.
            if (fk.fromTable == parent.name && fk.toTable == name) {
                if (item.hint.empty() || item.hint == fk.name ||
                    (fk.fromColumns.size() == 1 && fk.fromColumns[0] == item.hint)) {
                    Relation r;
                    r.table = target;
                    r.toOne = true;
                    for (size_t i = 0; i < fk.fromColumns.size(); ++i)
                        r.join.emplace_back(fk.fromColumns[i], fk.toColumns[i]);
                    found.push_back({r, &fk, "many-to-one"});
                }
            }
            // Child holds the key: to-many, or to-one when the key columns are unique.
            if (fk.toTable == parent.name && fk.fromTable == name) {
                if (item.hint.empty() || item.hint == fk.name ||
                    (fk.fromColumns.size() == 1 && fk.fromColumns[0] == item.hint)) {
                    Relation r;
                    r.table = target;
                    bool unique = false;
                    for (const auto &key : target->uniqueKeys) {
                        // Column order does not matter for uniqueness: a unique key on (b, a)
                        // makes a foreign key on (a, b) to-one. Copies are sorted because the join
                        // below relies on fromColumns and toColumns pairing by index.
                        auto a = key, b = fk.fromColumns;
                        std::sort(a.begin(), a.end());
                        std::sort(b.begin(), b.end());
                        if (a == b)
                            unique = true;
                    }
                    r.toOne = unique;
                    for (size_t i = 0; i < fk.fromColumns.size(); ++i)
                        r.join.emplace_back(fk.toColumns[i], fk.fromColumns[i]);
                    found.push_back({r, &fk, unique ? "one-to-one" : "one-to-many"});
                }
            }
        }
    }
    if (found.empty()) {
        throw SchemaMiss{restError(400, "PGRST200",
                                   "Could not find a relationship between '" + parent.name + "' and '" + name +
                                       "' in the schema cache",
                                   "Searched for a foreign key relationship between '" + parent.name + "' and '" +
                                       name + "' in the schema '" + _cache.schema() + "', but no matches were found.")};
    }
    if (found.size() > 1) {
        Json details = Json::array();
        std::string hint = "Try changing '" + name + "' to one of the following: ";
        for (size_t i = 0; i < found.size(); ++i) {
            const auto &fk = *found[i].fk;
            std::string cols;
            for (const auto &c : fk.fromColumns)
                cols += (cols.empty() ? "" : ", ") + c;
            details.push_back(
                {{"cardinality", found[i].cardinality},
                 {"embedding", parent.name + " with " + name},
                 {"relationship", fk.name + " using " + fk.fromTable + "(" + cols + ") and " + fk.toTable}});
            hint += (i ? ", '" : "'") + name + "!" + fk.name + "'";
        }
        hint += ". Find the desired relationship in the 'details' key.";
        Json body = {{"code", "PGRST201"},
                     {"details", details},
                     {"hint", hint},
                     {"message", "Could not embed because more than one relationship was found for '" + parent.name +
                                     "' and '" + name + "'"}};
        throw ApiError{HttpResponse::json(300, body)};
    }
    return found.front().rel;
}

std::string SqlBuilder::joinCondition(const Relation &rel, const std::string &parentAlias,
                                      const std::string &childAlias) {
    std::string sql;
    for (const auto &[p, c] : rel.join)
        sql +=
            (sql.empty() ? "" : " AND ") + childAlias + "." + quoteIdent(c) + " = " + parentAlias + "." + quoteIdent(p);
    return sql;
}

// Returns a scalar subquery that holds the related rows as JSON. The inner SELECT applies the
// level's filters, order and paging; the outer one turns each row into an object keyed by output
// names. resolve runs first, since its toOne flag decides between a single object and an array.
std::string SqlBuilder::embedSql(const TableInfo &parent, const std::string &parentAlias, const SelectItem &item,
                                 const std::string &path, const ReadQuery &q) {
    Relation rel = resolve(parent, item);
    const std::string alias = newAlias();
    const std::string list = selectList(*rel.table, alias, item.children, path, q);
    std::string conds = joinCondition(rel, parentAlias, alias);
    const std::string extra = where(*rel.table, alias, item.children, path, q);
    if (!extra.empty())
        conds += " AND " + extra;
    std::string inner =
        "SELECT " + list + " FROM " + qualified(_cache.schema(), rel.table->name) + " AS " + alias + " WHERE " + conds;
    auto it = q.levels.find(path);
    if (it != q.levels.end()) {
        // The order has to sit inside the derived table, so that LIMIT cuts the right rows and
        // json_agg receives them sorted.
        inner += orderBy(*rel.table, alias, it->second.order);
        // A to-one embed ignores both options: LIMIT 1 is appended below, a second LIMIT would be
        // a syntax error, and an offset could skip the only row.
        if (!rel.toOne && it->second.limit)
            inner += " LIMIT " + std::to_string(*it->second.limit);
        if (!rel.toOne && it->second.offset)
            inner += " OFFSET " + std::to_string(*it->second.offset);
    }
    const std::string e = alias + "_e";
    // Without a related row the to-one subquery yields null. json_agg over no rows is null as
    // well, so the to-many form needs coalesce to give an empty array.
    if (rel.toOne)
        return "(SELECT row_to_json(" + e + ") FROM (" + inner + " LIMIT 1) AS " + e + ")";
    return "(SELECT coalesce(json_agg(" + e + "), '[]'::json) FROM (" + inner + ") AS " + e + ")";
}

std::string SqlBuilder::selectList(const TableInfo &table, const std::string &alias,
                                   const std::vector<SelectItem> &items, const std::string &path, const ReadQuery &q) {
    std::string sql;
    auto add = [&sql](const std::string &part) { sql += (sql.empty() ? "" : ", ") + part; };
    for (const auto &item : items) {
        switch (item.kind) {
        case SelectItem::Kind::Star:
            for (const auto &c : table.columns)
                add(alias + "." + quoteIdent(c));
            break;
        case SelectItem::Kind::Column: {
            std::string expr = column(table, alias, item.column);
            if (!item.cast.empty()) {
                const auto type = castSql(item.cast);
                if (!type)
                    throw restError(400, "PGRST100",
                                    "failed to parse select parameter (" + item.column + "::" + item.cast + ")",
                                    std::string("unknown or unsupported cast type"));
                expr += "::" + *type;
            }
            add(expr + " AS " + quoteIdent(item.outputName()));
            break;
        }
        case SelectItem::Kind::Embed: {
            // outputName prefers the alias, so the options of buyer:customers(id) come from level
            // buyer, as in buyer.limit=1. where must build the path the same way, or the two would
            // read different filters.
            const std::string childPath = path.empty() ? item.outputName() : path + "." + item.outputName();
            add(embedSql(table, alias, item, childPath, q) + " AS " + quoteIdent(item.outputName()));
            break;
        }
        }
    }
    if (sql.empty())
        sql = "NULL::text AS " + quoteIdent("_"); // rel() with nothing selected still makes a row
    return sql;
}

// Returns the conditions joined by AND without the word WHERE. The result may be empty, which
// callers must test before they put AND in front.
std::string SqlBuilder::where(const TableInfo &table, const std::string &alias, const std::vector<SelectItem> &items,
                              const std::string &path, const ReadQuery &q) {
    std::vector<std::string> conds;
    auto it = q.levels.find(path);
    if (it != q.levels.end())
        for (const auto &f : it->second.filters)
            conds.push_back(filterSql(table, alias, f));
    for (const auto &item : items) {
        if (item.kind != SelectItem::Kind::Embed || !item.inner)
            continue;
        const std::string childPath = path.empty() ? item.outputName() : path + "." + item.outputName();
        // The relation is resolved again under a fresh alias, because WHERE can't refer to the
        // subquery in the select list. The child's filters are therefore bound a second time for
        // the EXISTS test. Its order, limit and offset have no say in whether the parent row is
        // kept.
        Relation rel = resolve(table, item);
        const std::string child = newAlias();
        std::string c = joinCondition(rel, alias, child);
        const std::string extra = where(*rel.table, child, item.children, childPath, q);
        if (!extra.empty())
            c += " AND " + extra;
        conds.push_back("EXISTS (SELECT 1 FROM " + qualified(_cache.schema(), rel.table->name) + " AS " + child +
                        " WHERE " + c + ")");
    }
    std::string sql;
    for (const auto &c : conds)
        sql += (sql.empty() ? "" : " AND ") + c;
    return sql;
}

// The text starts with a space so it can be appended directly, and is empty without terms.
// created.desc.nullslast under alias x gives ORDER BY x."created" DESC NULLS LAST. With nullsFirst
// unset PostgreSQL's default holds: nulls last when ascending, first when descending.
std::string SqlBuilder::orderBy(const TableInfo &table, const std::string &alias, const std::vector<OrderTerm> &order) {
    std::string sql;
    for (const auto &t : order) {
        std::string term = column(table, alias, t.column) + (t.desc ? " DESC" : " ASC");
        if (t.nullsFirst)
            term += *t.nullsFirst ? " NULLS FIRST" : " NULLS LAST";
        sql += (sql.empty() ? " ORDER BY " : ", ") + term;
    }
    return sql;
}

} // namespace quorvel::gateway
