#pragma once

// What the REST layer knows about the exposed schema: tables with their columns and keys,
// foreign keys and functions, read from the catalogue. Requests resolve every identifier here
// before it reaches SQL.

#include "pg.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::gateway {

struct TableInfo {
    std::string name;
    std::vector<std::string> columns; // in table order
    std::map<std::string, std::string> columnTypes;
    std::vector<std::string> primaryKey;
    std::vector<std::vector<std::string>> uniqueKeys; // primary key included
    bool insertable = true;
    bool hasColumn(const std::string &c) const { return columnTypes.count(c) != 0; }
};

struct ForeignKey {
    std::string name;
    std::string fromTable;
    std::vector<std::string> fromColumns;
    std::string toTable;
    std::vector<std::string> toColumns;
};

struct FunctionArg {
    std::string name;
    std::string type;
    bool hasDefault = false;
};

struct FunctionInfo {
    std::string name;
    std::vector<FunctionArg> args; // input arguments
    std::string returnType;
    bool returnsSet = false;
    bool returnsVoid = false;
    bool returnsComposite = false;
    char volatility = 'v'; // i, s, v
};

class SchemaCache {
public:
    explicit SchemaCache(std::string schema = "public") : _schema(std::move(schema)) {}

    // Reloads when older than the freshness window.
    void refreshIfStale(PgConnection &c);
    void reload(PgConnection &c);

    const std::string &schema() const { return _schema; }
    const TableInfo *table(const std::string &name) const;
    std::vector<const FunctionInfo *> functions(const std::string &name) const;
    const std::vector<ForeignKey> &foreignKeys() const { return _fks; }
    std::vector<std::string> functionNames() const;

private:
    std::string _schema;
    std::map<std::string, TableInfo> _tables;
    std::multimap<std::string, FunctionInfo> _functions;
    std::vector<ForeignKey> _fks;
    std::chrono::steady_clock::time_point _loadedAt{};
    bool _loaded = false;
};

} // namespace quorvel::gateway
