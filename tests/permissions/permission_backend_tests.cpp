// The permission services against the local backend: live role and game scope changes reach the
// member they concern and nobody outside the club; the screens decide by the server's set as it
// came; guest rights end with their code.

#include "backend_realtime/realtime_fixture.h"
#include "domain_seed.h"
#include "permission_device.h"
#include "seeded_club_test.h"
#include "signed_in_client.h"

#include "services/game_unified/game_unified_rights.h"
#include "services/gameday/gameday_rights.h"
#include "services/home/dashboard_game_rules.h"
#include "services/permissions/effective_permission_service.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/supabase/supabase_realtime_channel_source.h"
#include "support/coro_test.h"

#include <supabase/client.h>

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace quorvel::test {
namespace {

class PermissionBackendTest : public SeededClubTest {
protected:
    void SetUp() override {
        SeededClubTest::SetUp();
        org = seed.organization("FC Rights", "71");
        role = seed.role(org, "Protocol", {"gameday_protocol_edit"});
        steward = seed.member(org, "71-3", {role});
        otherOrg = seed.organization("SV Elsewhere", "72");
        stranger = seed.member(otherOrg, "72-1", {seed.role(otherOrg, "Chat", {"gameday_chat"})});
    }

    std::string org, otherOrg, role;
    SeededMember steward, stranger;
};

TEST_F(PermissionBackendTest, ARoleRevokedMidSessionReachesTheMemberAndNoOtherClub) {
    Device own(b, steward);
    Device foreign(b, stranger);
    runTask(own.permissions->initializeForMember(QString::fromStdString(steward.memberId), true));
    runTask(foreign.permissions->initializeForMember(QString::fromStdString(stranger.memberId), true));
    ASSERT_TRUE(own.permissions->effectiveSet().contains(QStringLiteral("can_log_events")));
    ASSERT_TRUE(waitUntil([&] { return own.joined() && foreign.joined(); }, std::chrono::seconds(20)));
    const int foreignCalls = foreign.backend->calls;
    const int ownCalls = own.backend->calls;

    b.sql("DELETE FROM public.member_roles WHERE member_id = $1", {steward.memberId});
    ASSERT_TRUE(waitUntil([&] { return !own.permissions->effectiveSet().contains(QStringLiteral("can_log_events")); },
                          std::chrono::seconds(20)));
    settle(std::chrono::milliseconds(1000));
    // One reload for the change; the other club heard nothing of it.
    EXPECT_EQ(own.backend->calls, ownCalls + 1);
    EXPECT_EQ(foreign.backend->calls, foreignCalls);
    EXPECT_TRUE(foreign.permissions->effectiveSet().contains(QStringLiteral("gameday_chat")));
}

TEST_F(PermissionBackendTest, ANarrowedGameScopeReachesTheMemberAtOnce) {
    Device own(b, steward);
    runTask(own.permissions->initializeForMember(QString::fromStdString(steward.memberId), true));
    ASSERT_TRUE(waitUntil([&] { return own.joined(); }, std::chrono::seconds(20)));
    int notices = 0;
    const auto listening = own.permissions->addListener([&notices] { ++notices; });
    const std::string game = seed.game(org, seed.season(org, "2026"));

    // Well within the 45 s poll: the scope's own channel carried it.
    const auto start = std::chrono::steady_clock::now();
    b.sql("INSERT INTO public.member_role_game_scopes (member_id, scope_mode, game_ids) "
          "VALUES ($1, 'selected', ARRAY[$2::uuid])",
          {steward.memberId, game});
    ASSERT_TRUE(waitUntil([&] { return notices > 0; }, std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const int afterNarrowing = notices;
    b.sql("UPDATE public.member_role_game_scopes SET game_ids = '{}' WHERE member_id = $1", {steward.memberId});
    EXPECT_TRUE(waitUntil([&] { return notices > afterNarrowing; }, std::chrono::seconds(10)));
    // The keys did not change: the scope's notice is not a reload of rights the member kept.
    EXPECT_TRUE(own.permissions->effectiveSet().contains(QStringLiteral("gameday_protocol_edit")));
    runTask(own.permissions->refreshActiveMember());
}

// Roles of one right each, and the demo club's steward, as the server's snapshot procedure answers
// them: the game day, the workspace and the home offer what that set allows and nothing the
// device would widen it to.
TEST_F(PermissionBackendTest, ScreensOfferWhatTheServersSetAllowsAndNoMore) {
    struct Case {
        const char *name;
        std::vector<std::string> keys;
        bool viewProtocol, logEntries, clearProtocol, exportPdf, protocolTabs, editGameData;
    };
    const Case cases[] = {
        {"protocol read only", {"can_read_protocol"}, true, false, false, false, true, false},
        {"PDF export only", {"can_export_protocol_pdf"}, true, false, false, true, true, false},
        {"stadium view only", {"gameday_stadium_view"}, false, false, false, false, false, false},
        {"game data read only", {"can_see_game_data"}, false, false, false, false, false, false},
        // The demo club's "Ordner".
        {"steward",
         {"default", "can_access_gameday", "gameday_stadium_view", "gameday_stadium_editor", "gameday_protocol_view",
          "gameday_protocol_edit", "gameday_chat", "gameday_location_share"},
         true,
         true,
         true,
         false,
         true,
         false},
    };
    int number = 10;
    // Each device stays until the end: its background refreshes may still answer after its checks.
    std::vector<std::unique_ptr<Device>> devices;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SeededMember member =
            seed.member(org, "71-" + std::to_string(number++), {seed.role(org, c.name, c.keys)});
        Device &device = *devices.emplace_back(std::make_unique<Device>(b, member));
        const QString id = QString::fromStdString(member.memberId);
        runTask(device.permissions->initializeForMember(id, true));
        const QStringList keys = runTask(device.permissions->getPermissions(id));
        ASSERT_FALSE(keys.isEmpty());

        GameDayRights day = computeGameDayRights(keys, std::nullopt);
        completeGameDayAccess(day, false);
        EXPECT_EQ(day.canViewProtocol, c.viewProtocol);
        EXPECT_EQ(day.canLogEvents, c.logEntries);
        EXPECT_EQ(day.canClearProtocol, c.clearProtocol);
        EXPECT_EQ(day.canEditGameData, c.editGameData);

        const GameUnifiedRights workspace = computeGameUnifiedRights(keys, std::nullopt, false);
        EXPECT_EQ(workspace.canEditProtocol, c.logEntries);
        EXPECT_EQ(workspace.canClearProtocol, c.clearProtocol);
        EXPECT_EQ(workspace.canExportProtocolPdf, c.exportPdf);
        const QList<int> tabs = computeVisibleTabKeys(workspace, false);
        EXPECT_EQ(tabs.contains(kTabProtocol), c.protocolTabs);
        EXPECT_EQ(tabs.contains(kTabPhotos), c.protocolTabs);

        // Finishing writes the games row: no one here may, so no one here is offered it.
        EXPECT_FALSE(resolveHomePermissionAccess(keys).canFinishGameday);
        // The service's own answer is the same rulebook's.
        EXPECT_EQ(runTask(device.permissions->mayDo(id, QStringLiteral("createGameLog"))), c.logEntries);
        EXPECT_EQ(runTask(device.permissions->mayDo(id, QStringLiteral("read:protocol_pdf"))), c.exportPdf);
        runTask(device.permissions->refreshActiveMember());
    }
}

class GuestPermissionBackendTest : public PermissionBackendTest {
protected:
    void SetUp() override {
        PermissionBackendTest::SetUp();
        game = seed.game(org, seed.season(org, "2026"));
        code = b.sql("INSERT INTO public.game_invite_codes (organization_id, game_id, code, permissions) "
                     "VALUES ($1, $2, 'GAST-1', '{\"chat\": true, \"stadium_view\": \"true\", \"drop_tables\": true}') "
                     "RETURNING id",
                     {org, game})[0][0]
                   .value();
        b.sql("INSERT INTO public.game_guest_access (organization_id, game_id, invite_code_id, member_id) "
              "VALUES ($1, $2, $3, $4)",
              {org, game, code, stranger.memberId});
    }
    HttpReply ask(const SeededMember &as, const std::string &memberId) {
        BackendHttp c(b.url(), b.anonKey());
        c.setBearer(as.accessToken);
        return c.sendJson("POST", "/rest/v1/rpc/get_game_guest_permissions",
                          {{"p_member_id", memberId}, {"p_game_id", game}});
    }

    std::string game, code;
};

TEST_F(GuestPermissionBackendTest, TheGuestGetsKnownKeysWithOnlyTheBooleanTrueGranted) {
    auto reply = ask(stranger, stranger.memberId);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const BackendJson map = reply.json();
    ASSERT_TRUE(map.is_object());
    EXPECT_EQ(map.size(), 18u);
    EXPECT_TRUE(map.at("chat").get<bool>());
    EXPECT_FALSE(map.at("stadium_view").get<bool>());
    EXPECT_FALSE(map.contains("drop_tables"));
    // Nobody learns another member's guest rights; an anonymous caller may not ask at all.
    for (const auto &[as, of] : {std::pair{&steward, &stranger}, std::pair{&steward, &steward}}) {
        auto other = ask(*as, of->memberId);
        EXPECT_EQ(other.status, 200) << other.body.toStdString();
        EXPECT_TRUE(other.json().is_null()) << other.body.toStdString();
    }
    BackendHttp anonymous(b.url(), b.anonKey());
    EXPECT_GE(anonymous
                  .sendJson("POST", "/rest/v1/rpc/get_game_guest_permissions",
                            {{"p_member_id", stranger.memberId}, {"p_game_id", game}})
                  .status,
              400);
}

// A guest's member row belongs to another club; its presence on its game's match day is still
// its own to write, as the app writes it (an upsert on the row's key), and nobody else's.
TEST_F(GuestPermissionBackendTest, TheGuestWritesItsOwnPresenceInItsGameOnly) {
    const std::string otherGame = seed.game(org, seed.season(org, "2027"));
    const auto upsert = [&](const SeededMember &as, const std::string &gameId, const std::string &memberId,
                            const char *session) -> std::string {
        auto client = signedInClient(b, as);
        Json row = Json::object();
        row["organization_id"] = org;
        row["game_id"] = gameId;
        row["member_id"] = memberId;
        row["session_id"] = session;
        row["logged_in_at"] = "2026-12-27T23:30:00Z";
        row["last_activity_at"] = "2026-12-27T23:30:00Z";
        auto query = client->from(QStringLiteral("member_gameday_presence"))
                         .upsert(row, QStringLiteral("organization_id,game_id,member_id,session_id"));
        try {
            auto running = query.execute();
            runTask(std::move(running));
            return "ok";
        } catch (const std::exception &error) {
            return std::string("refused: ") + error.what();
        }
    };
    EXPECT_EQ(upsert(stranger, game, stranger.memberId, "g1"), "ok");
    EXPECT_EQ(upsert(stranger, game, stranger.memberId, "g1"), "ok"); // again: the update path
    EXPECT_EQ(upsert(steward, game, steward.memberId, "s1"), "ok");
    // Not for another member, not in a game the code does not open, not after the access ended.
    EXPECT_NE(upsert(stranger, game, steward.memberId, "g2"), "ok");
    EXPECT_NE(upsert(stranger, otherGame, stranger.memberId, "g3"), "ok");
    b.sql("UPDATE public.game_guest_access SET revoked_at = now()");
    EXPECT_NE(upsert(stranger, game, stranger.memberId, "g4"), "ok");
    EXPECT_EQ(b.sql("SELECT string_agg(session_id, ',' ORDER BY session_id) FROM public.member_gameday_presence")[0][0],
              std::optional<std::string>("g1,s1"));
}

// Who wrote a game's entries, by name, for whoever reads its protocol: the guest (who cannot read
// the club's members) sees the club's reporters, the club sees its guest; without the protocol
// right nothing, and no name of anyone who wrote nothing.
TEST_F(GuestPermissionBackendTest, ReadersOfTheProtocolGetTheNamesOfItsReporters) {
    b.sql("INSERT INTO public.game_logs (game_id, member_id, message) VALUES ($1, $2, 'Lage ruhig'), "
          "($1, $3, 'Gast am Tor 3'), ($1, NULL, 'Anpfiff')",
          {game, steward.memberId, stranger.memberId});
    const auto names = [&](const SeededMember &as) {
        auto client = signedInClient(b, as);
        auto call = client->rpc(QStringLiteral("get_game_reporter_names"), Json{{"p_game_id", game}});
        auto running = call.execute();
        const Json answer = runTask(std::move(running)).data;
        std::map<std::string, std::string> byId;
        for (const Json &row : answer) {
            byId[row.at("member_id").get<std::string>()] = row.at("name").get<std::string>();
        }
        return byId;
    };
    const auto nameOf = [&](const SeededMember &member) {
        return b.sql("SELECT first_name || ' ' || last_name FROM public.members WHERE id = $1", {member.memberId})[0][0]
            .value_or("");
    };
    const std::map<std::string, std::string> both = {{steward.memberId, nameOf(steward)},
                                                     {stranger.memberId, nameOf(stranger)}};
    EXPECT_EQ(names(steward), both);
    // The guest's code opens chat only: no protocol, no names; with "protocol_view" the club's too.
    EXPECT_TRUE(names(stranger).empty());
    b.sql("UPDATE public.game_invite_codes SET permissions = '{\"protocol_view\": true}'");
    EXPECT_EQ(names(stranger), both);
}

TEST_F(GuestPermissionBackendTest, AccessEndsWithItsCode) {
    for (const char *ending :
         {"UPDATE public.game_invite_codes SET expires_at = now() - interval '1 minute'",
          "UPDATE public.game_invite_codes SET is_active = false",
          "UPDATE public.game_guest_access SET revoked_at = now()",
          "UPDATE public.game_guest_access SET is_active = false", "DELETE FROM public.game_guest_access"}) {
        SCOPED_TRACE(ending);
        b.sql("UPDATE public.game_invite_codes SET expires_at = NULL, is_active = true");
        b.sql("UPDATE public.game_guest_access SET revoked_at = NULL, is_active = true");
        if (b.sql("SELECT count(*) FROM public.game_guest_access WHERE sync_deleted_at IS NULL")[0][0] == "0") {
            b.sql("INSERT INTO public.game_guest_access (organization_id, game_id, invite_code_id, member_id) "
                  "VALUES ($1, $2, $3, $4)",
                  {org, game, code, stranger.memberId});
        }
        ASSERT_TRUE(ask(stranger, stranger.memberId).json().is_object());
        b.sql(ending);
        auto reply = ask(stranger, stranger.memberId);
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.json().is_null()) << reply.body.toStdString();
    }
}

TEST_F(GuestPermissionBackendTest, AGuestWithAnExpiredCodeLosesTheStoredMapAndTheGamesMedia) {
    Device guest(b, stranger);
    guest.prefs.setString(QStringLiteral("account_type"), QStringLiteral("private"));
    const QString member = QString::fromStdString(stranger.memberId);
    const QString gameId = QString::fromStdString(game);
    const auto first = runTask(guest.guests->getGuestPermissions(member, gameId));
    ASSERT_TRUE(guestGrants(first, QStringLiteral("chat")));
    ASSERT_TRUE(runTask(guest.snapshots->getGuestPermissions(guest.backend->currentUserId(), gameId, member)));

    b.sql("UPDATE public.game_invite_codes SET expires_at = now() - interval '1 second'");
    EXPECT_FALSE(runTask(guest.guests->getGuestPermissions(member, gameId)));
    EXPECT_FALSE(runTask(guest.snapshots->getGuestPermissions(guest.backend->currentUserId(), gameId, member)));
    EXPECT_EQ(guest.clearedGames, QStringList{gameId});
}

} // namespace
} // namespace quorvel::test
