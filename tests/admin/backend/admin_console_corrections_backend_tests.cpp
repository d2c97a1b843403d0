// The system administrator's corrections on the local backend: a club's data, a member's contact
// and a member's removal are its to make through the rulebook; a club's administrator reaches no
// other club, and the system organisation's members stay out of every client's reach.

#include "backend_harness.h"
#include "domain_seed.h"
#include "signed_in_client.h"
#include "system_admin_seed.h"

#include "support/coro_test.h"

#include <supabase/client.h>
#include <supabase/errors.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Writes under one member's sign-in. A refusal shows in two ways: an update that reaches no row
// reports 0 without an error, while a forbidden removal raises an error whose code is handed back.
class CorrectionsClient {
public:
    CorrectionsClient(BackendHarness &b, const SeededMember &member)
        : _client(signedInClient(b, QString::fromStdString(member.email), QString::fromStdString(member.password))) {}
    // How many rows the update changed.
    std::size_t update(const char *table, const std::string &id, const Json &values) {
        auto query = _client->rest().from(QString::fromLatin1(table)).update(values);
        // The filter limits the update to one row, and the select asks for the changed rows back;
        // their number is the result, so without it there would be nothing to count.
        query.eq(QStringLiteral("id"), QString::fromStdString(id)).select(QStringLiteral("id"));
        const supabase::PostgrestResponse response = runTask(query.execute());
        return response.data.is_array() ? response.data.size() : 0;
    }
    // The backend's error code of removing a member, empty on success.
    std::string removeMember(const std::string &memberId) {
        try {
            runTask(_client->rest().rpc(QStringLiteral("delete_member"), Json{{"p_member_id", memberId}}).execute());
            return {};
        } catch (const supabase::BackendException &error) {
            return error.code().toStdString();
        }
    }

private:
    std::unique_ptr<supabase::SupabaseClient> _client;
};

// Takes b, seed and the system organisation from the base fixture and adds two clubs with the
// accounts that act and are acted upon.
class AdminCorrectionsBackendTest : public SystemOrganizationBackendTest {
protected:
    void SetUp() override {
        // Runs first, as the seeding below builds on the base's state, operatorMember's place in
        // kSystemOrg included.
        SystemOrganizationBackendTest::SetUp();
        home = seed.organization("FC Eins", "31");
        away = seed.organization("SV Zwei", "32");
        admin = seedSystemAdministrator(b, seed);
        // A second member of the system organisation, so the refusals are tried on someone other
        // than the acting administrator.
        operatorMember = seed.member(kSystemOrg, "0-1", {}, "System", "Operator");
        plain = seed.member(home, "31-5", {});
        awayLead = seed.member(away, "32-1", {seed.role(away, "Administrator", {"admin"})});
    }

    // Reads one value over the harness's SQL, past any client's token. SQL null comes back as an
    // empty string; the statement has to return a row, as the first one is read directly.
    std::string text(const std::string &statement, const std::string &id) {
        return b.sql(statement, {id})[0][0].value_or("");
    }

    std::string home;
    std::string away;
    SeededMember admin;
    SeededMember operatorMember;
    SeededMember plain;
    SeededMember awayLead;
};

} // namespace

// Edits plain before removing it, since the removal ends its use as a live member.
TEST_F(AdminCorrectionsBackendTest, TheSystemAdministratorCorrectsClubsAndMembers) {
    CorrectionsClient console(b, admin);
    EXPECT_EQ(console.update("organizations", home, Json{{"name", "FC Eins 1910"}, {"email", ""}}), 1u);
    EXPECT_EQ(text("SELECT name FROM public.organizations WHERE id = $1", home), "FC Eins 1910");
    // The nullptr travels as JSON null, so the verification time is cleared together with the
    // change of number instead of being left out of the update.
    EXPECT_EQ(console.update("members", plain.memberId,
                             Json{{"phone_e164", "+4917012345678"}, {"phone_verified_at", nullptr}}),
              1u);
    EXPECT_EQ(text("SELECT phone_e164 FROM public.members WHERE id = $1", plain.memberId), "+4917012345678");
    EXPECT_EQ(console.removeMember(plain.memberId), "");
    // The row is still found after the removal, now with a deletion time; a null would read as
    // empty.
    EXPECT_NE(text("SELECT sync_deleted_at::text FROM public.members WHERE id = $1", plain.memberId), "");
}

// Pairs each refused write with its sign: 0 rows for updates, 42501 for removals. The stored names
// and the deletion mark are then read back to show that nothing changed.
TEST_F(AdminCorrectionsBackendTest, NoClientReachesTheSystemOrganisationOrAnotherClub) {
    CorrectionsClient console(b, admin);
    EXPECT_EQ(console.update("members", operatorMember.memberId, Json{{"description", "changed"}}), 0u);
    EXPECT_EQ(console.update("organizations", kSystemOrg, Json{{"name", "Taken"}}), 0u);
    EXPECT_EQ(console.removeMember(operatorMember.memberId), "42501");
    EXPECT_EQ(text("SELECT name FROM public.organizations WHERE id = $1", kSystemOrg), "System");

    // Another club's administrator holds the keys in its own club only.
    CorrectionsClient other(b, awayLead);
    EXPECT_EQ(other.update("organizations", home, Json{{"name", "Taken"}}), 0u);
    EXPECT_EQ(other.update("members", plain.memberId, Json{{"email", "taken@example.org"}}), 0u);
    EXPECT_EQ(other.removeMember(plain.memberId), "42501");
    EXPECT_EQ(text("SELECT name FROM public.organizations WHERE id = $1", home), "FC Eins");
    // Without a cast to text PostgreSQL writes a boolean as t, not true.
    EXPECT_EQ(text("SELECT sync_deleted_at IS NULL FROM public.members WHERE id = $1", plain.memberId), "t");
}
