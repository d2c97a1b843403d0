/*
 * Builds and runs the single query that gives an open transaction a caller's role, claims and
 * scaled time limit; its two helpers must agree that '1' means unscaled.
 */
#include "caller_session.h"

namespace quorvel::gateway {

// '3s' at scale 2.5 becomes '7500'; ceil keeps a tiny positive product from rounding to 0, which
// would switch the limit off.
std::string scaledTimeoutSql(const std::string &setting, const std::string &scale) {
    // A role's limit carries its unit ('3s'), which an interval reads; milliseconds go back.
    return "CASE WHEN " + scale + " = '1' THEN " + setting + " ELSE (ceil(extract(epoch FROM (" + setting +
           ")::interval) * 1000 * " + scale + "::float8))::bigint::text END";
}

// to_string(1.0) would give '1.000000', which misses the SQL's comparison with '1'.
std::string timeoutScaleParam(double scale) {
    return scale == 1 ? std::string("1") : std::to_string(scale);
}

void actAsCaller(PgConnection &db, const std::string &role, const std::string &claimsJson, const std::string &sub,
                 double timeoutScale) {
    // 'statement_timeout=' is 18 characters, so the value starts at 19. A database-specific row
    // sorts before the setdatabase 0 one and wins.
    static const std::string statement =
        "SELECT set_config('search_path', 'public, extensions', true), set_config('role', $1, true), "
        "set_config('request.jwt.claims', $2, true), set_config('request.jwt.claim.sub', $3, true), "
        "set_config('request.jwt.claim.role', $1, true), "
        "(SELECT set_config('statement_timeout', " +
        scaledTimeoutSql("substr(c.setting, 19)", "$4") +
        ", true) "
        "   FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole, unnest(s.setconfig) AS c(setting) "
        "  WHERE r.rolname = $1 "
        "    AND s.setdatabase IN (0, (SELECT oid FROM pg_database WHERE datname = current_database())) "
        "    AND c.setting LIKE 'statement\\_timeout=%' "
        "  ORDER BY s.setdatabase DESC LIMIT 1)";
    db.exec(statement, {role, claimsJson, sub, timeoutScaleParam(timeoutScale)});
}

} // namespace quorvel::gateway
