/*
 * Checks how a tie of two games is created, queued for later and read back. With a connection,
 * creating makes a first request that is answered with the organization's row, then calls the
 * procedure, and success leaves an audit entry. Offline, or when the connection drops, the same
 * data goes to the outbox instead and the caller gets a StateError. The client request id links
 * the two ways, so it must be the same in both.
 */
#include "audited_gateway_fixture.h"
#include "rows.h"

#include "platform/preferences_store.h"
#include "services/core/service_errors.h"
#include "services/supabase/outbox_payloads_gameday.h"
#include "services/supabase/two_leg_tie_operations.h"

#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const char *kOrg = "6f1c2a4e-1d2b-4c3d-8e4f-5a6b7c8d9e0f";

// The legs are Json and not strings so that a test can pass nullptr for a leg that is not set.
Json tieRow(Json first = "g1", Json second = "g2") {
    return Json{{"id", "tie-1"},
                {"organization_id", kOrg},
                {"season_id", "s1"},
                {"competition_id", "c1"},
                {"first_leg_id", first},
                {"second_leg_id", second},
                {"tie_break_mode", "direct_penalties"},
                {"away_goals_rule", false},
                {"created_at", "2026-05-01T10:00:00Z"},
                {"updated_at", "2026-05-01T10:00:00Z"}};
}

Json leg(const char *id, int number) {
    Json g = gameRow(id);
    g["leg_number"] = number;
    return g;
}

class TwoLegTieTest : public AuditedGatewayFixture {
protected:
    void SetUp() override {
        GatewayFixture::SetUp();
        build(nullptr);
        signIn("user-a", "tok-a");
        base = static_cast<int>(server.requests().size());
    }
    // The operations are made after the rebuild, so that they work on the gateway that knows this
    // connectivity service. Null means none.
    void build(ConnectivityService *connectivity) {
        rebuildAudited(connectivity);
        ops = std::make_unique<TwoLegTieOperations>(*gateway);
    }
    int sentCount() const { return static_cast<int>(server.requests().size()) - base; }

    QCoro::Task<TwoLegGameTieResult> create(std::optional<QString> requestId) {
        return ops->createTwoLegGameTie("c1", Json{{"game_date", "2026-08-01"}, {"home_team", "Rot"}},
                                        Json{{"game_date", "2026-08-08"}, {"home_team", "Blau"}}, kOrg, "s1",
                                        requestId);
    }

    std::unique_ptr<TwoLegTieOperations> ops;
};

// Queueing is reported as an exception, so a task that ends normally is the failure here. FAIL
// leaves just this helper, and the calling test goes on.
void expectQueued(QCoro::Task<TwoLegGameTieResult> task) {
    try {
        runTask(std::move(task));
        FAIL() << "not queued";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "TWO_LEG_TIE_QUEUED");
    }
}

} // namespace

// Comparing the dumped text also fixes the order of the keys. The second leg is passed as null and
// has to come out as an empty object.
TEST(OutboxPayloadsGameday, TwoLegTiePayloadCarriesEveryKeyAsPassed) {
    const Json payload =
        outbox_payloads::createTwoLegGameTie("7", "s1", "c1", Json{{"home_team", "Rot"}}, Json(), "req-1").toPayload();
    EXPECT_EQ(payload.dump(), Json({{"organizationId", "7"},
                                    {"seasonId", "s1"},
                                    {"competitionId", "c1"},
                                    {"firstLeg", {{"home_team", "Rot"}}},
                                    {"secondLeg", Json::object()},
                                    {"clientRequestId", "req-1"}})
                                  .dump());
}

TEST_F(TwoLegTieTest, OfflineModeQueuesWithTheRequestIdAndSendsNothing) {
    QTemporaryDir dir;
    PreferencesStore prefs(dir.filePath("prefs.json"));
    // Set before init(), so the service finds the offline setting when it starts. The health check
    // below succeeds and is not what keeps it offline.
    prefs.setBool(ConnectivityService::offlineModeKey, true);
    FakeReachability reachability;
    ConnectivityService::Dependencies cd;
    cd.clock = &clock;
    cd.reachability = &reachability;
    cd.preferences = &prefs;
    cd.healthCheck = []() -> QCoro::Task<void> { co_return; };
    ConnectivityService connectivity(cd);
    runTask(connectivity.init());
    build(&connectivity);
    base = static_cast<int>(server.requests().size());

    expectQueued(create(QStringLiteral("req-1")));
    expectQueued(create(std::nullopt));
    EXPECT_EQ(sentCount(), 0);
    ASSERT_EQ(outbox->added.size(), 2u);
    EXPECT_EQ(outbox->added[0].first, "createTwoLegGameTie");
    EXPECT_EQ(outbox->added[0].second["clientRequestId"], "req-1");
    EXPECT_EQ(outbox->added[0].second["organizationId"], kOrg);
    // The second call gave no id, so one has to be generated before queueing, in the form of a
    // UUID.
    const QString generated = QString::fromStdString(outbox->added[1].second["clientRequestId"].get<std::string>());
    EXPECT_TRUE(SupabaseService::looksLikeUuid(generated)) << generated.toStdString();
    // The connectivity service is a local of this test, so the gateway is rebuilt without it
    // before it is destroyed.
    build(nullptr);
}

