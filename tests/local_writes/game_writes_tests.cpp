// Local writes of a game: the optimistic cached row, the score and phase checks with their exact
// messages, time corrections, the delete lifecycle and the full reset.
#include "local_writes_fixture.h"

#include "services/core/service_errors.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/unit_store.h"

namespace quorvel::test {
namespace {

// Exercises the local writes of games and checks what each one leaves behind: the stored game, its
// cached copy, the queued operations in the outbox and the change keys that were announced. The
// tests share the in-class helpers and the fixture's game G, viewer and organization. A typical
// case stages rows, empties the outbox so that staging does not show in later checks, tries
// refused calls first and then makes one accepted call. Refusals are compared by exception type
// and exact text, so changing a message in the services breaks these tests.
class GameWritesTest : public LocalWritesTest {
protected:
    // Gives a null Json when the game has no cached row. The data_json column comes back as text,
    // so callers parse it a second time to look inside.
    Json cachedGame(const QString &id = "G") {
        const SqlRows found = rows("SELECT * FROM offline_entity_cache WHERE table_name = 'games' AND entity_id = ?",
                                   Json::array({id.toStdString()}));
        return found.empty() ? Json() : found.front();
    }
    // The lookup result is dereferenced unchecked, so call this only while the game is stored.
    // Tests that expect a missing game ask getGameById directly.
    Game storedGame(const QString &id = "G") { return *runTask(service->games().getGameById(id)); }
    // The event code makes the entry count as a goal, and the side decides which of the two scores
    // it belongs to.
    GameLog goalEntry(const QString &id, const QString &side) {
        GameLog log = makeLog(id);
        log.eventType = "game_event";
        log.eventCode = "goal";
        log.teamSide = side;
        return log;
    }
};

// Catches only the named exception type. Another type escapes and fails the test by itself, and a
// call that returns normally is recorded as a failure without ending the test.
template <typename Error> void expectFailure(const std::function<void()> &call, const char *message) {
    try {
        call();
        ADD_FAILURE() << "no failure, expected " << message;
    } catch (const Error &error) {
        EXPECT_EQ(error.message(), message);
    }
}

TEST_F(GameWritesTest, AnUpsertWritesBothGameRowsWithTheNextRevisionAndKeepsTheFirstQueuedOperation) {
    // The log has to exist before the writes, because their keys are compared from its very first
    // entry.
    KeyLog keys(*service);
    outbox::payloads::UpdateGame first;
    first.gameId = QStringLiteral("G");
    first.gamedayComment = QStringLiteral("first");
    outbox::payloads::UpdateGame second = first;
    second.gamedayComment = QStringLiteral("second");
    // Both writes use mutation id m1 and base revision 7. The shared id is what makes the second
    // one meet an operation that is already queued.
    runTask(
        service->games().applyLocalGameUpsert(7, makeGame(), "m1", first, kViewer, Json{{"gameday_comment", "ruhig"}}));
    runTask(service->games().applyLocalGameUpsert(7, makeGame(), "m1", second, kViewer));

    const Json cached = cachedGame();
    // The next revision is the passed base plus one, 7 + 1 = 8. The second write passes 7 again,
    // so the result stays 8 and does not climb to 9.
    EXPECT_EQ(cached["revision"], 8);
    const Json data = Json::parse(cached["data_json"].get<std::string>());
    EXPECT_EQ(data["sync_revision"], 8);
    EXPECT_FALSE(data.contains("gameday_comment")); // the second write had no override
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox()[0]["base_revision"], 7);
    // The second write refreshed the rows, but the queue still holds the payload of the first.
    EXPECT_EQ(payloadOf(outbox()[0])["gamedayComment"], "first");
    // Just the first three keys are compared, in order; whatever follows them is left open.
    EXPECT_EQ(keys.keys.mid(0, 3), (QStringList{"game:G", "games", "entity:v:o:games"}));
}

TEST_F(GameWritesTest, ImplausibleScoresAndPenaltiesAreRefusedWithTheirMessagesAndWriteNothing) {
    Game game = makeGame();
    // The stored shoot-out stands at 2:0, which the expected scores in the penalty calls below are
    // measured against.
    game.homePenaltyScore = 2;
    storeGame(game);
    auto goalWith = [&](qint64 home, qint64 guest) {
        Game g = makeGame();
        g.homeScore = home;
        g.guestScore = guest;
        runTask(service->games().applyLocalGoalMutation(g, goalEntry("L1", "home"), "m", {}, kViewer));
    };
    // The lambda takes home before guest, while the method wants the expected guest score before
    // the expected home score. Keep the swap in the call, or the cases test the wrong side.
    auto penalty = [&](qint64 expectedHome, qint64 expectedGuest, qint64 home, qint64 guest) {
        Game g = makeGame();
        g.homePenaltyScore = home;
        g.guestPenaltyScore = guest;
        runTask(service->games().applyLocalPenaltyScoreMutation(expectedGuest, expectedHome, g, "m", {}, kViewer));
    };
    // A score of 100 is too high and -1 is too low. Each case breaks one side only, so both sides
    // are shown to be checked.
    expectFailure<RangeError>([&] { goalWith(100, 0); }, "Score outside plausible range");
    expectFailure<RangeError>([&] { goalWith(0, -1); }, "Score outside plausible range");
    // The stored home score is 2, not 99, yet the range error is expected. The range check
    // therefore has to come before the comparison with the stored score.
    expectFailure<RangeError>([&] { penalty(99, 0, 100, 0); }, "Penalty score outside plausible range");
    // From 2:0 to 3:1 both sides move, and in the next case neither does. Both break the rule that
    // one call records one penalty goal.
    expectFailure<StateError>([&] { penalty(2, 0, 3, 1); }, "Exactly one penalty goal must change");
    expectFailure<StateError>([&] { penalty(2, 0, 2, 0); }, "Exactly one penalty goal must change");
    // Going from 1 to 2 is a proper single step, but the stored score is already 2, so the caller
    // worked from an outdated score.
    expectFailure<StateError>([&] { penalty(1, 0, 2, 0); }, "Penalty score changed");
    exec("DELETE FROM offline_games");
    // The step from 2:0 to 3:0 is valid in itself and fails only because the game row is gone. The
    // same call succeeds below once the game is stored again.
    expectFailure<StateError>([&] { penalty(2, 0, 3, 0); }, "Game is not available offline");
    // The refused goals carried a log entry as well, so the log table is checked along with the
    // queue.
    EXPECT_TRUE(outbox().empty());
    EXPECT_EQ(count("offline_game_logs"), 0);

    storeGame(game);
    penalty(2, 0, 3, 0);
    EXPECT_EQ(storedGame().homePenaltyScore, 3);
    EXPECT_EQ(outboxTypes(), QStringList{"updatePenaltyScore"});
}

TEST_F(GameWritesTest, AScoreCorrectionFrom2To1RemovesTheGoalAndRefusesRequestsThatDoNotFit) {
    Game game = makeGame();
    game.homeScore = 2;
    game.guestScore = 1;
    // The kickoff is the zero point for the game time of the goal added at the end of this test.
    game.kickoffAt = kT0;
    storeGame(game);
    // Two home goals and one guest goal match the stored 2:1. R1 is an ordinary entry that must
    // never be taken for a goal.
    for (const GameLog &log :
         {goalEntry("H1", "home"), goalEntry("H2", "home"), goalEntry("A1", "guest"), makeLog("R1")}) {
        runTask(service->logs().applyLocalGameLogUpsert(true, log, "c" + log.id, kOrg, kViewer));
        // Each entry also gets a cached copy, so that the removal can be checked in the log table
        // and in the cache.
        cache("game_logs", log.id, log.toJson());
    }
    exec("DELETE FROM offline_outbox");
    // The guest score is expected and targeted at 1 in every call, so the goal changes have to
    // account for the home score alone.
    auto correct = [&](qint64 expectedHome, qint64 targetHome, QStringList remove, std::vector<Json> additions = {}) {
        ScoreCorrectionRequest r = homeScoreCorrection("sc", expectedHome, targetHome);
        r.memberId = "M1";
        r.expectedGuest = 1;
        r.targetGuest = 1;
        r.removeLogIds = remove;
        r.additions = additions;
        return runTask(service->games().applyLocalScoreCorrection(r));
    };
    expectFailure<RangeError>([&] { correct(2, 100, {}); }, "Score outside plausible range");
    // The caller expects 3 home goals while 2 are stored. The removal of H1 would fit the step
    // from 3 to 2, so only the outdated expectation is at fault.
    expectFailure<StateError>([&] { correct(3, 2, {"H1"}); }, "Game score changed");
    // Going from 2 to 1 needs one home goal fewer, but nothing is removed. In the next case A1 is
    // removed, a guest goal, which leaves the home side just as unbalanced.
    expectFailure<StateError>([&] { correct(2, 1, {}); }, "Score correction does not match goal changes");
    expectFailure<StateError>([&] { correct(2, 1, {"A1"}); }, "Score correction does not match goal changes");
    expectFailure<StateError>(
        [&] {
            // One added home goal would make 2 + 1 = 3, while the target stays at 2.
            correct(2, 2, {},
                    {Json{{"client_id", "N"}, {"team_side", "home"}, {"occurred_at", "2026-03-01T15:10:00Z"}}});
        },
        "Score correction does not match goal changes");
    // A situation report listed beside the goal is refused, not deleted with it.
    expectFailure<StateError>(
        [&] {
            correct(2, 1, {"H1", "R1"});
        },
        "Score correction may remove only goal entries of this game");
    EXPECT_TRUE(outbox().empty());
    // All four staged entries are still there, so no refused request removed part of its list
    // before failing.
    EXPECT_EQ(count("offline_game_logs"), 4);

    // Created after the staging and the refusals, so the exact key list below belongs to the one
    // accepted correction.
    KeyLog keys(*service);
    const Game corrected = correct(2, 1, {"H1"});
    EXPECT_EQ(corrected.homeScore, 1);
    EXPECT_EQ(storedGame().homeScore, 1);
    EXPECT_EQ(count("offline_game_logs"), 3);
    EXPECT_EQ(count("offline_entity_cache", "table_name = 'game_logs'"), 3);
    EXPECT_EQ(outboxTypes(), QStringList{"applyScoreCorrection"});
    // A score correction is queued without a base revision, unlike the upserts, whose base
    // revision is stored with the operation.
    EXPECT_TRUE(outbox()[0]["base_revision"].is_null());
    EXPECT_EQ(payloadOf(outbox()[0])["removeLogIds"], Json::array({"H1"}));
    EXPECT_EQ(keys.keys, (QStringList{"game:G", "games", "game_logs:G", "entity:v:o:games", "entity:v:o:game_logs"}));

    // The score is 1:1 by now, so the expected home score is 1 and a single home addition leads to
    // 2. The client id of the addition becomes the id of the new log entry.
    correct(1, 2, {}, {Json{{"client_id", "N1"}, {"team_side", "home"}, {"occurred_at", "2026-03-01T15:10:00Z"}}});
    const std::vector<GameLog> logs = runTask(service->logs().getGameLogs("G"));
    auto added = std::find_if(logs.begin(), logs.end(), [](const GameLog &l) { return l.id == "N1"; });
    ASSERT_NE(added, logs.end());
    // The addition brings no message of its own, so the entry gets this default text.
    EXPECT_EQ(added->message, "Tor nachgetragen");
    // The goal at 15:10 lies ten minutes after the 15:00 kickoff, which gives 600 seconds, marked
    // as computed automatically.
    EXPECT_EQ(added->gameTimeSeconds, 600);
    EXPECT_EQ(added->gameTimeSource, GameTimeSource::automatic);
}

// A goal listed twice or an addition repeated under one id is one entry, so it counts once: the
// stored score and the goal entries never disagree.
TEST_F(GameWritesTest, AScoreCorrectionCountsARepeatedGoalOnce) {
    Game game = makeGame();
    game.homeScore = 2;
    game.kickoffAt = kT0;
    storeGame(game);
    for (const GameLog &log : {goalEntry("H1", "home"), goalEntry("H2", "home")}) {
        runTask(service->logs().applyLocalGameLogUpsert(true, log, "c" + log.id, kOrg, kViewer));
    }
    exec("DELETE FROM offline_outbox");
    const Json added{{"client_id", "N"}, {"team_side", "home"}, {"occurred_at", "2026-03-01T15:10:00Z"}};
    auto correct = [&](qint64 targetHome, QStringList remove, std::vector<Json> additions) {
        ScoreCorrectionRequest r = homeScoreCorrection("sc", 2, targetHome);
        r.removeLogIds = remove;
        r.additions = additions;
        return runTask(service->games().applyLocalScoreCorrection(r));
    };
    // Going from 2 to 0 needs two goals removed, but H1 listed twice is one goal: 2 - 1 = 1, not
    // 0.
    expectFailure<StateError>([&] { correct(0, {"H1", "H1"}, {}); }, "Score correction does not match goal changes");
    // Both additions carry the client id N and count as one: 2 + 1 = 3, not 4.
    expectFailure<StateError>([&] { correct(4, {}, {added, added}); }, "Score correction does not match goal changes");
    EXPECT_EQ(storedGame().homeScore, 2);
    EXPECT_EQ(count("offline_game_logs"), 2);
    EXPECT_TRUE(outbox().empty());

    // The same doubled list is accepted once the target is 1, so repetition itself is no error.
    // The queued payload names H1 once.
    EXPECT_EQ(correct(1, {"H1", "H1"}, {}).homeScore, 1);
    EXPECT_EQ(count("offline_game_logs", "event_code = 'goal'"), 1);
    EXPECT_EQ(payloadOf(outbox()[0])["removeLogIds"], Json::array({"H1"}));
}

TEST_F(GameWritesTest, MovingAStructuredEventKeepsThePhaseOrderAndRecomputesAutomaticTimes) {
    Game game = makeGame();
    game.kickoffAt = Timestamp::parse(u"2026-03-01T15:30:00Z");
    game.firstHalfEndAt = Timestamp::parse(u"2026-03-01T16:15:00Z");
    game.secondHalfStartAt = Timestamp::parse(u"2026-03-01T16:30:00Z");
    storeGame(game);
    // Stages an entry with an event code at a given time. The code decides whether the entry can
    // be moved later on.
    auto structured = [&](const QString &id, const QString &code, const char *at) {
        GameLog log = makeLog(id);
        log.eventCode = code;
        log.occurredAt = Timestamp::parse(QString::fromLatin1(at));
        runTask(service->logs().applyLocalGameLogUpsert(true, log, "c" + id, kOrg, kViewer));
    };
    structured("K", "kickoff", "2026-03-01T15:30:00Z");
    structured("E", "first_half_end", "2026-03-01T16:15:00Z");
    structured("P", "penalty_shootout_end", "2026-03-01T18:00:00Z");
    structured("X", "goal", "2026-03-01T15:40:00Z");
    GameLog automatic = makeLog("A");
    automatic.occurredAt = Timestamp::parse(u"2026-03-01T15:40:00Z");
    automatic.gameTimeSource = GameTimeSource::automatic;
    // The legacy entry shares the time of the automatic one and differs in its source and its
    // fixed 42 seconds, so only the source can explain a different outcome.
    GameLog legacy = automatic;
    legacy.id = "B";
    legacy.gameTimeSeconds = 42;
    legacy.gameTimeSource = GameTimeSource::legacy;
    runTask(service->logs().applyLocalGameLogUpsert(true, automatic, "cA", kOrg, kViewer));
    runTask(service->logs().applyLocalGameLogUpsert(true, legacy, "cB", kOrg, kViewer));
    exec("DELETE FROM offline_outbox");

    // The mutation id is built from the event id and the new time, so the moves do not share one
    // queued operation.
    auto move = [&](const char *id, const char *at) {
        return runTask(service->games().applyLocalStructuredEventTime(
            id, QString("m") + id + at, Timestamp::parse(QString::fromLatin1(at)), kViewer));
    };
    // A first half ending at 16:31 would overlap the second half, which starts at 16:30. Moving it
    // to exactly 16:30 is accepted below, so equal times are allowed.
    expectFailure<StateError>([&] { move("E", "2026-03-01T16:31:00Z"); }, "Invalid game phase time order");
    expectFailure<StateError>([&] { move("X", "2026-03-01T15:41:00Z"); }, "Unsupported structured event: goal");
    // Entry A has an ordinary log's fields, so it is refused with a different message than the
    // goal, which has a code that cannot be moved.
    expectFailure<StateError>([&] { move("A", "2026-03-01T15:41:00Z"); }, "Log entry is not a structured event");
    expectFailure<StateError>([&] { move("none", "2026-03-01T15:41:00Z"); },
                              "Structured event is not available offline");
    EXPECT_TRUE(outbox().empty());

    EXPECT_EQ(move("E", "2026-03-01T16:30:00Z").occurredAt, Timestamp::parse(u"2026-03-01T16:30:00Z"));
    move("P", "2026-03-01T18:05:00Z");
    // Moving the end of the shoot-out also sets the game's full time, which this test had not set
    // before.
    EXPECT_EQ(storedGame().fullTimeAt, Timestamp::parse(u"2026-03-01T18:05:00Z"));
    move("K", "2026-03-01T15:25:00Z");
    std::map<QString, GameLog> logs;
    for (const GameLog &log : runTask(service->logs().getGameLogs("G"))) {
        logs[log.id] = log;
    }
    EXPECT_EQ(logs["A"].gameTimeSeconds, 900); // ten minutes after 15:30, now fifteen after 15:25
    // Legacy times are left alone when the kickoff moves.
    EXPECT_EQ(logs["B"].gameTimeSeconds, 42);
    // Three accepted moves give three operations; the four refused ones added none.
    EXPECT_EQ(outboxTypes(), QStringList(3, "updateStructuredEventTime"));
}

TEST_F(GameWritesTest, ATimeSetupReplacesTheClocksMarkersKeepsThePastOnesAndStoresTheNextRevision) {
    storeGame(makeGame());
    // A kickoff marker belongs to the clock, so the setup has to replace it.
    GameLog oldMarker = makeLog("old");
    oldMarker.isTimeMarker = true;
    oldMarker.eventCode = QStringLiteral("kickoff");
    runTask(service->logs().applyLocalGameLogUpsert(true, oldMarker, "c1", kOrg, kViewer));
    runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("keep"), "c2", kOrg, kViewer));
    // A marker that is not the clock's ("Spieltag gestartet") stays, as on the server.
    GameLog started = makeLog("started");
    started.isTimeMarker = true;
    started.eventCode = QStringLiteral("gameday_started");
    runTask(service->logs().applyLocalGameLogUpsert(true, started, "c3", kOrg, kViewer));
    // This marker exists in the cache but has no row in the log table, so clearing the table alone
    // would leave it behind.
    Json cachedMarker = oldMarker.toJson();
    cachedMarker["id"] = "cachedOnly";
    cache("game_logs", "cachedOnly", cachedMarker);
    GameLog marker = makeLog("new");
    marker.isTimeMarker = true;

    runTask(service->games().applyLocalGameTimeSetup(4, makeGame(), {marker}, "m", {}, kViewer));

    QStringList ids;
    for (const GameLog &log : runTask(service->logs().getGameLogs("G"))) {
        ids << log.id;
    }
    // Sorted because the test is about which entries remain, not about their order.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"keep", "new", "started"}));
    EXPECT_EQ(count("offline_entity_cache", "table_name = 'game_logs'"), 1);
    // The base revision 4 is passed in, so the cached row moves to 5 while the queued operation
    // keeps 4.
    EXPECT_EQ(cachedGame()["revision"], 5);
    // The log upserts above queued operations too, so the setup's own operation is the last one.
    EXPECT_EQ(outbox().back()["base_revision"], 4);
}

