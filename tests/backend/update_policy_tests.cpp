// The backend's update decision for an installed version.

#include "backend_fixture.h"
#include "domain_seed.h"

namespace quorvel::test {
namespace {

class UpdatePolicyTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // The first check expects "none", which needs a table without releases. CASCADE also
        // empties the tables that refer to it.
        b.sql("TRUNCATE public.app_releases CASCADE");
    }

    // Asks as a signed-in account with a fixed id. The status is checked with EXPECT because the
    // ASSERT macros return without a value and do not compile in a function that returns one.
    BackendJson policy(const std::string &version, int build) {
        DomainSeed seed(b);
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(seed.tokenFor("00000000-0000-0000-0000-0000000000aa"));
        auto r = c.sendJson("POST", "/rest/v1/rpc/get_app_update_policy",
                            {{"p_platform", "windows"},
                             {"p_channel", "production"},
                             {"p_installed_version", version},
                             {"p_installed_build_number", build}});
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return r.json();
    }
};

TEST_F(UpdatePolicyTest, StateFollowsTheNewestActiveReleaseAndItsMinimum) {
    EXPECT_EQ(policy("1.0.0", 1)["state"], "none");

    // This release has the higher version and the later date but is inactive. If the choice
    // ignored is_active, the cases below would see 9.9.9 instead of 2.0.0.
    b.sql("INSERT INTO public.app_releases (version, build_number, is_active, created_at) "
          "VALUES ('9.9.9', 1, false, now())");
    b.sql("INSERT INTO public.app_releases (version, build_number, minimum_version, minimum_build_number, is_active, "
          "created_at) VALUES ('2.0.0', 5, '1.5', 0, true, now() - interval '1 minute')");
    b.sql("INSERT INTO public.app_release_platform_status (release_id, platform, store_url) "
          "SELECT id, 'windows', 'https://example.org/store' FROM public.app_releases WHERE version = '2.0.0'");

    // The version decides before the build: 1.9.9 with build 9 is still older than 2.0.0 with
    // build 5. Missing parts count as zero, so 2.0 equals 2.0.0 and 1.5.0 just meets the minimum
    // 1.5, while 1.4.10 falls below it whatever its build.
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"2.0.0", 5, "current"},           {"2.0.0", 6, "current"},         {"2.0", 5, "current"},
        {"2.0.0", 4, "optional_update"},   {"1.9.9", 9, "optional_update"}, {"1.5.0", 0, "optional_update"},
        {"1.4.10", 99, "required_update"},
    };
    for (const auto &[version, build, state] : cases) {
        auto p = policy(version, build);
        EXPECT_EQ(p["state"], state) << version << "+" << build;
        EXPECT_EQ(p["release"]["version"], "2.0.0");
        EXPECT_EQ(p["store_url"], "https://example.org/store");
    }

    // A mandatory release turns the optional update of 1.9.9 into a required one, but an
    // installation already on it stays current.
    b.sql("UPDATE public.app_releases SET is_mandatory = true WHERE version = '2.0.0'");
    EXPECT_EQ(policy("1.9.9", 9)["state"], "required_update");
    EXPECT_EQ(policy("2.0.0", 5)["state"], "current");
}

} // namespace
} // namespace quorvel::test
