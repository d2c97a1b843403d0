// The gateway core against the local backend: sign-in, the probe, audit entries, verified and
// scoped writes, the retried procedure and real transport failures.

#include "withholding_proxy.h"

#include "backend_harness.h"
#include "domain_seed.h"
#include "seeded_club_test.h"

#include "services/accounts/auth_facade.h"
#include "services/core/service_errors.h"
#include "services/outbox/payloads/catalogue_payloads.h"
#include "services/outbox/payloads/organization_payloads.h"
#include "startup/gateway_core.h"
#include "support/always_connected.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/qt_text.h"
#include "support/raised_by.h"
#include "support/recording_queue.h"
#include "support/started_task.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

using namespace quorvel;
using namespace quorvel::test;
using std::chrono::milliseconds;

namespace {

// Each test gets two clubs with three members, a fake clock and a recording outbox, then builds
// its own core with makeCore. The core is a local of the test, so it is gone before the clock it
// points to.
class GatewayBackendTest : public SeededClubTest {
protected:
    // The base set-up has to run first, because the statements after it already use the inherited
    // b and seed.
    void SetUp() override {
        SeededClubTest::SetUp();
        // Several tests count the rows of a whole table without a filter, such as exactly one note
        // or two log entries, so rows left by an earlier test would break them.
        b.sql("TRUNCATE public.notes, quorvel.activity_log, public.device_tokens");
        org = seed.organization("FC Example", "12");
        otherOrg = seed.organization("SV Other", "34");
        // Alice and Bob share a club and the stranger belongs to the other one, which lets the
        // tests tell "same club, other member" from "foreign club".
        alice = seed.member(org, "12-1");
        bob = seed.member(org, "12-2", {}, "Bob");
        stranger = seed.member(otherOrg, "34-1", {}, "Sam");
    }

    // A core over the backend (or whatever url points at), with the probe and the retry delay on
    // the fake clock and the session in memory.
    std::unique_ptr<GatewayCore> makeCore(const QUrl &url, milliseconds requestTimeout = std::chrono::seconds(30)) {
        GatewayCore::Options options;
        options.url = url;
        options.anonKey = QString::fromLatin1(b.anonKey());
        // The session is kept in memory, so every core starts signed out, whatever an earlier core
        // did.
        options.sessionStore = std::make_shared<supabase::InMemorySessionStore>();
        options.reachability = std::make_unique<AlwaysConnected>();
        options.clock = &clock;
        options.autoRefreshToken = false;
        // The transport test shortens this to 400 ms, so that the server which accepts but stays
        // silent fails the request well within the time the test waits for the write.
        options.requestTimeout = requestTimeout;
        // The fixture keeps its own share of the queue and can read what was added after the core
        // has taken the options.
        options.outbox = outbox;
        options.lifecycle = AppLifecycleState::resumed;
        // The address and the key are copied into the closure, which therefore does not depend on
        // options, moved into the core just below.
        options.resolveConfig = [url, key = options.anonKey]() -> QCoro::Task<BackendConfig> {
            co_return BackendConfig{url, key};
        };
        auto core = std::make_unique<GatewayCore>(prefs, std::move(options));
        // Initialisation is run to its end here, so callers can use the gateway as soon as they
        // have the core.
        runTask(core->initialize());
        return core;
    }

    // The facade is needed for this one call; later requests go through the core's gateway, which
    // then carries the session. Calling this again for another member switches the account without
    // a sign-out in between, which the scoped write test relies on.
    void signIn(GatewayCore &core, const SeededMember &member) {
        SupabaseAuthFacadeService facade(core.gateway());
        runTask(facade.signInWithPasswordRaw(q(member.email), q(member.password)));
    }

    // Inserts the note by direct SQL with an explicit owner, so no signed-in client is involved.
    // One inserted row returns exactly one id, hence the unchecked [0][0].
    std::string noteOf(const SeededMember &owner, const std::string &body) {
        return *b.sql("INSERT INTO public.notes (owner_id, body) VALUES ($1, $2) RETURNING id",
                      {owner.userId, body})[0][0];
    }

    // dir must stay above prefs: members are initialised in declaration order, and prefs builds
    // its file path from dir.
    QTemporaryDir dir;
    PreferencesStore prefs{dir.filePath(QStringLiteral("preferences.json"))};
    FakeClock clock;
    std::shared_ptr<RecordingQueue> outbox = std::make_shared<RecordingQueue>();
    std::string org;
    std::string otherOrg;
    SeededMember alice;
    SeededMember bob;
    SeededMember stranger;
};

} // namespace