TEST_F(GameWritesTest, AFullResetOfAGameAt2To1ClearsItsMatchDayAndKeepsItsDeployment) {
    Game game = makeGame();
    game.status = "second_half";
    game.homeScore = 2;
    game.guestScore = 1;
    game.kickoffAt = kT0;
    game.secondHalfStartAt = kT0.addSeconds(3600);
    storeGame(game);
    runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("L1"), "log", kOrg, kViewer));
    // Adds both an upload row and its queued operation, and the reset has to drop the two
    // together.
    queueMedia("audio", "L1");
    GameTodo task{"T1", "G", "Ordner", false, kT0, {}, {}, {}};
    runTask(service->tasks().applyLocalTodoUpsert(true, "todo", kOrg, task, kViewer));
    runTask(service->chat().applyLocalChatUpsert(true, GameChatMessage{"C1", "G", "M", "A", "x", kT0, kT0}, "chat",
                                                 kOrg, kViewer));
    // The deployment is the part of the match day that has to outlive the reset, both as a row and
    // as a queued operation.
    GameUnit deployed;
    deployed.id = "gu";
    deployed.gameId = "G";
    deployed.unitId = "U";
    deployed.createdAt = kT0;
    runTask(service->units().applyLocalGameUnitAssignments("G", {deployed}, {}, "units", kOrg, kViewer));
    // Three cached tables get a row that is tied to the game only through game_id in its data.
    for (const char *table : {"position_checkins", "member_live_locations", "game_todos"}) {
        cache(table, "x", Json{{"id", "x"}, {"game_id", "G"}});
    }
    runTask(service->games().applyLocalGameUpsert(3, game, "upd", outbox::payloads::UpdateGame{}, kViewer));
    queue(outboxRow("deadCreate", "createGame", Json{{"gameId", "G"}}, "game", "G", "dead"));
    // The payload is a lone brace and not a JSON object. The reset has to get past this row and
    // leave it in the queue.
    queue(outboxRow("broken", "createGameLog", Json("{"), "game_log", "G"));
    // The reset runs twice under different mutation ids, and the queue below still holds a single
    // fullGameReset.
    runTask(service->games().applyLocalFullGameReset(game, "reset1", kViewer));

    const Game reset = runTask(service->games().applyLocalFullGameReset(game, "reset2", kViewer));

    EXPECT_EQ(reset, storedGame());
    EXPECT_EQ(reset.status, "scheduled");
    EXPECT_EQ(reset.homeScore, 0);
    EXPECT_EQ(reset.guestScore, 0);
    EXPECT_EQ(reset.kickoffAt, std::nullopt);
    EXPECT_EQ(reset.secondHalfStartAt, std::nullopt);
    // The queued log, task, chat and audio operations are gone. The deployment, the game update,
    // the dead create and the unreadable row stay, with the reset behind them.
    EXPECT_EQ(outboxTypes(),
              (QStringList{"assignGameUnits", "updateGame", "createGame", "createGameLog", "fullGameReset"}));
    EXPECT_EQ(count("offline_media_uploads"), 0);
    EXPECT_TRUE(runTask(service->logs().getGameLogs("G")).empty());
    EXPECT_TRUE(runTask(service->tasks().getGameTodos("G")).empty());
    EXPECT_TRUE(runTask(service->chat().getChatMessages("G")).empty());
    EXPECT_EQ(runTask(service->units().getGameUnits("G")).size(), 1u);
    EXPECT_EQ(count("offline_entity_cache", "table_name NOT IN ('games', 'game_units')"), 0);
    // The earlier upsert had passed base revision 3, but after a reset the cached row carries no
    // revision at all.
    EXPECT_TRUE(cachedGame()["revision"].is_null());
}

