#include "gateway_fixture.h"

#include "platform/preferences_store.h"
#include "services/session_mutation_scope.h"
#include "services/supabase/catalogue_operations.h"
#include "services/supabase/game_chat_operations.h"
#include "services/supabase/game_log_audio_operations.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/game_phase_operations.h"
#include "services/supabase/game_task_operations.h"
#include "services/supabase/gameday_mutation_operations.h"
#include "services/supabase/legal_consent_operations.h"
#include "services/supabase/legal_document_operations.h"
#include "services/supabase/organization_logo_operations.h"
#include "services/supabase/organization_member_operations.h"
#include "services/supabase/role_permission_operations.h"
#include "services/supabase/stadium_map_operations.h"
#include "services/supabase/stadium_position_operations.h"
#include "services/supabase/system_operations.h"
#include "services/supabase/two_leg_tie_operations.h"

#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class SessionScopeTest : public GatewayFixture {
protected:
    supabase::HttpRequest requestTo(const QUrl &url, const QByteArray &headerName, const QByteArray &bearer) {
        supabase::HttpRequest request;
        request.url = url;
        if (!headerName.isEmpty()) {
            request.setHeader(headerName, "Bearer " + bearer);
        }
        return request;
    }
    SessionScopePtr flagScope(std::shared_ptr<bool> active, const QString &token) {
        return std::make_shared<const SessionMutationScope>([active] { return *active; }, token,
                                                            SessionMutationScope::originOf(server.url()));
    }
};

} // namespace

