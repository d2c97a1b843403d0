// The change history of a game on the local backend: the triggers record the game's rows, the
// list answers newest first in bounded pages, only an archived entry the caller may write is
// restorable, and a member without the audit right, a member of another club and an anonymous
// caller get neither the history nor a restore.

#include "backend_harness.h"
#include "domain_seed.h"
#include "seeded_club_test.h"
#include "signed_in_client.h"

#include "services/media/game_audit_reads.h"
#include "services/supabase/supabase_service.h"
#include "support/coro_test.h"

#include <supabase/errors.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class GameAuditBackendTest : public SeededClubTest {
protected:
    void SetUp() override {
        SeededClubTest::SetUp();
        org = seed.organization("FC Audit", "81");
        lead = seed.member(org, "81-1", {seed.role(org, "Lead", {"game_audit_view", "game_manage_protocol"})});
        reader = seed.member(org, "81-2", {seed.role(org, "Reader", {"game_audit_view"})});
        steward = seed.member(org, "81-3", {seed.role(org, "Steward", {"gameday_protocol_edit"})});
        const std::string otherOrg = seed.organization("SV Elsewhere", "82");
        stranger =
            seed.member(otherOrg, "82-1", {seed.role(otherOrg, "Lead", {"game_audit_view", "game_manage_protocol"})});
        game = seed.game(org, seed.season(org, "2026"));
        log = b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, 'Pyro im Block C') RETURNING id",
                    {game})[0][0]
                  .value();
    }

    HttpReply rpc(const SeededMember *as, const char *name, const BackendJson &body) {
        BackendHttp c(b.url(), b.anonKey());
        if (as) {
            c.setBearer(as->accessToken);
        }
        return c.sendJson("POST", QStringLiteral("/rest/v1/rpc/") + QLatin1String(name), body);
    }
    BackendJson list(const SeededMember &as, int offset = 0, int limit = 100) {
        auto reply = rpc(&as, "list_game_audit", {{"p_game_id", game}, {"p_offset", offset}, {"p_limit", limit}});
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.json();
    }

    std::string org, game, log;
    SeededMember lead, reader, steward, stranger;
};

TEST_F(GameAuditBackendTest, ArchiveAndRestoreAreRecordedNewestFirst) {
    BackendJson rows = list(lead);
    ASSERT_TRUE(rows.is_array());
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0]["table_name"], "game_logs");
    EXPECT_EQ(rows[0]["operation"], "INSERT");
    EXPECT_EQ(rows[0]["row_pk"], log);
    EXPECT_TRUE(rows[0]["old_data"].is_null());
    EXPECT_EQ(rows[0]["new_data"]["message"], "Pyro im Block C");
    EXPECT_EQ(rows[0]["restorable"], false);
    EXPECT_TRUE(rows[0]["attachments"]["files"].is_array());

    auto archived = rpc(&lead, "game_log_archive_delete", {{"p_log_id", log}});
    ASSERT_LT(archived.status, 300) << archived.body.toStdString();
    rows = list(lead);
    EXPECT_EQ(rows[0]["operation"], "ARCHIVE");
    EXPECT_EQ(rows[0]["restorable"], true);
    // The reader may see the history but not write the protocol: nothing is restorable for them.
    EXPECT_EQ(list(reader)[0]["restorable"], false);
    auto refused = rpc(&reader, "game_log_archive_restore", {{"p_log_id", log}});
    EXPECT_GE(refused.status, 400) << refused.body.toStdString();
    EXPECT_EQ(b.sql("SELECT deleted_at IS NOT NULL FROM public.game_logs WHERE id = $1", {log})[0][0], "t");

    auto restored = rpc(&lead, "game_log_archive_restore", {{"p_log_id", log}});
    ASSERT_LT(restored.status, 300) << restored.body.toStdString();
    rows = list(lead);
    EXPECT_EQ(rows[0]["operation"], "RESTORE");
    EXPECT_EQ(rows[1]["operation"], "ARCHIVE");
    // Once back, the archive row offers no restore any more.
    EXPECT_EQ(rows[1]["restorable"], false);

    // Pages are bounded whatever the client asks for.
    for (int i = 0; i < 120; ++i) {
        b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, 'Eintrag')", {game});
    }
    EXPECT_EQ(list(lead, 0, 100000).size(), 100u);
    EXPECT_EQ(list(lead, -5, 1).size(), 1u);
    EXPECT_EQ(list(lead, 0, 1)[0]["id"], list(lead)[0]["id"]);
}