// One core goes through a refused sign-in, a good one, the scope lookups, the probe and the
// sign-out. The order matters: removing alice's member row has to follow the lookups that expect
// it.
TEST_F(GatewayBackendTest, SignInThroughTheFacadeTheProbeAndTheMemberScope) {
    auto core = makeCore(QUrl(b.url()));
    SupabaseAuthFacadeService facade(core->gateway());
    const auto e =
        raisedBy<supabase::BackendException>(facade.signInWithPasswordRaw(q(alice.email), QStringLiteral("wrong")));
    ASSERT_TRUE(e) << "a wrong password signed in";
    EXPECT_EQ(e->source(), supabase::ErrorSource::Auth);
    EXPECT_EQ(e->code(), "invalid_credentials");
    // A refused sign-in must not leave a session behind.
    EXPECT_EQ(core->gateway().currentAuthUserId(), std::nullopt);

    const auto response = runTask(facade.signInWithPasswordRaw(q(alice.email), q(alice.password)));
    ASSERT_TRUE(response.session);
    EXPECT_EQ(response.session->userId(), q(alice.userId));
    EXPECT_EQ(core->gateway().currentAuthUserId(), q(alice.userId));
    EXPECT_EQ(core->gateway().currentAuthUserEmail(), q(alice.email));
    EXPECT_EQ(runTask(core->memberOrganizationIdByAuthId(q(alice.userId))), q(org));
    // The member rows of another club are not visible to alice.
    EXPECT_EQ(runTask(core->memberOrganizationIdByAuthId(q(stranger.userId))), std::nullopt);
    // A soft-deleted member no longer confirms a scope.
    seed.removeMember(alice.memberId);
    // Alice's session is still valid here. The lookup comes back empty because of her member row
    // alone, with the same result as for a member she may not see.
    EXPECT_EQ(runTask(core->memberOrganizationIdByAuthId(q(alice.userId))), std::nullopt);

    // The probe answers through "app_healthcheck": online, reachable, with a duration.
    ConnectivityService &connectivity = core->connectivity();
    runTask(connectivity.init());
    // Advancing by zero fires the timers that are already due, which starts the first probe
    // without moving the time.
    clock.advance(milliseconds(0));
    // The probe is timed by the fake clock but its request crosses a real socket, so the outcome
    // has to be polled for.
    ASSERT_TRUE(pollUntil([&] { return connectivity.backendReachable(); }));
    EXPECT_EQ(connectivity.state(), AppConnectivityState::online);
    EXPECT_TRUE(connectivity.lastPingDurationMs().has_value());
    EXPECT_TRUE(connectivity.allowsInteractiveReads());

    runTask(facade.signOutAuth());
    EXPECT_EQ(core->gateway().currentAuthUserId(), std::nullopt);
}

// Nobody signs in here, so the call succeeds without a user session. The probe can therefore tell
// whether the backend answers before any login.
TEST_F(GatewayBackendTest, HealthCheckAnswersSignedOutCallers) {
    auto core = makeCore(QUrl(b.url()));
    auto call = core->client().rpc(QStringLiteral("app_healthcheck"));
    const auto response = runTask(call.execute());
    EXPECT_EQ(response.data["ok"], true);
}

