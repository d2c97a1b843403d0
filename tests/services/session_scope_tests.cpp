#include "gateway_fixture.h"

#include "services/session_mutation_scope.h"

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
    server.setHandler([](const RecordedRequest &) { return CannedResponse::json(200, nlohmann::ordered_json::array()); });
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