// The history as the screen gets it: the procedure's rows read into entries, the archive
// restorable with the log entry it brings back, and a member without the right refused.
TEST_F(GameAuditBackendTest, TheAppReadsTheProceduresPagesAsEntries) {
    const auto pageAs = [&](const SeededMember &member, int offset, int limit) {
        const std::unique_ptr<supabase::SupabaseClient> client = signedInClient(b, member);
        SupabaseService::Dependencies deps;
        deps.client = client.get();
        SupabaseService gateway(deps);
        GameAuditReads reads(gateway);
        return runTask(reads.listGameAudit(QString::fromStdString(game), offset, limit));
    };
    ASSERT_LT(rpc(&lead, "game_log_archive_delete", {{"p_log_id", log}}).status, 300);
    b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, 'Zweiter Eintrag')", {game});

    const GameAuditPage page = pageAs(lead, 0, 100);
    ASSERT_EQ(page.answered, int(page.entries.size()));
    ASSERT_GE(page.entries.size(), 3u);
    const GameAuditEntry &newest = page.entries[0];
    EXPECT_EQ(newest.tableName, QStringLiteral("game_logs"));
    EXPECT_EQ(newest.operation, QStringLiteral("INSERT"));
    EXPECT_EQ(newest.newData["message"], "Zweiter Eintrag");
    EXPECT_TRUE(newest.oldData.is_null());
    EXPECT_FALSE(newest.restorableFlag);
    EXPECT_TRUE(newest.id && !newest.id->isEmpty());
    EXPECT_TRUE(Timestamp::tryParse(newest.createdAt)) << newest.createdAt.toStdString();
    const GameAuditEntry &archived = page.entries[1];
    EXPECT_EQ(archived.operation, QStringLiteral("ARCHIVE"));
    EXPECT_TRUE(archived.restorableFlag);
    EXPECT_EQ(archived.rowKey, QString::fromStdString(log));
    EXPECT_EQ(archived.oldData["message"], "Pyro im Block C");

    const GameAuditPage first = pageAs(lead, 1, 1);
    ASSERT_EQ(first.entries.size(), 1u);
    EXPECT_EQ(first.entries[0].id, archived.id);

    try {
        pageAs(steward, 0, 100);
        ADD_FAILURE() << "a member without the right read the history";
    } catch (const supabase::BackendException &refused) {
        EXPECT_EQ(refused.code(), QStringLiteral("42501"));
    }
}

TEST_F(GameAuditBackendTest, NoRightNoHistory) {
    EXPECT_EQ(rpc(&lead, "can_view_game_audit", {{"p_game_id", game}}).json(), true);
    for (const SeededMember *as : {&steward, &stranger}) {
        EXPECT_EQ(rpc(as, "can_view_game_audit", {{"p_game_id", game}}).json(), false);
        auto reply = rpc(as, "list_game_audit", {{"p_game_id", game}, {"p_offset", 0}, {"p_limit", 100}});
        EXPECT_GE(reply.status, 400) << reply.body.toStdString();
        EXPECT_EQ(reply.json().value("code", ""), "42501") << reply.body.toStdString();
    }
    auto anonymous = rpc(nullptr, "list_game_audit", {{"p_game_id", game}, {"p_offset", 0}, {"p_limit", 100}});
    EXPECT_GE(anonymous.status, 400);
    // The history itself is out of the API's reach.
    BackendHttp c(b.url(), b.anonKey());
    c.setBearer(lead.accessToken);
    EXPECT_GE(c.send("GET", "/rest/v1/game_audit_entries?select=*").status, 400);
    // Another club's lead cannot restore this club's entry.
    rpc(&lead, "game_log_archive_delete", {{"p_log_id", log}});
    EXPECT_GE(rpc(&stranger, "game_log_archive_restore", {{"p_log_id", log}}).status, 400);
    EXPECT_EQ(b.sql("SELECT deleted_at IS NOT NULL FROM public.game_logs WHERE id = $1", {log})[0][0], "t");
}

} // namespace
