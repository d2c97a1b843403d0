/*
 * Checks that work begun for one account neither reaches the server nor yields a result once
 * another account is signed in. A scope joins a token, a server origin and a test of whether it is
 * still active; the HTTP transport compares a scoped request with it before sending and looks
 * again when the answer arrives. The tests climb from the bare transport to REST queries, the
 * scope's run wrapper and the operation groups built at startup. The opposite case is covered as
 * well: storage and function writes do go out while their account is signed in.
 */
#include "gateway_fixture.h"

#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "services/accounts/session_mutation_scope.h"
#include "services/offline_data/cache_service.h"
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
#include "startup/operation_groups.h"

#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class SessionScopeTest : public GatewayFixture {
protected:
    // An empty header name leaves the request without a token. The name is passed on as given, so
    // that a test can vary its letter case.
    supabase::HttpRequest requestTo(const QUrl &url, const QByteArray &headerName, const QByteArray &bearer) {
        supabase::HttpRequest request;
        request.url = url;
        if (!headerName.isEmpty()) {
            request.setHeader(headerName, "Bearer " + bearer);
        }
        return request;
    }
    // Builds a scope whose activity the test switches by hand, without a real sign-in. The
    // predicate shares ownership of the flag, so a server handler can hold the same flag and lower
    // it while a request is open.
    SessionScopePtr flagScope(std::shared_ptr<bool> active, const QString &token) {
        return std::make_shared<const SessionMutationScope>([active] { return *active; }, token,
                                                            SessionMutationScope::originOf(server.url()));
    }
};

} // namespace

// The handler answers everything with 200, so a thrown interruption can only come from the check
// on the client's side, and an unchanged request count shows that the refused requests never left.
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
    // Each row departs from the accepted request in one point: another account's token, no token,
    // the API key in the token's place, or the right token sent to a foreign host.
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
    // This is the very request that passed above; only the flag has changed.
    EXPECT_THROW(runTask(scopedHttp->sendIn(requestTo(own, "Authorization", "tok-a"), scope)),
                 SessionMutationInterrupted);
    EXPECT_EQ(server.requests().size(), sent);
}

// The check before sending passes, as the flag is still true then. The handler lowers it, so the
// look at the answer has to throw although the status is 200. The count of 1 shows that the
// request did go out and that only its result was dropped.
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

// One scope is used on both sides of the switch: its first insert goes out with user-a's token,
// its second is refused. The count is taken after the second sign-in, since that sends a request
// too.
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

// An inactive scope must not even call the body, which started shows. In the last case the body
// itself lowers the flag and returns 2; the check afterwards discards that result and throws, so a
// caller cannot take it for a success under the wrong account.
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

// Lets writes with different result types share one list of void tasks. Errors still get through,
// because co_await rethrows them, and taking the task by value keeps it alive in this coroutine
// until it has finished.
template <typename T> QCoro::Task<void> discard(QCoro::Task<T> task) {
    co_await task;
}

// One scoped write of an operation group.
struct Write {
    // Goes into the trace, so that a failure inside the loop names its operation.
    const char *what;
    // Nothing is sent when the list is built; the write starts when this is called.
    std::function<QCoro::Task<void>()> run;
};

// Sets only the id, key and language, and leaves the other fields at their defaults.
LegalDocumentVersion termsVersion() {
    LegalDocumentVersion version;
    version.id = QStringLiteral("v1");
    version.documentKey = QStringLiteral("terms");
    version.languageCode = QStringLiteral("de");
    return version;
}

// The writes of the groups that send through the object storage or the server functions.
std::vector<Write> storageAndFunctionWrites(OperationGroups &ops, const SessionScopePtr &scope) {
    // Each entry refers to the groups by reference, so they must outlive the list, but holds its
    // own copy of the scope pointer. Two tests use the list with opposite expectations: after a
    // switch each write is refused, before one each has to reach its endpoint.
    return {
        {"legal version upload (storage)",
         [&ops, scope] {
             return discard(ops.legalDocuments.uploadLegalDocumentVersion("%PDF", "terms", "t.pdf", "de", std::nullopt,
                                                                          "AGB", scope));
         }},
        {"logo upload (storage)",
         [&ops, scope] {
             return discard(ops.organizationLogos.uploadOrganizationLogo("PNG", "l.png", "org1", scope));
         }},
        {"logo delete (storage)",
         [&ops, scope] { return ops.organizationLogos.deleteOrganizationLogo("org_icons/org1/l.png", scope); }},
        {"instruction PDF upload (storage)",
         [&ops, scope] {
             return discard(ops.stadiumPositions.uploadInstructionPdf("%PDF", "p.pdf", "p1", "org1", scope));
         }},
        {"instruction PDF delete (storage)",
         [&ops, scope] { return ops.stadiumPositions.deleteInstructionPdf("p1", "o/p.pdf", scope); }},
        {"map upload (storage)",
         [&ops, scope] { return discard(ops.stadiumMaps.uploadStadiumMap("PNG", "m.png", "org1", scope)); }},
        {"map delete (storage)",
         [&ops, scope] { return ops.stadiumMaps.deleteStadiumMap("stadium_maps/o/m.png", scope); }},
        {"store sync (server function)", [&ops, scope] { return ops.system.syncAppReleaseStoreStatus("r1", scope); }},
    };
}

