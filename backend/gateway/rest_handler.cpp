/*
 * Answers HTTP requests on tables and functions by turning them into SQL that builds the response
 * JSON in the database. handle() picks the table or function path and turns the SchemaMiss,
 * ApiError and PgError thrown there into responses; a first SchemaMiss reloads the schema and runs
 * the request again. The paths look names up in _snap, so useSnapshot() has to run first. SQL goes
 * out as one pipeline in a fixed order: BEGIN, the request settings, the query, then COMMIT. The
 * COMMIT is held back where a row count must be checked first, and a guard rolls back if that
 * check fails.
 */
#include "rest_handler.h"

#include "input_limits.h"
#include "rest_query.h"
#include "rest_sql.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace quorvel::gateway {

namespace {

constexpr const char *kJsonType = "application/json; charset=utf-8";
constexpr const char *kObjectType = "application/vnd.pgrst.object+json; charset=utf-8";

// The recognised parts of the Prefer header. An empty resolution means a POST is a plain insert,
// and applied keeps the accepted parts as sent, to be echoed in Preference-Applied.
struct Prefer {
    std::string ret = "minimal";
    bool retGiven = false;
    bool count = false;
    std::string resolution;
    std::vector<std::string> applied;
};

std::string trim(std::string s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.erase(s.begin());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

// Reads repeated Prefer headers as well as comma lists within one. Unknown parts are skipped
// without an error. When two parts set the same field the later one wins, though both stay in
// applied.
Prefer parsePrefer(const HttpRequest &req) {
    Prefer p;
    for (const auto &h : req.headers) {
        if (h.first.compare("prefer", Qt::CaseInsensitive) != 0)
            continue;
        for (const auto &part : h.second.split(',')) {
            const std::string v = trim(part.toStdString());
            if (v == "return=representation" || v == "return=minimal" || v == "return=headers-only") {
                // Drops the seven characters of "return=", so "return=minimal" is stored as
                // "minimal".
                p.ret = v.substr(7);
                p.retGiven = true;
                p.applied.push_back(v);
            } else if (v == "count=exact" || v == "count=planned" || v == "count=estimated") {
                // The three kinds of count set the same flag, so planned and estimated also run
                // the exact count.
                p.count = true;
                p.applied.push_back(v);
            } else if (v == "resolution=merge-duplicates" || v == "resolution=ignore-duplicates") {
                p.resolution = v.substr(11);
                p.applied.push_back(v);
            }
        }
    }
    return p;
}

// A substring test, so the type is found among several in Accept and with parameters after it.
bool wantsObject(const HttpRequest &req) {
    return req.header("Accept").contains("application/vnd.pgrst.object+json");
}

ApiError notSingular(long long rows) {
    return restError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                     "The result contains " + std::to_string(rows) + " rows");
}

// Throws instead of returning a bad value. Nesting that is too deep is tested before the discarded
// value so that the client gets that message and not the general one.
Json parseBody(const HttpRequest &req) {
    bool tooDeep = false;
    Json body = parseClientJson(req.body.toStdString(), &tooDeep);
    if (tooDeep)
        throw restError(400, "PGRST102", kNestingMessage);
    if (body.is_discarded())
        throw restError(400, "PGRST102", "Empty or invalid json");
    return body;
}

// Takes a copy because it sorts: the message then reads the same whatever order the names came in.
std::string joinNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto &n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Checks that every embed path used by filters or ordering is in the select tree.
void checkLevels(const ReadQuery &q) {
    // The root level has the empty path and is valid without any embed.
    std::set<std::string> paths = {""};
    // A std::function, because a lambda held in an auto variable cannot call itself by name.
    std::function<void(const std::vector<SelectItem> &, const std::string &)> walk = [&](const auto &items,
                                                                                         const std::string &path) {
        for (const auto &item : items)
            if (item.kind == SelectItem::Kind::Embed) {
                // Paths are dotted from the root: an embed "city" inside an embed "author" gives
                // "author" and "author.city", the form in which q.levels is keyed.
                const std::string p = path.empty() ? item.outputName() : path + "." + item.outputName();
                paths.insert(p);
                walk(item.children, p);
            }
    };
    walk(q.select, "");
    for (const auto &[path, _] : q.levels)
        if (!paths.count(path))
            throw restError(400, "PGRST108", "'" + path + "' is not an embedded resource in this request", std::nullopt,
                            "Verify that '" + path + "' is included in the 'select' query parameter.");
}

using Range = RestHandler::ReadRange;

Range requestRange(const HttpRequest &req, const LevelOptions *root) {
    long long lo = 0;
    long long hi = std::numeric_limits<long long>::max();
    // At most 15 digits a side, which fits a long long, so the conversions below cannot overflow.
    // A header that does not match is ignored as a whole; "10-" matches with an open end.
    static const QRegularExpression re(QStringLiteral("^(?:items=)?\\s*(\\d{1,15})-(\\d{0,15})\\s*$"));
    const auto m = re.match(QString::fromLatin1(req.header("Range")));
    if (m.hasMatch()) {
        lo = m.captured(1).toLongLong();
        if (!m.captured(2).isEmpty())
            hi = m.captured(2).toLongLong();
    }
    // The max keeps a negative offset from moving the start backwards.
    if (root && root->offset)
        lo = std::max(lo, lo + *root->offset);
    // Both ends are inclusive, hence the minus one. It uses lo after the offset was added, so this
    // must come after the step above. A limit of 0 puts hi just before lo.
    if (root && root->limit)
        hi = std::min(hi, lo + *root->limit - 1);
    Range r;
    r.offset = lo;
    // A reversed range such as 20-10 would give -9 rows; it is clamped to 0, which reads as an
    // empty page.
    if (hi != std::numeric_limits<long long>::max())
        r.limit = std::max(0LL, hi - lo + 1);
    return r;
}

// Splits a comma list of column names, dropping double quotes and outer blanks: "id", name gives
// id and name. The last piece is added only when it is not blank, so a trailing comma adds
// nothing, while an empty piece between two commas is kept as an empty name.
std::vector<std::string> parseColumnsParam(const std::string &text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == ',') {
            out.push_back(trim(cur));
            cur.clear();
        } else if (c != '"') {
            cur += c;
        }
    }
    if (!trim(cur).empty())
        out.push_back(trim(cur));
    return out;
}

} // namespace

