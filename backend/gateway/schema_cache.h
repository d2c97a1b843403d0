#pragma once

// What the REST layer knows about the exposed schema: tables with their columns and keys,
// foreign keys and functions, read from the catalogue. Requests resolve every identifier here
// before it reaches SQL.

#include "pg.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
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

// One load of the catalogue; never changed after loading, so requests on several threads share it.
class SchemaCache {
public:
    explicit SchemaCache(std::string schema = "public") : _schema(std::move(schema)) {}

    void reload(PgConnection &c);

    const std::string &schema() const { return _schema; }
    const TableInfo *table(const std::string &name) const;
    std::vector<const FunctionInfo *> functions(const std::string &name) const;
    const std::vector<ForeignKey> &foreignKeys() const { return _fks; }
    std::vector<std::string> functionNames() const;
    // The role's own statement_timeout (empty: none). PostgreSQL applies a role's settings at login
    // only, so a request that switches to the role sets it itself, as the hosted REST layer does.
    std::string statementTimeout(const std::string &role) const;
    std::chrono::steady_clock::time_point loadedAt() const { return _loadedAt; }

private:
    std::string _schema;
    std::map<std::string, TableInfo> _tables;
    std::multimap<std::string, FunctionInfo> _functions;
    std::vector<ForeignKey> _fks;
    std::map<std::string, std::string> _statementTimeouts;
    std::chrono::steady_clock::time_point _loadedAt{};
};

// The current catalogue for every request thread. A schema change notification reloads it off the
// request path; requests keep the load they started with.
class SchemaStore {
public:
    explicit SchemaStore(std::string schema = "public") : _schema(std::move(schema)) {}

    std::shared_ptr<const SchemaCache> current() const;
    // Loads the catalogue on c and makes it current.
    std::shared_ptr<const SchemaCache> reload(PgConnection &c);
    // After a request named something the catalogue lacks: reloads when a change was announced
    // or the load is older than a second (a change may be on its way), else keeps the load, so
    // requests for unknown names cannot keep the database busy with reloads.
    std::shared_ptr<const SchemaCache> reloadAfterMiss(PgConnection &c);
    void markStale() { _stale = true; }
    const std::string &schema() const { return _schema; }

private:
    std::string _schema;
    mutable std::mutex _mutex;
    std::mutex _reloading;
    std::shared_ptr<const SchemaCache> _current;
    std::atomic<bool> _stale{true};
};

} // namespace quorvel::gateway
