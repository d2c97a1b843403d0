#pragma once

#include "backend_fixture.h"
#include "domain_seed.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

// Base of the backend tests over seeded clubs: the seed, and requests as one of its members.
class SeededBackendTest : public BackendTest {
protected:
    BackendHttp as(const SeededMember &m) {
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(m.accessToken);
        return c;
    }

    HttpReply rpc(const SeededMember &m, const char *name, const BackendJson &args) {
        return as(m).sendJson("POST", QString("/rest/v1/rpc/") + name, args);
    }

    // The first column of the first row, "null" when there is none.
    std::string one(const std::string &sql, const std::vector<std::optional<std::string>> &params = {}) {
        auto rows = b.sql(sql, params);
        return rows.empty() || !rows[0][0] ? std::string("null") : *rows[0][0];
    }

    static QString q(const std::string &s) { return QString::fromStdString(s); }

    DomainSeed seed{b};
};

} // namespace quorvel::test
