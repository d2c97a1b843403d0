// The console's reads and the one administrator notion on the local backend: the system
// administrator reads every club, a club member's token reads only its own club through the same
// operations, the system rows stay out of the lists, and legal and release writes are the system
// administrator's alone.

#include "backend_harness.h"
#include "domain_seed.h"
#include "signed_in_client.h"
#include "system_admin_seed.h"

#include "services/admin/supabase_admin_ops_service.h"
#include "support/coro_test.h"

#include "../admin_figures_check.h"

#include <supabase/client.h>
#include <supabase/errors.h>

#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// A fixed id, since SetUp inserts the pool's row itself and then seeds privateMember under the
// same id.
const std::string kPool = "00000000-0000-0000-0000-000000000999";

// Makes the id on the test's side, so a log and the audio row that refers to it can be inserted in
// turn without reading a generated id back.
std::string freshId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// The operations over a signed-in client of its own, as the console runs them.
class SignedInOps {
public:
    // Signs in with the member's own email and password, then stacks the row source and the
    // operations on that client, so what a read returns depends on who signed in.
    SignedInOps(BackendHarness &b, const SeededMember &member)
        : _client(signedInClient(b, QString::fromStdString(member.email), QString::fromStdString(member.password))) {
        supabase::SupabaseClient *client = _client.get();
        // The source gets a callback that asks for rest() instead of one fixed query object. It
        // captures the raw client pointer, which holds as long as _client owns the client.
        _rows = std::make_unique<SupabaseAdminRowSource>([client] { return client->rest(); });
        _ops = std::make_unique<SupabaseAdminOpsService>(*_rows);
    }
    SupabaseAdminOpsService &ops() { return *_ops; }
    supabase::SupabaseClient &client() { return *_client; }
    // The backend's error code, empty on success.
    std::string codeOf(supabase::PostgrestQuery query) {
        // Only a backend refusal becomes a code; another kind of exception passes through and
        // fails the test. The refusal expected in these tests is 42501, PostgreSQL's
        // insufficient_privilege.
        try {
            runTask(query.execute());
            return {};
        } catch (const supabase::BackendException &error) {
            return error.code().toStdString();
        }
    }

private:
    // The order of these three matters: they are destroyed from the bottom up, so the operations
    // go before the row source they were built on, and that goes before the client its callback
    // points to.
    std::unique_ptr<supabase::SupabaseClient> _client;
    std::unique_ptr<SupabaseAdminRowSource> _rows;
    std::unique_ptr<SupabaseAdminOpsService> _ops;
};

// Gives each test the same world: the system organisation, the private pool and two clubs, home
// and away, that hold the same number of rows each. The exact figures in the tests are sums over
// what SetUp inserts, so a row added there changes them.
class AdminConsoleBackendTest : public ::testing::Test {
protected:
    AdminConsoleBackendTest() : b(BackendHarness::instance()), seed(b) {}

    void SetUp() override {
        // Has to come before the inserts: the tests expect exact counts, which leftovers of an
        // earlier test would upset.
        seed.reset();
        b.sql("INSERT INTO public.organizations (id, organization_id, name, abbreviation, is_private_pool) "
              "VALUES ($1, 'private-accounts', 'Private Konten', 'PRV', true)",
              {kPool});
        seedSystemOrganization(b);
        // The names carry a check: the club choices are expected from Z to A, so SV Zwei comes
        // ahead of FC Eins, the reverse of the order of creation here.
        home = seed.organization("FC Eins", "21");
        away = seed.organization("SV Zwei", "22");
        admin = seedSystemAdministrator(b, seed);
        // lead and awayMember both hold the admin key, each in its own club, so a read that stops
        // at the club's border is not explained by a missing role. privateMember has no role at
        // all.
        lead = seed.member(home, "21-1", {seed.role(home, "Administrator", {"admin"})});
        awayMember = seed.member(away, "22-1", {seed.role(away, "Administrator", {"admin"})});
        privateMember = seed.member(kPool, "p-1");
        b.sql("UPDATE public.members SET account_type = 'private' WHERE id = $1", {privateMember.memberId});
        // Both clubs get the same rows, so the global figures are twice a club's and a member of
        // one club should see exactly half of each table.
        for (const std::string &club : {home, away}) {
            const std::string season = seed.season(club, "2026/27");
            const std::string game = seed.game(club, season);
            b.sql("INSERT INTO public.units (organization_id, name) VALUES ($1, 'Ordner')", {club});
            const std::string log = freshId();
            b.sql("INSERT INTO public.game_logs (id, game_id, message) VALUES ($1, $2, 'Einlass')", {log, game});
            b.sql("INSERT INTO public.game_log_audio (game_log_id, storage_path, file_size_bytes) "
                  "VALUES ($1, 'a.m4a', 300)",
                  {log});
            b.sql(
                "INSERT INTO public.game_todos (game_id, text, done) VALUES ($1, 'Prüfen', true), ($1, 'Offen', false)",
                {game});
            // The second file has size 0: it adds a row but no bytes. A club's cloud use is
            // therefore 1000 + 0 for the files and 300 for the log audio, 1300 in all.
            b.sql("INSERT INTO public.game_files (organization_id, game_id, file_path, file_size) "
                  "VALUES ($1, $2, 'f.jpg', 1000), ($1, $2, 'g.jpg', 0)",
                  {club, game});
        }
    }