TEST_F(GameWritesTest, OnlyADeadDeleteIsRestoredAndAConfirmedDeleteLeavesATombstone) {
    Game game = makeGame();
    runTask(service->games().applyLocalGameUpsert(0, game, "create", outbox::payloads::CreateGame{}, kViewer));
    runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("L1"), "log", kOrg, kViewer));
    // The delete is inserted by hand, so the game and its log are still present when the
    // confirmation arrives.
    runTask(db().insert("offline_outbox", Json{{"id", "del"},
                                               {"viewer_id", "v"},
                                               {"organization_id", "o"},
                                               {"aggregate_type", "game"},
                                               {"aggregate_id", "G"},
                                               {"operation_type", "deleteGame"},
                                               {"payload_json", "{}"},
                                               {"created_at", "2026-01-01T00:00:00Z"},
                                               {"updated_at", "2026-01-01T00:00:00Z"}}));
    // Operation del belongs to game G, so confirming it for another game must not touch G.
    runTask(service->games().finalizeConfirmedGameDelete("other", "del"));
    EXPECT_TRUE(runTask(service->games().getGameById("G")));

    runTask(service->games().finalizeConfirmedGameDelete("G", "del"));
    EXPECT_FALSE(runTask(service->games().getGameById("G")));
    EXPECT_TRUE(runTask(service->logs().getGameLogs("G")).empty());
    // The cached row is kept and flagged as deleted instead of being removed.
    EXPECT_EQ(cachedGame()["deleted"], 1);

    // A delete that may still be sent must not bring the game back, so both of these states leave
    // it missing.
    for (const char *status : {"pending", "retrying"}) {
        setStatus("del", status, 1);
        runTask(service->games().restoreRejectedGameDelete("G", "del"));
        EXPECT_FALSE(runTask(service->games().getGameById("G"))) << status;
    }
    // Plants a deletion mark inside the cached data, so the test can show that restoring clears
    // the mark as well as the deleted column.
    exec("UPDATE offline_entity_cache SET data_json = json_set(data_json, '$.sync_deleted_at', 'x')");
    setStatus("del", "dead", 3);
    runTask(service->games().restoreRejectedGameDelete("G", "del"));
    EXPECT_TRUE(runTask(service->games().getGameById("G")));
    EXPECT_EQ(cachedGame()["deleted"], 0);
    EXPECT_FALSE(Json::parse(cachedGame()["data_json"].get<std::string>()).contains("sync_deleted_at"));
}

