// Game operations without a backend: outbox payloads, the offline and network-failure fallbacks,
// the change maps, and the audio path rules.
#include "fake_http_server.h"
#include "games_fakes.h"

#include "platform/preferences_store.h"
#include "services/connectivity/connectivity_service.h"
#include "services/connectivity/network_reachability.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/outbox_payloads_games.h"
#include "support/always_connected.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/raised_by.h"
#include "support/recording_queue.h"
#include "support/steady_connectivity.h"

#include <supabase/client.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Returns the keys in iteration order. The expected lists are not alphabetical, so the checks
// built on this hold only while Json keeps its keys in insertion order.
std::vector<std::string> keysOf(const Json &object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

// The keys a game's create and its update both write, in the order both write them.
const std::vector<std::string> kGameDescriptionKeys{
    "gameDate",         "gameTime",      "location",          "totalSpectators", "guestSpectators", "homeTeam",
    "homeAbbreviation", "guestTeam",     "guestAbbreviation", "referee",         "assistant1",      "assistant2",
    "fourthOfficial",   "competitionId", "homeScore",         "guestScore"};

// A payload's expected keys: its own first ones, the shared description, then its own last ones.
std::vector<std::string> keysAround(std::initializer_list<std::string> before,
                                    std::initializer_list<std::string> after) {
    // The shared part has 16 keys. A create adds three on each side and comes to 22; an update
    // adds one before and ten after and comes to 27.
    std::vector<std::string> keys(before);
    keys.insert(keys.end(), kGameDescriptionKeys.begin(), kGameDescriptionKeys.end());
    keys.insert(keys.end(), after);
    return keys;
}

// This id is also written out in the stored texts further down, so changing it here means changing
// it in each of them.
const QString kGameId = QStringLiteral("0b7c6f0e-8d1a-4c55-9a57-1f2e3d4c5b6a");

// Runs GameOperations over a gateway whose client talks to a fake HTTP server, while a recording
// queue and a recording audit log show what was put aside or noted. Tests start without a
// connectivity service; those that need offline mode call goOfflineMode() first, which rebuilds
// the gateway and the operations.
class GameOperationsUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock stands still unless a test moves it, so createdAt can be compared for
        // equality.
        clock.setNow(Timestamp::parse(u"2025-03-01T14:00:00Z"));
        supabase::ClientOptions options;
        options.url = server.url();
        options.anonKey = QStringLiteral("anon-key");
        options.autoRefreshToken = false;
        options.timeout = std::chrono::seconds(30);
        client = std::make_unique<supabase::SupabaseClient>(options);
        build(nullptr);
    }

    // Called by SetUp() and again by goOfflineMode(). The client must exist already and is reused,
    // as are the outbox, the audit log and the clock, so what they recorded survives a rebuild.
    // The connectivity service may be null and stays owned by the fixture.
    void build(ConnectivityService *connectivity) {
        SupabaseService::Dependencies deps;
        deps.client = client.get();
        deps.connectivity = connectivity;
        deps.offlineQueue = outbox;
        deps.auditLog = &audit;
        deps.clock = &clock;
        // The gateway comes before the operations because GameOperations is given a reference to
        // it.
        gateway = std::make_unique<SupabaseService>(deps);
        games = std::make_unique<GameOperations>(
            *gateway,
            [this](QString key) -> QCoro::Task<Organization> {
                // Counts the club lookups so that a test can prove that none took place. The key
                // is taken by value, which gives the coroutine its own copy for as long as it
                // runs.
                ++organizationReads;
                Organization org;
                // Differs from the text code "12" that the tests pass, so a game shows whether its
                // club was resolved.
                org.id = QStringLiteral("6f1d2c3b-4a59-4e8f-9d7c-1b2a3c4d5e6f");
                org.organizationId = key;
                co_return org;
            },
            &clock);
    }

    // A connectivity service with the device's offline mode switched on.
    void goOfflineMode() {
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        // The switch is stored before the service is created and initialised, so offline mode is
        // already on when init() runs.
        prefs->setBool(ConnectivityService::offlineModeKey, true);
        connectivity = steadyConnectivity(clock, reachability, *prefs);
        runTask(connectivity->init());
        // A failing ASSERT leaves only this helper: build() below is then skipped, and the calling
        // test goes on with the fixture from SetUp() but is still marked as failed.
        ASSERT_TRUE(connectivity->appOfflineModeFeature());
        build(connectivity.get());
    }

    // Gives the same values on each call. Tests rely on this when they pass one copy to
    // createGame() and build the expected payload from another.
    static CreateGameArgs sampleCreate() {
        CreateGameArgs a;
        a.id = kGameId;
        a.organizationId = QStringLiteral("12");
        a.seasonId = QStringLiteral("c2b1a0f9-8e7d-4c6b-9a59-483726150abc");
        a.gameDate = Timestamp::parse(u"2025-03-08T15:30:00").toLocal();
        a.gameTime = QStringLiteral("15:30");
        a.homeTeam = QStringLiteral("FC Home");
        a.guestTeam = QStringLiteral("SV Guest");
        a.homeScore = 0;
        a.guestScore = 0;
        a.ownTeamSide = QStringLiteral("away");
        a.securityCategory = GameSecurityCategory::red;
        return a;
    }

    // The order of the members is also their lifetime: what others point to or refer to is
    // declared first and destroyed last. The preferences and the reachability come before the
    // connectivity service, and that service and the client come before the gateway and the
    // operations.
    FakeHttpServer server;
    FakeClock clock;
    QTemporaryDir dir;
    AlwaysConnected reachability;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<ConnectivityService> connectivity;
    std::shared_ptr<RecordingQueue> outbox = std::make_shared<RecordingQueue>();
    RecordingAuditLog audit;
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<SupabaseService> gateway;
    std::unique_ptr<GameOperations> games;
    int organizationReads = 0;
};

} // namespace

