#pragma once

// Thin libpq wrapper: one blocking connection, text-format results, every value a bound
// parameter. A connection belongs to one thread at a time.

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel::gateway {

// A PostgreSQL error with its SQLSTATE and the fields the REST layer passes on.
class PgError : public std::runtime_error {
public:
    PgError(std::string sqlstate, std::string message, std::optional<std::string> detail,
            std::optional<std::string> hint)
        : std::runtime_error(message), sqlstate(std::move(sqlstate)), message(std::move(message)),
          detail(std::move(detail)), hint(std::move(hint)) {}
    std::string sqlstate;
    std::string message;
    std::optional<std::string> detail;
    std::optional<std::string> hint;
};

using PgParam = std::optional<std::string>;
using PgParams = std::vector<PgParam>;

struct PgStatement {
    std::string sql;
    PgParams params;
    // Prepared once per connection and run by name from then on, so a statement of the same text
    // is not planned again at every request (row rules make that planning most of a small read).
    bool keepPlan = false;
};

class PgResult {
public:
    PgResult() = default;
    explicit PgResult(PGresult *r) : _r(r, &PQclear) {}
    const PGresult *raw() const { return _r.get(); }
    int rows() const { return _r ? PQntuples(_r.get()) : 0; }
    int columns() const { return _r ? PQnfields(_r.get()) : 0; }
    bool isNull(int row, int col) const { return PQgetisnull(_r.get(), row, col) != 0; }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(_r.get(), row, col), PQgetlength(_r.get(), row, col));
    }
    std::optional<std::string> value(int row, int col) const {
        if (isNull(row, col))
            return std::nullopt;
        return text(row, col);
    }
    long long affected() const {
        const char *n = _r ? PQcmdTuples(_r.get()) : "";
        return *n ? std::stoll(n) : 0;
    }

private:
    std::shared_ptr<PGresult> _r;
};

class PgConnection {
public:
    explicit PgConnection(std::string conninfo);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // Runs one statement; throws PgError on failure. Reconnects once when the connection
    // was lost between requests (outside a transaction only).
    PgResult exec(const std::string &sql, const PgParams &params = {});
    // Runs a fixed statement without parameters (BEGIN, COMMIT ...).
    void command(const std::string &sql);
    // Sends the statements in one round trip (libpq's pipeline mode) and returns their results in
    // order. On a failure the later statements are skipped, a transaction block the statements
    // opened is rolled back, and the first failure is thrown.
    std::vector<PgResult> pipeline(const std::vector<PgStatement> &statements);
    bool inTransaction() const;

private:
    void connect();
    void reset();
    void ensureConnected();
    [[noreturn]] void throwFailure(const PGresult *r);
    std::string _conninfo;
    PGconn *_conn = nullptr;
    // The statements prepared on this session, by text; bounded, later texts run unprepared.
    std::unordered_map<std::string, std::string> _prepared;
    unsigned long long _preparedNames = 0;
};

// Rolls back unless commit() was called, so an exception leaves no open transaction.
class PgTransaction {
public:
    PgTransaction(PgConnection &c, const std::string &begin = "BEGIN");
    ~PgTransaction();
    void commit();
    void rollback();

private:
    PgConnection &_c;
    bool _open = true;
};

} // namespace quorvel::gateway
