// The member server functions: the caller's rights come from the session, never from the body.

#include "backend_fixture.h"
#include "domain_seed.h"

namespace quorvel::test {
namespace {

// Each test starts with one club and three members. Requests go out through call() under the
// session of the member passed in, and the tests then read the database directly, so a refusal is
// checked by what is stored as well as by its status.
class MemberFunctionsTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // Each test creates the same club number and member numbers again, so the reset has to
        // come before the seeding.
        seed.reset();
        org = seed.organization("FC Functions", "55");
        manager = seed.member(org, "55-2", {seed.role(org, "Manager", {"settings_manage_members"})});
        // The steward does hold a role, but one without the member right. A 403 for this member
        // therefore shows that the particular right counts, not just having a role.
        steward = seed.member(org, "55-3", {seed.role(org, "Steward", {"gameday_protocol_view"})});
        target = seed.member(org, "55-4");
    }

    // The caller's identity travels only in the bearer token. The body is sent as given, so a test
    // can put another member's ids into it.
    HttpReply call(const SeededMember &as, const char *name, const BackendJson &body) {
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(as.accessToken);
        return c.sendJson("POST", QString("/functions/v1/") + name, body);
    }

    // Expects the id of an existing user with an address, because it takes the first cell of the
    // first row.
    std::string userEmail(const std::string &userId) {
        return *b.sql("SELECT email FROM auth.users WHERE id = $1", {userId}).at(0).at(0);
    }

    // b belongs to the base class, which is constructed before this member, so it exists when seed
    // takes it.
    DomainSeed seed{b};
    std::string org;
    SeededMember manager, steward, target;
};

TEST_F(MemberFunctionsTest, EmailChangeNeedsOwnAccountOrTheMemberRightWhateverTheBodyClaims) {
    // The body names the manager and the right club as requester while the session is the
    // steward's. Were the body believed, this would succeed.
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

    // The manager has the right and the target belongs to this club alone, so the only obstacle is
    // that the steward already uses the address. That gives 409, not 403.
    auto taken = call(manager, "update-member-email", {{"memberId", target.memberId}, {"newEmail", steward.email}});
    EXPECT_EQ(taken.status, 409);
}

TEST_F(MemberFunctionsTest, AnAccountBeyondThisClubChangesItsAddressItself) {
    // The same account is also a member of another club, or it administers this one.
    auto otherOrg = seed.organization("SV Elsewhere", "66");
    b.sql("INSERT INTO public.members (organization_id, member_number, first_name, last_name, auth_user_id) "
          "VALUES ($1, '66-4', 'Max', 'Muster', $2)",
          {otherOrg, target.userId});
    auto admin = seed.member(org, "55-5", {seed.role(org, "Administrator", {"admin"})});
    // No role is passed for this member, who has only the number 55-1, yet the loop expects the
    // same 403 as for the administrator.
    auto owner = seed.member(org, "55-1");
    for (const SeededMember *m : {&target, &admin, &owner}) {
        auto refused = call(manager, "update-member-email", {{"memberId", m->memberId}, {"newEmail", "x@evil.test"}});
        EXPECT_EQ(refused.status, 403) << m->email << ": " << refused.body.toStdString();
        EXPECT_EQ(userEmail(m->userId), m->email);
    }
    // The account that was closed to the manager above is still open to its own holder.
    EXPECT_EQ(
        call(target, "update-member-email", {{"memberId", target.memberId}, {"newEmail", "mine@club.test"}}).status,
        200);
    // The service key serves as both API key and bearer, so no member session is involved. It may
    // change the administrator's address, which the manager could not.
    BackendHttp operatorClient(b.url(), b.serviceKey());
    operatorClient.setBearer(b.serviceKey());
    auto byService = operatorClient.sendJson("POST", "/functions/v1/update-member-email",
                                             {{"memberId", admin.memberId}, {"newEmail", "admin@club.test"}});
    EXPECT_EQ(byService.status, 200) << byService.body.toStdString();
    EXPECT_EQ(userEmail(admin.userId), "admin@club.test");
    // A control character is refused, not cut off.
    auto nul = call(target, "update-member-email",
                    {{"memberId", target.memberId}, {"newEmail", std::string("a@club.test\0b", 13)}});
    EXPECT_EQ(nul.status, 400) << nul.body.toStdString();
}

TEST_F(MemberFunctionsTest, DeleteMemberNeedsTheMemberRightAndRepeatsAsDone) {
    EXPECT_EQ(call(steward, "delete-member", {{"memberId", target.memberId}}).status, 403);
    // A member manager does not remove the club's administrators.
    auto admin = seed.member(org, "55-5", {seed.role(org, "Administrator", {"admin"})});
    EXPECT_EQ(call(manager, "delete-member", {{"memberId", admin.memberId}}).status, 403);
    // The club's last administrator stays; with another one, an administrator may leave.
    EXPECT_EQ(call(admin, "delete-member", {{"memberId", admin.memberId}}).status, 400);
    // This role has another name but grants the same admin right, so the club now has two
    // administrators and the request that just got 400 succeeds.
    seed.member(org, "55-6", {seed.role(org, "Administration", {"admin"})});
    EXPECT_EQ(call(admin, "delete-member", {{"memberId", admin.memberId}}).status, 200);
    // The caller has the right, so a malformed id is answered as bad input rather than as a
    // refusal.
    EXPECT_EQ(call(manager, "delete-member", {{"memberId", "not-a-uuid"}}).status, 400);
    auto done = call(manager, "delete-member", {{"memberId", target.memberId}});
    EXPECT_EQ(done.status, 200) << done.body.toStdString();
    // The member is already gone, and the repeat still answers 200, so a client that lost the
    // first reply can send the request again.
    EXPECT_EQ(call(manager, "delete-member", {{"memberId", target.memberId}}).status, 200);
    // Passes whether the row was removed or only marked in sync_deleted_at.
    EXPECT_TRUE(
        b.sql("SELECT 1 FROM public.members WHERE id = $1 AND sync_deleted_at IS NULL", {target.memberId}).empty());
}

} // namespace
} // namespace quorvel::test
