/*
 * Loads one schema's catalogue from PostgreSQL in a single query and keeps it as lookup maps for
 * resolving request names. SchemaCache::reload() turns the one JSON document that kCatalogueSql
 * returns into tables, foreign keys, functions and role timeouts. SchemaStore fills a fresh
 * SchemaCache off to the side and swaps the shared pointer under _mutex once the load has
 * succeeded, so a request holding the earlier pointer keeps a consistent view. The _stale flag and
 * the age of the load together decide in reloadAfterMiss() whether another query is worth it.
 */
#include "schema_cache.h"

#include <nlohmann/json.hpp>

namespace quorvel::gateway {

namespace {
constexpr auto kMissReloadAge = std::chrono::seconds(1);

// $1 is the schema name. The coalesce calls turn an aggregate over no rows, which is NULL, into an
// empty list or object, so reload() can loop without null checks. Foreign keys are listed when
// both tables are in the schema. WITH ORDINALITY keeps multi-column keys in constraint order, so
// from_columns[i] pairs with to_columns[i]. The text "statement_timeout=" is 18 characters long,
// hence substr from 19. Rows for database 0 (all databases) sort first, so a setting for this very
// database comes later and wins when the JSON is parsed.
const char *kCatalogueSql = R"SQL(
SELECT json_build_object(
 'tables', (SELECT coalesce(json_agg(json_build_object(
      'name', c.relname,
      'kind', c.relkind,
      'columns', (SELECT coalesce(json_agg(json_build_object('name', a.attname,
                     'type', format_type(a.atttypid, a.atttypmod)) ORDER BY a.attnum), '[]')
                  FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped),
      'keys', (SELECT coalesce(json_agg(json_build_object('primary', x.contype = 'p',
                     'columns', (SELECT json_agg(a.attname ORDER BY k.ord) FROM unnest(x.conkey) WITH ORDINALITY k(num, ord)
                                 JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.num))), '[]')
               FROM pg_constraint x WHERE x.conrelid = c.oid AND x.contype IN ('p', 'u')))), '[]')
    FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE n.nspname = $1 AND c.relkind IN ('r', 'v', 'm', 'p', 'f')),
 'fks', (SELECT coalesce(json_agg(json_build_object(
      'name', x.conname, 'from', fc.relname, 'to', tc.relname,
      'from_columns', (SELECT json_agg(a.attname ORDER BY k.ord) FROM unnest(x.conkey) WITH ORDINALITY k(num, ord)
                       JOIN pg_attribute a ON a.attrelid = x.conrelid AND a.attnum = k.num),
      'to_columns', (SELECT json_agg(a.attname ORDER BY k.ord) FROM unnest(x.confkey) WITH ORDINALITY k(num, ord)
                     JOIN pg_attribute a ON a.attrelid = x.confrelid AND a.attnum = k.num))), '[]')
    FROM pg_constraint x
    JOIN pg_class fc ON fc.oid = x.conrelid JOIN pg_namespace fn ON fn.oid = fc.relnamespace
    JOIN pg_class tc ON tc.oid = x.confrelid JOIN pg_namespace tn ON tn.oid = tc.relnamespace
    WHERE x.contype = 'f' AND fn.nspname = $1 AND tn.nspname = $1),
 'functions', (SELECT coalesce(json_agg(json_build_object(
      'name', p.proname,
      'arg_names', coalesce(p.proargnames, '{}'),
      'arg_modes', coalesce(p.proargmodes::text[], '{}'),
      'in_types', (SELECT coalesce(json_agg(format_type(t, NULL) ORDER BY o), '[]') FROM unnest(p.proargtypes) WITH ORDINALITY u(t, o)),
      'defaults', p.pronargdefaults,
      'retset', p.proretset,
      'volatility', p.provolatile,
      'rettype', format_type(p.prorettype, NULL),
      'rettyptype', rt.typtype,
      'void', p.prorettype = 'void'::regtype)), '[]')
    FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace JOIN pg_type rt ON rt.oid = p.prorettype
    WHERE n.nspname = $1 AND p.prokind = 'f'),
 'statement_timeouts', (SELECT coalesce(json_object_agg(r.rolname, substr(c.setting, 19) ORDER BY s.setdatabase), '{}')
    FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole, unnest(s.setconfig) AS c(setting)
    WHERE s.setdatabase IN (0, (SELECT oid FROM pg_database WHERE datname = current_database()))
      AND r.rolname IN ('anon', 'authenticated', 'service_role')
      AND c.setting LIKE 'statement\_timeout=%')
)::text
)SQL";
} // namespace

