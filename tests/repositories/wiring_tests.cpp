// The running application reaches the offline repositories through its root: a game written
// there lands in the account's local database with its queued operation.
#include "gateway_fixture.h"

#include "services/local_db/game_store.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/offline_game_repository.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "support/test_app_options.h"

#include <QTemporaryDir>

namespace quorvel::test {
namespace {

TEST(RepositoryWiring, TheRootsRepositoriesWriteIntoTheLocalDatabaseAndItsOutbox) {
    FakeHttpServer server;
    // Each request is answered with 404, so whatever the test reads back cannot have come from the
    // backend.
    server.setHandler([](const RecordedRequest &) { return CannedResponse::json(404, {{"message", "not here"}}); });
    FakeClock clock;
    SharedLibraryClock libraryClock{clock};
    QTemporaryDir dir;
    AppServices::Options o = testAppOptions(dir);
    o.clock = &clock;
    auto reachability = std::make_unique<FakeReachability>();
    // The fake is set offline before it is moved into the options, because the application owns it
    // from then on.
    reachability->connected = false;
    o.backend.reachability = std::move(reachability);
    o.backend.libraryClock = &libraryClock;
    o.backend.realtimeSource = {};
    o.backend.localDatabaseFolder = dir.filePath(QStringLiteral("db"));
    auto services = std::make_unique<AppServices>(std::move(o));
    services->connectBackend(server.url(), QStringLiteral("anon-key"));
    // Initialisation runs to its end before the first repository call.
    runTask(services->backendServices().core().initialize());

    const Game game = runTask(services->backendServices().offlineGames().create(
        {.organizationId = "o", .seasonId = "s", .homeTeam = "A", .guestTeam = "B"}));
    runTask(services->backendServices().offlineGames().updateGamedayComment(game, "ruhig"));
    StadiumLocation position;
    position.id = QStringLiteral("P");
    position.organizationId = QStringLiteral("o");
    runTask(services->backendServices().offlineCheckins().toggle("M", game, position));
    LocalDatabaseService &db = services->backendServices().core().localDatabase();
    // The stored game still equals the one create() returned, although a comment was written in
    // between; the comment is read back through its own call.
    EXPECT_EQ(runTask(db.games().getGameById(game.id)), game);
    EXPECT_EQ(runTask(services->backendServices().offlineGames().readGamedayComment(game)), "ruhig");
    // The inner runTask yields the database and the outer one runs the query. Ordering by rowid
    // returns the operations in the order they were queued.
    const SqlRows queued =
        runTask(runTask(db.database())
                    .query(QStringLiteral("SELECT operation_type, viewer_id FROM offline_outbox ORDER BY rowid")));
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0]["operation_type"], "createGame");
    // The gameday comment travels as an update of the game, not as an operation type of its own.
    EXPECT_EQ(queued[1]["operation_type"], "updateGame");
    EXPECT_EQ(queued[2]["operation_type"], "togglePositionCheckin");
    // Nobody signs in during this test, so the operation is queued for the "anonymous" viewer.
    EXPECT_EQ(queued[0]["viewer_id"], "anonymous");
    // The application holds pointers to the clocks and uses the folder and the server, so it is
    // torn down while they all still exist.
    services.reset();
}

} // namespace
} // namespace quorvel::test
