#pragma once

// Turns a parsed REST query into parameterised SQL. Every identifier is resolved against the
// schema cache and quoted; every value becomes a bound parameter.

#include "pg.h"
#include "rest_query.h"
#include "schema_cache.h"

#include <string>
#include <vector>

namespace quorvel::gateway {

std::string quoteIdent(const std::string &name);
std::string qualified(const std::string &schema, const std::string &name);

class SqlBuilder {
public:
    explicit SqlBuilder(const SchemaCache &cache) : _cache(cache) {}

    std::string bind(std::string value);
    std::string newAlias() {
        std::string alias = "_q";
        alias += std::to_string(_aliases++);
        return alias;
    }
    PgParams &params() { return _params; }
    const SchemaCache &cache() const { return _cache; }

    // The select list of `items` over `alias` (a row of `table`), embeds included.
    std::string selectList(const TableInfo &table, const std::string &alias, const std::vector<SelectItem> &items,
                           const std::string &path, const ReadQuery &q);
    // Conditions of one level: its filters plus the EXISTS tests of its !inner embeds.
    std::string where(const TableInfo &table, const std::string &alias, const std::vector<SelectItem> &items,
                      const std::string &path, const ReadQuery &q);
    std::string orderBy(const TableInfo &table, const std::string &alias, const std::vector<OrderTerm> &order);
    std::string filterSql(const TableInfo &table, const std::string &alias, const Filter &f);
    std::string column(const TableInfo &table, const std::string &alias, const std::string &name);

private:
    struct Relation {
        const TableInfo *table = nullptr;
        std::vector<std::pair<std::string, std::string>> join; // parent column, child column
        bool toOne = false;
    };
    Relation resolve(const TableInfo &parent, const SelectItem &item);
    std::string joinCondition(const Relation &rel, const std::string &parentAlias, const std::string &childAlias);
    std::string embedSql(const TableInfo &parent, const std::string &parentAlias, const SelectItem &item,
                         const std::string &path, const ReadQuery &q);

    const SchemaCache &_cache;
    PgParams _params;
    int _aliases = 0;
};

// Thrown when a name is not in the cache; the handler reloads the cache once and retries.
struct SchemaMiss {
    ApiError error;
};

} // namespace quorvel::gateway