// Two entries are accepted, four are refused and one is tried without a session. The row count in
// between proves that a refusal also writes nothing.
TEST_F(GatewayBackendTest, ActivityEntriesTakeTheActorFromTheSession) {
    auto core = makeCore(QUrl(b.url()));
    signIn(*core, alice);
    // Builds the call without sending it; execute() does that. An empty string becomes a JSON
    // null, so a case can leave out the club, the member or the actor.
    const auto entry = [&](const std::string &organization, const std::string &member, const std::string &actor) {
        auto params = Json{{"p_action", "unit_updated"},
                           {"p_category", "unit"},
                           {"p_entity_type", "unit"},
                           {"p_entity_id", "unit-7"},
                           {"p_organization_id", organization.empty() ? Json(nullptr) : Json(organization)},
                           {"p_member_id", member.empty() ? Json(nullptr) : Json(member)},
                           {"p_actor_user_id", actor.empty() ? Json(nullptr) : Json(actor)},
                           {"p_success", true},
                           {"p_source", "quorvel-desktop"},
                           {"p_context", {{"updated_fields", Json::array({"name"})}}}};
        return core->client().rpc(QStringLiteral("log_activity"), params);
    };
    runTask(entry(org, alice.memberId, alice.userId).execute());
    runTask(entry(org, bob.memberId, "").execute()); // another member of the same club, no actor named
    // Each call above was finished before the next began, so ordering by creation time puts the
    // first call in rows[0].
    const auto rows = b.sql("SELECT actor_user_id::text, organization_id::text, member_id::text, source, "
                            "context::text FROM quorvel.activity_log ORDER BY created_at");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*rows[0][0], alice.userId);
    EXPECT_EQ(*rows[0][1], org);
    EXPECT_EQ(*rows[0][2], alice.memberId);
    EXPECT_EQ(*rows[0][3], "quorvel-desktop");
    // The context is compared in the form the database prints, with a space after the colon, not
    // in the form it was sent.
    EXPECT_EQ(*rows[0][4], R"({"updated_fields": ["name"]})");
    // The second entry concerns bob and named no actor, yet alice is recorded: the actor comes
    // from the session.
    EXPECT_EQ(*rows[1][0], alice.userId);

    struct Refused {
        const char *what;
        std::string organization, member, actor;
    };
    // Each row breaks one rule and keeps the rest valid or null. The last one shows that leaving
    // out the club does not get a foreign member accepted.
    const Refused refused[] = {
        {"another user named as actor", org, alice.memberId, bob.userId},
        {"an organisation the caller is not in", otherOrg, "", ""},
        {"a member of another organisation", org, stranger.memberId, ""},
        {"a member of another organisation without one given", "", stranger.memberId, ""},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.what);
        // An accepted call is a non-fatal failure, so the remaining rows still run. An exception
        // of another type is not caught here and fails the test.
        try {
            runTask(entry(row.organization, row.member, row.actor).execute());
            ADD_FAILURE() << "accepted";
        } catch (const supabase::BackendException &e) {
            EXPECT_EQ(e.code(), "42501") << e.what();
        }
    }
    EXPECT_EQ(b.sql("SELECT count(*) FROM quorvel.activity_log")[0][0], "2");

    runTask(core->client().auth().signOut(supabase::SignOutScope::Local));
    // The club is alice's own, so this time the refusal comes from the absent session and not from
    // the membership rule.
    EXPECT_THROW(runTask(entry(org, "", "").execute()), supabase::BackendException);
}

// An UPDATE whose target is hidden by row rules matches no rows and is answered as a success. The
// write therefore asks for the changed ids and checks them itself.
TEST_F(GatewayBackendTest, WriteFilteredByRowRulesRaisesTheVerificationErrorAndIsNotQueued) {
    const std::string note = noteOf(alice, "kept");
    auto core = makeCore(QUrl(b.url()));
    runTask(core->connectivity().init()); // the device has a network: writes go out directly
    ASSERT_FALSE(core->gateway().shouldQueueWritesNow());
    signIn(*core, bob);
    SupabaseService *gateway = &core->gateway();
    // The coroutine reads its captures from this closure while it runs, so the closure is a named
    // local that outlives both writes below.
    auto update = [gateway, note]() -> QCoro::Task<void> {
        // The trailing select makes the answer list the ids that were changed; without it there
        // would be nothing for the check to compare.
        auto query = gateway->rest()
                         .from(QStringLiteral("notes"))
                         .update(Json{{"body", "overwritten"}})
                         .eq(QStringLiteral("id"), QString::fromStdString(note))
                         .select(QStringLiteral("id"));
        auto running = query.execute();
        const auto response = co_await running;
        requireUpdatedRows(response.data, QStringLiteral("Note update"), QString::fromStdString(note));
    };
    // Any queued form will do: the write either passes or is refused, never queued.
    const outbox::payloads::RoleRef queuedForm{{}, q(note)};
    auto write = gateway->writeWithOutboxFallback<void>(queuedForm, update, {});
    const auto e = raisedBy<supabase::BackendException>(std::move(write));
    ASSERT_TRUE(e) << "the filtered write passed";
    EXPECT_EQ(e->code(), "42501");
    EXPECT_EQ(e->message(), "Note update was not applied completely");
    EXPECT_EQ(e->details(), q("Rows remained visible after the mutation for scope " + note + "."));
    EXPECT_EQ(e->hint(), "Check the UPDATE/DELETE RLS policy for this game and role.");
    // A refusal is a decision of the backend and would be the same on a replay, so it goes to the
    // caller, unlike the transport failures tested further down.
    EXPECT_TRUE(outbox->added.empty());
    EXPECT_EQ(b.sql("SELECT body FROM public.notes WHERE id = $1", {note})[0][0], "kept");

    // The owner's own update passes the same verification.
    signIn(*core, alice);
    // The closure asks the gateway for its REST client on each run, so the same write now goes out
    // under alice's session.
    runTask(gateway->writeWithOutboxFallback<void>(queuedForm, update, {}));
    EXPECT_EQ(b.sql("SELECT body FROM public.notes WHERE id = $1", {note})[0][0], "overwritten");
}