// The composition root's own groups over the fixture's gateway.
class RootGroupsScopeTest : public SessionScopeTest {
protected:
    // The order is needed: prefs takes its file from dir, and session and cache are built on
    // prefs. Destruction runs the other way, so the directory is removed after its users are gone.
    QTemporaryDir dir;
    PreferencesStore prefs{dir.filePath("prefs.json")};
    AccountSession session{prefs};
    CacheService cache{prefs, clock};
    std::unique_ptr<OperationGroups> ops;

    // The base SetUp comes first, because the groups are built on the fixture's gateway.
    void SetUp() override {
        SessionScopeTest::SetUp();
        ops = std::make_unique<OperationGroups>(*gateway, prefs, session, cache, clock);
    }
    // Drops the groups while the gateway, preferences and cache they were built on still exist.
    void TearDown() override { ops.reset(); }
};

} // namespace

// The scope is taken under user-a and used after user-b signed in, so the transport would have a
// valid session but not the one the write belongs to. The list mixes REST calls, procedures,
// storage and a server function, since each takes its own way to the network. A new scoped write
// belongs in this list too.
TEST_F(RootGroupsScopeTest, EveryOperationGroupRefusesAScopedWriteAfterAnAccountSwitch) {
    signIn("user-a", "tok-a");
    const SessionScopePtr scope = gateway->scopeForCurrentSession();
    signIn("user-b", "tok-b");
    // Look-ups a group makes before its write go out unscoped; the organisation is found, the rest
    // answers empty.
    server.setHandler([](const RecordedRequest &request) {
        if (request.path() == "/rest/v1/organizations") {
            // With an empty answer here, a write that first looks up its organisation could stop
            // for want of one, and the refusal by the scope would not be tested.
            Organization organization;
            organization.id = QStringLiteral("6f1c2a7e-0000-4000-8000-000000000001");
            organization.organizationId = QStringLiteral("org1");
            organization.name = QStringLiteral("FC");
            organization.abbreviation = QStringLiteral("FC");
            return CannedResponse::json(200, nlohmann::ordered_json::array({organization.toJson()}));
        }
        return CannedResponse::json(200, nlohmann::ordered_json::array());
    });
    OperationGroups &o = *ops;
    const LegalDocumentVersion version = termsVersion();

    // These lambdas capture the test's locals by reference, which holds because they run before
    // the test returns.
    std::vector<Write> writes = {
        {"game update (REST)",
         [&] {
             return o.games.updateGameOrThrow("g1", Json{{"notes", "n"}}, scope);
         }},
        {"game phase (REST)", [&] { return o.gamePhases.markScheduled("g1", scope); }},
        {"game log delete (procedure)", [&] { return o.gameLogs.deleteGameLog("l1", scope); }},
        {"full reset (plain procedure)",
         [&] { return discard(o.gamedayMutations.applyFullGameResetMutation("g1", "m1", scope)); }},
        {"unit layout (retried procedure)",
         [&] { return o.gamedayMutations.saveGameUnitLayout("g1", Json::array(), "m1", scope); }},
        {"chat message delete (REST)", [&] { return o.gameChat.deleteChatMessage("c1", scope); }},
        {"task delete (REST)", [&] { return o.gameTasks.deleteGameTodo("t1", scope); }},
        {"audio upload (storage)",
         [&] { return discard(o.gameLogAudio.uploadGameLogAudio("RIFF", "g1", "l1", {}, scope)); }},
        {"unit delete (REST)", [&] { return o.catalogue.deleteUnit("u1", scope); }},
        {"position delete (REST)", [&] { return o.stadiumPositions.deleteStadiumLocation("p1", scope); }},
        {"legal version delete (REST)", [&] { return o.legalDocuments.deleteLegalDocumentVersion(version, scope); }},
        {"consent revoke (procedure)",
         [&] { return discard(o.legalConsents.revokeMemberLegalConsent("terms_accepted_at", "de", "m1", scope)); }},
        {"member delete (REST)", [&] { return o.organizations.deleteMember("m1", scope); }},
        {"role removal (REST)", [&] { return o.roles.removeRoleFromMember("m1", "r1", scope); }},
        {"presence (REST)", [&] { return o.system.removeMemberPresence("g1", "m1", "s1", scope); }},
        {"two-leg tie (procedure)",
         [&] {
             return discard(
                 o.twoLegTies.createTwoLegGameTie("c1", Json::object(), Json::object(), "org1", "s1", {}, scope));
         }},
    };
    // The returned list lives until the loop ends, so its entries can be moved out instead of
    // copied.
    for (Write &write : storageAndFunctionWrites(o, scope)) {
        writes.push_back(std::move(write));
    }
    for (const Write &write : writes) {
        SCOPED_TRACE(write.what);
        // Noted anew for each write, because the look-ups of earlier ones stay in the server's
        // record.
        const auto before = server.requests().size();
        EXPECT_THROW(runTask(write.run()), SessionMutationInterrupted);
        // Nothing but look-ups reached the server: the write itself was never sent.
        for (auto i = before; i < server.requests().size(); ++i) {
            // The method is enough to tell the two apart here: look-ups are GET requests, while a
            // write or a procedure that slipped through would show another method.
            EXPECT_EQ(server.requests()[i].method, "GET") << server.requests()[i].target.toStdString();
        }
    }
    // A refused write must not turn up in the outbox either, or it could go out later under the
    // account that is signed in now.
    EXPECT_TRUE(outbox->added.empty());
}

