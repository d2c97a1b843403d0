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
    _conn = PQconnectdb(_conninfo.c_str());
    if (PQstatus(_conn) != CONNECTION_OK) {
        std::string msg = PQerrorMessage(_conn);
        throw PgError("08001", msg, std::nullopt, std::nullopt);
    }
    PQsetNoticeProcessor(
        _conn, [](void *, const char *) {}, nullptr);
}

bool PgConnection::inTransaction() const {
    return PQtransactionStatus(_conn) != PQTRANS_IDLE;
}

PgResult PgConnection::exec(const std::string &sql, const PgParams &params) {
    if (PQstatus(_conn) != CONNECTION_OK && !inTransaction()) {
        PQreset(_conn);
        if (PQstatus(_conn) != CONNECTION_OK)
            throw PgError("08006", PQerrorMessage(_conn), std::nullopt, std::nullopt);
    }
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const auto &p : params)
        values.push_back(p ? p->c_str() : nullptr);
    PGresult *r = PQexecParams(_conn, sql.c_str(), int(params.size()), nullptr, values.data(), nullptr, nullptr, 0);
    PgResult result(r);
    ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
        return result;
    if (!r)
        throw PgError("08006", PQerrorMessage(_conn), std::nullopt, std::nullopt);
    auto state = field(r, PG_DIAG_SQLSTATE).value_or("XX000");
    auto msg = field(r, PG_DIAG_MESSAGE_PRIMARY).value_or(PQerrorMessage(_conn));
    throw PgError(state, msg, field(r, PG_DIAG_MESSAGE_DETAIL), field(r, PG_DIAG_MESSAGE_HINT));
}

void PgConnection::command(const std::string &sql) {
    exec(sql);
}

PgTransaction::PgTransaction(PgConnection &c, const std::string &begin) : _c(c) {
    _c.command(begin);
}

PgTransaction::~PgTransaction() {
    if (_open) {
        try {
            _c.command("ROLLBACK");
        } catch (...) {
        }
    }
}

void PgTransaction::commit() {
    _open = false;
    _c.command("COMMIT");
}

void PgTransaction::rollback() {
    _open = false;
    _c.command("ROLLBACK");
}

} // namespace quorvel::gateway
