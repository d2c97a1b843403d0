// The member server functions: the caller's rights come from the session, never from the body.

#include "backend_fixture.h"
#include "domain_seed.h"

namespace quorvel::test {
namespace {

class MemberFunctionsTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        seed.reset();
        org = seed.organization("FC Functions", "55");
        manager = seed.member(org, "55-2", {seed.role(org, "Manager", {"settings_manage_members"})});
        steward = seed.member(org, "55-3", {seed.role(org, "Steward", {"gameday_protocol_view"})});
        target = seed.member(org, "55-4");
    }

    HttpReply call(const SeededMember &as, const char *name, const BackendJson &body) {
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(as.accessToken);
        return c.sendJson("POST", QString("/functions/v1/") + name, body);
    }

    std::string userEmail(const std::string &userId) {
        return *b.sql("SELECT email FROM auth.users WHERE id = $1", {userId}).at(0).at(0);
    }

    DomainSeed seed{b};
    std::string org;
    SeededMember manager, steward, target;
};

TEST_F(MemberFunctionsTest, EmailChangeNeedsOwnAccountOrTheMemberRightWhateverTheBodyClaims) {
    auto refused = call(steward, "update-member-email",
                        {{"memberId", target.memberId},
                         {"newEmail", "new@club.test"},
                         {"requesterMemberId", manager.memberId},
                         {"requesterOrganizationId", org}});
    EXPECT_EQ(refused.status, 403) << refused.body.toStdString();
    EXPECT_TRUE(refused.json().contains("error"));
    EXPECT_EQ(userEmail(target.userId), target.email);

    auto own = call(target, "update-member-email", {{"memberId", target.memberId}, {"newEmail", "Own@Club.test"}});
    EXPECT_EQ(own.status, 200) << own.body.toStdString();
    EXPECT_EQ(userEmail(target.userId), "own@club.test");

    auto taken = call(manager, "update-member-email", {{"memberId", target.memberId}, {"newEmail", steward.email}});
    EXPECT_EQ(taken.status, 409);
}

TEST_F(MemberFunctionsTest, DeleteMemberNeedsTheMemberRightAndRepeatsAsDone) {
    EXPECT_EQ(call(steward, "delete-member", {{"memberId", target.memberId}}).status, 403);
    EXPECT_EQ(call(manager, "delete-member", {{"memberId", "not-a-uuid"}}).status, 400);
    auto done = call(manager, "delete-member", {{"memberId", target.memberId}});
    EXPECT_EQ(done.status, 200) << done.body.toStdString();
    EXPECT_EQ(call(manager, "delete-member", {{"memberId", target.memberId}}).status, 200);
    EXPECT_TRUE(
        b.sql("SELECT 1 FROM public.members WHERE id = $1 AND sync_deleted_at IS NULL", {target.memberId}).empty());
}

} // namespace
} // namespace quorvel::test
