#pragma once

#include "backend_harness.h"
#include "domain_seed.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::test {

// The system organisation, whose member the console's calls need to be an operator's.
inline const std::string kSystemOrg = "00000000-0000-0000-0000-000000000000";

inline void seedSystemOrganization(BackendHarness &b) {
    b.sql("INSERT INTO public.organizations (id, organization_id, name, abbreviation) "
          "VALUES ($1, 'system-admin', 'System', 'SYS')",
          {kSystemOrg});
}

// The system organisation's member 0-0, made a system administrator.
inline SeededMember seedSystemAdministrator(BackendHarness &b, DomainSeed &seed) {
    SeededMember admin = seed.member(kSystemOrg, "0-0", {}, "System", "Administrator");
    b.sql("INSERT INTO quorvel.system_administrators (user_id) VALUES ($1)", {admin.userId});
    return admin;
}

// The backend with an empty seed but for the system organisation.
class SystemOrganizationBackendTest : public ::testing::Test {
protected:
    SystemOrganizationBackendTest() : b(BackendHarness::instance()), seed(b) {}

    void SetUp() override {
        seed.reset();
        seedSystemOrganization(b);
    }

    BackendHarness &b;
    DomainSeed seed;
};

} // namespace quorvel::test
