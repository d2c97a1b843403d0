// The maintenance row and its unlock procedures as the application and the operators reach them
// through the REST API.

#include "backend_harness.h"
#include "domain_seed.h"

#include "models/app_maintenance_state.h"
#include "services/maintenance/maintenance_bypass_check.h"
#include "services/supabase/supabase_service.h"
#include "support/coro_test.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

class MaintenanceBackendTest : public ::testing::Test {
protected:
    MaintenanceBackendTest()
        : b(BackendHarness::instance()), anon(b.url(), b.anonKey()), service(b.url(), b.serviceKey()) {
        service.setBearer(b.serviceKey());
    }

    void SetUp() override {
        seed.reset();
        b.sql("TRUNCATE quorvel.maintenance_bypass_attempts, quorvel.maintenance_bypass_tries, "
              "quorvel.maintenance_bypass_secret, "
              "quorvel.system_administrators");
        b.sql("UPDATE public.app_maintenance_state SET enabled = false, title = '', message = '', "
              "bypass_code_configured = false");
    }

    HttpReply setState(BackendHttp &client, bool enabled, const BackendJson &code) {
        return client.sendJson(
            "POST", "/rest/v1/rpc/admin_set_maintenance_state",
            {{"p_enabled", enabled}, {"p_title", " Wartung "}, {"p_message", "Bis 18 Uhr"}, {"p_new_code", code}});
    }

    BackendJson verify(BackendHttp &client, const std::string &code, const std::string &clientId) {
        auto reply = client.sendJson("POST", "/rest/v1/rpc/verify_maintenance_bypass",
                                     {{"p_code", code}, {"p_client_id", clientId}});
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.json();
    }

    // Lets time pass for the back-off: the tries and the moment the code was set move back
    // together, since failures from before the current code never count.
    void elapse(int seconds) {
        const std::string shift = std::to_string(seconds) + " seconds";
        b.sql("UPDATE quorvel.maintenance_bypass_tries SET attempted_at = attempted_at - $1::interval", {shift});
        b.sql("UPDATE quorvel.maintenance_bypass_secret SET set_at = set_at - $1::interval", {shift});
    }

    BackendJson row() {
        auto reply = anon.send("GET", "/rest/v1/app_maintenance_state?select=*&id=eq.1");
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.json().at(0);
    }

    BackendHarness &b;
    BackendHttp anon;
    BackendHttp service;
    DomainSeed seed{b};
};

TEST_F(MaintenanceBackendTest, EveryoneReadsTheRowOnlyOperatorsSwitchItAndTheCodeIsStoredAsAHash) {
    EXPECT_EQ(row()["enabled"], false);
    EXPECT_EQ(row()["bypass_code_configured"], false);

    // A club administrator is not an operator of the whole service.
    const std::string org = seed.organization("FC Example", "12");
    const std::string adminRole = seed.role(org, "Admin", {"admin"});
    SeededMember clubAdmin = seed.member(org, "12-1", {adminRole});
    BackendHttp clubClient(b.url(), b.anonKey());
    clubClient.setBearer(clubAdmin.accessToken);
    for (BackendHttp *client : {&anon, &clubClient}) {
        auto refused = setState(*client, true, "123456");
        EXPECT_TRUE(refused.status == 401 || refused.status == 403) << refused.status << refused.body.toStdString();
        EXPECT_EQ(refused.json()["code"], "42501");
    }
    auto patch = clubClient.sendJson("PATCH", "/rest/v1/app_maintenance_state?id=eq.1", {{"enabled", true}});
    EXPECT_EQ(row()["enabled"], false) << patch.body.toStdString();

    auto bad = setState(service, true, "12345");
    EXPECT_EQ(bad.status, 400) << bad.body.toStdString();

    b.sql("INSERT INTO quorvel.system_administrators (user_id) VALUES ($1)", {clubAdmin.userId});
    auto set = setState(clubClient, true, "123456");
    ASSERT_EQ(set.status, 200) << set.body.toStdString();
    const BackendJson state = row();
    EXPECT_EQ(state["enabled"], true);
    EXPECT_EQ(state["title"], " Wartung ");
    EXPECT_EQ(state["bypass_code_configured"], true);

    auto stored = b.sql("SELECT code_hash, (extensions.crypt('123456', code_hash) = code_hash)::text "
                        "FROM quorvel.maintenance_bypass_secret");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored[0][0], std::optional<std::string>("123456"));
    EXPECT_EQ(stored[0][1], std::optional<std::string>("true"));
    auto hidden = anon.send("GET", "/rest/v1/maintenance_bypass_secret?select=*");
    EXPECT_NE(hidden.status, 200);

    // Null keeps the code, the empty text removes it.
    ASSERT_EQ(setState(service, true, nullptr).status, 200);
    EXPECT_EQ(row()["bypass_code_configured"], true);
    ASSERT_EQ(setState(service, false, "").status, 200);
    EXPECT_EQ(row()["bypass_code_configured"], false);
    EXPECT_EQ(row()["enabled"], false);
}

