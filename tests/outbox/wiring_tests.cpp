// The running application reaches the outbox: the root builds it over the signed-in account's
// database, and the gateway's queue fallback writes into it under the session's user.
#include "gateway_fixture.h"

#include "platform/preferences_store.h"
#include "services/outbox/offline_conflict_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/payloads/organization_payloads.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "support/test_app_options.h"

#include <QTemporaryDir>

namespace quorvel::test {
namespace {

TEST(OutboxWiring, TheGatewayQueuesIntoTheRootsOutboxUnderTheSignedInUser) {
    FakeHttpServer server;
    FakeClock clock;
    SharedLibraryClock libraryClock{clock};
    server.setHandler([&](const RecordedRequest &request) {
        if (request.path() == "/auth/v1/token") {
            // The session takes its times from the library clock the root also gets, so its expiry
            // is reckoned from the same present the client sees.
            return CannedResponse::json(
                200, sessionJson(QStringLiteral("user-a"), QStringLiteral("tok-a"), libraryClock.nowSeconds()));
        }
        // Whatever is not the sign-in gets a 404, so no request for the member can succeed and the
        // row read back below can come only from the local queue.
        return CannedResponse::json(404, {{"message", "not here"}});
    });
    QTemporaryDir dir;
    AppServices::Options o = testAppOptions(dir);
    o.clock = &clock;
    o.backend.reachability = std::make_unique<FakeReachability>();
    o.backend.libraryClock = &libraryClock;
    o.backend.realtimeSource = {};
    o.backend.localDatabaseFolder = dir.filePath(QStringLiteral("db"));
    auto services = std::make_unique<AppServices>(std::move(o));
    // The queue belongs to a connected backend: asking for it before connectBackend() throws
    // StateError instead of handing out an empty queue.
    EXPECT_THROW(services->backendServices().offlineQueue(), StateError);
    services->connectBackend(server.url(), QStringLiteral("anon-key"));
    GatewayCore &core = services->backendServices().core();
    runTask(core.initialize());
    // Compares addresses, not contents: gateway and root must share one queue object, or a write
    // queued by one would be unknown to the other.
    ASSERT_EQ(core.outbox().get(), &services->backendServices().offlineQueue());
    EXPECT_NO_THROW(services->backendServices().offlineConflicts());

    runTask(core.client().auth().signInWithPassword({QStringLiteral("user-a@example.org"), {}, QStringLiteral("pw")}));
    // This must be the id in the session served above, so that preference and session name one
    // account when the write is queued.
    services->preferences().setString(QStringLiteral("auth_user_id"), QStringLiteral("user-a"));
    runTask(core.gateway().enqueueWrite(outbox::payloads::MemberRef{{}, QStringLiteral("m-1")}));

    const std::vector<Json> pending = runTask(services->backendServices().offlineQueue().getPending());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["viewerId"], "user-a");
    EXPECT_EQ(runTask(core.outbox()->pendingCount()), 1);
    const DbContext db = runTask(core.localDatabase().database());
    EXPECT_EQ(db.scope(), QStringLiteral("user-a"));
    // Tears the root down while the server, the clocks and the temporary folder still exist. The
    // reference core points into it and dangles from here on.
    services.reset();
}

} // namespace
} // namespace quorvel::test