// A protocol clear is one request; when the account switches while it is answered, nothing more
// of it (its audit entries) goes out under the new account.
TEST_F(RootGroupsScopeTest, AClearAnsweredAfterTheAccountSwitchedSendsNothingMore) {
    // The sign-in is real, so a follow-up request would have a session to go out under. The scope
    // carries that account's token but hangs on the flag, which lets the handler end it in the
    // middle of the call.
    signIn("user-b", "tok-b");
    auto active = std::make_shared<bool>(true);
    const SessionScopePtr scope = flagScope(active, "tok-b");
    server.setHandler([active](const RecordedRequest &) {
        *active = false; // the account switches while the clear is answered
        return CannedResponse::json(200, nlohmann::ordered_json::array({"l1", "l2"}));
    });
    const auto before = server.requests().size();
    EXPECT_THROW(runTask(ops->gameLogs.clearGameLogs("g1", scope)), SessionMutationInterrupted);
    // A follow-up might be sent without the clear waiting for it. Turning the event loop for 20 ms
    // gives such a request time to arrive before the count is read.
    drainEvents(std::chrono::milliseconds(20));
    ASSERT_EQ(server.requests().size(), before + 1) << "the clear only";
    EXPECT_EQ(server.requests()[before].path(), "/rest/v1/rpc/game_logs_clear");
}

// While its account is still signed in, a scoped storage or function write goes out with the
// scope's token; the answer's shape does not matter here.
TEST_F(RootGroupsScopeTest, StorageAndFunctionWritesGoOutUnderTheirScope) {
    signIn("user-a", "tok-a");
    const SessionScopePtr scope = gateway->scopeForCurrentSession();
    server.setHandler([](const RecordedRequest &request) {
        // The instruction PDF's delete clears its row before it touches the storage.
        if (request.path().startsWith("/rest/v1/stadium_locations")) {
            return CannedResponse::json(200, nlohmann::ordered_json::array({{{"id", "p1"}}}));
        }
        // A legal version's number comes from the versions there are: none yet.
        if (request.path().startsWith("/rest/v1/legal_document_versions")) {
            return CannedResponse::json(200, nlohmann::ordered_json::array());
        }
        // All other paths get an empty object, which a write may fail to read as its result; the
        // catch-all below allows for that.
        return CannedResponse::json(200, nlohmann::ordered_json::object());
    });
    for (const Write &write : storageAndFunctionWrites(*ops, scope)) {
        SCOPED_TRACE(write.what);
        const auto before = server.requests().size();
        try {
            runTask(write.run());
        } catch (const StateError &e) {
            // This kind of error is kept apart from the rest and fails the test at once; the
            // others are let go, and the server's record decides.
            ADD_FAILURE() << e.message().toStdString();
        } catch (...) {
            // Refused for the canned answer, after the call was sent.
        }
        // Look-ups may stand in the record beside the write, so one matching request is enough.
        // Path and token have to match in the same request: a storage call with another token, or
        // a REST call with the right one, does not count.
        bool reached = false;
        for (auto i = before; i < server.requests().size(); ++i) {
            const RecordedRequest &request = server.requests()[i];
            const bool storageOrFunction =
                request.path().startsWith("/storage/v1/") || request.path().startsWith("/functions/v1/");
            reached = reached || (storageOrFunction && request.header("authorization") == "Bearer tok-a");
        }
        EXPECT_TRUE(reached);
    }
}