TEST_F(MaintenanceBackendTest, WrongCodesCountDownThenDelayTheGuesserWithGrowingWaits) {
    ASSERT_EQ(setState(service, true, "482913").status, 200);
    EXPECT_EQ(verify(anon, " 482913 ", "abc")["success"], true);

    BackendJson answer = verify(anon, "000000", "device-1");
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["locked"], false);
    EXPECT_EQ(answer["remainingAttempts"], 4);
    for (int i = 0; i < 3; ++i) {
        verify(anon, "000001", "device-1");
    }
    answer = verify(anon, "000002", "device-1");
    EXPECT_EQ(answer["locked"], true);
    EXPECT_EQ(answer["retryAfterSeconds"], 2);
    // While the wait runs even the right code is refused, whatever installation id is sent.
    EXPECT_EQ(verify(anon, "482913", "device-1")["locked"], true);
    EXPECT_EQ(verify(anon, "482913", "device-2")["locked"], true);
    // Each further failure doubles the wait; once it has passed, the right code gets in.
    elapse(2);
    EXPECT_EQ(verify(anon, "000003", "device-1")["retryAfterSeconds"], 4);
    elapse(4);
    EXPECT_EQ(verify(anon, "482913", "device-1")["success"], true);
    // Every try stays on record.
    EXPECT_EQ(b.sql("SELECT count(*) FROM quorvel.maintenance_bypass_tries")[0][0], "8");
}

// The application's own unlock call, signed out as on the maintenance screen: a wrong code
// counts down, the right one unlocks.
TEST_F(MaintenanceBackendTest, TheAppsUnlockCallAnswersAsTheProcedureDecides) {
    ASSERT_EQ(setState(service, true, "482913").status, 200);
    supabase::ClientOptions options;
    options.url = QUrl(b.url());
    options.anonKey = QString::fromLatin1(b.anonKey());
    options.autoRefreshToken = false;
    supabase::SupabaseClient client(options);
    SupabaseService::Dependencies deps;
    deps.client = &client;
    SupabaseService gateway(deps);
    const auto verify = [&](const char *code) {
        return MaintenanceBypassResult::fromJson(
            runTask(verifyMaintenanceBypass(gateway, QString::fromLatin1(code), QStringLiteral("device-app"))));
    };
    const MaintenanceBypassResult wrong = verify("000000");
    EXPECT_FALSE(wrong.success);
    EXPECT_FALSE(wrong.locked);
    EXPECT_EQ(wrong.remainingAttempts, 4);
    EXPECT_TRUE(verify("482913").success);
}

TEST_F(MaintenanceBackendTest, GuessesFromOneAccountAndAddressLockNobodyElseOut) {
    ASSERT_EQ(setState(service, true, "482913").status, 200);
    const std::string org = seed.organization("FC Example", "12");
    SeededMember member = seed.member(org, "12-7");
    BackendHttp user(b.url(), b.anonKey());
    user.setBearer(member.accessToken);
    // Thirty anonymous wrong codes with fresh installation ids: the guesser is slowed ...
    BackendJson answer;
    for (int attempt = 0; attempt < 30; ++attempt) {
        answer = verify(anon, "222222", "anon-" + std::to_string(attempt));
    }
    EXPECT_EQ(answer["locked"], true);
    EXPECT_EQ(verify(anon, "482913", "never-seen")["locked"], true);
    // ... and a signed-in account behind the same address still gets in with the right code.
    EXPECT_EQ(verify(user, "482913", "fresh-id")["success"], true);
    // Its own wrong codes slow that account only, whichever installation id it sends.
    for (int i = 0; i < 5; ++i) {
        answer = verify(user, "111111", "rotating-" + std::to_string(i));
    }
    EXPECT_EQ(answer["locked"], true);
    EXPECT_EQ(verify(user, "482913", "another-id")["locked"], true);
    // Operators set a new code: the counts start again.
    ASSERT_EQ(setState(service, true, "654321").status, 200);
    EXPECT_EQ(verify(anon, "654321", "never-seen")["success"], true);
    EXPECT_EQ(verify(user, "654321", "another-id")["success"], true);
}

} // namespace
} // namespace quorvel::test