// Maps an SQLSTATE to an HTTP status, mostly by its two-character class. Single codes must be
// tested before their class: 25006 gives 405 and 53400 gives 500, although the rest of their
// classes give 500 and 503. Codes that match nothing stay at 400, for example 23502.
HttpResponse pgErrorResponse(const PgError &e, bool authenticated) {
    const std::string &s = e.sqlstate;
    auto starts = [&s](const char *p) { return s.rfind(p, 0) == 0; };
    int status = 400;
    // Connection errors are a matter of availability, not of the request, so they answer 503.
    if (starts("08"))
        status = 503;
    else if (starts("09"))
        status = 500;
    else if (starts("0L") || starts("0P"))
        status = 403;
    else if (s == "23503" || s == "23505")
        status = 409;
    else if (s == "25006")
        status = 405;
    else if (starts("25"))
        status = 500;
    else if (starts("28"))
        status = 403;
    else if (starts("2D") || starts("38") || starts("39") || starts("3B") || starts("40"))
        status = 500;
    else if (s == "53400")
        status = 500;
    else if (starts("53"))
        status = 503;
    else if (starts("54") || starts("55"))
        status = 500;
    else if (s == "57P01")
        status = 503;
    else if (starts("57") || starts("58") || starts("F0") || starts("HV") || starts("XX"))
        status = 500;
    else if (s == "P0001")
        status = 400;
    else if (starts("P0"))
        status = 500;
    else if (s == "42883" || s == "42P01")
        status = 404;
    else if (s == "42P17")
        status = 500;
    else if (s == "42501")
        status = authenticated ? 403 : 401;
    else if (starts("PT") && s.size() == 5) {
        // Lets SQL code choose the status: a raised SQLSTATE of PT402 answers 402. Anything after
        // PT that is not a number from 100 to 599 answers 500.
        bool ok = false;
        int n = QString::fromStdString(s.substr(2)).toInt(&ok);
        status = ok && n >= 100 && n < 600 ? n : 500;
    }
    Json body = {{"code", s}, {"details", nullable(e.detail)}, {"hint", nullable(e.hint)}, {"message", e.message}};
    auto r = HttpResponse::json(status, body);
    // HTTP requires a challenge with a 401. The test is on the final status, so a raised PT401
    // gets one too.
    if (status == 401)
        r.setHeader("WWW-Authenticate", "Bearer");
    return r;
}

namespace {
// READ ONLY makes the database refuse writes under GET and HEAD, including those made inside a
// called function; that refusal is SQLSTATE 25006, which pgErrorResponse() answers with 405.
constexpr const char *kBeginRead = "BEGIN ISOLATION LEVEL READ COMMITTED READ ONLY";

// Rolls back what a request left open when it ends between statements (an exception, a refusal).
struct RollbackGuard {
    PgConnection &db;
    // Errors are swallowed because the destructor may run while another exception unwinds, and one
    // leaving it would end the process. After a COMMIT no transaction is open and nothing is sent.
    ~RollbackGuard() {
        if (db.inTransaction()) {
            try {
                db.command("ROLLBACK");
            } catch (...) {
            }
        }
    }
};
} // namespace

