/*
 * Runs SQL over one libpq connection and turns failures into PgError. exec sends a single
 * statement and waits for it, while pipeline sends several at once and then reads the results in
 * the order of sending. Both pass values as bound text parameters and wrap each raw result in a
 * PgResult, which frees it. The connection remembers which statement texts its session has
 * prepared, and that memory has to be emptied whenever the session is replaced. PgTransaction
 * brackets calls on a connection it only borrows, so the connection must outlive it.
 */
#include "pg.h"

namespace quorvel::gateway {

namespace {
std::optional<std::string> field(const PGresult *r, int code) {
    const char *v = PQresultErrorField(r, code);
    if (!v)
        return std::nullopt;
    return std::string(v);
}
} // namespace

PgConnection::PgConnection(std::string conninfo) : _conninfo(std::move(conninfo)) {
    connect();
}

PgConnection::~PgConnection() {
    if (_conn)
        PQfinish(_conn);
}

void PgConnection::connect() {
    if (_conn)
        PQfinish(_conn);
    _prepared.clear();
    _conn = PQconnectdb(_conninfo.c_str());
    if (PQstatus(_conn) != CONNECTION_OK) {
        std::string msg = PQerrorMessage(_conn);
        throw PgError("08001", msg, std::nullopt, std::nullopt);
    }
    // Replaces libpq's default, which prints server notices to standard error.
    PQsetNoticeProcessor(
        _conn, [](void *, const char *) {}, nullptr);
}

// A new session holds none of the prepared statements.
void PgConnection::reset() {
    _prepared.clear();
    PQreset(_conn);
}

bool PgConnection::inTransaction() const {
    return PQtransactionStatus(_conn) != PQTRANS_IDLE;
}

void PgConnection::ensureConnected() {
    if (PQstatus(_conn) != CONNECTION_OK && !inTransaction()) {
        reset();
        if (PQstatus(_conn) != CONNECTION_OK)
            throw PgError("08006", PQerrorMessage(_conn), std::nullopt, std::nullopt);
    }
}

void PgConnection::throwFailure(const PGresult *r) {
    // Without a result there is no SQLSTATE to read, so the connection's own message is used with
    // the code for a failed connection.
    if (!r)
        throw PgError("08006", PQerrorMessage(_conn), std::nullopt, std::nullopt);
    auto state = field(r, PG_DIAG_SQLSTATE).value_or("XX000");
    auto msg = field(r, PG_DIAG_MESSAGE_PRIMARY).value_or(PQerrorMessage(_conn));
    throw PgError(state, msg, field(r, PG_DIAG_MESSAGE_DETAIL), field(r, PG_DIAG_MESSAGE_HINT));
}

namespace {
// Statement texts differ by the request's shape and page bounds (values are parameters); the bound
// keeps a flood of odd shapes from growing the server's memory.
constexpr std::size_t kPreparedLimit = 256;

// The pointers lead into params, which therefore has to stay alive and unchanged until libpq has
// taken the values. A parameter without a value becomes a null pointer, which libpq sends as SQL
// NULL.
std::vector<const char *> paramValues(const PgParams &params) {
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const auto &p : params)
        values.push_back(p ? p->c_str() : nullptr);
    return values;
}
} // namespace

PgResult PgConnection::exec(const std::string &sql, const PgParams &params) {
    ensureConnected();
    const auto values = paramValues(params);
    PGresult *r = PQexecParams(_conn, sql.c_str(), int(params.size()), nullptr, values.data(), nullptr, nullptr, 0);
    // Wrapped before the status is looked at, so the result is also freed when throwFailure leaves
    // by exception.
    PgResult result(r);
    ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
        return result;
    throwFailure(r);
}