TEST(GameOutboxPayloads, CreateGameCarriesEveryKeyInOrder) {
    CreateGameArgs args;
    args.organizationId = QStringLiteral("12");
    args.gameDate = Timestamp::parse(u"2025-03-08T15:30:00");
    args.homeTeam = QStringLiteral("FC Home");
    args.securityCategory = GameSecurityCategory::yellow;
    // Only four arguments are set. The others must still appear as keys with null, which is why
    // the full key list is compared and not just the values.
    const Json p = createGamePayload(args, kGameId, Timestamp::parse(u"2025-03-01T14:00:00Z")).toPayload();
    EXPECT_EQ(keysOf(p),
              keysAround({"id", "organizationId", "seasonId"}, {"ownTeamSide", "securityCategory", "createdAt"}));
    // The id comes from the second parameter of createGamePayload(); args.id is not set here.
    EXPECT_EQ(p["id"], kGameId.toStdString());
    // The full local date-time, not cut to the date.
    EXPECT_EQ(p["gameDate"], Timestamp::parse(u"2025-03-08T15:30:00").toIso8601().toStdString());
    // The category is stored as a number: yellow is 2, and the stored texts below show red as 3.
    EXPECT_EQ(p["securityCategory"], 2);
    // Milliseconds are written even when they are zero: 14:00:00Z becomes 14:00:00.000Z.
    EXPECT_EQ(p["createdAt"], "2025-03-01T14:00:00.000Z");
    EXPECT_TRUE(p["seasonId"].is_null());
    EXPECT_TRUE(p["guestScore"].is_null());
}

TEST(GameOutboxPayloads, UpdateGameCarriesEveryKeyWithNullsForAbsentValues) {
    UpdateGameArgs args;
    args.homeScore = 2;
    args.guestScore = 1;
    const Json p = updateGamePayload(kGameId, args).toPayload();
    EXPECT_EQ(keysOf(p), keysAround({"gameId"}, {"homeGoals", "guestGoals", "notes", "status", "checkinCode",
                                                 "ownTeamSide", "securityCategory", "updateSecurityCategory",
                                                 "gamedayComment", "updateGamedayComment"}));
    EXPECT_EQ(p["homeScore"], 2);
    EXPECT_TRUE(p["gameDate"].is_null());
    // A null category alone does not say whether it was left out or is to be cleared. The flag
    // beside it decides, and it is stored as false, not as null, when nobody set it.
    EXPECT_TRUE(p["securityCategory"].is_null());
    EXPECT_EQ(p["updateSecurityCategory"], false);
    EXPECT_EQ(p["updateGamedayComment"], false);
}