// The insert names no owner, so the backend files it under whoever is signed in. Sent after the
// switch, alice's text would become bob's note.
TEST_F(GatewayBackendTest, ScopedWriteAfterAnAccountSwitchIsNotSent) {
    auto core = makeCore(QUrl(b.url()));
    signIn(*core, alice);
    // The scope has to be taken before the second sign-in, as it stands for the session that is
    // current at this moment.
    const SessionScopePtr scope = core->gateway().scopeForCurrentSession();
    signIn(*core, bob); // the account switches while alice's work is queued
    auto insert = core->gateway().rest(scope).from(QStringLiteral("notes")).insert(Json{{"body", "alice's"}});
    EXPECT_THROW(runTask(insert.execute()), SessionMutationInterrupted);
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.notes")[0][0], "0");
    // Unscoped work goes on under the new account.
    auto own = core->gateway().rest().from(QStringLiteral("notes")).insert(Json{{"body", "bob's"}});
    runTask(own.execute());
    EXPECT_EQ(b.sql("SELECT owner_id::text FROM public.notes")[0][0], bob.userId);
}

// The first answer is swallowed after the backend has done the work, the worst case for a retry:
// repeating the call blindly would add a second note.
TEST_F(GatewayBackendTest, ProcedureWhoseAnswerStallsIsRetriedOnceWithTheSameParameters) {
    WithholdingProxy proxy{QUrl(b.url())};
    auto core = makeCore(proxy.url());
    signIn(*core, alice);
    // Only the first request containing this path loses its answer. The proxy forwards the answer
    // to the retry, so the call can end.
    proxy.withholdAnswerTo("/rest/v1/rpc/add_note_once");
    const Json params{{"p_mutation_id", "m-42"}, {"p_body", "once"}};
    // The call is started and not awaited, because it cannot finish until the test moves the
    // clock.
    auto call = start(core->gateway().resilientRpc().call(QStringLiteral("add_note_once"), params));
    // The first attempt reaches the backend and takes effect there; its answer never arrives.
    ASSERT_TRUE(pollUntil([&] { return b.sql("SELECT count(*) FROM public.notes")[0][0] == "1"; }));
    // This must come after the poll above; otherwise the attempt could run out before the backend
    // has stored the note. The 12000 ms end the first attempt, and the half second counts from
    // there.
    clock.advance(milliseconds(12000));
    EXPECT_FALSE(call->done); // the retry waits half a second
    EXPECT_EQ(proxy.markedRequests().size(), 1);
    clock.advance(milliseconds(500));
    ASSERT_TRUE(pollUntil([&] { return call->done; }));
    ASSERT_FALSE(call->error) << errorText(call->error).toStdString();
    // The retry carried the same mutation id: the backend applied nothing the second time.
    EXPECT_EQ(*call->value, false);
    // Two requests seen by the proxy prove that the false came from a real second attempt.
    EXPECT_EQ(proxy.markedRequests().size(), 2);
    EXPECT_EQ(b.sql("SELECT count(*), min(body) FROM public.notes")[0],
              (std::vector<std::optional<std::string>>{"1", "once"}));
    EXPECT_EQ(b.sql("SELECT count(*) FROM quorvel.applied_mutations WHERE mutation_id = 'm-42'")[0][0], "1");
}

// An error that the backend itself answers is final for the caller, whether a procedure raised it
// (P0001) or a permission rule did (42501).
TEST_F(GatewayBackendTest, PermissionAndRaisedErrorsOfAProcedureAreNotRetried) {
    auto core = makeCore(QUrl(b.url()));
    signIn(*core, alice);
    auto call = core->gateway().resilientRpc().call(QStringLiteral("fail_with"), Json{{"p_message", "no such game"}});
    const auto e = raisedBy<supabase::BackendException>(std::move(call));
    ASSERT_TRUE(e) << "no error";
    EXPECT_EQ(e->code(), "P0001");
    EXPECT_EQ(e->message(), "no such game");
    // Logging under a club the caller is not in: 42501, rethrown at once.
    auto denied = core->gateway().resilientRpc().call(
        QStringLiteral("log_activity"),
        Json{{"p_action", "x"}, {"p_category", "unit"}, {"p_organization_id", otherOrg}});
    const auto denial = raisedBy<supabase::BackendException>(std::move(denied));
    ASSERT_TRUE(denial) << "no error";
    EXPECT_EQ(denial->code(), "42501");
    // The retry delay runs on the fake clock, so a planned retry would show up as a pending timer.
    // The probe was not started in this test and adds none.
    EXPECT_EQ(clock.pendingTimers(), 0u); // no retry was scheduled
}

