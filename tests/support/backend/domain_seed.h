#pragma once

// Club fixtures for backend tests: an organisation, roles with permission keys, and members
// linked to sign-in users, written as superuser past row-level rules.
//
//   DomainSeed seed(BackendHarness::instance());
//   auto org = seed.organization("FC Example", "12");
//   auto role = seed.role(org, "Steward", {"gameday_protocol_view"});
//   auto lead = seed.member(org, "12-1", {role});   // lead.accessToken, lead.email / password
//   BackendHttp http(b.url(), b.anonKey()); http.setBearer(lead.accessToken);

#include "backend_harness.h"

#include <string>
#include <vector>

namespace quorvel::test {

struct SeededMember {
    std::string memberId;
    std::string userId;
    std::string email;
    std::string password;
    QByteArray accessToken; // signed with the suite's secret, valid for an hour
};

class DomainSeed {
public:
    explicit DomainSeed(BackendHarness &harness) : _b(harness) {}

    // Empties the domain tables (and auth users) so each test starts from a clean club list.
    void reset();

    std::string organization(const std::string &name, const std::string &clubNumber);
    std::string role(const std::string &organizationId, const std::string &name,
                     const std::vector<std::string> &permissionKeys);
    // A member with a sign-in user (e-mail "<number>@club.test", password "pass-<number>").
    SeededMember member(const std::string &organizationId, const std::string &memberNumber,
                        const std::vector<std::string> &roleIds = {}, const std::string &firstName = "Max",
                        const std::string &lastName = "Muster");
    std::string season(const std::string &organizationId, const std::string &season);
    std::string game(const std::string &organizationId, const std::string &seasonId,
                     const std::string &homeTeam = "FC Home", const std::string &guestTeam = "SV Guest");

    // A token for any user id, e.g. one without a member row.
    QByteArray tokenFor(const std::string &userId, const std::string &email = {}) const;

private:
    BackendHarness &_b;
};

} // namespace quorvel::test
