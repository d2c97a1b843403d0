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

#include <QString>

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

    // Deleted elsewhere: the row stays as the tombstone the soft delete leaves.
    void removeGame(const std::string &gameId);
    void removeMember(const std::string &memberId);
    // Limits what the member's roles grant to the given games of its club.
    void scopeToGames(const std::string &memberId, const std::vector<std::string> &gameIds);

    // A token for any user id, e.g. one without a member row.
    QByteArray tokenFor(const std::string &userId, const std::string &email = {}) const;

private:
    BackendHarness &_b;
};

// The demo club's rows that backend/seed/demo.sql plants with fixed ids, for the tests and
// benchmarks that run over the demo seed instead of a club of their own.
inline const QString kDemoOrg = QStringLiteral("d0000000-0000-4000-8000-000000000001");
inline const QString kDemoLeadMember = QStringLiteral("d0000000-0000-4000-8000-000000000101");
inline const QString kDemoStewardMember = QStringLiteral("d0000000-0000-4000-8000-000000000102");
inline const QString kDemoGame1 = QStringLiteral("d0000000-0000-4000-8000-000000000701");

} // namespace quorvel::test