TEST_F(GatewayBackendTest, RealTransportFailuresQueueTheWrite) {
    QTcpServer stalled;
    ASSERT_TRUE(stalled.listen(QHostAddress::LocalHost, 0)); // accepts and never answers
    // Listening on port 0 makes the system pick a free port. Closing the server again leaves a
    // port on which nothing listens, so connecting is refused.
    QTcpServer unused;
    ASSERT_TRUE(unused.listen(QHostAddress::LocalHost, 0));
    // The port has to be read before close(), after which the server reports 0.
    const quint16 refusedPort = unused.serverPort();
    unused.close();
    const QUrl targets[] = {
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(refusedPort)),           // refused port
        QUrl(QStringLiteral("http://quorvel-no-such-host.invalid")),            // unknown host
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(stalled.serverPort())),  // stalled server
        QUrl(QStringLiteral("https://127.0.0.1:%1").arg(QUrl(b.url()).port())), // TLS against plain
    };
    for (const QUrl &target : targets) {
        SCOPED_TRACE(target.toString().toStdString());
        // All rounds share one queue, so it is emptied to let the size of 1 below hold for each
        // target.
        outbox->added.clear();
        auto core = makeCore(target, milliseconds(400));
        // The gateway must believe it is online. Otherwise it could queue the write without trying
        // it, and no real failure would be exercised.
        runTask(core->connectivity().init());
        ASSERT_FALSE(core->gateway().shouldQueueWritesNow());
        SupabaseService *gateway = &core->gateway();
        // The returned text tells the paths apart: "sent" needs a completed request, "queued"
        // comes from the fallback.
        auto direct = [gateway]() -> QCoro::Task<QString> {
            auto query = gateway->rest().from(QStringLiteral("units")).insert(Json{{"name", "Ordner"}});
            auto running = query.execute();
            co_await running;
            co_return QStringLiteral("sent");
        };
        outbox::payloads::UnitChange created;
        created.organizationId = q(org);
        created.unit.name = QStringLiteral("Ordner");
        created.type = OperationType::createUnit;
        auto write =
            gateway->writeWithOutboxFallback<QString>(created, direct, [] { return QStringLiteral("queued"); });
        EXPECT_EQ(runTask(std::move(write), std::chrono::seconds(25)), "queued");
        ASSERT_EQ(outbox->added.size(), 1u);
        EXPECT_EQ(outbox->added[0].first, "createUnit");
        EXPECT_EQ(outbox->added[0].second, created.toPayload());
    }
}

TEST_F(GatewayBackendTest, DeviceLoginsKeepOneRowPerDeviceAndMember) {
    auto core = makeCore(QUrl(b.url()));
    signIn(*core, alice);
    // The facade gets the fake clock, so the five minutes added below show up in the stored login
    // time.
    SupabaseAuthFacadeService facade(core->gateway(), {}, &clock);
    runTask(facade.upsertDeviceTokenTracking(QStringLiteral("dev-1"), QStringLiteral("12-1")));
    const auto first = b.sql("SELECT last_login_at::text FROM public.device_tokens")[0][0];
    clock.advance(std::chrono::minutes(5));
    runTask(facade.upsertDeviceTokenTracking(QStringLiteral("dev-1"), QStringLiteral("12-1")));
    const auto rows = b.sql("SELECT count(*), max(last_login_at)::text, max(updated_at)::text, bool_and(is_active), "
                            "min(platform) FROM public.device_tokens");
    EXPECT_EQ(rows[0][0], "1");
    // The timestamps are compared as text. That works because the year-first form sorts by time,
    // and the two differ by whole minutes.
    EXPECT_GT(*rows[0][1], *first);
    // Both columns carry the same moment, as the repeated login sets them together.
    EXPECT_EQ(rows[0][1], rows[0][2]);
    EXPECT_EQ(rows[0][3], "t");
    EXPECT_EQ(rows[0][4], "unknown");
    // Another member's number is not the caller's to record.
    EXPECT_THROW(runTask(facade.upsertDeviceTokenTracking(QStringLiteral("dev-1"), QStringLiteral("12-2"))),
                 supabase::BackendException);
    // The refused call must not have added a second row for the same device.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.device_tokens")[0][0], "1");
}