TEST_F(SessionScopeTest, TransportJudgesEachRequestByItsScope) {
    server.setHandler(
        [](const RecordedRequest &) { return CannedResponse::json(200, nlohmann::ordered_json::array()); });
    auto active = std::make_shared<bool>(true);
    const auto scope = flagScope(active, "tok-a");
    const QUrl other(QStringLiteral("http://127.0.0.2:%1/rest/v1/units").arg(server.port()));
    const QUrl own = server.url().resolved(QUrl("/rest/v1/units"));

    // Outside a scope anything passes.
    EXPECT_EQ(runTask(scopedHttp->sendIn(requestTo(own, {}, {}), nullptr)).status, 200);
    // The header is found in either case of its name.
    EXPECT_EQ(runTask(scopedHttp->sendIn(requestTo(own, "Authorization", "tok-a"), scope)).status, 200);
    EXPECT_EQ(runTask(scopedHttp->sendIn(requestTo(own, "authorization", "tok-a"), scope)).status, 200);
    const int sent = static_cast<int>(server.requests().size());
    struct Refused {
        QUrl url;
        QByteArray header;
        QByteArray token;
    };
    const Refused refused[] = {
        {own, "Authorization", "tok-b"},
        {own, {}, {}},
        {own, "Authorization", "anon-key"},
        {other, "Authorization", "tok-a"},
    };
    for (const auto &row : refused) {
        EXPECT_THROW(runTask(scopedHttp->sendIn(requestTo(row.url, row.header, row.token), scope)),
                     SessionMutationInterrupted);
    }
    *active = false;
    EXPECT_THROW(runTask(scopedHttp->sendIn(requestTo(own, "Authorization", "tok-a"), scope)),
                 SessionMutationInterrupted);
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(SessionScopeTest, ResponseArrivingAfterASwitchIsDiscarded) {
    auto active = std::make_shared<bool>(true);
    const auto scope = flagScope(active, "tok-a");
    server.setHandler([active](const RecordedRequest &) {
        *active = false; // the account switches while the request is with the server
        return CannedResponse::json(200, nlohmann::ordered_json::array({{{"id", "u"}}}));
    });
    const QUrl own = server.url().resolved(QUrl("/rest/v1/units"));
    EXPECT_THROW(runTask(scopedHttp->sendIn(requestTo(own, "Authorization", "tok-a"), scope)),
                 SessionMutationInterrupted);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(SessionScopeTest, ScopedWriteAfterAnAccountSwitchIsNotSent) {
    signIn("user-a", "tok-a");
    const auto scope = gateway->scopeForCurrentSession();
    EXPECT_TRUE(scope->isActive());

    server.enqueue(CannedResponse::json(201, nlohmann::ordered_json::array({{{"id", "g1"}}})));
    auto first = gateway->rest(scope).from("games").insert(Json{{"id", "g1"}}).select("id");
    EXPECT_EQ(runTask(first.execute()).data.size(), 1u);
    EXPECT_EQ(server.requests().last().header("authorization"), "Bearer tok-a");

    signIn("user-b", "tok-b");
    const int before = static_cast<int>(server.requests().size());
    EXPECT_FALSE(scope->isActive());
    auto second = gateway->rest(scope).from("games").insert(Json{{"id", "g2"}}).select("id");
    EXPECT_THROW(runTask(second.execute()), SessionMutationInterrupted);
    EXPECT_EQ(server.requests().size(), before);
    // Unscoped traffic of the new account goes on.
    server.enqueue(CannedResponse::json(200, nlohmann::ordered_json::array()));
    auto unscoped = gateway->rest().from("games").select();
    EXPECT_NO_THROW(runTask(unscoped.execute()));
}

TEST(SessionMutationScopeRun, ChecksBeforeAndAfterTheBody) {
    bool active = false;
    SessionMutationScope scope([&active] { return active; }, "t", "http://h:80");
    bool started = false;
    auto body = [&started]() -> QCoro::Task<int> {
        started = true;
        co_return 1;
    };
    EXPECT_THROW(runTask(scope.run<int>(body)), SessionMutationInterrupted);
    EXPECT_FALSE(started);

    active = true;
    EXPECT_EQ(runTask(scope.run<int>(body)), 1);
    auto switching = [&active]() -> QCoro::Task<int> {
        active = false;
        co_return 2;
    };
    try {
        runTask(scope.run<int>(switching));
        FAIL();
    } catch (const SessionMutationInterrupted &e) {
        EXPECT_EQ(e.message(), "Kontowechsel während der Synchronisation. Die Aktion bleibt beim ursprünglichen "
                               "Konto vorgemerkt.");
    }
}

namespace {

// The catalogue's collaborators answer without the backend, so only the write itself is sent.
class QuietCollaborators final : public CatalogueCollaborators {
public:
    QCoro::Task<Organization> getOrganization(QString) override { co_return Organization{}; }
    QCoro::Task<Organization> getOrganizationByUuid(QString) override { co_return Organization{}; }
    QCoro::Task<void> upsertCompetitionInCache(QString, Competition) override { co_return; }
    QCoro::Task<void> removeCompetitionFromCache(QString, QString) override { co_return; }
    QCoro::Task<void> updateCompetitionNameInCache(QString, QString, QString) override { co_return; }
    QCoro::Task<void> setCachedList(QString, Json) override { co_return; }
    QCoro::Task<std::optional<Json>> getCachedList(QString) override { co_return std::nullopt; }
};

template <typename T> QCoro::Task<void> discard(QCoro::Task<T> task) {
    co_await task;
}

} // namespace

TEST_F(SessionScopeTest, EveryOperationGroupRefusesAScopedWriteAfterAnAccountSwitch) {
    signIn("user-a", "tok-a");
    const SessionScopePtr scope = gateway->scopeForCurrentSession();
    signIn("user-b", "tok-b");

    QTemporaryDir dir;
    PreferencesStore prefs(dir.filePath("prefs.json"));
    auto &gw = *gateway;
    GameOperations games(
        gw, [](QString) -> QCoro::Task<Organization> { co_return Organization{}; }, &clock);
    GameLogOperations logs(gw, games, nullptr, &clock);
    GamePhaseOperations phases(gw, games, logs, &clock);
    GamedayMutationOperations procedures(gw);
    GameChatOperations chat(gw, {&clock, nullptr, nullptr});
    GameTaskOperations tasks(gw, &prefs);
    GameLogAudioOperations audio(gw, nullptr, &clock);
    QuietCollaborators collaborators;
    SupabaseCatalogService catalogue(gw, collaborators, &clock);
    SupabaseStadiumPositionService positions(gw, nullptr, &clock);
    SupabaseStadiumMapService maps(gw, nullptr, &clock);
    SupabaseOrganizationContentService legal(gw, nullptr, &clock);
    LegalConsentOperations consents(
        gw, [](QString) -> QCoro::Task<QList<LegalDocumentVersion>> { co_return QList<LegalDocumentVersion>{}; },
        &clock);
    SupabaseOrganizationMemberService::Dependencies memberDeps;
    memberDeps.gateway = &gw;
    memberDeps.preferences = &prefs;
    memberDeps.clock = &clock;
    SupabaseOrganizationMemberService members(memberDeps);
    OrganizationLogoOperations logos(gw, &clock);
    SupabaseRolePermissionService::Dependencies roleDeps;
    roleDeps.gateway = &gw;
    roleDeps.clock = &clock;
    SupabaseRolePermissionService roles(roleDeps);
    SupabaseSystemService system(gw, nullptr, &clock);
    TwoLegTieOperations ties(gw, [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("o"); });
    LegalDocumentVersion version;
    version.id = QStringLiteral("v1");
    version.documentKey = QStringLiteral("terms");
    version.languageCode = QStringLiteral("de");

    struct Write {
        const char *what;
        std::function<QCoro::Task<void>()> run;
    };
    const Write writes[] = {
        {"game update (REST)",
         [&] {
             return games.updateGameOrThrow("g1", Json{{"notes", "n"}}, scope);
         }},
        {"game phase (REST)", [&] { return phases.markScheduled("g1", scope); }},
        {"game log delete (procedure)", [&] { return logs.deleteGameLog("l1", scope); }},
        {"full reset (plain procedure)",
         [&] { return discard(procedures.applyFullGameResetMutation("g1", "m1", scope)); }},
        {"unit layout (retried procedure)",
         [&] { return procedures.saveGameUnitLayout("g1", Json::array(), "m1", scope); }},
        {"chat message delete (REST)", [&] { return chat.deleteChatMessage("c1", scope); }},
        {"task delete (REST)", [&] { return tasks.deleteGameTodo("t1", scope); }},
        {"audio upload (storage)", [&] { return discard(audio.uploadGameLogAudio("RIFF", "g1", "l1", {}, scope)); }},
        {"unit delete (REST)", [&] { return catalogue.deleteUnit("u1", scope); }},
        {"position delete (REST)", [&] { return positions.deleteStadiumLocation("p1", scope); }},
        {"instruction PDF delete (storage)", [&] { return positions.deleteInstructionPdf("p1", "o/p.pdf", scope); }},
        {"map upload (storage)", [&] { return discard(maps.uploadStadiumMap("PNG", "m.png", "org1", scope)); }},
        {"legal version delete (REST)", [&] { return legal.deleteLegalDocumentVersion(version, scope); }},
        {"consent revoke (REST)",
         [&] { return consents.revokeMemberLegalConsent("terms_accepted_at", "de", "m1", scope); }},
        {"member delete (REST)", [&] { return members.deleteMember("m1", scope); }},
        {"logo upload (storage)", [&] { return discard(logos.uploadOrganizationLogo("PNG", "l.png", "org1", scope)); }},
        {"role removal (REST)", [&] { return roles.removeRoleFromMember("m1", "r1", scope); }},
        {"presence (REST)", [&] { return system.removeMemberPresence("g1", "m1", "s1", scope); }},
        {"store sync (server function)", [&] { return system.syncAppReleaseStoreStatus("r1", scope); }},
        {"two-leg tie (procedure)",
         [&] {
             return discard(ties.createTwoLegGameTie("c1", Json::object(), Json::object(), "org1", "s1", {}, scope));
         }},
    };
    for (const Write &write : writes) {
        SCOPED_TRACE(write.what);
        const auto before = server.requests().size();
        EXPECT_THROW(runTask(write.run()), SessionMutationInterrupted);
        EXPECT_EQ(server.requests().size(), before);
    }
    EXPECT_TRUE(outbox->added.empty());
}