// Builds the one statement that gives the transaction its role, search path, claims and request
// data. The last argument of set_config makes the values local to the transaction, so this must
// come after BEGIN and before the query; they vanish at COMMIT or ROLLBACK and do not reach the
// next request on the connection.
PgStatement RestHandler::requestSettings(const HttpRequest &req, const Caller &caller) const {
    Json headers = Json::object();
    // Names are lower-cased so that SQL can look them up in one spelling. Of repeated headers the
    // last value stays.
    for (const auto &h : req.headers)
        headers[h.first.toLower().toStdString()] = h.second.toStdString();
    // The gateway is the edge: the peer's address replaces whatever forwarding chain the client sent.
    headers["x-forwarded-for"] = req.remoteAddress.toStdString();
    // A subject that is absent or not a string becomes the empty string here; request.jwt.claims
    // still carries the claims unchanged.
    std::string sub = caller.claims.contains("sub") && caller.claims["sub"].is_string()
                          ? caller.claims["sub"].get<std::string>()
                          : "";
    // The list of values must follow the numbering of the placeholders. $2 is used twice, for the
    // role itself and for the role claim. An empty $8 means the role has no timeout of its own,
    // and the CASE then leaves statement_timeout as it is.
    return {"SELECT set_config('search_path', $1, true), set_config('role', $2, true), "
            "set_config('request.jwt.claims', $3, true), set_config('request.jwt.claim.sub', $4, true), "
            "set_config('request.jwt.claim.role', $2, true), set_config('request.method', $5, true), "
            "set_config('request.path', $6, true), set_config('request.headers', $7, true), "
            "CASE WHEN $8 <> '' THEN set_config('statement_timeout', " +
                scaledTimeoutSql("$8", "$9") + ", true) END",
            {_snap->schema() + ", extensions", caller.role, caller.claims.dump(), sub, req.method.toStdString(),
             req.path.toStdString(), headers.dump(), _snap->statementTimeout(caller.role), _timeoutScale}};
}

HttpResponse RestHandler::handle(const HttpRequest &req, const std::string &subpath, const Caller &caller) {
    // One schema is served, so a profile header may only name that one. Both headers are checked
    // whatever the method.
    for (const char *h : {"Accept-Profile", "Content-Profile"}) {
        const QByteArray v = req.header(h);
        if (!v.isEmpty() && v.toStdString() != _store.schema())
            return restError(406, "PGRST106", "The schema must be one of the following: " + _store.schema()).response;
    }
    const bool authed = caller.role != "anon";
    // Runs at most twice. The lookups that throw SchemaMiss come before the request's SQL is sent,
    // so the second attempt does not repeat a write.
    for (int attempt = 0;; ++attempt) {
        try {
            useSnapshot();
            if (subpath.rfind("rpc/", 0) == 0)
                return rpc(req, subpath.substr(4), caller);
            return table(req, subpath, caller);
        } catch (const SchemaMiss &miss) {
            if (attempt == 0) {
                // Needs its own try: an exception thrown inside a catch block is not seen by the
                // handlers beside it, so a failed reload would otherwise leave handle().
                try {
                    _store.reloadAfterMiss(_db);
                } catch (const PgError &e) {
                    return pgErrorResponse(e, authed);
                }
                continue;
            }
            return miss.error.response;
        } catch (const ApiError &e) {
            return e.response;
        } catch (const PgError &e) {
            return pgErrorResponse(e, authed);
        }
    }
}

// Fixes the schema for the request, loading it when the store has none yet. TableInfo and
// FunctionInfo pointers taken from _snap belong to that snapshot, so _snap must not be replaced
// while they are in use.
void RestHandler::useSnapshot() {
    _snap = _store.current();
    if (!_snap)
        _snap = _store.reload(_db);
}

// Throws SchemaMiss and not a plain ApiError, so that handle() reloads once before it answers 404;
// a table created since the last load is then found.
const TableInfo &RestHandler::requireTable(const std::string &name) const {
    const TableInfo *t = _snap->table(name);
    if (!t)
        throw SchemaMiss{restError(
            404, "PGRST205", "Could not find the table '" + _snap->schema() + "." + name + "' in the schema cache")};
    return *t;
}

// The read of a GET: the page, its row count and its JSON built once (as one object when the
// client asked for one, else as an array), and the exact total when asked for.
RestHandler::ReadPlan RestHandler::planRead(const HttpRequest &req, const TableInfo &t, bool count, bool single) const {
    ReadQuery q = parseReadQuery(req, {"on_conflict", "columns"});
    checkLevels(q);
    // Root filters, order, limit and offset sit under the empty path; the entry may be missing,
    // and root is then null.
    auto rootIt = q.levels.find("");
    const LevelOptions *root = rootIt == q.levels.end() ? nullptr : &rootIt->second;
    ReadPlan plan;
    plan.range = requestRange(req, root);
    const std::string target = qualified(_snap->schema(), t.name);
    SqlBuilder b(*_snap);
    const std::string alias = b.newAlias();
    const std::string list = b.selectList(t, alias, q.select, "", q);
    // The condition is used in both the page and the count. Its placeholders keep their numbers,
    // so the values are bound once, and the alias has to be the same in both.
    const std::string cond = b.where(t, alias, q.select, "", q);
    const std::string whereSql = cond.empty() ? "" : " WHERE " + cond;
    std::string page = "SELECT " + list + " FROM " + target + " AS " + alias + whereSql;
    if (root)
        page += b.orderBy(t, alias, root->order);
    if (plan.range.limit)
        page += " LIMIT " + std::to_string(*plan.range.limit);
    if (plan.range.offset)
        page += " OFFSET " + std::to_string(plan.range.offset);
    // Counts the rows that pass the filters without LIMIT and OFFSET, which is the total after the
    // slash in Content-Range. NULL marks that no total was asked for.
    const std::string countSql =
        count ? "(SELECT count(*) FROM " + target + " AS " + alias + whereSql + ")" : "NULL::bigint";
    // Both forms return total, page row count and JSON text in that order, which table() relies
    // on. Here the JSON is of one row only, while the separate count tells whether there were none
    // or several.
    if (single)
        plan.sql = "WITH _src AS (" + page + ") SELECT " + countSql +
                   ", (SELECT count(*) FROM _src), (SELECT to_json(_src) FROM _src LIMIT 1)::text";
    else
        plan.sql =
            "SELECT " + countSql + ", count(*), coalesce(json_agg(_src), '[]'::json)::text FROM (" + page + ") AS _src";
    // Taken last, after the select list, the conditions and the order have bound their values.
    plan.params = b.params();
    return plan;
}