TEST_F(GameWritesTest, DiscardingARejectedDraftRemovesEverythingOfThatGameOnly) {
    runTask(service->games().applyLocalGameUpsert(0, makeGame(), "create", gameCreate("G"), kViewer));
    runTask(service->games().applyLocalGameUpsert(0, makeGame("H"), "createH", gameCreate("H"), kViewer));
    // The create is still waiting to be sent and not dead, so there is nothing to discard and the
    // call answers with no value.
    EXPECT_EQ(runTask(service->games().discardRejectedLocalGameDraft("G", kOrg, kViewer)), std::nullopt);

    runTask(service->logs().applyLocalGameLogUpsert(true, makeLog("L1"), "log", kOrg, kViewer));
    queueMedia("audio", "L1");
    // Puts every queued row under the viewer and organization that the discard is called with.
    exec("UPDATE offline_outbox SET organization_id = 'o', viewer_id = 'v'");
    exec("INSERT INTO offline_conflicts (id, viewer_id, organization_id, entity_type, entity_id, mutation_id, "
         "local_json, server_json, created_at) VALUES ('k', 'v', 'o', 'game', 'G', 'create', '{}', '{}', 'now')");
    cache("game_todos", "T", Json{{"id", "T"}, {"gameId", "G"}});
    cache("game_todos", "T2", Json{{"id", "T2"}, {"game_id", "H"}});
    // Only now does the draft count as rejected; the same discard call that gave no value before
    // goes through.
    setStatus("create", "dead", 3);
    KeyLog keys(*service);

    const auto paths = runTask(service->games().discardRejectedLocalGameDraft("G", kOrg, kViewer));

    // The result lists the local media files of the discarded game.
    EXPECT_EQ(paths, std::optional<QStringList>(QStringList{"/tmp/a.m4a"}));
    EXPECT_EQ(outboxTypes(), QStringList{"createGame"});
    EXPECT_EQ(outbox()[0]["id"], "createH");
    // The conflict row is kept and marked as resolved, not deleted.
    EXPECT_EQ(rows("SELECT status FROM offline_conflicts").front()["status"], "resolved_discarded");
    EXPECT_FALSE(runTask(service->games().getGameById("G")));
    EXPECT_TRUE(runTask(service->games().getGameById("H")));
    EXPECT_EQ(count("offline_entity_cache", "entity_id IN ('G', 'T')"), 0);
    EXPECT_EQ(count("offline_entity_cache", "entity_id IN ('H', 'T2')"), 2);
    EXPECT_EQ(keys.keys.last(), "outbox");
}

} // namespace
} // namespace quorvel::test