std::vector<PgResult> PgConnection::pipeline(const std::vector<PgStatement> &statements) {
    ensureConnected();
    if (!PQenterPipelineMode(_conn))
        throw PgError("08006", PQerrorMessage(_conn), std::nullopt, std::nullopt);
    bool sent = true;
    // The names prepared in this round trip, kept once the server confirms them.
    std::vector<std::string> preparing(statements.size());
    for (std::size_t i = 0; i < statements.size() && sent; ++i) {
        const PgStatement &s = statements[i];
        const auto values = paramValues(s.params);
        const int count = int(s.params.size());
        std::string name;
        if (s.keepPlan) {
            if (const auto known = _prepared.find(s.sql); known != _prepared.end()) {
                // Already prepared on this session, so the statement is run by its name and its
                // text is not sent again.
                name = known->second;
            } else if (_prepared.size() < kPreparedLimit) {
                // The counter is not set back by reset(), so a name is never given out twice, even
                // after a failed preparation.
                name = "quorvel_plan_" + std::to_string(++_preparedNames);
                preparing[i] = name;
                sent = PQsendPrepare(_conn, name.c_str(), s.sql.c_str(), count, nullptr) != 0;
            }
        }
        if (sent)
            sent = (name.empty()
                        ? PQsendQueryParams(_conn, s.sql.c_str(), count, nullptr, values.data(), nullptr, nullptr, 0)
                        : PQsendQueryPrepared(_conn, name.c_str(), count, values.data(), nullptr, nullptr, 0)) != 0;
    }
    if (!sent || !PQpipelineSync(_conn)) {
        // Nothing reliable is left on this connection; the next call starts afresh.
        const std::string msg = PQerrorMessage(_conn);
        reset();
        throw PgError("08006", msg, std::nullopt, std::nullopt);
    }
    // Results have to be read exactly as they were sent: a preparation first where there was one,
    // then its run, and one sync result at the end. Any other pattern sets lost, and the session
    // is then replaced because later reads could no longer be matched to their statements.
    std::vector<PgResult> results;
    results.reserve(statements.size());
    std::optional<PgResult> failure;
    bool lost = false;
    for (std::size_t i = 0; i < statements.size() && !lost; ++i) {
        if (!preparing[i].empty()) {
            // A failed preparation is the statement's failure; its run then comes back aborted.
            PGresult *p = PQgetResult(_conn);
            if (!p) {
                lost = true;
                break;
            }
            PgResult prepared(p);
            const ExecStatusType st = PQresultStatus(p);
            if (st == PGRES_COMMAND_OK)
                _prepared.emplace(statements[i].sql, preparing[i]);
            else if (st == PGRES_FATAL_ERROR && !failure)
                failure = prepared;
            else if (st != PGRES_FATAL_ERROR && st != PGRES_PIPELINE_ABORTED)
                lost = true;
            while (PGresult *extra = PQgetResult(_conn))
                PQclear(extra);
            if (lost)
                break;
        }
        PGresult *r = PQgetResult(_conn);
        if (!r) {
            lost = true;
            break;
        }
        PgResult result(r);
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_FATAL_ERROR && !failure)
            failure = result;
        else if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_PIPELINE_ABORTED &&
                 st != PGRES_FATAL_ERROR)
            lost = true;
        results.push_back(result);
        // Each statement's results end with a null.
        while (PGresult *extra = PQgetResult(_conn))
            PQclear(extra);
    }
    if (!lost) {
        // The sync result has no null after it, unlike the results of the statements, so a single
        // read takes it.
        PGresult *sync = PQgetResult(_conn);
        lost = !sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC;
        if (sync)
            PQclear(sync);
    }
    if (lost || !PQexitPipelineMode(_conn)) {
        const std::string msg = PQerrorMessage(_conn);
        reset();
        throw PgError("08006", msg, std::nullopt, std::nullopt);
    }
    if (failure) {
        // A statement failing after a BEGIN leaves the block open. With BEGIN, a bad SELECT and
        // COMMIT, the COMMIT comes back aborted and was not run, so the session still waits for a
        // ROLLBACK. This can be sent only after pipeline mode has ended, as PQexec is refused
        // inside it.
        if (PQtransactionStatus(_conn) == PQTRANS_INERROR) {
            PGresult *r = PQexec(_conn, "ROLLBACK");
            PQclear(r);
        }
        throwFailure(failure->raw());
    }
    return results;
}

void PgConnection::command(const std::string &sql) {
    exec(sql);
}

PgTransaction::PgTransaction(PgConnection &c, const std::string &begin) : _c(c) {
    _c.command(begin);
}

PgTransaction::~PgTransaction() {
    // A destructor must not throw, least of all while another exception is on its way, so a
    // failing ROLLBACK is dropped.
    if (_open) {
        try {
            _c.command("ROLLBACK");
        } catch (...) {
        }
    }
}

void PgTransaction::commit() {
    // Cleared before the command, so a COMMIT that throws is not followed by a ROLLBACK from the
    // destructor.
    _open = false;
    _c.command("COMMIT");
}

void PgTransaction::rollback() {
    _open = false;
    _c.command("ROLLBACK");
}

} // namespace quorvel::gateway