// Gives the statements of a GET without running them; the data is the result at index 2. No total
// is asked for, so its first column is NULL. Unlike handle() it catches nothing: SchemaMiss,
// ApiError and PgError reach the caller.
std::vector<PgStatement> RestHandler::readStatements(const HttpRequest &req, const std::string &name,
                                                     const Caller &caller) {
    useSnapshot();
    const ReadPlan plan = planRead(req, requireTable(name), false, wantsObject(req));
    return {{kBeginRead, {}}, requestSettings(req, caller), {plan.sql, plan.params}, {"COMMIT", {}}};
}

HttpResponse RestHandler::table(const HttpRequest &req, const std::string &name, const Caller &caller) {
    const TableInfo *t = &requireTable(name);
    const Prefer prefer = parsePrefer(req);
    const bool single = wantsObject(req);
    const std::string target = qualified(_snap->schema(), t->name);
    const QByteArray &m = req.method;

    if (m == "GET" || m == "HEAD") {
        const ReadPlan plan = planRead(req, *t, prefer.count, single);
        const Range &range = plan.range;
        // One round trip; the pipeline rolls back itself when a statement fails.
        const auto results = _db.pipeline(
            {{kBeginRead, {}}, requestSettings(req, caller), {plan.sql, plan.params, true}, {"COMMIT", {}}});
        // Results are in statement order: 0 is BEGIN, 1 the settings, 2 the read.
        const PgResult &r = results[2];
        const std::optional<long long> total =
            r.isNull(0, 0) ? std::nullopt : std::optional<long long>(std::stoll(r.text(0, 0)));
        const long long rows = std::stoll(r.text(0, 1));
        const long long lower = range.offset;
        // Inclusive, so 5 rows from offset 10 end at 14. With no rows upper is one less than
        // lower, which is how the empty page is recognised below.
        const long long upper = lower + rows - 1;
        int status = 200;
        if (total) {
            if (lower > *total)
                return restError(416, "PGRST103", "Requested range not satisfiable",
                                 "An offset of " + std::to_string(lower) + " was requested, but there are only " +
                                     std::to_string(*total) + " rows.")
                    .response;
            // The left side is the page's row count: rows 0 to 9 of 42 are 10, which is less than
            // 42, so the status is 206 and Content-Range is "0-9/42". Without a total the status
            // stays 200.
            if (1 + upper - lower < *total)
                status = 206;
        }
        const bool totalNotZero = !total || *total != 0;
        const std::string contentRange =
            (totalNotZero && lower <= upper ? std::to_string(lower) + "-" + std::to_string(upper) : "*") + "/" +
            (total ? std::to_string(*total) : "*");
        HttpResponse resp;
        if (single) {
            // The object form is defined for exactly one row; none or several answer 406, whatever
            // the range status was.
            if (rows != 1)
                return notSingular(rows).response;
            resp = HttpResponse::raw(200, QByteArray::fromStdString(r.text(0, 2)), kObjectType);
        } else {
            resp = HttpResponse::raw(status, QByteArray::fromStdString(r.text(0, 2)), kJsonType);
        }
        resp.setHeader("Content-Range", QByteArray::fromStdString(contentRange));
        if (prefer.count)
            resp.setHeader("Preference-Applied", "count=exact");
        // HEAD runs the same query as GET so that status and headers agree, and only then drops
        // the body.
        if (m == "HEAD") {
            resp.body.clear();
            resp.hasBody = false;
        }
        return resp;
    }

    if (m != "POST" && m != "PATCH" && m != "DELETE" && m != "PUT")
        return restError(405, "PGRST117", "Unsupported HTTP method: " + m.toStdString()).response;

    ReadQuery q = parseReadQuery(req, {"on_conflict", "columns"});
    checkLevels(q);
    const bool put = m == "PUT";
    if (put) {
        // PUT replaces one row named by its whole primary key, given as eq filters.
        const auto rootIt = q.levels.find("");
        std::map<std::string, std::string> keyValues;
        // The key filters must stand alone: no conditions on embeds, no limit or offset, and a
        // table that has a primary key.
        bool ok = rootIt != q.levels.end() && !t->primaryKey.empty() && q.levels.size() == 1 && !rootIt->second.limit &&
                  !rootIt->second.offset;
        if (ok)
            for (const auto &f : rootIt->second.filters) {
                if (!f.logic.empty() || f.negate || f.op != "eq" || !f.modifier.empty() ||
                    std::find(t->primaryKey.begin(), t->primaryKey.end(), f.column) == t->primaryKey.end())
                    ok = false;
                else
                    keyValues[f.column] = f.value;
            }
        // The loop admits key columns only; comparing the sizes makes sure that none is left out.
        // For a key of (a, b), a filter on a alone gives 1 against 2 and is refused.
        if (!ok || keyValues.size() != t->primaryKey.size())
            throw restError(405, "PGRST105",
                            "Filters must include all and only primary key columns with 'eq' operators");
        Json body = parseBody(req);
        if (body.is_array() && body.size() == 1)
            body = body[0];
        if (!body.is_object())
            throw restError(400, "PGRST102", "Empty or invalid json");
        for (const auto &[col, value] : keyValues) {
            if (!body.contains(col))
                throw restError(400, "PGRST115", "Payload values do not match URL in primary key column(s)");
            const Json &v = body[col];
            // The URL value is text, so the body value is compared as text: the number 7 and the
            // string "7" both match eq.7.
            const std::string given = v.is_string() ? v.get<std::string>() : v.dump();
            if (given != value)
                throw restError(400, "PGRST115", "Payload values do not match URL in primary key column(s)");
        }
        // The filters only name the row; the conflict on the key does the rest.
        q.levels.erase("");
    }
    // One builder serves the mutation and the returned select list, so that their placeholders
    // share one numbering.
    SqlBuilder b(*_snap);
    const std::string alias = b.newAlias();
    std::string mutation;
    const bool upsert = (m == "POST" && !prefer.resolution.empty()) || put;
    // PUT replaces by definition, so a resolution in Prefer has no say there.
    const std::string resolution = put ? std::string("merge-duplicates") : prefer.resolution;

    if (m == "POST" || m == "PATCH" || put) {
        Json body = parseBody(req);
        if (m == "PATCH" && !body.is_object())
            throw restError(400, "PGRST102", "Empty or invalid json");
        if (!body.is_object() && !body.is_array())
            throw restError(400, "PGRST102", "Empty or invalid json");
        // A single object is treated as an array of one, so the checks below need only one form.
        Json rows = body.is_array() ? body : Json::array({body});
        std::vector<std::string> cols;
        // An explicit column list replaces the check that rows have equal keys. Body keys outside
        // the list are ignored, and listed columns missing from a row are read as NULL.
        if (auto given = req.queryValue("columns")) {
            cols = parseColumnsParam(*given);
        } else if (!rows.empty()) {
            for (const auto &row : rows)
                if (!row.is_object())
                    throw restError(400, "PGRST102", "All object keys must match");
            for (const auto &[k, _] : rows[0].items())
                cols.push_back(k);
            // Compares sorted names, so rows may give their keys in a different order but not a
            // different set. The first row sets the pattern.
            std::vector<std::string> sortedCols = cols;
            std::sort(sortedCols.begin(), sortedCols.end());
            for (const auto &row : rows) {
                std::vector<std::string> keys;
                for (const auto &[k, _] : row.items())
                    keys.push_back(k);
                std::sort(keys.begin(), keys.end());
                if (keys != sortedCols)
                    throw restError(400, "PGRST102", "All object keys must match");
            }
        }
        // A SchemaMiss, so that a column added since the last load is found after the reload.
        for (const auto &c : cols)
            if (!t->hasColumn(c))
                throw SchemaMiss{restError(
                    400, "PGRST204", "Could not find the '" + c + "' column of '" + t->name + "' in the schema cache")};
        std::string colList;
        for (const auto &c : cols)
            colList += (colList.empty() ? "" : ", ") + quoteIdent(c);
        if (m == "POST" || put) {
            // An empty array inserts nothing, but still needs a statement of the right shape for
            // RETURNING and the counts.
            if (rows.empty()) {
                mutation = "INSERT INTO " + target + " AS " + alias + " SELECT * FROM " + target + " WHERE false";
            } else if (cols.empty()) {
                // DEFAULT VALUES makes exactly one row, so several empty objects cannot be
                // expressed by it and are refused.
                if (rows.size() != 1)
                    throw restError(400, "PGRST102", "All object keys must match");
                mutation = "INSERT INTO " + target + " AS " + alias + " DEFAULT VALUES";
            } else {
                // All rows travel as one JSON parameter, and the table's row type converts the
                // values. Naming the columns lets those not given take their defaults.
                mutation = "INSERT INTO " + target + " AS " + alias + " (" + colList + ") SELECT " + colList +
                           " FROM json_populate_recordset(NULL::" + target + ", " + b.bind(rows.dump()) +
                           "::json) AS _j";
            }
            if (upsert) {
                // The conflict target is the primary key unless a POST names others in
                // on_conflict. PUT ignores that parameter, since its URL was checked against the
                // primary key.
                std::vector<std::string> conflict = t->primaryKey;
                if (auto oc = req.queryValue("on_conflict"); oc && !put)
                    conflict = parseColumnsParam(*oc);
                std::string conflictList;
                for (const auto &c : conflict) {
                    if (!t->hasColumn(c))
                        throw SchemaMiss{restError(400, "42703", "column " + t->name + "." + c + " does not exist")};
                    conflictList += (conflictList.empty() ? "" : ", ") + quoteIdent(c);
                }
                if (resolution == "ignore-duplicates") {
                    // Without a target, DO NOTHING covers a conflict on any unique constraint. DO
                    // UPDATE has no such form, hence the error in the other branch.
                    mutation += conflictList.empty() ? " ON CONFLICT DO NOTHING"
                                                     : " ON CONFLICT (" + conflictList + ") DO NOTHING";
                } else {
                    if (conflictList.empty())
                        throw restError(
                            400, "42P10",
                            "there is no unique or exclusion constraint matching the ON CONFLICT specification");
                    std::string sets;
                    // EXCLUDED is the row that was to be inserted. With no columns to set, as for
                    // an empty object, the clause below becomes DO NOTHING, because an empty SET
                    // list is not valid SQL.
                    for (const auto &c : cols)
                        sets += (sets.empty() ? "" : ", ") + quoteIdent(c) + " = EXCLUDED." + quoteIdent(c);
                    mutation += " ON CONFLICT (" + conflictList + ") " +
                                (sets.empty() ? "DO NOTHING" : "DO UPDATE SET " + sets);
                }
            }
        } else {
            const std::string cond = b.where(*t, alias, {}, "", q);
            if (cols.empty()) {
                // Nothing to change: answer as an update of no rows.
                mutation = "UPDATE " + target + " AS " + alias + " SET " + quoteIdent(t->columns.front()) + " = " +
                           alias + "." + quoteIdent(t->columns.front()) + " WHERE false";
            } else {
                // The body is read once as a record of the table's type, and only the listed
                // columns are set. Without filters there is no WHERE, and the statement covers
                // every row that the role may update.
                mutation = "UPDATE " + target + " AS " + alias + " SET (" + colList + ") = (SELECT " + colList +
                           " FROM json_populate_record(NULL::" + target + ", " + b.bind(body.dump()) + "::json))" +
                           (cond.empty() ? "" : " WHERE " + cond);
            }
        }
    } else {
        const std::string cond = b.where(*t, alias, {}, "", q);
        mutation = "DELETE FROM " + target + " AS " + alias + (cond.empty() ? "" : " WHERE " + cond);
    }

    // Anything else, headers-only included, is answered without a body.
    const bool representation = prefer.ret == "representation";
    // Must exist before the first statement is sent, so that an exception or an early return below
    // leaves no transaction open.
    RollbackGuard guard{_db};
    // The commit goes in the same round trip unless the row count decides it.
    auto run = [&](const std::string &sql) {
        // b.params() is read when run() is called, not where it is defined, so values bound later
        // by the returned select list are included.
        std::vector<PgStatement> statements = {{"BEGIN", {}}, requestSettings(req, caller), {sql, b.params()}};
        if (!single)
            statements.push_back({"COMMIT", {}});
        return _db.pipeline(statements)[2];
    };
    long long affected = 0;
    long long inserted = 0;
    std::string arrayText = "[]";
    std::string objectText = "null";
    if (!representation && !upsert) {
        // No RETURNING: an insert under a policy that hides the new row still succeeds.
        PgResult r = run(mutation);
        affected = r.affected();
        inserted = affected;
    } else {
        // Only the selected columns come back, as PostgREST returns them, so a table with column
        // rights (a secret column the caller may not read) can still be written with select=id.
        std::string returnList;
        // Narrowing works only when the select names plain columns of the table. An embed, a cast
        // or any other item needs the whole row, because the outer query reads from _mut and may
        // use columns that the client did not list.
        bool narrow = !q.select.empty();
        std::vector<std::string> seen;
        for (const auto &item : q.select) {
            const bool plain = item.kind == SelectItem::Kind::Column && item.cast.empty() &&
                               std::find(t->columns.begin(), t->columns.end(), item.column) != t->columns.end();
            if (!plain) {
                narrow = false;
                break;
            }
            // A column selected twice is returned once; two columns of the same name in _mut would
            // make references to it ambiguous.
            if (std::find(seen.begin(), seen.end(), item.column) == seen.end()) {
                seen.push_back(item.column);
                returnList += (returnList.empty() ? "" : ", ") + alias + "." + quoteIdent(item.column);
            }
        }
        // Without a representation a constant is returned, just to have rows to count.
        std::string returning = !representation ? " RETURNING 1 AS _one"
                                : narrow        ? " RETURNING " + returnList
                                                : " RETURNING " + alias + ".*";
        // xmax is 0 on a freshly inserted row and is set when ON CONFLICT updated an existing one,
        // which tells the two apart. Rows skipped by DO NOTHING are not returned, so they count as
        // neither.
        if (upsert)
            returning += ", (" + alias + ".xmax = 0) AS pgrst_inserted";
        std::string outSql;
        if (representation) {
            const std::string outAlias = b.newAlias();
            // Selects from _mut as if it were the table. Reading the table itself would show the
            // old rows, since all parts of one statement see the same snapshot; embedded tables
            // are read from that snapshot too.
            const std::string list = b.selectList(*t, outAlias, q.select, "", q);
            outSql = ", coalesce((SELECT json_agg(_src) FROM (SELECT " + list + " FROM _mut AS " + outAlias +
                     ") AS _src), '[]'::json)::text, (SELECT json_agg(_src) -> 0 FROM (SELECT " + list +
                     " FROM _mut AS " + outAlias + ") AS _src)::text";
        } else {
            // Constants keep the result at four columns, so the reads below need no second case.
            outSql = ", '[]', 'null'";
        }
        const std::string insertedSql =
            upsert ? "(SELECT count(*) FROM _mut WHERE pgrst_inserted)" : "(SELECT count(*) FROM _mut)";
        const std::string sql =
            "WITH _mut AS (" + mutation + returning + ") SELECT (SELECT count(*) FROM _mut), " + insertedSql + outSql;
        PgResult r = run(sql);
        affected = std::stoll(r.text(0, 0));
        inserted = std::stoll(r.text(0, 1));
        arrayText = r.text(0, 2);
        // The first element of an aggregate over no rows is NULL; the JSON text null stands in for
        // it.
        objectText = r.value(0, 3).value_or("null");
    }
    if (single) {
        // With the object form, a PATCH that matches 3 rows answers 406 and changes nothing, since
        // run() left the transaction open.
        if (affected != 1)
            return notSingular(affected).response; // the guard rolls back
        _db.command("COMMIT");
    }

    int status;
    if (put)
        status = representation ? (inserted > 0 ? 201 : 200) : 204;
    else if (m == "POST")
        status = upsert && resolution == "merge-duplicates" && affected > 0 && inserted == 0 ? 200 : 201;
    else
        status = representation ? 200 : 204;
    HttpResponse resp;
    if (representation) {
        resp = single ? HttpResponse::raw(status, QByteArray::fromStdString(objectText), kObjectType)
                      : HttpResponse::raw(status, QByteArray::fromStdString(arrayText), kJsonType);
    } else {
        resp = HttpResponse::empty(status);
    }
    std::string contentRange;
    if (m == "PATCH")
        contentRange = (affected > 0 ? "0-" + std::to_string(affected - 1) : std::string("*")) + "/" +
                       (prefer.count ? std::to_string(affected) : "*");
    else
        contentRange = "*/" + (prefer.count ? std::to_string(affected) : std::string("*"));
    resp.setHeader("Content-Range", QByteArray::fromStdString(contentRange));
    std::string applied;
    for (const auto &a : prefer.applied)
        applied += (applied.empty() ? "" : ", ") + a;
    if (!applied.empty())
        resp.setHeader("Preference-Applied", QByteArray::fromStdString(applied));
    return resp;
}

