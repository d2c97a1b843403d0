#include "caller_session.h"

namespace quorvel::gateway {

void actAsCaller(PgConnection &db, const std::string &role, const std::string &claimsJson, const std::string &sub) {
    db.exec("SELECT set_config('search_path', 'public, extensions', true), set_config('role', $1, true), "
            "set_config('request.jwt.claims', $2, true), set_config('request.jwt.claim.sub', $3, true), "
            "set_config('request.jwt.claim.role', $1, true), "
            "(SELECT set_config('statement_timeout', substr(c.setting, 19), true) "
            "   FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole, unnest(s.setconfig) AS c(setting) "
            "  WHERE r.rolname = $1 "
            "    AND s.setdatabase IN (0, (SELECT oid FROM pg_database WHERE datname = current_database())) "
            "    AND c.setting LIKE 'statement\\_timeout=%' "
            "  ORDER BY s.setdatabase DESC LIMIT 1)",
            {role, claimsJson, sub});
}

} // namespace quorvel::gateway