TEST_F(TwoLegTieTest, NetworkFailureQueuesTheSameRequestIdAndOtherErrorsPassOn) {
    server.setHandler([](const RecordedRequest &r) {
        return r.path().startsWith("/rest/v1/rpc/") ? CannedResponse::close()
                                                    : CannedResponse::json(200, Json::array({{{"id", kOrg}}}));
    });
    expectQueued(create(QStringLiteral("req-2")));
    // One request for the organization and at least one try of the procedure; further tries are
    // allowed, so the count has no upper limit.
    ASSERT_GE(sentCount(), 2);
    EXPECT_EQ(server.requests().back().json()["p_client_request_id"], "req-2");
    server.setHandler({});
    ASSERT_EQ(outbox->added.size(), 1u);
    // The dropped request may still have reached the backend, so the queued entry has to carry the
    // id already sent and not a new one.
    EXPECT_EQ(outbox->added[0].second["clientRequestId"], "req-2");

    server.enqueue(CannedResponse::json(200, Json::array({{{"id", kOrg}}})));
    server.enqueue(CannedResponse::json(400, {{"code", "P0001"}, {"message", "Unknown season s1"}}));
    EXPECT_THROW(runTask(create(QStringLiteral("req-3"))), supabase::BackendException);
    // Still the one entry from before: an error the backend answered with is passed on, and
    // queueing it would only repeat a refused request.
    EXPECT_EQ(outbox->added.size(), 1u);
}

TEST_F(TwoLegTieTest, CreatedTieIsBuiltAndAudited) {
    server.enqueue(CannedResponse::json(200, Json::array({{{"id", kOrg}}})));
    server.enqueue(
        CannedResponse::json(200, Json{{"tie", tieRow()}, {"first_leg", leg("g1", 1)}, {"second_leg", leg("g2", 2)}}));
    const auto result = runTask(create(QStringLiteral("req-4")));
    EXPECT_EQ(result.tie.id, "tie-1");
    EXPECT_EQ(result.secondLeg.id, "g2");
    // Index 0 is the request for the organization, so the procedure's parameters are in the second
    // one.
    const Json params = server.requests()[base + 1].json();
    EXPECT_EQ(params["p_organization_id"], kOrg);
    EXPECT_EQ(params["p_first"]["home_team"], "Rot");
    // Lets pending events run, since the audit entry may be written after the result has been
    // returned.
    drainEvents();
    ASSERT_EQ(audit.entries.size(), 1u);
    EXPECT_EQ(audit.entries[0].action, "two_leg_game_tie_created");
    EXPECT_EQ(audit.entries[0].entityType, "game_tie");
    EXPECT_EQ(audit.entries[0].organizationId, kOrg);
    EXPECT_EQ(audit.entries[0].context, (Json{{"first_leg_id", "g1"}, {"second_leg_id", "g2"}}));

    EXPECT_THROW(TwoLegGameTieResult::fromJson(Json{{"tie", tieRow()}, {"first_leg", leg("g1", 1)}}), JsonTypeError);
}

TEST_F(TwoLegTieTest, IncompleteTiesReadAsNull) {
    server.enqueue(CannedResponse::json(200, Json::array({tieRow("g1", nullptr)})));
    EXPECT_FALSE(runTask(ops->getTwoLegGameTie("tie-1")));
    EXPECT_EQ(sentCount(), 1); // no game read

    server.enqueue(CannedResponse::json(200, Json::array({tieRow()})));
    // The tie names g1 and g2, but one game comes back, so the result has to be null and not a tie
    // with an empty leg.
    server.enqueue(CannedResponse::json(200, Json::array({leg("g1", 1)})));
    EXPECT_FALSE(runTask(ops->getTwoLegGameTie("tie-1")));

    server.enqueue(CannedResponse::json(200, Json::array({tieRow()})));
    // The games arrive in reverse order and still have to land in the right legs, so their
    // position in the list must not decide.
    server.enqueue(CannedResponse::json(200, Json::array({leg("g2", 2), leg("g1", 1)})));
    const auto tie = runTask(ops->getTwoLegGameTie("tie-1"));
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->firstLeg.id, "g1");
    EXPECT_EQ(tie->secondLeg.id, "g2");

    server.enqueue(CannedResponse::json(200, Json::array()));
    EXPECT_FALSE(runTask(ops->getTwoLegGameTie("tie-x")));
}