    // Declared before seed, which is built from it; members are initialised in the order of
    // declaration.
    BackendHarness &b;
    DomainSeed seed;
    std::string home;
    std::string away;
    SeededMember admin;
    SeededMember lead;
    SeededMember awayMember;
    SeededMember privateMember;
};

} // namespace

// Compares the administrator's reads with the sums from SetUp. The deletion of away comes last
// because the expectations before it need both clubs.
TEST_F(AdminConsoleBackendTest, TheSystemAdministratorReadsEveryClubWithoutTheSystemRows) {
    SignedInOps console(b, admin);
    SupabaseAdminOpsService &ops = console.ops();
    // The pool is left out here as well as the system organisation, which leaves the two clubs.
    EXPECT_EQ(runTask(ops.countOrganizationsExcludingSystem()), 2);
    const std::vector<AdminOrganizationChoice> choices = runTask(ops.getOrganizationChoices());
    // Fatal on purpose: the lines below index into the list and must not run on a shorter one.
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].name, QStringLiteral("SV Zwei")) << "by name from Z to A";
    EXPECT_EQ(choices[1].name, QStringLiteral("FC Eins"));
    const std::vector<Json> raw = runTask(ops.getAllOrganizationsRawExcludingSystem());
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_FALSE(raw[0].contains("password_hash"));
    EXPECT_EQ(raw[0]["is_private_pool"], false);
    // Members of the system organisation are left out; the pool's members stay.
    EXPECT_EQ(runTask(ops.countMembersExcludingSystemOrg()), 3);
    const std::vector<AdminMember> members = runTask(ops.getAdminMembersOverview());
    // lead, awayMember and privateMember; the administrator, number 0-0, belongs to the system
    // organisation and is missing.
    ASSERT_EQ(members.size(), 3u);
    for (const AdminMember &member : members) {
        EXPECT_NE(member.memberNumber, QStringLiteral("0-0"));
        EXPECT_FALSE(member.organizationName.isEmpty());
    }
    EXPECT_EQ(runTask(ops.getAdminGamesOverview()).size(), 2u);
    EXPECT_EQ(runTask(ops.countRows(QStringLiteral("units"))), 2);

    const nlohmann::ordered_json club =
        runTask(ops.getAdminOrganizationStatisticsSummary(QString::fromStdString(away)));
    // Figures of away alone: its one member is awayMember, chat is 0 because SetUp writes no
    // messages, and cloudBytes is 1000 + 0 + 300.
    expectFigures(club, {{"games", 1},
                         {"members", 1},
                         {"units", 1},
                         {"seasons", 1},
                         {"logs", 1},
                         {"todos", 2},
                         {"todosDone", 1},
                         {"chat", 0},
                         {"cloudBytes", 1300}});
    const nlohmann::ordered_json all = runTask(ops.getAdminGlobalStatisticsSummary());
    // The three members include the pool's, although the pool is not among the two organisations;
    // cloud is 2 × 1300.
    expectFigures(all, {{"organizations", 2}, {"members", 3}, {"games", 2}, {"logs", 2}, {"cloud", 2600}});

    // A deleted club is a tombstone: no longer counted.
    b.sql("UPDATE public.organizations SET sync_deleted_at = now() WHERE id = $1", {away});
    EXPECT_EQ(runTask(ops.countOrganizationsExcludingSystem()), 1);
}

