// The permission snapshot procedure: answered only for the calling account's own members, and
// always from the roles as they are now.

#include "backend_fixture.h"
#include "domain_seed.h"

namespace quorvel::test {
namespace {

// Two clubs with one member each: the steward may edit protocols in the first, the stranger is an
// administrator in the second. Either can ask about the other through snapshot().
class PermissionSnapshotProcedureTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        seed.reset();
        org = seed.organization("FC Rights", "71");
        role = seed.role(org, "Protocol", {"gameday_protocol_edit"});
        steward = seed.member(org, "71-3", {role});
        const std::string otherOrg = seed.organization("SV Elsewhere", "72");
        stranger = seed.member(otherOrg, "72-1", {seed.role(otherOrg, "Admin", {"admin"})});
    }

    // The session and the member asked about are separate arguments, so one account can ask for
    // another's snapshot.
    HttpReply snapshot(const SeededMember &as, const std::string &memberId) {
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(as.accessToken);
        return c.sendJson("POST", "/rest/v1/rpc/get_effective_permission_snapshot", {{"p_member_id", memberId}});
    }

    // at() throws when "permissions" is missing, so a reply of the wrong shape fails the test
    // instead of passing as "not held".
    static bool holds(const BackendJson &answer, const std::string &key) {
        for (const auto &k : answer.at("permissions")) {
            if (k.get<std::string>() == key) {
                return true;
            }
        }
        return false;
    }

    DomainSeed seed{b};
    std::string org, role;
    SeededMember steward, stranger;
};

TEST_F(PermissionSnapshotProcedureTest, AnotherClubsMemberGetsNothing) {
    auto own = snapshot(steward, steward.memberId);
    ASSERT_EQ(own.status, 200) << own.body.toStdString();
    const BackendJson answer = own.json();
    EXPECT_TRUE(holds(answer, "gameday_protocol_edit"));
    // The role was given only gameday_protocol_edit, so this key has to be derived from it by the
    // server.
    EXPECT_TRUE(holds(answer, "can_log_events"));
    EXPECT_EQ(answer.at("role_count").get<int>(), 1);
    EXPECT_EQ(answer.at("member_number").get<std::string>(), "71-3");
    EXPECT_FALSE(answer.at("revision").get<std::string>().empty());
    // Checked in both directions: being an administrator of another club opens no more than the
    // steward's narrower right does.
    for (const auto &[as, of] : {std::pair{&stranger, &steward}, std::pair{&steward, &stranger}}) {
        auto refused = snapshot(*as, of->memberId);
        EXPECT_GE(refused.status, 400) << refused.body.toStdString();
        // The search runs over the raw body, so the names of rights must not appear anywhere in
        // the refusal, whatever its shape.
        EXPECT_EQ(refused.body.indexOf("gameday_protocol_edit"), -1);
        EXPECT_EQ(refused.body.indexOf("admin"), -1);
    }
}

TEST_F(PermissionSnapshotProcedureTest, ARoleRevokedMidSessionIsGoneFromTheNextAnswer) {
    const std::string before = snapshot(steward, steward.memberId).json().at("revision").get<std::string>();
    // The role goes while the steward's access token stays the same, so an answer built from the
    // token would still show the old right.
    b.sql("DELETE FROM public.member_roles WHERE member_id = $1", {steward.memberId});
    auto after = snapshot(steward, steward.memberId);
    ASSERT_EQ(after.status, 200) << after.body.toStdString();
    EXPECT_FALSE(holds(after.json(), "gameday_protocol_edit"));
    EXPECT_EQ(after.json().at("role_count").get<int>(), 0);
    // The changed revision tells a client that the snapshot it holds is out of date.
    EXPECT_NE(after.json().at("revision").get<std::string>(), before);
}

} // namespace
} // namespace quorvel::test