// Calls a function chosen by the names of the arguments given. The call is built from the
// snapshot's signature, and the argument values travel as one JSON parameter.
HttpResponse RestHandler::rpc(const HttpRequest &req, const std::string &name, const Caller &caller) {
    const QByteArray &m = req.method;
    if (m != "GET" && m != "HEAD" && m != "POST")
        return restError(405, "PGRST101", "Only GET, HEAD or POST requests are allowed for RPC").response;
    Json args = Json::object();
    if (m == "POST") {
        // A blank body is a call without arguments, not invalid JSON.
        if (!req.body.trimmed().isEmpty()) {
            args = parseBody(req);
            if (!args.is_object())
                throw restError(400, "PGRST102", "Empty or invalid json");
        }
    } else {
        // Query values stay strings here; json_to_record later converts them to the declared
        // types. The four excluded names belong to reading and are not passed on as arguments.
        for (const auto &[k, v] : req.query)
            if (k != "select" && k != "order" && k != "limit" && k != "offset")
                args[k] = v;
    }
    std::vector<std::string> given;
    for (const auto &[k, _] : args.items())
        given.push_back(k);

    const auto candidates = _snap->functions(name);
    std::vector<const FunctionInfo *> matches;
    // An overload matches when it has every given name and each of its other arguments has a
    // default. For f(a, b default), {a} matches, {b} lacks a, and {a, c} has an unknown name.
    for (const FunctionInfo *f : candidates) {
        bool ok = true;
        for (const auto &g : given)
            if (std::none_of(f->args.begin(), f->args.end(), [&g](const FunctionArg &a) { return a.name == g; }))
                ok = false;
        for (const auto &a : f->args)
            if (!a.hasDefault && std::find(given.begin(), given.end(), a.name) == given.end())
                ok = false;
        if (ok)
            matches.push_back(f);
    }
    const std::string qname = _snap->schema() + "." + name;
    if (matches.empty()) {
        const std::string params = joinNames(given);
        std::optional<std::string> hint;
        if (!candidates.empty()) {
            std::vector<std::string> names;
            for (const auto &a : candidates.front()->args)
                names.push_back(a.name);
            hint = "Perhaps you meant to call the function " + qname + "(" + joinNames(names) + ")";
        }
        const std::string msg = given.empty()
                                    ? "Could not find the function " + qname + " without parameters in the schema cache"
                                    : "Could not find the function " + qname + "(" + params + ") in the schema cache";
        const std::string details =
            "Searched for the function " + qname +
            (given.empty() ? " without parameters" : " with parameters " + params) +
            " or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.";
        // A SchemaMiss, so a function created since the last load is found on the second attempt.
        throw SchemaMiss{restError(404, "PGRST202", msg, details, hint)};
    }
    // Only names are compared, so f(a integer) and f(a text) both match {a}. A reload would not
    // settle that, so this is returned at once.
    if (matches.size() > 1) {
        std::string list;
        for (const auto *f : matches) {
            std::string sig;
            for (const auto &a : f->args)
                sig += (sig.empty() ? "" : ", ") + a.name + " => " + a.type;
            list += (list.empty() ? "" : ", ") + qname + "(" + sig + ")";
        }
        return restError(300, "PGRST203", "Could not choose the best candidate function between: " + list, std::nullopt,
                         "Try renaming the parameters or the function itself in the database so function overloading "
                         "can be resolved")
            .response;
    }
    const FunctionInfo &fn = *matches.front();
    PgParams params;
    std::string recordDef, callArgs;
    for (const auto &a : fn.args) {
        // Arguments not given are left out of the call, so that the function's own defaults apply.
        if (!args.contains(a.name))
            continue;
        // For an integer argument a this yields the record column "a" integer and the call
        // argument "a" := _args."a".
        recordDef += (recordDef.empty() ? "" : ", ") + quoteIdent(a.name) + " " + a.type;
        callArgs += (callArgs.empty() ? "" : ", ") + quoteIdent(a.name) + " := _args." + quoteIdent(a.name);
    }
    // A source of one row, so that a call without arguments still runs exactly once.
    std::string from = "(SELECT 1) AS _args";
    if (!recordDef.empty()) {
        params.push_back(args.dump());
        from = "json_to_record($1::json) AS _args(" + recordDef + ")";
    }
    const std::string call = qualified(_snap->schema(), name) + "(" + callArgs + ")";
    std::string sql;
    if (fn.returnsVoid)
        sql = "SELECT " + call + " FROM " + from;
    else if (fn.returnsSet)
        sql = "SELECT coalesce(json_agg(_r), '[]'::json)::text, count(*), (json_agg(_r) -> 0)::text FROM " + from +
              ", LATERAL " + call + " AS _r";
    else if (fn.returnsComposite)
        sql = "SELECT row_to_json(_r)::text, 1 FROM " + from + ", LATERAL " + call + " AS _r";
    else
        sql = "SELECT to_json(" + call + ")::text, 1 FROM " + from;

    // GET and HEAD run in the read-only transaction; a function that writes needs POST.
    const bool readOnly = m != "POST";
    const bool single = wantsObject(req);
    // A set asked for as one object commits only after its row count is checked.
    const bool checkFirst = single && fn.returnsSet && !fn.returnsVoid;
    RollbackGuard guard{_db};
    std::vector<PgStatement> statements = {
        {readOnly ? kBeginRead : "BEGIN", {}}, requestSettings(req, caller), {sql, params}};
    if (!checkFirst)
        statements.push_back({"COMMIT", {}});
    const PgResult r = _db.pipeline(statements)[2];
    // The COMMIT was in the pipeline, since checkFirst is false for a void function.
    if (fn.returnsVoid)
        return HttpResponse::empty(204);
    // An SQL NULL result becomes the JSON text null, so the body is valid JSON.
    std::string out = r.value(0, 0).value_or("null");
    if (single && fn.returnsSet) {
        const long long rows = std::stoll(r.text(0, 1));
        // Returning here leaves the transaction to the guard, so whatever the function wrote is
        // undone along with the 406.
        if (rows != 1)
            return notSingular(rows).response;
        out = r.value(0, 2).value_or("null");
    }
    // Must follow the row check, and is needed only where the pipeline went out without its
    // COMMIT.
    if (checkFirst)
        _db.command("COMMIT");
    auto resp = HttpResponse::raw(200, QByteArray::fromStdString(out), single ? kObjectType : kJsonType);
    if (m == "HEAD") {
        resp.body.clear();
        resp.hasBody = false;
    }
    return resp;
}

} // namespace quorvel::gateway