// The stored rows of these writes are replayed by every later version: their text, key order
// included, must stay as it is.
TEST(GameOutboxPayloads, StoredTextStaysAsItWas) {
    // The values a game's create and its update share.
    const auto describeGame = [](auto &args) {
        // The generic parameter lets one lambda fill both argument types, which works as long as
        // their fields keep the same names.
        args.gameDate = Timestamp::parse(u"2025-03-08T15:30:00Z");
        args.gameTime = QStringLiteral("15:30");
        args.location = QStringLiteral("Nordkurve");
        args.totalSpectators = 12000;
        // Zero is a given value and must be stored as 0; null stands for a number that was not
        // given.
        args.guestSpectators = 0;
        args.homeTeam = QStringLiteral("FC Home");
        args.homeAbbreviation = QStringLiteral("FCH");
        args.guestTeam = QStringLiteral("SV Guest");
        args.guestAbbreviation = QStringLiteral("SVG");
        args.referee = QStringLiteral("R");
        args.assistant1 = QStringLiteral("A1");
        args.assistant2 = QStringLiteral("A2");
        args.fourthOfficial = QStringLiteral("V");
        args.competitionId = QStringLiteral("c-1");
        args.homeScore = 3;
        args.guestScore = 1;
    };
    CreateGameArgs fullCreate;
    // The stored text shows kGameId in its place: the id passed to createGamePayload() wins over
    // the one in the arguments.
    fullCreate.id = QStringLiteral("ignored-for-the-given-id");
    fullCreate.organizationId = QStringLiteral("12");
    fullCreate.seasonId = QStringLiteral("s-1");
    describeGame(fullCreate);
    fullCreate.ownTeamSide = QStringLiteral("away");
    fullCreate.securityCategory = GameSecurityCategory::red;
    // With only the club given, 19 of the 22 keys are null; id, organizationId and createdAt
    // remain.
    CreateGameArgs bareCreate;
    bareCreate.organizationId = QStringLiteral("12");

    UpdateGameArgs fullUpdate;
    describeGame(fullUpdate);
    // Goals and scores are separate keys in the payload of an update, and both pairs are written.
    fullUpdate.homeGoals = 3;
    fullUpdate.guestGoals = 1;
    fullUpdate.notes = QStringLiteral("ruhig");
    fullUpdate.status = QStringLiteral("finished");
    fullUpdate.checkinCode = QStringLiteral("4711");
    fullUpdate.ownTeamSide = QStringLiteral("home");
    fullUpdate.securityCategory = GameSecurityCategory::yellow;
    fullUpdate.updateSecurityCategory = true;
    fullUpdate.gamedayComment = QStringLiteral("Gate 3 closed");
    fullUpdate.updateGamedayComment = true;
    UpdateGameArgs commentOnly;
    // The comment and its flag are the only values set, so this row shows that the flag of the
    // category stays false on its own.
    commentOnly.gamedayComment = QStringLiteral("Gate 3 closed");
    commentOnly.updateGamedayComment = true;

    const Timestamp createdAt = Timestamp::parse(u"2025-03-01T14:00:00Z");
    // Each entry belongs to the text at the same position in stored. A new case needs its row in
    // both lists, in the same place.
    const struct {
        const char *name;
        OperationType type;
        Json payload;
    } written[] = {
        {"create, everything given", OperationType::createGame,
         createGamePayload(fullCreate, kGameId, createdAt).toPayload()},
        {"create, organisation only", OperationType::createGame,
         createGamePayload(bareCreate, kGameId, createdAt).toPayload()},
        {"update, everything given", OperationType::updateGame, updateGamePayload(kGameId, fullUpdate).toPayload()},
        {"update, nothing given", OperationType::updateGame, updateGamePayload(kGameId, UpdateGameArgs{}).toPayload()},
        {"update, comment only", OperationType::updateGame, updateGamePayload(kGameId, commentOnly).toPayload()},
    };
    // The expected rows are written out as literals and not built by the code under test, so a
    // renamed, moved or dropped key shows up as a difference.
    const char *const stored[] = {
        R"json({"id":"0b7c6f0e-8d1a-4c55-9a57-1f2e3d4c5b6a","organizationId":"12","seasonId":"s-1","gameDate":"2025-03-08T15:30:00.000Z","gameTime":"15:30","location":"Nordkurve","totalSpectators":12000,"guestSpectators":0,"homeTeam":"FC Home","homeAbbreviation":"FCH","guestTeam":"SV Guest","guestAbbreviation":"SVG","referee":"R","assistant1":"A1","assistant2":"A2","fourthOfficial":"V","competitionId":"c-1","homeScore":3,"guestScore":1,"ownTeamSide":"away","securityCategory":3,"createdAt":"2025-03-01T14:00:00.000Z"})json",
        R"json({"id":"0b7c6f0e-8d1a-4c55-9a57-1f2e3d4c5b6a","organizationId":"12","seasonId":null,"gameDate":null,"gameTime":null,"location":null,"totalSpectators":null,"guestSpectators":null,"homeTeam":null,"homeAbbreviation":null,"guestTeam":null,"guestAbbreviation":null,"referee":null,"assistant1":null,"assistant2":null,"fourthOfficial":null,"competitionId":null,"homeScore":null,"guestScore":null,"ownTeamSide":null,"securityCategory":null,"createdAt":"2025-03-01T14:00:00.000Z"})json",
        R"json({"gameId":"0b7c6f0e-8d1a-4c55-9a57-1f2e3d4c5b6a","gameDate":"2025-03-08T15:30:00.000Z","gameTime":"15:30","location":"Nordkurve","totalSpectators":12000,"guestSpectators":0,"homeTeam":"FC Home","homeAbbreviation":"FCH","guestTeam":"SV Guest","guestAbbreviation":"SVG","referee":"R","assistant1":"A1","assistant2":"A2","fourthOfficial":"V","competitionId":"c-1","homeScore":3,"guestScore":1,"homeGoals":3,"guestGoals":1,"notes":"ruhig","status":"finished","checkinCode":"4711","ownTeamSide":"home","securityCategory":2,"updateSecurityCategory":true,"gamedayComment":"Gate 3 closed","updateGamedayComment":true})json",
        R"json({"gameId":"0b7c6f0e-8d1a-4c55-9a57-1f2e3d4c5b6a","gameDate":null,"gameTime":null,"location":null,"totalSpectators":null,"guestSpectators":null,"homeTeam":null,"homeAbbreviation":null,"guestTeam":null,"guestAbbreviation":null,"referee":null,"assistant1":null,"assistant2":null,"fourthOfficial":null,"competitionId":null,"homeScore":null,"guestScore":null,"homeGoals":null,"guestGoals":null,"notes":null,"status":null,"checkinCode":null,"ownTeamSide":null,"securityCategory":null,"updateSecurityCategory":false,"gamedayComment":null,"updateGamedayComment":false})json",
        R"json({"gameId":"0b7c6f0e-8d1a-4c55-9a57-1f2e3d4c5b6a","gameDate":null,"gameTime":null,"location":null,"totalSpectators":null,"guestSpectators":null,"homeTeam":null,"homeAbbreviation":null,"guestTeam":null,"guestAbbreviation":null,"referee":null,"assistant1":null,"assistant2":null,"fourthOfficial":null,"competitionId":null,"homeScore":null,"guestScore":null,"homeGoals":null,"guestGoals":null,"notes":null,"status":null,"checkinCode":null,"ownTeamSide":null,"securityCategory":null,"updateSecurityCategory":false,"gamedayComment":"Gate 3 closed","updateGamedayComment":true})json",
    };
    // The loop is bounded by the size of written alone, so stored must not be the shorter list.
    for (std::size_t i = 0; i < std::size(written); ++i) {
        SCOPED_TRACE(written[i].name);
        // The dumped text is compared and not the Json value, so key order and the spelling of
        // numbers and dates count as well.
        EXPECT_EQ(written[i].payload.dump(), stored[i]);
        // The replay's typed read and its write back keep every key, the null ones included.
        EXPECT_EQ(outbox::describe(written[i].type).payload.rewrite(written[i].payload).dump(), stored[i]);
    }
}