void SchemaCache::reload(PgConnection &c) {
    using J = nlohmann::json;
    auto r = c.exec(kCatalogueSql, {_schema});
    J doc = J::parse(r.text(0, 0));
    _tables.clear();
    _functions.clear();
    _fks.clear();
    for (const auto &t : doc["tables"]) {
        TableInfo info;
        info.name = t["name"];
        const std::string kind = t["kind"];
        // Of the relation kinds the query selects, only the materialised view ("m") is left out:
        // it can be read but takes no inserts.
        info.insertable = kind == "r" || kind == "p" || kind == "v" || kind == "f";
        for (const auto &col : t["columns"]) {
            info.columns.push_back(col["name"]);
            info.columnTypes[col["name"]] = col["type"];
        }
        for (const auto &k : t["keys"]) {
            std::vector<std::string> cols = k["columns"].get<std::vector<std::string>>();
            if (k["primary"].get<bool>())
                info.primaryKey = cols;
            info.uniqueKeys.push_back(cols);
        }
        _tables[info.name] = std::move(info);
    }
    for (const auto &f : doc["fks"]) {
        ForeignKey fk;
        fk.name = f["name"];
        fk.fromTable = f["from"];
        fk.toTable = f["to"];
        fk.fromColumns = f["from_columns"].get<std::vector<std::string>>();
        fk.toColumns = f["to_columns"].get<std::vector<std::string>>();
        _fks.push_back(std::move(fk));
    }
    for (const auto &f : doc["functions"]) {
        FunctionInfo info;
        info.name = f["name"];
        auto names = f["arg_names"].get<std::vector<std::string>>();
        auto modes = f["arg_modes"].get<std::vector<std::string>>();
        auto inTypes = f["in_types"].get<std::vector<std::string>>();
        std::vector<std::string> inNames;
        for (size_t i = 0; i < names.size(); ++i) {
            // PostgreSQL leaves proargmodes NULL when all arguments are plain input, so an empty
            // list means "i" throughout. Names of output ("o") and result-table ("t") arguments
            // are dropped, because in_types holds input types only and the two lists are matched
            // by position below.
            const std::string mode = modes.empty() ? "i" : modes[i];
            if (mode == "i" || mode == "b" || mode == "v")
                inNames.push_back(names[i]);
        }
        const int defaults = f["defaults"];
        for (size_t i = 0; i < inTypes.size(); ++i) {
            FunctionArg a;
            a.name = i < inNames.size() ? inNames[i] : std::string();
            a.type = inTypes[i];
            // Defaults belong to the last input arguments: with 3 inputs and 1 default, i >= 3 - 1
            // holds for index 2 alone.
            a.hasDefault = int(i) >= int(inTypes.size()) - defaults;
            info.args.push_back(std::move(a));
        }
        info.returnsSet = f["retset"];
        info.returnsVoid = f["void"];
        info.returnType = f["rettype"];
        info.returnsComposite = f["rettyptype"] == "c";
        info.volatility = std::string(f["volatility"]).at(0);
        // The map allows equal keys, so overloads of one function name are all kept.
        _functions.emplace(info.name, std::move(info));
    }
    for (const auto &[role, value] : doc["statement_timeouts"].items())
        _statementTimeouts[role] = value.get<std::string>();
    _loadedAt = std::chrono::steady_clock::now();
}

std::string SchemaCache::statementTimeout(const std::string &role) const {
    auto it = _statementTimeouts.find(role);
    return it == _statementTimeouts.end() ? std::string() : it->second;
}

std::shared_ptr<const SchemaCache> SchemaStore::current() const {
    std::lock_guard lock(_mutex);
    return _current;
}

std::shared_ptr<const SchemaCache> SchemaStore::reload(PgConnection &c) {
    // Lets one load run at a time. _mutex is not held during the query, so current() never waits
    // for the database.
    std::lock_guard one(_reloading);
    // Cleared before the query rather than after it: a markStale() that arrives during the load
    // then survives and leads to a later reload. A failed load puts the flag back, and _current
    // stays as it was.
    _stale = false;
    auto fresh = std::make_shared<SchemaCache>(_schema);
    try {
        fresh->reload(c);
    } catch (...) {
        _stale = true;
        throw;
    }
    std::lock_guard lock(_mutex);
    _current = fresh;
    return fresh;
}

std::shared_ptr<const SchemaCache> SchemaStore::reloadAfterMiss(PgConnection &c) {
    auto now = current();
    // Before the first load `now` is null, which goes straight to reload().
    if (now && !_stale && std::chrono::steady_clock::now() - now->loadedAt() < kMissReloadAge)
        return now;
    return reload(c);
}

const TableInfo *SchemaCache::table(const std::string &name) const {
    auto it = _tables.find(name);
    return it == _tables.end() ? nullptr : &it->second;
}

std::vector<const FunctionInfo *> SchemaCache::functions(const std::string &name) const {
    std::vector<const FunctionInfo *> out;
    auto range = _functions.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(&it->second);
    return out;
}

std::vector<std::string> SchemaCache::functionNames() const {
    std::vector<std::string> out;
    // Equal names are neighbours in a multimap, so comparing with the last name added is enough to
    // list an overloaded function once.
    for (const auto &[name, _] : _functions)
        if (out.empty() || out.back() != name)
            out.push_back(name);
    return out;
}

} // namespace quorvel::gateway