// Runs the same reads once as a club's administrator and once as a private member, and holds them
// against the system administrator's view of the same data.
TEST_F(AdminConsoleBackendTest, AClubMembersTokenReadsNoOtherClubThroughTheConsoleReads) {
    SignedInOps operatorView(b, admin);
    SupabaseAdminOpsService &operatorOps = operatorView.ops();
    for (const SeededMember *member : {&lead, &privateMember}) {
        SignedInOps console(b, *member);
        SupabaseAdminOpsService &ops = console.ops();
        const std::string who = member->email;
        // An upper bound: the point is that nothing foreign comes back, and the loops below check
        // whatever does.
        EXPECT_LE(runTask(ops.countOrganizationsExcludingSystem()), 1) << who;
        for (const AdminOrganizationChoice &choice : runTask(ops.getOrganizationChoices())) {
            // For the private member no club at all may appear; for lead only its own.
            EXPECT_EQ(choice.id.toStdString(), member == &lead ? home : std::string()) << who;
        }
        for (const AdminGame &game : runTask(ops.getAdminGamesOverview())) {
            EXPECT_EQ(game.organizationId.toStdString(), home) << who;
        }
        for (const AdminMember &row : runTask(ops.getAdminMembersOverview())) {
            // Compared with away rather than home, since the private member may see rows of the
            // pool.
            EXPECT_NE(row.organizationId.toStdString(), away) << who;
            EXPECT_NE(row.memberNumber, QStringLiteral("0-0")) << who;
        }
        const nlohmann::ordered_json other =
            runTask(ops.getAdminOrganizationStatisticsSummary(QString::fromStdString(away)));
        // The read of a foreign club does not fail, it gives zero for each key, as if the club had
        // no rows.
        for (const QString &key : SupabaseAdminOpsService::organizationStatisticsKeys()) {
            EXPECT_EQ(other[key.toStdString()], 0) << who << " " << key.toStdString();
        }
        const nlohmann::ordered_json all = runTask(ops.getAdminGlobalStatisticsSummary());
        EXPECT_LE(all["games"].get<int>(), member == &lead ? 1 : 0) << who;
        EXPECT_LE(all["cloud"].get<qint64>(), member == &lead ? 1300 : 0) << who;
        for (const char *table : {"units", "game_seasons", "game_logs", "game_todos", "game_files", "game_log_audio"}) {
            const QString name = QString::fromLatin1(table);
            const std::size_t own = runTask(ops.selectRows(QStringLiteral("id"), name)).size();
            const std::size_t every = runTask(operatorOps.selectRows(QStringLiteral("id"), name)).size();
            // Guards the next check: on an empty table, zero rows against half of zero would pass
            // and prove nothing.
            EXPECT_GT(every, 0u) << table;
            // Half, because home and away hold equal rows: of the four game_files the
            // administrator reads, lead gets two and the private member none.
            EXPECT_EQ(own, member == &lead ? every / 2 : 0u) << who << " reads " << table;
        }
    }
}

TEST_F(AdminConsoleBackendTest, ThePoolIsMarkedAndItsFlagIsNobodysToWrite) {
    // The migrated pool row carries the flag; a flag is never empty, so not-equal keeps every club.
    EXPECT_EQ(b.sql("SELECT is_nullable FROM information_schema.columns WHERE table_schema = 'public' "
                    "AND table_name = 'organizations' AND column_name = 'is_private_pool'")[0][0],
              std::optional<std::string>("NO"));
    std::string code;
    SignedInOps owner(b, lead);
    // lead is the administrator of this very club, so the refusal concerns the flag and not a
    // foreign row.
    code = owner.codeOf(owner.client()
                            .rest()
                            .from(QStringLiteral("organizations"))
                            .update(Json{{"is_private_pool", true}})
                            .eq(QStringLiteral("id"), QString::fromStdString(home)));
    EXPECT_EQ(code, "42501") << "the club's administrator cannot hide its club";
    // Read over the harness's own SQL, past the member's token, to show that the stored value did
    // not change.
    EXPECT_EQ(b.sql("SELECT is_private_pool::text FROM public.organizations WHERE id = $1", {home})[0][0],
              std::optional<std::string>("false"));
}

// Sends the same two inserts as a flagged club administrator and as the system administrator, so
// only the caller differs between refusal and success.
TEST_F(AdminConsoleBackendTest, LegalAndReleaseWritesAreTheSystemAdministratorsAlone) {
    // The old second notion, an app-metadata flag, grants nothing any more.
    b.sql("UPDATE auth.users SET raw_app_meta_data = raw_app_meta_data || '{\"service_admin\": true}' WHERE id = $1",
          {lead.userId});
    const auto release = [](SignedInOps &who) {
        return who.codeOf(who.client()
                              .rest()
                              .from(QStringLiteral("app_releases"))
                              .insert(Json{{"version", "9.9." + std::to_string(std::rand() % 1000)}}));
    };
    // The number falls between 50 and 1049, and is_current stays false so that the inserted row
    // does not claim to be the current terms.
    const auto legal = [](SignedInOps &who) {
        return who.codeOf(who.client()
                              .rest()
                              .from(QStringLiteral("legal_document_versions"))
                              .insert(Json{{"document_key", "terms"},
                                           {"language_code", "en"},
                                           {"version_number", 50 + std::rand() % 1000},
                                           {"file_name", "t.pdf"},
                                           {"is_current", false}}));
    };
    // Signed in after the flag was written, so that the session is one that began with the flag in
    // place.
    SignedInOps flagged(b, lead);
    EXPECT_EQ(release(flagged), "42501");
    EXPECT_EQ(legal(flagged), "42501");
    SignedInOps console(b, admin);
    EXPECT_EQ(release(console), "");
    EXPECT_EQ(legal(console), "");
    // Asks the rulebook directly as well, beside the writes that went through.
    EXPECT_EQ(b.sql("SELECT quorvel.action_held_by('read:admin_console', 'system_admin')::text")[0][0],
              std::optional<std::string>("true"));
}