TEST(GameChangeMap, SendsOnlyGivenColumnsAndTheFlaggedOnes) {
    struct Case {
        const char *name;
        UpdateGameArgs args;
        Json expected;
    };
    // Scores need no flag: they are sent when given, and the columns that were not given do not
    // appear in the map at all.
    UpdateGameArgs scores;
    scores.homeScore = 3;
    scores.guestScore = 2;
    UpdateGameArgs blankComment;
    // Three blanks trim to nothing. Together with the flag, that writes null to the column.
    blankComment.gamedayComment = QStringLiteral("   ");
    blankComment.updateGamedayComment = true;
    UpdateGameArgs unflaggedComment;
    // Both values are present but neither flag is set, so the map stays empty. For the comment and
    // the category the flag decides, not the value.
    unflaggedComment.gamedayComment = QStringLiteral("Gate 3 closed");
    unflaggedComment.securityCategory = GameSecurityCategory::red;
    UpdateGameArgs clearCategory;
    // A flag without a value clears the category. The comment is trimmed at both ends, and the
    // date loses its time of day, unlike in the outbox payload, which keeps it.
    clearCategory.updateSecurityCategory = true;
    clearCategory.gamedayComment = QStringLiteral("  Gate 3 closed ");
    clearCategory.updateGamedayComment = true;
    clearCategory.gameDate = Timestamp::parse(u"2025-04-02T19:45:00");
    const Case cases[] = {
        {"scores only", scores, Json{{"home_score", 3}, {"guest_score", 2}}},
        {"blank comment clears", blankComment, Json{{"gameday_comment", nullptr}}},
        {"unflagged values are not sent", unflaggedComment, Json::object()},
        {"flags write null and trimmed text", clearCategory,
         Json{{"game_date", "2025-04-02"}, {"security_category", nullptr}, {"gameday_comment", "Gate 3 closed"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GameOperations::gameChangeMap(c.args), c.expected);
    }
}

TEST_F(GameOperationsUnitTest, OfflineModeQueuesCreateAndReturnsTheLocalGameWithoutACall) {
    goOfflineMode();
    const Game game = runTask(games->createGame(sampleCreate()));
    EXPECT_TRUE(server.requests().isEmpty());
    // The club is not looked up either, since that would be a read from the backend; the queued
    // payload carries the code as it was passed.
    EXPECT_EQ(organizationReads, 0);
    ASSERT_EQ(outbox->added.size(), 1u);
    EXPECT_EQ(outbox->added[0].first, "createGame");
    // The expected payload is built from a second sampleCreate() and the unmoved clock, so the
    // comparison covers createdAt too.
    EXPECT_EQ(outbox->added[0].second, createGamePayload(sampleCreate(), kGameId, clock.now()).toPayload());
    EXPECT_EQ(game.id, kGameId);
    EXPECT_EQ(game.organizationId, "12"); // as passed, not resolved
    // A locally built game holds what the arguments gave. Status and kick-off are not among them
    // and stay absent.
    EXPECT_FALSE(game.status.has_value());
    EXPECT_FALSE(game.kickoffAt.has_value());
    EXPECT_EQ(game.ownTeamSide, "away");
    EXPECT_EQ(game.createdAt, clock.now());
    // Queueing alone is not audited.
    EXPECT_TRUE(audit.entries.empty());

    // A create without id gets a fresh random id, the same in the payload and the game.
    CreateGameArgs noId = sampleCreate();
    // Without an id, the operation has to choose one before it queues the write.
    noId.id.reset();
    const Game fresh = runTask(games->createGame(noId));
    EXPECT_TRUE(SupabaseService::looksLikeUuid(fresh.id));
    EXPECT_NE(fresh.id, kGameId);
    // Index 1 is the second create, as the outbox was not cleared. The ids must agree: the caller
    // keeps the returned game, and the replay inserts the row under the id in the payload.
    EXPECT_EQ(outbox->added[1].second["id"], fresh.id.toStdString());
}

TEST_F(GameOperationsUnitTest, OfflineModeQueuesUpdateWithoutACall) {
    goOfflineMode();
    UpdateGameArgs args;
    // A single field is enough, as the payload still holds every key, with null for the rest.
    args.status = QStringLiteral("halftime");
    runTask(games->updateGame(kGameId, args));
    EXPECT_TRUE(server.requests().isEmpty());
    ASSERT_EQ(outbox->added.size(), 1u);
    EXPECT_EQ(outbox->added[0].first, "updateGame");
    EXPECT_EQ(outbox->added[0].second, updateGamePayload(kGameId, args).toPayload());
}

TEST_F(GameOperationsUnitTest, NetworkFailureQueuesWhileRefusalsPassThrough) {
    struct Case {
        const char *name;
        CannedResponse answer;
        bool queued;
    };
    // What counts is whether the backend answered. Without an answer the write may succeed later
    // and is queued; an answer that refuses it would be the same on a replay, so it goes to the
    // caller.
    const Case cases[] = {
        {"connection dropped", CannedResponse::close(), true},
        {"permission refused",
         CannedResponse::json(403, {{"code", "42501"}, {"message", "new row violates row-level security policy"}}),
         false},
        {"constraint", CannedResponse::json(400, {{"code", "23503"}, {"message", "violates foreign key"}}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by the cases of this loop, so the queue is emptied to keep one
        // case from counting in the next.
        outbox->added.clear();
        // Every attempt meets the same answer (the transport may retry a dropped connection).
        const CannedResponse answer = c.answer;
        // A handler answers any number of requests, whereas an enqueued response would be used up
        // by the first attempt.
        server.setHandler([answer](const RecordedRequest &) { return answer; });
        if (c.queued) {
            const Game game = runTask(games->createGame(sampleCreate()));
            EXPECT_EQ(game.id, kGameId);
            ASSERT_EQ(outbox->added.size(), 1u);
            EXPECT_EQ(outbox->added[0].first, "createGame");
        } else {
            // The exception must reach the caller unchanged in type, and nothing may stay behind
            // in the queue.
            EXPECT_THROW(runTask(games->createGame(sampleCreate())), supabase::BackendException);
            EXPECT_TRUE(outbox->added.empty());
        }
    }
}

TEST_F(GameOperationsUnitTest, CreateThatMetItsOwnEarlierInsertReturnsTheStoredGame) {
    // Responses are served in the order they are enqueued: the insert meets the conflict on the
    // primary key first, then the read gets the stored row.
    server.enqueue(CannedResponse::json(
        409, {{"code", "23505"}, {"message", "duplicate key value violates unique constraint \"games_pkey\""}}));
    Game stored = GameOperations::locallyBuiltGame(sampleCreate(), kGameId, clock.now());
    // A locally built game has no status, so finding this one in the result proves that the game
    // came from the backend.
    stored.status = QStringLiteral("scheduled");
    server.enqueue(CannedResponse::json(200, stored.toJson()));
    const Game game = runTask(games->createGame(sampleCreate()));
    EXPECT_EQ(game.id, kGameId);
    EXPECT_EQ(game.status, QStringLiteral("scheduled"));
    ASSERT_EQ(server.requests().size(), 2);
    // The second request has to be a read; another insert would only meet the same conflict.
    EXPECT_EQ(server.requests()[1].method, "GET");
    EXPECT_TRUE(outbox->added.empty());
}

TEST_F(GameOperationsUnitTest, UpdateWithoutValuesSendsNothingButIsAudited) {
    runTask(games->updateGame(kGameId, UpdateGameArgs{}));
    EXPECT_TRUE(server.requests().isEmpty());
    // The audit entry is written from the event loop after updateGame() has finished, so pending
    // events must run before it can be checked.
    drainEvents();
    ASSERT_EQ(audit.entries.size(), 1u);
    EXPECT_EQ(audit.entries[0].action, "game_updated");
    // The list of fields is present but empty, which tells an update without values from one whose
    // fields were not noted.
    EXPECT_EQ(audit.entries[0].context, (Json{{"updated_fields", Json::array()}}));
}

TEST_F(GameOperationsUnitTest, DeleteGameIsAlwaysRefusedWithoutACall) {
    // The refusal is raised on the client, before any request, but with the type and code of a
    // permission refusal from the backend, so callers can treat both alike. The result is empty
    // when nothing was thrown.
    const auto e = raisedBy<supabase::BackendException>(games->deleteGame(kGameId));
    ASSERT_TRUE(e) << "deleteGame returned";
    EXPECT_EQ(e->code(), "42501");
    EXPECT_EQ(e->message(), QStringLiteral("Die Spiellöschung ist wegen einer Datenprüfung vorübergehend ausgesetzt."));
    EXPECT_TRUE(server.requests().isEmpty());
}
